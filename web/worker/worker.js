// The conversion worker: it runs the module, which holds the native
// converters, and gives it the page's files through the module's host calls.
//
// Two ways to feed the module, chosen by what the engine offers:
// - streaming (JavaScript Promise Integration, BYOB readers): host calls may
//   wait for promises, so a source is read block by block into two reused
//   buffers (readers.js; a batch's small sources whole, a few ahead) and
//   the output goes to a private file (private-file.js) or to
//   the file chosen in a save dialog; memory stays flat whatever the size;
// - synchronous (engines without them): FileReaderSync reads, and the
//   converted blocks are kept until complete, then go to the page as one
//   Blob: that output is held in memory whole.

import { fromWorker, toWorker } from '../shared/messages.js';
import { putText, textAt } from '../shared/module-text.js';
import { lightener } from '../shared/lighten.js';
import { readBufferBytes, readersInto } from './readers.js';
import { privateSink } from './private-file.js';
import { folderOutputs, memorySink, pickedFileSink } from './sinks.js';

// Small sources of a batch (one read buffer or less) whose reads start
// ahead of their conversion.
const readAhead = 4;
// The page hears of the progress at most this often.
const progressIntervalMs = 100;

const streaming =
  typeof WebAssembly.Suspending === 'function' &&
  typeof WebAssembly.promising === 'function' &&
  byobReaders() &&
  typeof FileSystemFileHandle === 'function' &&
  'createSyncAccessHandle' in FileSystemFileHandle.prototype;

function byobReaders() {
  try {
    new ReadableStream({ type: 'bytes' }).getReader({ mode: 'byob' });
    return true;
  } catch {
    return false;
  }
}

let job = null;
let memory = null; // the running conversion's
const lighten = lightener();

// The host calls, each forwarded to the running job. A write that the sink
// finishes later answers 2, and the module then waits for it through `wait`.
let later = null;
const hostCalls = {
  length: (handle) => job.length(handle),
  read: (handle, at, size) => job.read(handle, at, size),
  write: (handle, at, size) => {
    const written = job.write(handle, at, size);
    if (!(written instanceof Promise)) return written;
    later = written;
    return 2;
  },
  wait: () => later,
  close: () => 1,
  commit: () => job.commit(),
  discard: () => job.discard(),
};

// Each conversion gets an instance of its own, whose host calls may wait
// for a promise exactly where its sink and reader need it: a call that
// never waits runs faster unwrapped.
async function instantiate(waiting) {
  const host = { ...hostCalls };
  for (const name of waiting) host[name] = new WebAssembly.Suspending(hostCalls[name]);
  const instance = await WebAssembly.instantiate(await compiled, { host });
  instance.exports._initialize();
  return instance.exports;
}

const compiled = WebAssembly.compileStreaming(fetch(new URL('../pcm2wav.wasm', import.meta.url)));
const loading = instantiate([]);

function wasmBytes(at, size) {
  return new Uint8Array(memory.buffer, at, size);
}

const { streamReader, wholeReader, syncReader } = readersInto(wasmBytes, lighten);

// A failing host call fails the conversion through the core, as a failing
// read or write does on a console; Cancel makes every later call fail.
function makeJob(sources) {
  let lastReport = 0;
  let sink = null;
  return {
    setSink(chosen) {
      sink = chosen;
    },
    planned: (bytes) => sink.planned?.(bytes),
    way: () => sink?.way?.(),
    cancelled: false,
    bytesWritten: 0,
    blob: null,
    length: (handle) => (sources[handle] ? sources[handle].file.size : -1),
    read(handle, at, size) {
      if (this.cancelled) return -1;
      try {
        const got = sources[handle].read(at, size);
        return got instanceof Promise ? got.catch(() => -1) : got;
      } catch {
        return -1;
      }
    },
    // The progress counts the bytes of the output written, of the planned
    // size that the module gives.
    write(handle, at, size) {
      if (this.cancelled) return 0;
      const written = (done) => {
        if (!done) return 0;
        this.bytesWritten += size;
        lighten(size);
        const now = performance.now();
        if (now - lastReport >= progressIntervalMs) {
          lastReport = now;
          postMessage({ type: fromWorker.progress, bytes: this.bytesWritten });
        }
        return 1;
      };
      return settle(() => sink.write(wasmBytes(at, size)), written, 0);
    },
    commit() {
      if (this.cancelled) {
        const dropping = this.discard();
        return dropping instanceof Promise ? dropping.then(() => 0) : 0;
      }
      return settle(() => sink.commit(), () => 1, 0, () => this.discard());
    },
    discard() {
      return settle(() => sink.discard(), () => undefined, undefined);
    },
  };
}

