// A typed use of the package; tsc --noEmit --strict checks it, and the lines
// marked @ts-expect-error must stay errors (tsc fails if one compiles).
import * as teralune from '..';

async function main(): Promise<void> {
  const memory: teralune.Memory = await teralune.memory();
  const available: number | null = memory.available_bytes;
  for (const i of teralune.networkSync().interfaces) {
    const up: boolean = i.is_up;
    console.log(i.name ?? 'unnamed', up ? 'up' : 'down');
    // @ts-expect-error: a flag is a boolean, not a number
    const asNumber: number = i.is_loopback;
    void asNumber;
  }
  const celsius: number | null = teralune.cpuTempSync().celsius;
  // @ts-expect-error: a temperature may be null (no sensor)
  const always: number = teralune.cpuTempSync().celsius;
  const disks: teralune.DiskEntry[] = await teralune.disk();
  const report: teralune.Report = await teralune.getAll();
  const limit: number | null = (await teralune.cgroup()).memory_max_bytes;
  // @ts-expect-error: no such module
  await teralune.raw('no_such_module');
  console.log(available, celsius, always, disks.length, report.kernel.name, limit === teralune.MAX, teralune.version());
}

main().catch((e: Error) => console.error(e.message));
