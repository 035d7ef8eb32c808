// The writing worker: it holds the output's sync access handle in the
// origin-private file system and writes the blocks that the conversion
// worker sends it, so that the disk's writes run beside the reading and
// converting instead of between them. The page starts it and carries the
// messages between the two; they are handled one at a time in the order
// sent, and every block goes back to be used again. It ends itself after
// the close.
//
//   open NAME AT        opens the file, to write from byte AT on; answers
//                       'open' with whether it went well
//   write BYTES         writes BYTES where the last write ended; answers
//                       'written' with the buffer, its length and whether
//                       all was written
//   close               lets go of the file; answers with whether it did

let access = null;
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
    postMessage({ type: 'written', buffer, length, done: written === length }, [buffer]);
  },
  // No flush, as in the conversion worker: close makes every byte written
  // visible to the download's read.
  close() {
    access.close();
  },
};

// Each step waits for the one before, so the file is open before its first
// write and every write is done before the close.
let queue = Promise.resolve();

onmessage = ({ data }) => {
  queue = queue.then(async () => {
    if (data.type === 'write') return steps.write(data);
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
