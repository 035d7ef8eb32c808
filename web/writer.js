// The writing worker: it holds the output's sync access handle in the
// origin-private file system and writes the blocks that the conversion
// worker sends it, so that the disk's writes run beside the reading and
// converting instead of between them. Messages are handled one at a time in
// the order sent; every block goes back to its sender to be used again.
//
//   open NAME           creates the file and its handle; answers 'opened'
//   write BYTES         writes BYTES where the last write ended; answers
//                       'written' with the buffer and whether all was written
//   commit / discard    closes the handle (discard also removes the file);
//                       answers with whether it went well

let directory = null;
let name = null;
let access = null;
let position = 0;

const steps = {
  async open(data) {
    directory = await navigator.storage.getDirectory();
    name = data.name;
    const file = await directory.getFileHandle(name, { create: true });
    access = await file.createSyncAccessHandle();
    position = 0;
  },
  write({ buffer, length }) {
    let written = 0;
    try {
      written = access.write(new Uint8Array(buffer, 0, length), { at: position });
    } catch {
      written = -1;
    }
    position += Math.max(written, 0);
    postMessage({ type: 'written', buffer, done: written === length }, [buffer]);
  },
  // No flush: it would force the whole output to the disk (a second or more
  // per 512 MiB) for a file that the download reads once and that is then
  // removed; close makes every byte written visible to that read.
  commit() {
    access.close();
  },
  async discard() {
    try {
      access?.close(); // throws when a failed commit closed it already
    } catch {
      // closed already
    }
    if (name) await directory.removeEntry(name);
  },
};

// Each step waits for the one before, so a file is opened before its first
// write and every write is done before the commit.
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
    return undefined;
  });
};
