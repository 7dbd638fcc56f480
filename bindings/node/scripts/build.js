#!/usr/bin/env node
// Builds the package in place (npm run build; npm pack runs it too):
// - typed.json, the table of the typed view, and index.d.ts, the TypeScript
//   declarations, both made from the library's catalogue of modules and
//   members (teralune --catalogue; the program of TERALUNE_CLI, else the
//   one on the PATH; or the file TERALUNE_CATALOGUE names);
// - build/Release/teralune.node, the addon, built by node-gyp against the
//   headers of the Node.js that runs this script (no download).
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const here = path.join(__dirname, '..');
const catalogue = JSON.parse(process.env.TERALUNE_CATALOGUE
  ? fs.readFileSync(process.env.TERALUNE_CATALOGUE, 'utf8')
  : execFileSync(process.env.TERALUNE_CLI || 'teralune', ['--catalogue'], { encoding: 'utf8' }));
const table = typedTable(catalogue);

fs.writeFileSync(path.join(here, 'typed.json'), JSON.stringify(table, null, 2) + '\n');
fs.writeFileSync(path.join(here, 'index.d.ts'), declarations(catalogue));

const nodedir = process.env.npm_config_nodedir || path.dirname(path.dirname(process.execPath));
if (!fs.existsSync(path.join(nodedir, 'include', 'node', 'node_api.h'))) {
  console.error(`build: no Node.js headers under ${nodedir}/include/node (Debian: apt-get install libnode-dev)`);
  process.exit(1);
}
execFileSync(process.execPath, [require.resolve('node-gyp/bin/node-gyp.js'), 'rebuild', `--nodedir=${nodedir}`],
  { cwd: here, stdio: 'inherit' });

// ---- the declarations ----------------------------------------------------

function camel(name) {
  return name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
}

function pascal(name) {
  const c = camel(name);
  return c[0].toUpperCase() + c.slice(1);
}

// Every member of a module and of its nested objects, with its module.
function* members(list, module) {
  for (const m of list) {
    yield [module, m];
    const nested = m.members || (m.entry && m.entry.members);
    if (nested)
      yield* members(nested, module);
  }
}

// The typed view's table, as the Python package has it: the flags by name,
// the sentinels and the limits by module and member.
function typedTable(catalogue) {
  const flags = new Set();
  const sentinels = [];
  const limits = [];
  for (const module of catalogue.modules)
    for (const [name, m] of members(module.members || module.entry.members, module.name)) {
      if (m.kind === 'flag')
        flags.add(m.name);
      if ('null_when' in m)
        sentinels.push({ module: name, member: m.name, value: m.null_when });
      if (m.kind === 'limit')
        limits.push({ module: name, member: m.name });
    }
  return { flags: [...flags].sort(), sentinels, limits };
}

function declarations(catalogue) {
  const interfaces = new Map();

  // The TypeScript type of a member (or a list's entry).
  function type(m) {
    const orNull = m.unknown || 'null_when' in m ? ' | null' : '';
    switch (m.kind) {
    case 'text':
      // A text that never reads "unknown" (a word of a list of words) is
      // never null.
      return m.words ? union(m.words.map((w) => JSON.stringify(w))) + orNull
        : m.unknown || m.optional ? 'string | null' : 'string';
    case 'flag':
      return 'boolean' + orNull;
    case 'count': case 'integer': case 'amount': case 'number': case 'limit':
      return 'number' + orNull;
    case 'object':
      return object(m.type, m.about, m.members);
    case 'list': {
      const item = type(m.entry);
      return /[ |]/.test(item) ? `Array<${item}>` : `${item}[]`;
    }
    }
    throw new Error(`build: no TypeScript type for ${JSON.stringify(m)}`);
  }

  function union(types) {
    return [...new Set(types.flatMap((t) => t.split(' | ')))].join(' | ');
  }

  function object(typeName, about, list) {
    const name = pascal(typeName);
    if (!interfaces.has(name)) {
      interfaces.set(name, null);
      const lines = [`/** ${about} */`, `export interface ${name} {`];
      for (const m of list)
        lines.push(`  ${m.name}${m.optional ? '?' : ''}: ${type(m)};`);
      lines.push('}');
      interfaces.set(name, lines.join('\n'));
    }
    return name;
  }

  // A module's value: its own document's, and its section's in the report.
  function value(module, inReport) {
    if (module.value === 'list')
      return type({ kind: 'list', entry: module.entry });
    if (inReport && module.report_type)
      return object(module.report_type, module.report_about, module.members.filter((m) => !m.own_document_only));
    return object(module.type, module.about, module.members);
  }

  // The modules, in the order of the whole report, and each value's type.
  const modules = catalogue.modules.map((m) => m.name);
  const functions = [];
  for (const module of catalogue.modules) {
    const v = value(module, false);
    functions.push(`/** ${module.about} */`);
    functions.push(`export function ${camel(module.name)}(): Promise<${v}>;`);
    functions.push(`export function ${camel(module.name)}Sync(): ${v};`);
  }
  const sections = [];
  for (const module of catalogue.modules)
    sections.push(`  ${module.name}: ${value(module, true)};`);
  const moduleNames = modules.map((m) => JSON.stringify(m)).join(' | ');

  return `// Made by scripts/build.js from the library's catalogue (teralune --catalogue):
// "unknown" is null, the 0/1 flags are booleans, a documented sentinel is
// null, a limit that is not set ("max") is Infinity.

${[...interfaces.values()].join('\n\n')}

/** ${catalogue.report_about} */
export interface Report {
${sections.join('\n')}
  logo: string;
}

/** A module's name, as teralune_modules() gives it. */
export type ModuleName = ${moduleNames};

${functions.join('\n')}

/** The whole report; samples the load for 200 ms and looks up the public address. */
export function getAll(): Promise<Report>;
export function getAllSync(): Report;
/** A module's exact document text ("all" for the whole report). */
export function raw(module: ModuleName | 'all'): Promise<string>;
export function rawSync(module: ModuleName | 'all'): string;
/** The metrics text (Prometheus text format 0.0.4). */
export function metrics(): Promise<string>;
export function metricsSync(): string;
/** The loaded library's version, "MAJOR.MINOR.PATCH". */
export function version(): string;
/** An ASCII-art logo: "linux", "windows", "quillmar", or a generic one. */
export function logo(name?: string): string;
/** The module names, in the order of the whole report, from the library. */
export const modules: readonly string[];
/** The file of the library that was loaded. */
export const libraryPath: string;
/** A limit that is not set: Infinity. */
export const MAX: number;
`;
}
