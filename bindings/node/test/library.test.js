// The package finds its library as the Python package does: the file
// TERALUNE_LIBRARY names (and nothing else), the one placed beside the
// package, libteralune.so.1 on the loader's path; it refuses an old one.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { library, packageDir, runNode } = require('./support');

const libraryDir = path.dirname(library);
const loaded = "const t = require('.'); console.log(t.libraryPath, t.kernelSync().name)";

function copyOfThePackage() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'teralune-node-'));
  for (const file of ['index.js', 'package.json', 'typed.json', 'build/Release/teralune.node']) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.copyFileSync(path.join(packageDir, file), path.join(dir, file));
  }
  return dir;
}

test('TERALUNE_LIBRARY names the library, and only that one', () => {
  const found = runNode(loaded, { TERALUNE_LIBRARY: library });
  assert.strictEqual(found.stdout, `${library} Linux`, found.stderr);
  const missing = runNode(loaded, { TERALUNE_LIBRARY: '/nonexistent/libteralune.so', LD_LIBRARY_PATH: libraryDir });
  assert.notStrictEqual(missing.status, 0);
  assert.match(missing.stderr, /Error: teralune: cannot load TERALUNE_LIBRARY=\/nonexistent\/libteralune.so: /);
});

test('the library beside the package', (t) => {
  const dir = copyOfThePackage();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.mkdirSync(path.join(dir, 'lib'));
  fs.copyFileSync(library, path.join(dir, 'lib', 'libteralune.so.1'));
  const found = runNode(loaded, {}, dir);
  assert.strictEqual(found.stdout, `${path.join(dir, 'lib', 'libteralune.so.1')} Linux`, found.stderr);
});

test('the library on the loader path, and every place tried when there is none', (t) => {
  const dir = copyOfThePackage();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const found = runNode(loaded, { LD_LIBRARY_PATH: libraryDir }, dir);
  assert.strictEqual(found.stdout, `${path.join(libraryDir, 'libteralune.so.1')} Linux`, found.stderr);
  const none = runNode(loaded, { LD_LIBRARY_PATH: '/nonexistent' }, dir);
  if (none.status === 0) {
    t.skip('libteralune.so.1 is installed on this machine loader path');
    return;
  }
  assert.match(none.stderr, /cannot load the library; tried TERALUNE_LIBRARY \(not set\); .*beside the package .*; libteralune.so.1 on the loader's path/);
});

test('a library of another version is refused with its version, and the next place tried', (t) => {
  const dir = copyOfThePackage();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'old.c'), 'const char* teralune_version(void) { return "1.1.0"; }\n');
  execFileSync('cc', ['-shared', '-fPIC', '-o', path.join(dir, 'libold.so'), path.join(dir, 'old.c')]);
  const old = runNode(loaded, { TERALUNE_LIBRARY: path.join(dir, 'libold.so') }, dir);
  assert.match(old.stderr, /the library is version 1\.1\.0; this package \(1\.2\.0\) needs 1\.x at least 1\.2\.0/);
  // A newer major version with every export, beside the package: refused,
  // and the one on the loader's path taken.
  const source = ['#include <stddef.h>', 'const char* teralune_version(void) { return "2.0.0"; }',
    'size_t teralune_get(const char* m, char* b, size_t n) { return (size_t)-1; }',
    'const char* teralune_last_error(void) { return ""; }', 'const char* teralune_modules(void) { return "os"; }',
    'const char* teralune_logo(const char* n) { return ""; }'].join('\n');
  fs.writeFileSync(path.join(dir, 'next.c'), source);
  fs.mkdirSync(path.join(dir, 'lib'));
  execFileSync('cc', ['-shared', '-fPIC', '-o', path.join(dir, 'lib', 'libteralune.so.1'), path.join(dir, 'next.c')]);
  const next = runNode(loaded, { LD_LIBRARY_PATH: libraryDir }, dir);
  assert.strictEqual(next.stdout, `${path.join(libraryDir, 'libteralune.so.1')} Linux`, next.stderr);
});
