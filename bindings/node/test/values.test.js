// Every module's value is the program's typed view of the same machine.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const teralune = require('..');
const { cli, library, modulesList, packageDir, programTyped, runNode, camel } = require('./support');

// A value with every number, text and flag replaced by its type: what two
// readings of a changing module (counters, the load sample) share.
function shape(v) {
  if (Array.isArray(v))
    return v.map(shape);
  if (v !== null && typeof v === 'object')
    return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, shape(x)]));
  return v === null ? 'null' : typeof v;
}

// The members that change between two calls (the list the Go and Rust
// tests read too), each replaced by its shape: what two readings of the
// module must share however busy the machine is.
const changing = JSON.parse(fs.readFileSync(path.join(packageDir, '..', '..', 'tests', 'support', 'changing.json'),
  'utf8')).members;
function steady(module, v) {
  const names = changing[module] || [];
  const walk = (x, key) => {
    if (Array.isArray(x))
      return x.map((e) => walk(e, key));
    if (x !== null && typeof x === 'object')
      return Object.fromEntries(Object.entries(x).map(([k, y]) => [k, walk(y, k)]));
    return names.includes(key) || (names.includes('*') && typeof x === 'number') ? shape(x) : x;
  };
  return walk(v, null);
}

// locale is the calling process's own: the program sets it from the
// environment, a Node process leaves it at "C".
const compared = teralune.modules.filter((m) => m !== 'locale');

test('every module equals the program typed view, read just before or after', () => {
  let faults = [];
  // A value that matched neither reading is read again, up to three times:
  // a counter may move and move back between the readings.
  let pending = compared;
  for (let round = 0; round < 3 && pending.length; round++) {
    const before = programTyped(pending);
    const values = Object.fromEntries(pending.map((m) => [m, teralune[`${camel(m)}Sync`]()]));
    const after = programTyped(pending);
    faults = [];
    const again = [];
    for (const m of pending) {
      const same = (a, b) => { try { assert.deepStrictEqual(a, b); return true; } catch { return false; } };
      if (same(values[m], before[m]) || same(values[m], after[m]))
        continue;
      if (same(steady(m, values[m]), steady(m, before[m])) || same(steady(m, values[m]), steady(m, after[m])))
        continue;
      if (!same(before[m], after[m]) && (same(shape(values[m]), shape(before[m])) || same(shape(values[m]), shape(after[m]))))
        continue;
      again.push(m);
      faults.push(`${m}: ${JSON.stringify(values[m])} is not ${JSON.stringify(before[m])}`);
    }
    pending = again;
  }
  assert.deepStrictEqual(faults, []);
});

test('the Promise functions give what the program gives, and getAll every section', async () => {
  assert.deepStrictEqual(await teralune.kernel(), programTyped(['kernel']).kernel);
  assert.deepStrictEqual(await teralune.os(), programTyped(['os']).os);
  const all = await teralune.getAll();
  assert.deepStrictEqual(Object.keys(all), [...teralune.modules, 'logo']);
  assert.deepStrictEqual(all.kernel, teralune.kernelSync());
  assert.strictEqual(all.logo, teralune.logo());
  assert.deepStrictEqual(Object.keys(teralune.getAllSync()), Object.keys(all));
});

test('the modules are the program s, each a camelCase function with a Sync twin', () => {
  // The registry's list, as the build writes it out.
  const listed = fs.readFileSync(modulesList, 'utf8').trim().split('\n').map((l) => l.split(/\s+/)[0]);
  assert.deepStrictEqual([...teralune.modules], listed);
  for (const m of teralune.modules) {
    assert.strictEqual(typeof teralune[camel(m)], 'function', m);
    assert.strictEqual(typeof teralune[`${camel(m)}Sync`], 'function', m);
  }
  assert.strictEqual(typeof teralune.cpuTimes, 'function');
  assert.strictEqual(typeof teralune.loadAverageSync, 'function');
  // The declarations name the same functions.
  const declared = fs.readFileSync(path.join(packageDir, 'index.d.ts'), 'utf8');
  for (const m of teralune.modules)
    assert.match(declared, new RegExp(`export function ${camel(m)}\\(\\): Promise<`), m);
});

test('the typed mapping: null, booleans, sentinels, limits', () => {
  for (const i of teralune.networkSync().interfaces) {
    assert.strictEqual(typeof i.is_up, 'boolean');
    assert.strictEqual(typeof i.is_loopback, 'boolean');
  }
  const celsius = teralune.cpuTempSync().celsius;
  assert.ok(celsius === null || celsius >= 0, String(celsius));
  assert.ok(!JSON.stringify(teralune.getAllSync()).includes('"unknown"'));
  const raw = JSON.parse(teralune.rawSync('cgroup')).cgroup;
  const typed = teralune.cgroupSync();
  for (const key of Object.keys(raw))
    if (raw[key] === 'max')
      assert.strictEqual(typed[key], teralune.MAX, key);
  assert.strictEqual(teralune.MAX, Infinity);
});

test('the text functions', async () => {
  assert.strictEqual(teralune.version(), require('../package.json').version);
  assert.notStrictEqual(teralune.logo('linux'), teralune.logo());
  assert.match(await teralune.metrics(), /^# HELP teralune_info /);
  assert.match(teralune.metricsSync(), /^# HELP teralune_info /);
  assert.strictEqual(await teralune.raw('kernel'), teralune.rawSync('kernel'));
  assert.strictEqual(teralune.rawSync('kernel'), execFileSync(cli, ['kernel'], { encoding: 'utf8' }).trim());
});

test('the README examples run', () => {
  for (const readme of [path.join(packageDir, '..', '..', 'README.md'), path.join(packageDir, 'README.md')]) {
    const text = fs.readFileSync(readme, 'utf8');
    const blocks = [...text.matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1]);
    const indented = text.match(/\n((?: {4}.*\n)*? {4}const teralune = require\('teralune'\);\n(?: {4}.*\n)*)/);
    if (indented)
      blocks.push(indented[1].replace(/^ {4}/gm, ''));
    assert.ok(blocks.length > 0, readme);
    for (const block of blocks) {
      const run = runNode(block.replace("require('teralune')", `require(${JSON.stringify(packageDir)})`),
        { TERALUNE_LIBRARY: library });
      assert.strictEqual(run.status, 0, run.stderr);
      assert.match(run.stdout, /\d+ MiB in all, \d+ MiB available/);
    }
  }
});
