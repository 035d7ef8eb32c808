// The writing worker: it holds the output's sync access handle and writes
// the blocks that the conversion worker sends through the page, so that the
// writes run beside the reading and converting. Messages are handled in the
// order sent; every block goes back to be used again; it ends after close.
//
//   open NAME AT   opens the file, to write from byte AT on; answers 'open'
//                  with whether it went well
//   write BYTES    writes BYTES where the last write ended, or at byte AT
//     [AT]         where given (a ZIP archive cut back); answers 'written'
//                  with the buffer, its length and whether all was written
//   close          lets go of the file; answers with whether it did
//
// For a ZIP archive (zip-sink.js) it computes the CRC-32 of each entry
// instead, beside the conversion, and holds no file:
//
//   open checksum       gets the module's CRC-32 ready; answers 'open'
//   checksum BYTES ENTRY RESTART
//                       carries entry ENTRY's CRC on over BYTES (from 0 where
//                       RESTART); answers 'checksummed' with the buffer, the
//                       entry and its CRC so far

import { moduleCrc32 } from './crc32.js';
import { lightener } from './lighten.js';

let access = null;
const lighten = lightener();
let position = 0;
let crc32 = null;
let crc = 0;

const steps = {
  async open({ name, at, checksum }) {
    if (checksum) {
      crc32 = await moduleCrc32();
      return;
    }
    const directory = await navigator.storage.getDirectory();
    const file = await directory.getFileHandle(name);
    access = await file.createSyncAccessHandle();
    position = at;
  },
  write({ buffer, length, at }) {
    let written = 0;
    if (at !== undefined) position = at;
    try {
      written = access.write(new Uint8Array(buffer, 0, length), { at: position });
    } catch {
      written = -1;
    }
    position += Math.max(written, 0);
    lighten(length);
    postMessage({ type: 'written', buffer, length, done: written === length }, [buffer]);
  },
  checksum({ buffer, length, entry, restart }) {
    try {
      crc = crc32(restart ? 0 : crc, new Uint8Array(buffer, 0, length));
    } catch {
      postMessage({ type: 'error' }); // the sums that follow would be wrong
      return;
    }
    lighten(length);
    postMessage({ type: 'checksummed', buffer, entry, crc }, [buffer]);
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
    if (data.type === 'write' || data.type === 'checksum') return steps[data.type](data);
    let done = true;
    try {
      await steps[data.type](data);
    } catch {
      done = false;
    }
    postMessage({ type: data.type, done });
    if (data.type === 'close') close();
    return undefined;
  });
};
