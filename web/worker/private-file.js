// The output's file in the origin-private file system, which the page then
// hands to the downloads as it is. A failed or cancelled conversion removes it.
//
// Its bytes are written by the conversion worker between its reads, or by a
// second worker (writer/writer.js) while the first reads and converts. A large
// output times a stretch written each way and goes on the faster way
// (bench/README.md measures both). The worker's address may fix the way: ?writer=0 here,
// ?writer=1 there from the second block on, ?writer=back there for a block.

import { fromWriter, toWriter } from '../shared/messages.js';

const MiB = 1024 * 1024;
// Each way is timed once it runs at its steady rate: this worker after the
// first untimedBytes (its reads and writes start faster than they go on),
// the second worker after its first warmBytes. Outputs smaller than
// trialFrom are written here.
const untimedBytes = 48 * MiB;
const warmBytes = 16 * MiB;
const stretchBytes = 48 * MiB;
const trialFrom = 192 * MiB;
// The second worker keeps the file only where it wrote this much faster:
// where it is about as fast (Chromium), it would only cost memory.
const keptFrom = 1.1;
// A second worker that has not opened the file by then is not waited for.
const openMs = 2000;
// Buffers lent to the second worker at once, and the least bytes of each.
const writerBuffers = 8;
const blockBytes = 512 * 1024;

const forced = new URLSearchParams(location.search).get('writer');

// Which way a large output goes on, timed as it is written: this worker's
// rate over a stretch after its first untimedBytes, then the second worker's
// over a stretch after its first warmBytes (its rate()).
//   ownWrote(bytes)  after each write here: true once the file is to be
//                    handed to the second worker
//   keep(rate)       after each write there: null until its rate is known,
//                    then whether it keeps the file (else it is taken back)
function wayTrial() {
  let phase = 'untimed';
  let written = 0;
  let started = 0;
  let timedFrom = 0;
  let ownRate = 0;
  return {
    ownWrote(bytes) {
      written += bytes;
      if (phase === 'untimed' && written >= untimedBytes) {
        phase = 'timing';
        started = performance.now();
        timedFrom = written;
      } else if (phase === 'timing' && written >= untimedBytes + stretchBytes) {
        ownRate = (written - timedFrom) / (performance.now() - started);
        phase = 'trying';
        return true;
      }
      return false;
    },
    keep(rate) {
      if (phase !== 'trying' || rate === 0) return null;
      phase = 'settled';
      return rate >= ownRate * keptFrom;
    },
  };
}

export async function privateSink(name) {
  const directory = await navigator.storage.getDirectory();
  const file = await directory.getFileHandle(name, { create: true });
  let access = await file.createSyncAccessHandle();
  let position = 0; // bytes handed to the sink
  let writer = null; // the second worker's side, while it writes
  // trial (timed, see wayTrial), handing (over to the second worker), trying
  // (a stretch there), settled.
  let phase = forced === '0' ? 'settled' : forced ? 'handing' : 'trial';
  const trial = wayTrial();
  let planned = 0;

  const own = (bytes) => {
    const written = access.write(bytes, { at: position });
    position += written;
    return written === bytes.byteLength;
  };
  const reopen = async () => {
    access = await file.createSyncAccessHandle();
  };
  // Hands the file to the second worker; where it cannot take it, this
  // worker takes it back and writes the rest itself.
  const handOver = async () => {
    access.close();
    writer = await openWriter(name, position);
    if (!writer) await reopen();
  };
  const takeBack = async () => {
    const done = await writer.close();
    writer = null;
    await reopen();
    return done;
  };

  const sink = {
    planned: (bytes) => {
      planned = bytes;
    },
    way: () => (writer ? 'second' : 'itself'),
    write: (bytes) => {
      if (writer) {
        const going = writer.write(bytes);
        position += bytes.byteLength;
        if (phase !== 'trying') return going;
        const kept = forced ? forced === '1' : trial.keep(writer.rate());
        if (kept === null) return going;
        phase = 'settled';
        if (kept) return going;
        return Promise.resolve(going).then((done) => takeBack().then((back) => done && back));
      }
      if (!own(bytes)) return false;
      if (phase === 'trial' && planned >= trialFrom && trial.ownWrote(bytes.byteLength)) phase = 'handing';
      if (phase !== 'handing') return true;
      phase = forced === '1' ? 'settled' : 'trying';
      return handOver().then(() => {
        if (!writer) phase = 'settled';
        return true;
      });
    },
    // No flush: it would force the whole output to the disk, at the disk's
    // pace, for a file that the download reads once and that is then
    // removed; close makes every byte written visible to that read.
    commit: async () => {
      if (writer && !(await writer.close())) throw new Error('the output could not be written');
      if (!writer) access.close();
    },
    discard: async () => {
      if (writer) await writer.close();
      else {
        try {
          access.close(); // throws when a failed commit closed it already
        } catch {
          // closed already
        }
      }
      await directory.removeEntry(name).catch(() => {});
    },
  };
  return sink;
}