// Runs `step` and maps its outcome, whether it returns at once or a promise;
// a failure gives `failed` (after `cleanup`, if any).
function settle(step, done, failed, cleanup) {
  const fail = () => {
    if (!cleanup) return failed;
    const cleaning = cleanup();
    return cleaning instanceof Promise ? cleaning.then(() => failed) : failed;
  };
  try {
    const result = step();
    return result instanceof Promise ? result.then(done, fail) : done(result);
  } catch {
    return fail();
  }
}

async function convert({ mode, rate, files, savePicked, privateName }) {
  const exports = await loading;
  const read = streaming ? streamReader : syncReader;
  // The job exists from the start, so a Cancel that comes while the output
  // is being opened is heard.
  job = makeJob(files.map((file) => file && { file, read: read(file) }));
  try {
    const cancelled = () => job.cancelled;
    const keep = (blob) => {
      job.blob = blob;
    };
    if (savePicked) job.setSink(await pickedFileSink(savePicked, cancelled, () => postMessage({ type: fromWorker.closing })));
    else if (streaming) job.setSink(await privateSink(privateName).catch(() => memorySink(keep)));
    else job.setSink(memorySink(keep));
  } catch {
    postMessage({ type: fromWorker.done, failure: textAt(exports, exports.failure_text(failureWrite)) });
    job = null;
    return;
  }
  const waiting = streaming ? ['read', 'wait', 'commit', 'discard'] : [];
  const converter = await instantiate(waiting);
  memory = converter.memory;
  putText(converter, rate);
  const planned = converter.planned_size(mode);
  job.planned(planned);
  postMessage({ type: fromWorker.planned, bytes: planned });
  const run = streaming ? WebAssembly.promising(converter.convert) : converter.convert;
  const failure = await run(mode);
  const text = failure === 0 ? null : textAt(exports, exports.failure_text(failure)).trimEnd();
  postMessage({ type: fromWorker.done, failure: job.cancelled ? null : text, cancelled: job.cancelled,
                blob: job.blob, bytes: job.bytesWritten, way: job.way() });
  job = null;
}

// Many sources with one set of choices, one after another, each converted by
// the module's convert exactly as a single conversion is, into a sink of its
// own: a file in the picked `folder`, or an entry of a ZIP archive in the
// private storage under `privateName`, each at its entry's `name` (a path:
// `DAY1/TAKE.wav`). The page hears fromWorker.file as each one starts and
// fromWorker.fileDone as it ends. A source that fails (unreadable, gone
// since it was queued) is said on its row and the next one goes on; a failed
// write (a full disk) ends the batch, as Cancel does, which stops it at once:
// what is written stays whole, the current output leaves nothing, the rest
// are not begun. The ZIP is complete, or removed.
let batch = null;

// The readers of a batch's sources. The readers of the next few small
// sources are made while one converts, so that their first reads are on
// their way meanwhile: a small source's time is then mostly its conversion
// and write, not the wait for its read. A large source's reads go at the
// file's own pace: none starts early.
function batchReaders(entries) {
  const small = (file) => file.size <= readBufferBytes;
  const read = (file) => (!streaming ? syncReader(file) : small(file) ? wholeReader(file) : streamReader(file));
  const upNext = new Map(); // index -> reader
  return {
    take(index) {
      const reader = upNext.get(index) ?? read(entries[index].file);
      upNext.delete(index);
      for (let ahead = index + 1; ahead <= index + readAhead && ahead < entries.length; ahead++) {
        if (!upNext.has(ahead) && small(entries[ahead].file)) upNext.set(ahead, read(entries[ahead].file));
      }
      return reader;
    },
    stop() {
      for (const reader of upNext.values()) reader.stop?.();
    },
  };
}

