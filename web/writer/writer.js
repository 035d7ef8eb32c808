// The writing worker: it holds the output's sync access handle and writes
// the blocks that the conversion worker sends through the page, so that the
// writes run beside the reading and converting. Messages are handled in the
// order sent; every block goes back to be used again; it ends after close.
//
//   open NAME AT   opens the file, to write from byte AT on; answers 'open'
//                  with whether it went well
//   write BYTES    writes BYTES where the last write ended; answers 'written'
//                  with the buffer, its length and whether all was written
//   close          lets go of the file; answers with whether it did

import { fromWriter, toWriter } from '../shared/messages.js';
import { lightener } from '../shared/lighten.js';

let access = null;
const lighten = lightener();
let position = 0;

const steps = {
  async open({ name, at }) {
    const directory = await navigator.storage.getDirectory();
    const file = await directory.getFileHandle(name);
    access = await file.createSyncAccessHandle();
    position = at;
  },
  write({ buffer, length }) {
    let written = 0;
    try {
      written = access.write(new Uint8Array(buffer, 0, length), { at: position });
    } catch {
      written = -1;
    }
    position += Math.max(written, 0);
    lighten(length);
    postMessage({ type: fromWriter.written, buffer, length, done: written === length }, [buffer]);
  },
  // No flush, as in the conversion worker: close makes every byte written
  // visible to the download's read.
  close() {
    access?.close();
  },
};

// Each step waits for the one before, so the file is open before its first
// write and every write is done before the close.
let queue = Promise.resolve();

onmessage = ({ data }) => {
  queue = queue.then(async () => {
    if (data.type === toWriter.write) return steps[data.type](data);
    let done = true;
    try {
      await steps[data.type](data);
    } catch {
      done = false;
    }
    postMessage({ type: data.type, done });
    if (data.type === toWriter.close) close();
    return undefined;
  });
};
