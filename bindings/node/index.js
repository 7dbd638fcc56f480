// Facts about the machine from the teralune library: one function per module,
// named as the module in camelCase, returning a Promise of the module's value
// (the work runs on the libuv pool), and a Sync twin. "unknown" is null, the
// 0/1 flags are booleans and a documented sentinel is null, by the table the
// Python package and the program's typed view read too.
'use strict';
const path = require('path');
const native = require('./build/Release/teralune.node');
const table = require('./typed.json');

const PACKAGE_VERSION = require('./package.json').version;
const LIBRARY_VARIABLE = 'TERALUNE_LIBRARY';
const LIBRARY_NAME = 'libteralune.so.1';

// Why a library of this version cannot serve this package, or null: the
// same major version, and at least as new.
function versionProblem(libraryVersion, packageVersion = PACKAGE_VERSION) {
  const have = /^\d+\.\d+\.\d+$/.test(libraryVersion) ? libraryVersion.split('.').map(Number) : null;
  const want = packageVersion.split('.').map(Number);
  const older = have && (have[1] < want[1] || (have[1] === want[1] && have[2] < want[2]));
  if (!have || have[0] !== want[0] || older)
    return `the library is version ${libraryVersion}; this package (${packageVersion}) needs ${want[0]}.x at least ${packageVersion}`;
  return null;
}

function openChecked(file, where) {
  const problem = versionProblem(native.open(file));
  if (problem) {
    native.close();
    throw new Error(`teralune: ${problem} (${where})`);
  }
}

// TERALUNE_LIBRARY when it is set (and nothing else), else the library placed
// beside this package (lib/libteralune.so.1 in its directory), else
// libteralune.so.1 on the loader's path.
function load() {
  const named = process.env[LIBRARY_VARIABLE];
  if (named) {
    try {
      openChecked(named, `${LIBRARY_VARIABLE}=${named}`);
    } catch (e) {
      throw new Error(`teralune: cannot load ${LIBRARY_VARIABLE}=${named}: ${e.message}`);
    }
    return;
  }
  const tried = [`${LIBRARY_VARIABLE} (not set)`];
  const beside = path.join(__dirname, 'lib', LIBRARY_NAME);
  for (const [file, where] of [[beside, `${beside}, beside the package`], [LIBRARY_NAME, `${LIBRARY_NAME} on the loader's path`]]) {
    try {
      openChecked(file, where);
      return;
    } catch (e) {
      tried.push(`${where} (${e.message})`);
    }
  }
  throw new Error(`teralune: cannot load the library; tried ${tried.join('; ')}`);
}

load();

const flags = new Set(table.flags);
const sentinels = new Map(table.sentinels.map((s) => [`${s.module}.${s.member}`, s.value]));
const limits = new Set(table.limits.map((s) => `${s.module}.${s.member}`));

// A limit that is not set ("max"): greater than any number, apart from null.
const MAX = Infinity;

function convert(value, module, key) {
  if (Array.isArray(value))
    return value.map((v) => convert(v, module, key));
  if (value !== null && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value))
      out[k] = convert(v, module, k);
    return out;
  }
  if (value === 'unknown')
    return null;
  const member = `${module}.${key}`;
  if (value === 'max' && limits.has(member))
    return MAX;
  if (flags.has(key) && (value === 0 || value === 1))
    return value === 1;
  if (sentinels.has(member) && value === sentinels.get(member))
    return null;
  return value;
}

function moduleValue(text, module) {
  return convert(JSON.parse(text)[module], module, '');
}

function reportValue(text) {
  const out = {};
  for (const [section, value] of Object.entries(JSON.parse(text)))
    out[section] = section === 'logo' ? value : convert(value, section, '');
  return out;
}

function camel(name) {
  return name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
}

const modules = Object.freeze(native.modules().split(','));

module.exports = {
  modules,
  libraryPath: native.path(),
  MAX,
  getAll: () => native.get('all').then(reportValue),
  getAllSync: () => reportValue(native.getSync('all')),
  raw: (module) => native.get(module),
  rawSync: (module) => native.getSync(module),
  metrics: () => native.get('metrics'),
  metricsSync: () => native.getSync('metrics'),
  version: () => native.version(),
  logo: (name = 'generic') => native.logo(String(name)),
};
for (const name of modules) {
  module.exports[camel(name)] = () => native.get(name).then((text) => moduleValue(text, name));
  module.exports[`${camel(name)}Sync`] = () => moduleValue(native.getSync(name), name);
}
