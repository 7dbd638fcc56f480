// What the tests share: the program and library under test (from the
// environment ctest gives), the program's typed view, and Node children.
'use strict';
const { execFileSync, spawnSync } = require('child_process');
const path = require('path');

const cli = process.env.TERALUNE_CLI;
const library = process.env.TERALUNE_LIBRARY;
const modulesList = process.env.TERALUNE_MODULES_LIST;
if (!cli || !library || !modulesList)
  throw new Error('the tests need TERALUNE_CLI (the program), TERALUNE_LIBRARY (the library) and TERALUNE_MODULES_LIST set');
const packageDir = path.join(__dirname, '..');

// The program's typed view of the modules (teralune --object --typed), with a
// limit's "max" as the package gives it (Infinity; JSON has none).
function programTyped(modules) {
  const table = require('../typed.json');
  const limits = new Set(table.limits.map((s) => `${s.module}.${s.member}`));
  const out = JSON.parse(execFileSync(cli, ['--object', '--typed', ...modules], { encoding: 'utf8' }));
  for (const [module, value] of Object.entries(out))
    if (value && typeof value === 'object' && !Array.isArray(value))
      for (const [key, v] of Object.entries(value))
        if (v === 'max' && limits.has(`${module}.${key}`))
          value[key] = Infinity;
  return out;
}

// Runs a script in a fresh Node with this environment (and nothing of the
// test's own TERALUNE_LIBRARY unless it is given); its stdout, stderr, status.
function runNode(script, env, cwd = packageDir) {
  const base = { PATH: process.env.PATH, TERALUNE_GEOIP_HOST: '' };
  const result = spawnSync(process.execPath, ['-e', script], { cwd, env: { ...base, ...env }, encoding: 'utf8' });
  return { stdout: result.stdout.trim(), stderr: result.stderr, status: result.status };
}

function camel(name) {
  return name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
}

module.exports = { cli, library, modulesList, packageDir, programTyped, runNode, camel };