// Where a batch's outputs go: the picked folder's files, at their paths in
// it, sharing one gathering buffer and the folders made on the way
// (sinks.js); or the ZIP's entries. `end(keep)` completes the archive, or
// removes it unless `keep`, and resolves with its Blob where it is held in
// memory; it rejects where the archive could not be written. Null where no
// ZIP can be made here, and { failed } where it could not be begun.
async function batchOutputs(folder, privateName) {
  if (folder) {
    const outputs = folderOutputs(folder);
    return {
      sink: (name) => outputs.sink(name, () => job.cancelled),
      // A folder made for outputs that Cancel or a failure left out goes.
      end: () => outputs.tidy().then(() => null),
    };
  }
  // The ZIP archive's code, loaded when the first archive is made; null
  // where it does not load.
  const maker = await import('./zip-sink.js').catch(() => null);
  if (!maker) return null;
  const zip = await maker.zipSink(privateName, { module: await compiled }).catch(() => null);
  if (!zip) return { failed: true };
  return {
    sink: (name, planned) => zip.entry(name, planned),
    async end(keep) {
      if (!keep) return zip.discard().then(() => null);
      try {
        const finished = await zip.finish();
        return finished instanceof Blob ? finished : null;
      } catch (error) {
        await zip.discard().catch(() => {});
        throw error;
      }
    },
  };
}

async function convertBatch({ mode, rate, entries, folder, privateName }) {
  const exports = await loading;
  batch = { cancelled: false };
  const writeText = textAt(exports, exports.failure_text(failureWrite)).trimEnd();
  const outputs = await batchOutputs(folder, privateName);
  if (!outputs || outputs.failed) {
    postMessage({ type: fromWorker.batchDone, written: 0, failure: outputs ? writeText : null, noZip: !outputs, cancelled: false });
    batch = null;
    return;
  }
  // One instance serves the whole batch: the core keeps nothing from one
  // conversion to the next.
  const converter = await instantiate(streaming ? ['read', 'wait', 'commit', 'discard'] : []);
  memory = converter.memory;
  const run = streaming ? WebAssembly.promising(converter.convert) : converter.convert;
  const readers = batchReaders(entries);
  let written = 0;
  let ended = null;
  for (const [index, { file, name }] of entries.entries()) {
    if (batch.cancelled) break;
    job = makeJob([{ file, read: readers.take(index) }]);
    postMessage({ type: fromWorker.file, index });
    const planned = converter.planned_size(mode);
    try {
      job.setSink(await outputs.sink(name, planned));
    } catch {
      ended = writeText;
      postMessage({ type: fromWorker.fileDone, index, failure: writeText });
      break;
    }
    job.planned(planned);
    job.cancelled = batch.cancelled;
    putText(converter, rate);
    const failure = await run(mode);
    const cancelled = job.cancelled;
    const text = failure === 0 || cancelled ? null : textAt(exports, exports.failure_text(failure)).trimEnd();
    if (failure === 0) written += 1;
    postMessage({ type: fromWorker.fileDone, index, failure: text, cancelled, bytes: job.bytesWritten });
    job = null;
    if (failure === failureWrite) {
      ended = text;
      break;
    }
  }
  job = null;
  readers.stop();
  const cancelled = batch.cancelled;
  batch = null;
  let blob = null;
  try {
    blob = await outputs.end(!cancelled && !ended && written > 0);
  } catch {
    ended ??= writeText;
    written = 0;
  }
  postMessage({ type: fromWorker.batchDone, written, failure: ended, cancelled: cancelled && !ended, blob });
}

// The number of the write failure's message, as the module numbers failures.
let failureWrite = 0;

onmessage = async ({ data }) => {
  const exports = await loading;
  if (data.type === toWorker.name) {
    putText(exports, data.name);
    const name = textAt(exports, exports.text(), exports.output_name());
    postMessage({ type: fromWorker.name, name, forName: data.name });
  } else if (data.type === toWorker.rate) {
    putText(exports, data.rate);
    const refused = exports.check_rate();
    postMessage({ type: fromWorker.rate, refusal: refused ? textAt(exports, exports.failure_text(refused)).trimEnd() : null });
  } else if (data.type === toWorker.convert) {
    convert(data);
  } else if (data.type === toWorker.batch) {
    convertBatch(data);
  } else if (data.type === toWorker.cancel) {
    if (batch) batch.cancelled = true;
    if (job) job.cancelled = true;
  }
};

loading.then(
  (exports) => {
    failureWrite = exports.write_failure();
    postMessage({
      type: fromWorker.ready,
      streaming,
      writeFailure: textAt(exports, exports.failure_text(failureWrite)).trimEnd(),
    });
  },
  () => postMessage({ type: fromWorker.broken }),
);
