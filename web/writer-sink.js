// The conversion worker's side of the writing worker (writer.js), which
// writes the output's private file while the conversion worker reads and
// converts, instead of between its reads.
//
// The second worker is used only where the conversion worker's address asks
// for it (?writer=1); elsewhere the conversion worker writes the file
// itself. Measured with 256 MiB in mode 2 (bench/web-run, a loaded
// machine): Firefox converts in 0.3 to 0.6 of the time with it, Chromium in
// 1.0 to 1.75 times. But with the writer started beside it, the conversion
// worker of about 1 Firefox page load in 150 never became ready (3 of 450
// loads, against none of 600 without it), so it is not the default until
// that is understood.

// Buffers out at once, and the least bytes of each (one block).
const writerBuffers = 8;
const blockBytes = 512 * 1024;

export function startWriter() {
  if (typeof Worker !== 'function') return null;
  if (new URLSearchParams(location.search).get('writer') !== '1') return null;
  try {
    return new Worker('writer.js');
  } catch {
    return null;
  }
}

// The private file written through `writer` (started by startWriter): a
// sink as worker.js's own, whose blocks are copied into one of a few
// buffers that go to the writer and come back once written, so that a
// write waits only when all of them are out. A failed write is heard by the
// next write or by the commit, which then fail.

export function writerSink(writer, name) {
  const free = [];
  let lent = 0;
  let failed = false;
  let broken = false; // the writer itself failed: nothing more comes back
  let bufferBack = null;
  let answer = null;
  writer.onerror = () => {
    broken = true;
    failed = true;
    bufferBack?.();
    answer?.(false);
  };
  writer.onmessage = ({ data }) => {
    if (data.type === 'written') {
      lent -= 1;
      free.push(data.buffer);
      if (!data.done) failed = true;
      bufferBack?.();
    } else {
      answer?.(data.done);
    }
  };
  const ask = (type, message) => new Promise((resolve) => {
    answer = resolve;
    if (broken) resolve(false);
    else writer.postMessage({ type, ...message });
  });
  const returned = () => new Promise((resolve) => {
    bufferBack = resolve;
  });
  const send = (bytes) => {
    let buffer = free.pop();
    if (!buffer || buffer.byteLength < bytes.byteLength) buffer = new ArrayBuffer(Math.max(blockBytes, bytes.byteLength));
    new Uint8Array(buffer).set(bytes);
    lent += 1;
    writer.postMessage({ type: 'write', buffer, length: bytes.byteLength }, [buffer]);
    return !failed;
  };
  const allBack = async () => {
    while (lent > 0 && !broken) await returned();
  };
  const sink = {
    write: (bytes) => {
      if (failed) return false;
      if (free.length > 0 || lent < writerBuffers) return send(bytes);
      return returned().then(() => send(bytes));
    },
    commit: async () => {
      await allBack();
      if (failed || !(await ask('commit'))) throw new Error('the output could not be written');
    },
    // A writer that failed has let go of the file: it is removed here.
    discard: async () => {
      await allBack();
      if (!(await ask('discard'))) {
        const directory = await navigator.storage.getDirectory();
        await directory.removeEntry(name).catch(() => {});
      }
    },
  };
  return ask('open', { name }).then(async (opened) => {
    if (opened) return sink;
    await sink.discard();
    throw new Error('the output could not be opened');
  });
}
