// The Promise functions run on the libuv pool: the event loop goes on while
// they wait, many run at once, and errors are Errors with the library's text.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const teralune = require('..');

// The largest gap between the ticks of a 10 ms interval timer while `work`
// runs, in milliseconds.
async function largestGap(work) {
  let last = performance.now();
  let largest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    largest = Math.max(largest, now - last);
    last = now;
  }, 10);
  try {
    await work();
  } finally {
    clearInterval(timer);
  }
  return Math.max(largest, performance.now() - last);
}

test('the event loop keeps its 10 ms timer during await cpu()', async (t) => {
  // A timer of 10 ms fires after 10 ms and a little: on a loaded machine the
  // little may exceed 1 ms now and then whatever the library does. So up to
  // five tries, beside an idle one each, and each figure is reported; a
  // main thread held by the 200 ms sample shows in every try.
  const tries = [];
  for (let i = 0; i < 5; i++) {
    const idle = await largestGap(() => new Promise((resolve) => setTimeout(resolve, 200)));
    let usage;
    const busy = await largestGap(async () => { usage = (await teralune.cpu()).usage_percent; });
    assert.ok(typeof usage === 'number' || usage === null);
    tries.push({ idle: +idle.toFixed(2), during_cpu: +busy.toFixed(2) });
    assert.ok(busy < 100, `the timer stopped for ${busy} ms during cpu(): the sample ran on the main thread`);
    if (busy <= 11)
      break;
  }
  t.diagnostic(`largest timer gap in ms: ${JSON.stringify(tries)}`);
  assert.ok(tries.some((r) => r.during_cpu <= 11), `no try kept the gap within 11 ms: ${JSON.stringify(tries)}`);
});

test('Sync twins give what the Promise functions give', async () => {
  assert.deepStrictEqual(teralune.kernelSync(), await teralune.kernel());
  assert.deepStrictEqual(teralune.osSync(), await teralune.os());
  assert.deepStrictEqual(Object.keys(teralune.memorySync()), Object.keys(await teralune.memory()));
  assert.strictEqual(teralune.memorySync().total_bytes, (await teralune.memory()).total_bytes);
});

test('errors are Errors with the library message', async () => {
  await assert.rejects(teralune.raw('no_such_module'), { name: 'Error', message: 'unknown module: no_such_module' });
  assert.throws(() => teralune.rawSync('no_such_module'), { name: 'Error', message: 'unknown module: no_such_module' });
  assert.throws(() => teralune.rawSync(''), { message: 'unknown module: ' });
  assert.throws(() => teralune.rawSync(42), TypeError);
  assert.throws(() => teralune.raw(), TypeError);
});

test('1,000 concurrent Promises give whole, valid values', async () => {
  const kernel = teralune.kernelSync();
  const total = teralune.memorySync().total_bytes;
  const calls = [];
  for (let i = 0; i < 1000; i++) {
    switch (i % 5) {
      case 0: calls.push(teralune.kernel().then((v) => assert.deepStrictEqual(v, kernel))); break;
      case 1: calls.push(teralune.memory().then((v) => assert.strictEqual(v.total_bytes, total))); break;
      case 2: calls.push(teralune.raw('os').then((text) => assert.deepStrictEqual(Object.keys(JSON.parse(text)), ['os']))); break;
      case 3: calls.push(teralune.cpuTimes().then((v) => assert.ok(v.processors.length > 0 && v.user > 0))); break;
      default: calls.push(teralune.disk().then((v) => assert.ok(Array.isArray(v)))); break;
    }
  }
  const results = await Promise.allSettled(calls);
  const rejected = results.filter((r) => r.status === 'rejected');
  assert.strictEqual(rejected.length, 0, rejected.slice(0, 3).map((r) => String(r.reason)).join('\n'));
});