// The second worker, holding the file from byte `at` on; null where it does
// not open it in time. Each block is copied into one of a few buffers that go
// to it and come back once written, so that a write waits only when all of
// them are out. A failed write is heard by the next write or by the close.
// rate() is its bytes per ms over its timed stretch once written, else 0.
async function openWriter(name, at) {
  const writer = new Worker(new URL('../writer/writer.js', import.meta.url), { type: 'module' });
  const post = (step, transfer) => writer.postMessage(step, transfer ?? []);
  const free = [];
  let lent = 0;
  let failed = false;
  let broken = false; // it failed as a worker: nothing more comes back
  let confirmed = 0;
  let from = 0;
  let base = 0;
  let rate = 0;
  let bufferBack = null;
  let answer = null;
  let closing = null;
  const settle = (done) => {
    failed ||= !done;
    bufferBack?.();
    answer?.(done);
  };
  const heard = (data) => {
    if (data.type === fromWriter.error) {
      broken = true;
      return settle(false);
    }
    if (data.type !== fromWriter.written) return answer?.(data.done);
    lent -= 1;
    free.push(data.buffer);
    failed ||= !data.done;
    confirmed += data.length;
    if (from === 0 && confirmed >= warmBytes) {
      from = performance.now();
      base = confirmed;
    } else if (from > 0 && rate === 0 && confirmed - base >= stretchBytes) rate = (confirmed - base) / (performance.now() - from);
    bufferBack?.();
  };
  writer.onmessage = ({ data }) => heard(data);
  writer.onerror = () => heard({ type: fromWriter.error });
  const ask = (type, message) => new Promise((resolve) => {
    answer = resolve;
    if (broken) resolve(false);
    else post({ type, ...message });
  });
  const returned = () => new Promise((resolve) => {
    bufferBack = resolve;
  });
  const send = (bytes) => {
    let buffer = free.pop();
    if (!buffer || buffer.byteLength < bytes.byteLength) buffer = new ArrayBuffer(Math.max(blockBytes, bytes.byteLength));
    new Uint8Array(buffer).set(bytes);
    lent += 1;
    post({ type: toWriter.write, buffer, length: bytes.byteLength }, [buffer]);
    return !failed;
  };
  const drained = async () => {
    while (lent > 0 && !broken) await returned();
  };
  const timeout = new Promise((resolve) => setTimeout(resolve, openMs, false));
  if (!(await Promise.race([ask(toWriter.open, { name, at }), timeout]))) {
    writer.terminate();
    return null;
  }
  return {
    rate: () => rate,
    write: (bytes) => {
      if (failed) return false;
      if (lent < writerBuffers) return send(bytes);
      return returned().then(() => send(bytes));
    },
    // Lets go of the file once every block is written; whether all went well.
    close: () => (closing ??= (async () => {
      await drained();
      const closed = await ask(toWriter.close);
      return closed && !failed;
    })()),
  };
}
