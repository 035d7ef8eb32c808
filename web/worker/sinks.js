// Where an output goes other than the private file (private-file.js): a
// file through its writable (the save dialog's, or one in a picked folder),
// or the converted blocks in memory. Each sink writes whole blocks (true when
// all were written), completes the output (commit) or drops it (discard).

// Bytes gathered per write through a writable.
const gatheredBytes = 8 * 1024 * 1024;

// A file written through its writable: the writable writes beside the file
// (Chromium: NAME.crswap in the same folder) and puts that in the file's place
// only when closed, and abort removes it, so the file is as it was until the
// output is complete. Each write is a round trip to the browser, so blocks
// are gathered. `remove` takes away a file that the page itself created
// empty (the save dialog's, a folder's new name) when the output fails or is
// cancelled: the name holds the whole output or nothing new. `closing` is
// told when the close begins, from which on Cancel is too late; `cancelled()`
// says whether Cancel came before it. `spares` (an object of the batch's)
// keeps the gathering buffer of the output completed or dropped last for the
// next, so a batch gathers all its outputs in one buffer, not a new one each.
async function writableSink(handle, remove, closing, cancelled, spares = {}) {
  const writable = await handle.createWritable();
  const gathered = spares.gathered ?? new Uint8Array(gatheredBytes);
  spares.gathered = null;
  const giveBack = () => {
    spares.gathered = gathered;
  };
  let used = 0;
  const flush = async () => {
    if (used > 0) await writable.write(gathered.subarray(0, used));
    used = 0;
  };
  return {
    write: async (bytes) => {
      if (used + bytes.byteLength > gathered.byteLength) await flush();
      if (bytes.byteLength > gathered.byteLength) await writable.write(bytes);
      else {
        gathered.set(bytes, used);
        used += bytes.byteLength;
      }
      return true;
    },
    // Cancel is heard until the last block is written; from the close on,
    // the output replaces the file.
    commit: async () => {
      await flush();
      if (cancelled()) throw new Error('cancelled');
      closing?.();
      await writable.close();
      giveBack();
    },
    discard: async () => {
      await writable.abort().catch(() => {});
      giveBack();
      if (remove) await remove().catch(() => {});
    },
  };
}

// A file chosen in the save dialog. The dialog leaves it empty (created, or
// emptied on the person's yes), so a failed or cancelled conversion removes it.
export function pickedFileSink(handle, cancelled, closing) {
  const remove = typeof handle.remove === 'function' ? () => handle.remove() : null;
  return writableSink(handle, remove, closing, cancelled);
}

// NAME in a folder the person picked. A file of that name already there stays
// as it was until the new one is complete; a name new to the folder is
// created empty at once by the browser, and removed again when its output
// fails or is cancelled. `spares`: as for writableSink, one for the batch.
export async function folderSink(folder, name, cancelled, spares) {
  const existing = await folder.getFileHandle(name).catch(() => null);
  if (existing) return writableSink(existing, null, null, cancelled, spares);
  const created = await folder.getFileHandle(name, { create: true });
  return writableSink(created, () => removeSoon(folder, name), null, cancelled, spares);
}

// The outputs of one batch in the folder the person picked, each at its path
// there (`DAY1/TAKE.wav`: its folders, `/` between them, then its name; the
// queue lets no `..`, `.`, empty name or backslash through). A folder on the
// way that is not there is created when the first output into it begins,
// and the batch's folders are looked up once. `sink(path, cancelled)` gives
// an output's sink, as folderSink; `tidy()`, once the batch has ended,
// removes each folder this batch created that it left empty (every output
// into it failed or was cancelled), the deepest first; a folder that was
// there before the batch stays, empty or not.
export function folderOutputs(folder) {
  const spares = {};
  const folders = new Map(); // a folder's path, with a '/' after it -> its handle, as a promise
  const made = []; // { parent, name, handle } of each folder created, parents before the folders in them
  const folderAt = (names) => {
    let at = Promise.resolve(folder);
    let walked = '';
    for (const name of names) {
      walked += `${name}/`;
      if (!folders.has(walked)) folders.set(walked, at.then((parent) => subfolder(parent, name, made)));
      at = folders.get(walked);
    }
    return at;
  };
  return {
    async sink(path, cancelled) {
      const names = path.split('/');
      const name = names.pop();
      return folderSink(await folderAt(names), name, cancelled, spares);
    },
    async tidy() {
      for (const { parent, name, handle } of made.reverse()) {
        const { done } = await handle.keys().next().catch(() => ({ done: false }));
        if (done) await parent.removeEntry(name).catch(() => {});
      }
    },
  };
}

// The folder `name` in `parent`, created when not there (and then noted in
// `made`). A file of that name in the way fails the lookup, and with it the
// output's write.
async function subfolder(parent, name, made) {
  try {
    return await parent.getDirectoryHandle(name);
  } catch (error) {
    if (error?.name !== 'NotFoundError') throw error;
  }
  const handle = await parent.getDirectoryHandle(name, { create: true });
  made.push({ parent, name, handle });
  return handle;
}

// Removes `name` from `folder`; a file whose writable was just aborted may
// still be held for a moment, so a refusal is tried again a few times.
async function removeSoon(folder, name) {
  const tries = 10;
  const pauseMs = 50;
  for (let tried = 1; ; tried++) {
    try {
      return await folder.removeEntry(name);
    } catch (error) {
      if (error?.name === 'NotFoundError' || tried === tries) throw error;
      await new Promise((resolve) => setTimeout(resolve, pauseMs));
    }
  }
}

// The converted blocks in memory, as one Blob once complete: for engines
// without synchronous access to the private storage, or without the storage
// itself (some private windows). `keep` is given the Blob.
export function memorySink(keep) {
  let blocks = [];
  return {
    write: (bytes) => {
      blocks.push(new Blob([bytes]));
      return true;
    },
    commit: () => {
      keep(new Blob(blocks, { type: 'audio/wav' }));
      blocks = [];
    },
    discard: () => {
      blocks = [];
    },
  };
}
