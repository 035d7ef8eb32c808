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
