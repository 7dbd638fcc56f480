#!/usr/bin/env node
// Builds the package in place (npm run build; npm pack runs it too):
// - typed.json, the table of the typed view, copied from the Python package,
//   where the program reads it too (one table for all three);
// - index.d.ts, the TypeScript declarations, made from the JSON Schema of the
//   documents and that table;
// - build/Release/teralune.node, the addon, built by node-gyp against the
//   headers of the Node.js that runs this script (no download).
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const here = path.join(__dirname, '..');
const source = path.join(here, '..', '..');
const table = JSON.parse(fs.readFileSync(path.join(source, 'python', 'teralune', 'typed.json'), 'utf8'));
const schema = JSON.parse(fs.readFileSync(path.join(source, 'schema', 'teralune.schema.json'), 'utf8'));

fs.writeFileSync(path.join(here, 'typed.json'), JSON.stringify(table, null, 2) + '\n');
fs.writeFileSync(path.join(here, 'index.d.ts'), declarations(schema, table));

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

function declarations(schema, table) {
  const defs = schema.$defs;
  const flags = new Set(table.flags);
  const sentinels = new Set(table.sentinels.map((s) => `${s.module}.${s.member}`));
  const limits = new Set(table.limits.map((s) => `${s.module}.${s.member}`));
  const interfaces = new Map();

  // The TypeScript type of a schema node, for the member `key` of `module`.
  function type(node, module, key) {
    if (node.$ref) {
      const name = node.$ref.replace('#/$defs/', '');
      const def = defs[name];
      if (def.type !== 'object')
        return type(def, module, key);
      const interfaceName = pascal(name);
      if (!interfaces.has(interfaceName)) {
        interfaces.set(interfaceName, null);
        interfaces.set(interfaceName, object(def, module, interfaceName));
      }
      return interfaceName;
    }
    const member = `${module}.${key}`;
    if (node.oneOf)
      return union(node.oneOf.map((n) => type(n, module, key)));
    if ('const' in node) {
      if (node.const === 'unknown')
        return 'null';
      if (node.const === 'max' && limits.has(member))
        return 'number';
      return JSON.stringify(node.const);
    }
    if (node.enum)
      return flags.has(key) ? 'boolean' : union(node.enum.map((v) => JSON.stringify(v)));
    // Any text may read "unknown".
    if (node.type === 'string')
      return 'string | null';
    if (node.type === 'integer' || node.type === 'number') {
      if (flags.has(key))
        return 'boolean';
      return sentinels.has(member) ? 'number | null' : 'number';
    }
    if (node.type === 'array') {
      const item = type(node.items, module, key);
      return /[ |]/.test(item) ? `Array<${item}>` : `${item}[]`;
    }
    throw new Error(`build: no TypeScript type for ${JSON.stringify(node)}`);
  }

  function union(types) {
    return [...new Set(types.flatMap((t) => t.split(' | ')))].join(' | ');
  }

  function object(def, module, name) {
    const lines = [`/** ${def.description || name} */`, `export interface ${name} {`];
    const required = new Set(def.required || Object.keys(def.properties));
    for (const [key, node] of Object.entries(def.properties)) {
      if (node.description)
        lines.push(`  /** ${node.description} */`);
      lines.push(`  ${key}${required.has(key) ? '' : '?'}: ${type(node, module, key)};`);
    }
    lines.push('}');
    return lines.join('\n');
  }

  // The modules, in the order of the whole report, and each value's type.
  const report = defs.report;
  const modules = Object.keys(report.properties).filter((k) => k !== 'logo');
  const functions = [];
  for (const module of modules) {
    const document = defs[`${module}_document`];
    const value = type(document.properties[module], module, '');
    const description = (defs[module] && defs[module].description) || module;
    functions.push(`/** ${description} */`);
    functions.push(`export function ${camel(module)}(): Promise<${value}>;`);
    functions.push(`export function ${camel(module)}Sync(): ${value};`);
  }
  const sections = [];
  for (const module of modules)
    sections.push(`  ${module}: ${type(report.properties[module], module, '')};`);
  const moduleNames = modules.map((m) => JSON.stringify(m)).join(' | ');

  return `// Made by scripts/build.js from schema/teralune.schema.json and typed.json:
// "unknown" is null, the 0/1 flags are booleans, a documented sentinel is
// null, a limit that is not set ("max") is Infinity.

${[...interfaces.values()].join('\n\n')}

/** The whole report: every module's section (a few carry fewer members than the module's own value) and the logo. */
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
