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

export function readersInto(view, lighten) {
  // The read buffers that a source read to its end gave back, for the next
  // source of a batch: a batch of many sources then reads them all through
  // the same two buffers instead of two new ones each.
  const spareReadBuffers = [];
  const readBuffer = () => spareReadBuffers.pop() ?? new ArrayBuffer(readBufferBytes);
  const giveBack = (buffer) => {
    if (buffer?.byteLength === readBufferBytes && spareReadBuffers.length < 2) spareReadBuffers.push(buffer);
  };

  // A source read through a BYOB reader into two buffers that take turns: the
  // next chunk is on its way while the module converts the one before. One
  // call fills the module's whole request from as many chunks as it takes
  // (some engines give a few KiB each), so the module waits once per block.
  // At the end both buffers are given back (a read that was still on its way
  // when the conversion stopped keeps its buffer: it is left to be collected).
  // Its first read starts as it is made; stop() lets go of a source that is
  // not read after all.
  function streamReader(file) {
    const reader = file.stream().getReader({ mode: 'byob' });
    // A failed read ahead is a failure only once its chunk is wanted.
    const ahead = (buffer) => {
      const reading = reader.read(new Uint8Array(buffer));
      reading.catch(() => {});
      return reading;
    };
    let spare = readBuffer();
    let next = ahead(readBuffer());
    let chunk = new Uint8Array(0);
    let offset = 0;
    let ended = false;
    let delivered = 0;
    const readInto = async (at, size) => {
      let filled = 0;
      while (filled < size && !ended) {
        if (offset === chunk.byteLength && delivered === file.size) {
          // Every byte the source had when picked is in: its end is not waited
          // for, a round trip that a small source would otherwise pay once
          // more. The read still on its way gives its buffer back when it ends.
          ended = true;
          giveBack(chunk.buffer);
          next.then(({ value }) => giveBack(value?.buffer), () => {});
          break;
        }
        if (offset === chunk.byteLength) {
          const { value, done } = await next;
          if (done) {
            ended = true;
            giveBack(value?.buffer);
            giveBack(chunk.buffer);
            giveBack(spare);
            break;
          }
          if (chunk.byteLength > 0) spare = chunk.buffer;
          chunk = value;
          lighten(value.byteLength);
          offset = 0;
          next = ahead(spare);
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

  // For a small source Blob.arrayBuffer() costs less than a stream: for
  // 1,000 sources of 64 KiB, 0.43 against 0.62 ms per output in Chromium
  // (as fast in Firefox), and 14 MiB less memory at the peak in Chromium, 26
  // in Firefox (docs/browser.md).
  function wholeReader(file) {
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

  function syncReader(file) {
    const reader = new FileReaderSync();
    let position = 0;
    return (at, size) => {
      const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + size)));
      view(at, bytes.byteLength).set(bytes);
      position += bytes.byteLength;
      return bytes.byteLength;
    };
  }

  return { streamReader, wholeReader, syncReader };
}
