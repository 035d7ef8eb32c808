// The conversion worker's readers of the page's files. Each one gives the
// module the next bytes of one source: reader(at, size) copies up to `size`
// bytes into the module's memory at `at` (through `view(at, size)`, a view
// of it) and gives their count, 0 at the end; a failed read throws or
// rejects. `lighten` is told the bytes each read moved (lighten.js).
//
//   streamReader(file)  through a BYOB reader, block by block: any size, for
//                       engines whose host calls may wait for a promise
//   wholeReader(file)   the whole file at once, for a small source (one read
//                       buffer or less) of a batch: its read starts as it is
//                       made, so the next sources' reads can be on their way
//                       while one converts
//   syncReader(file)    through FileReaderSync, for engines whose host calls
//                       cannot wait
//
// A reader's stop() lets go of a source that is not read after all.

// Bytes asked of a BYOB reader at most, one mono block.
export const readBufferBytes = 512 * 1024;

// The read buffers that a source read to its end gave back, for the next
// source of a batch: a batch of many sources then reads them all through the
// same two buffers instead of two new ones each.
function readBufferPool() {
  const spare = [];
  return {
    take: () => spare.pop() ?? new ArrayBuffer(readBufferBytes),
    giveBack(buffer) {
      if (buffer?.byteLength === readBufferBytes && spare.length < 2) spare.push(buffer);
    },
  };
}

// A source read through a BYOB reader into two buffers that take turns: the
// next chunk is on its way while the module converts the one before. One
// call fills the module's whole request from as many chunks as it takes
// (some engines give a few KiB each), so the module waits once per block.
// At the end both buffers are given back (a read that was still on its way
// when the conversion stopped keeps its buffer: it is left to be collected).
// Its first read starts as it is made.
function streamReader(file, { view, lighten, buffers }) {
  const reader = file.stream().getReader({ mode: 'byob' });
  // A failed read ahead is a failure only once its chunk is wanted.
  const ahead = (buffer) => {
    const reading = reader.read(new Uint8Array(buffer));
    reading.catch(() => {});
    return reading;
  };
  let spare = buffers.take();
  let next = ahead(buffers.take());
  let chunk = new Uint8Array(0);
  let offset = 0;
  let ended = false;
  let delivered = 0;
  // The next chunk in place; false at the source's end.
  const nextChunk = async () => {
    if (delivered === file.size) {
      // Every byte the source had when picked is in: its end is not waited
      // for, a round trip that a small source would otherwise pay once more.
      // The read still on its way gives its buffer back when it ends.
      buffers.giveBack(chunk.buffer);
      next.then(({ value }) => buffers.giveBack(value?.buffer), () => {});
      return false;
    }
    const { value, done } = await next;
    if (done) {
      buffers.giveBack(value?.buffer);
      buffers.giveBack(chunk.buffer);
      buffers.giveBack(spare);
      return false;
    }
    if (chunk.byteLength > 0) spare = chunk.buffer;
    chunk = value;
    lighten(value.byteLength);
    offset = 0;
    next = ahead(spare);
    return true;
  };
  const readInto = async (at, size) => {
    let filled = 0;
    while (filled < size && !ended) {
      if (offset === chunk.byteLength && !(await nextChunk())) {
        ended = true;
        break;
      }
      const count = Math.min(size - filled, chunk.byteLength - offset);
      view(at + filled, count).set(chunk.subarray(offset, offset + count));
      offset += count;
      filled += count;
      delivered += count;
    }
    return filled;
  };
  readInto.stop = () => reader.cancel().catch(() => {});
  return readInto;
}

// The whole file in one read: for a small source, Blob.arrayBuffer() costs
// less than a stream, in time and in memory (bench/history.md).
function wholeReader(file, { view, lighten }) {
  const whole = file.arrayBuffer();
  whole.catch(() => {}); // a failure only once its bytes are wanted
  let position = 0;
  const readInto = async (at, size) => {
    const bytes = new Uint8Array(await whole);
    if (position === 0) lighten(bytes.byteLength);
    const count = Math.max(0, Math.min(size, bytes.byteLength - position));
    view(at, count).set(bytes.subarray(position, position + count));
    position += count;
    return count;
  };
  readInto.stop = () => {};
  return readInto;
}

function syncReader(file, { view }) {
  const reader = new FileReaderSync();
  let position = 0;
  return (at, size) => {
    const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + size)));
    view(at, bytes.byteLength).set(bytes);
    position += bytes.byteLength;
    return bytes.byteLength;
  };
}

export function readersInto(view, lighten) {
  const into = { view, lighten, buffers: readBufferPool() };
  return {
    streamReader: (file) => streamReader(file, into),
    wholeReader: (file) => wholeReader(file, into),
    syncReader: (file) => syncReader(file, into),
  };
}
