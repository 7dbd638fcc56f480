#!/usr/bin/env node
// The Node.js package beside systeminformation, for the facts both give, in
// one run: the time per call (median of repeated calls after a first one,
// each awaited in turn) and the child processes started, counted two ways:
// the child_process calls made during those calls (the module's functions
// wrapped before either package loads), and every program executed during a
// first call in a fresh process (strace -f -e trace=execve). Writes the
// table to bench/node.md (or the file given) and prints it.
//
//   cd bench/node && npm ci && TERALUNE_LIBRARY=../../build/libteralune.so.1 node run.js
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const util = require('util');

const WRAPPED = ['exec', 'execFile', 'execSync', 'execFileSync', 'spawn', 'spawnSync', 'fork'];
let childCalls = 0;
for (const name of WRAPPED) {
  const original = childProcess[name];
  childProcess[name] = function counted(...args) {
    childCalls++;
    return original.apply(this, args);
  };
  // util.promisify(exec) takes the custom form, which resolves {stdout, stderr}.
  const custom = original[util.promisify.custom];
  if (custom)
    childProcess[name][util.promisify.custom] = (...args) => {
      childCalls++;
      return custom(...args);
    };
}

const teralune = require('../../bindings/node');
const si = require('systeminformation');

// fact: [teralune function, systeminformation call]
const FACTS = {
  'memory': ['memory', () => si.mem()],
  'OS': ['os', () => si.osInfo()],
  'CPU identity': ['cpu', () => si.cpu()],
  'load': ['loadAverage', () => si.currentLoad()],
  'disks': ['disk', () => si.fsSize()],
  'network interfaces': ['network', () => si.networkInterfaces()],
  'battery': ['battery', () => si.battery()],
  'graphics': ['gpu', () => si.graphics()],
};
const CALLS = { teralune: 20, systeminformation: 5 };

// One first call of one fact in this process: the child's mode, under strace.
if (process.argv[2] === '--one') {
  const [fact, side] = process.argv.slice(3);
  (side === 'teralune' ? teralune[FACTS[fact][0]]() : FACTS[fact][1]()).then(() => process.exit(0));
  return;
}

function processesOfAFirstCall(fact, side) {
  const trace = path.join(os.tmpdir(), `teralune-bench-${process.pid}.trace`);
  const run = childProcess.spawnSync('strace', ['-f', '-qq', '-e', 'trace=execve', '-o', trace,
    process.execPath, __filename, '--one', fact, side], { encoding: 'utf8' });
  if (run.status !== 0)
    throw new Error(`strace: ${run.stderr}`);
  const lines = fs.readFileSync(trace, 'utf8').split('\n').filter((l) => /execve\(/.test(l) && !/ = -1 /.test(l));
  fs.unlinkSync(trace);
  // The first is node itself.
  return lines.length - 1;
}

async function timed(call, n) {
  await call();
  const before = childCalls;
  const times = [];
  for (let i = 0; i < n; i++) {
    const start = process.hrtime.bigint();
    await call();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return { ms: times[Math.floor(n / 2)], childCalls: (childCalls - before) / n };
}

function format(ms) {
  return ms < 1 ? `${(ms * 1000).toFixed(0)} µs` : `${ms.toFixed(ms < 10 ? 2 : 1)} ms`;
}

async function main() {
  const out = process.argv[2] || path.join(__dirname, '..', 'node.md');
  const rows = [];
  for (const [fact, [ours, theirs]] of Object.entries(FACTS)) {
    const a = await timed(() => teralune[ours](), CALLS.teralune);
    const sync = await timed(async () => teralune[`${ours}Sync`](), CALLS.teralune);
    const b = await timed(theirs, CALLS.systeminformation);
    rows.push(`| ${fact} | ${format(a.ms)} | ${format(sync.ms)} | ${format(b.ms)} | ${a.childCalls + sync.childCalls} | ${b.childCalls} | ` +
      `${processesOfAFirstCall(fact, 'teralune')} | ${processesOfAFirstCall(fact, 'systeminformation')} |`);
    console.error(rows[rows.length - 1]);
  }
  const cpu = teralune.cpuSync();
  const kernel = teralune.kernelSync();
  const osInfo = teralune.osSync();
  const virt = teralune.virtualizationSync();
  const text = `# The Node.js package beside systeminformation

Made by \`bench/node/run.js\` (one run; run it again with the command below).
For each fact both packages give: the median time of one call (the
Promise, and the Sync twin, which does the same work on the calling thread
without the pool's hand-over; of
${CALLS.teralune} calls for teralune, ${CALLS.systeminformation} for systeminformation, each awaited in turn after a first
call), the child_process calls each call made (the module's functions
wrapped before either package loaded), and the programs executed during a
first call in a fresh process (\`strace -f -e trace=execve\`, node itself not
counted: a shell and the commands it runs each count).

Machine: ${cpu.model} (${cpu.logical_cores} logical processors), ${osInfo.pretty_name},
kernel ${kernel.release}, virtual machine ${virt.vm}, container ${virt.container};
Node.js ${process.version}, teralune ${teralune.version()}, systeminformation ${await si.version()};
${new Date().toISOString().slice(0, 10)}.

| Fact | teralune per call | teralune Sync per call | systeminformation per call | teralune child_process calls per call | systeminformation child_process calls per call | teralune programs run, first call | systeminformation programs run, first call |
|---|---|---|---|---|---|---|---|
${rows.join('\n')}

The pairs: \`memory()\` / \`mem()\`, \`os()\` / \`osInfo()\`, \`cpu()\` /
\`cpu()\`, \`loadAverage()\` / \`currentLoad()\`, \`disk()\` / \`fsSize()\`,
\`network()\` / \`networkInterfaces()\`, \`battery()\` / \`battery()\`, \`gpu()\` /
\`graphics()\`. teralune's \`cpu()\` samples the load for 200 ms (its identity
comes with the sample); systeminformation's \`currentLoad()\` gives the load
since its previous call. Each teralune call runs on the libuv pool and
leaves the event loop free; a systeminformation call that starts programs
waits for them.

Run it:

    cmake --build build && cd bench/node && npm ci && TERALUNE_LIBRARY=../../build/libteralune.so.1 npm run bench
`;
  fs.writeFileSync(out, text);
  console.log(text);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
