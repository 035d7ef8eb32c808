// The CRC-32 of a batch archive's large entries summed by the second worker
// (writer.js) instead of the conversion worker, where asked for (zip-sink.js).

// The CRC-32 of each entry computed beside the conversion by the second
// worker (writer.js), which the page starts and whose messages it carries,
// as it does for a single output (private-file.js), where the worker's
// address asks for it (?writer=1): computed here, the CRC cost the
// conversion worker 0.3 s per 512 MiB in Chromium and 0.45 s in Firefox
// before the module folded it (about 0.1 s in both since), but a batch of
// four 1 GiB sources took about as long either way (27 s in Chromium,
// 42-49 s in Firefox) and grew by twice the memory or more with it (32
// against 15 MiB in Chromium, 45-85 against 19 MiB in Firefox), past the
// batch's bound. Each block is copied into one of a few buffers
// that go there and come back, and a write waits only when all of them are
// out, which needs an engine whose module may wait for a write (promise
// integration). Null where not asked for, or where that worker does not
// answer in time: the CRC is then computed here.
const besideBuffers = 8;
const besideBlockBytes = 512 * 1024;
const besideOpenMs = 2000;
// Smaller entries are summed here: the round trip to that worker at each
// commit would cost more than their CRC.
export const besideFrom = 8 * 1024 * 1024;
let heardBeside = null;
addEventListener('message', ({ data }) => {
  if (data.type === 'writer') heardBeside?.(data.step);
});
const toWriter = (step, transfer) => postMessage({ type: 'writer', step }, transfer ?? []);

export async function checksumBeside() {
  if (typeof WebAssembly.Suspending !== 'function' || new URLSearchParams(location.search).get('writer') !== '1') return null;
  const free = [];
  let made = 0;
  let lent = 0;
  let current = null; // the buffer being filled, and its bytes
  let used = 0;
  let entry = 0; // the number of the entry being summed
  let fresh = true; // its first block is yet to go
  let crc = 0; // its CRC so far, as last answered
  let broken = false; // the worker failed: no more answers
  let back = null;
  let opened = null;
  heardBeside = (step) => {
    if (step.type === 'open') return opened?.(step.done);
    if (step.type === 'error') broken = true;
    else if (step.type === 'checksummed') {
      lent -= 1;
      free.push(step.buffer);
      if (step.entry === entry) crc = step.crc;
    } else return undefined;
    return back?.();
  };
  const answered = new Promise((resolve) => {
    opened = resolve;
  });
  toWriter({ type: 'open', checksum: true });
  const timeout = new Promise((resolve) => setTimeout(resolve, besideOpenMs, false));
  if (!(await Promise.race([answered, timeout]))) {
    heardBeside = null;
    return null;
  }
  const returned = () => new Promise((resolve) => {
    back = resolve;
  });
  const ship = () => {
    lent += 1;
    toWriter({ type: 'checksum', buffer: current, length: used, entry, restart: fresh }, [current]);
    fresh = false;
    current = null;
    used = 0;
  };
  const next = () => {
    if (current) free.push(current);
    current = null;
    used = 0;
    entry += 1;
    fresh = true;
    crc = 0;
  };
  return {
    // Copies the bytes into the buffers, each sent once full: true, or a
    // promise of true once all are copied (false where the worker failed).
    add(bytes) {
      let at = 0;
      const fill = () => {
        while (at < bytes.byteLength) {
          if (broken) return false;
          if (!current) {
            if (free.length === 0 && made >= besideBuffers) return returned().then(fill);
            if (free.length === 0) made += 1;
            current = free.pop() ?? new ArrayBuffer(besideBlockBytes);
          }
          const count = Math.min(bytes.byteLength - at, current.byteLength - used);
          new Uint8Array(current, used, count).set(bytes.subarray(at, at + count));
          used += count;
          at += count;
          if (used === current.byteLength) ship();
        }
        return true;
      };
      return fill();
    },
    // The entry's CRC-32 once its every block is summed (null where the
    // worker failed); the next bytes begin the next entry.
    async result() {
      if (used > 0) ship();
      while (lent > 0 && !broken) await returned();
      const sum = broken ? null : crc;
      next();
      return sum;
    },
    skip: next,
    close() {
      if (!broken) toWriter({ type: 'close' });
      heardBeside = null;
    },
  };
}
