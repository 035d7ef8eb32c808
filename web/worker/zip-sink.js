// The ZIP archive of a batch's outputs, for browsers that offer no folder to
// write into: one stored entry per output, framed here with the module's
// records (zip-records.js) over a byte store, the origin-private file from
// where the page hands the archive to the downloads (handover.js), or, where
// the engine has no synchronous handles of that storage (WebKitGTK) or no
// storage at all, a list of Blobs held whole until handed over.
//
//   const zip = await zipSink(privateName, { module, inMemory })
//                                          in the conversion worker (module:
//                                          the compiled module)
//   const entry = zip.entry(name, size)    one output of `size` bytes; throws
//                                          for a name no entry may have, or
//                                          where the archive could not be
//                                          written on
//     entry.write(bytes) -> boolean          its next bytes, all kept?
//     entry.commit()                         complete: it is in the archive;
//                                            throws where it is not
//     entry.discard()                        failed: the archive goes on from
//                                            where the entry began
//   await zip.finish()                     the central directory written and
//                                          the store closed; resolves with
//                                          null, or with the archive as a Blob
//                                          where it is held in memory
//   await zip.discard()                    Cancel: the store closed, removed
//
// Each entry's size is known before its first byte, so its local header's
// room is left before its bytes and the header written once the entry is
// complete and its CRC-32 known: no data descriptor follows, and the local
// and central headers say the same. A discarded entry is not listed and its
// bytes are written over by the next, so every reader sees the archive as if
// it had never begun.
//
// One entry at a time. A write that fails (a full storage) gives false and
// the entry's commit then throws. A small entry is kept in memory with its
// header, and goes to the store with the small entries after it; a failure
// to store them shows at the next entry or at finish, which then throw.

import { zipRecords } from './zip-records.js';

// Each write to a private file costs Firefox 0.1 to 0.3 ms whatever its size,
// so entries of up to smallBytes (header included) are gathered, at most
// gatherBytes at a time; a larger entry's blocks are stored as they come.
const smallBytes = 256 * 1024;
const gatherBytes = 1024 * 1024;

function syncHandles() {
  return typeof FileSystemFileHandle === 'function' && 'createSyncAccessHandle' in FileSystemFileHandle.prototype;
}

// The archive's bytes, each piece written at its place: write(bytes, at)
// says whether all were kept; cut(size) forgets what lies past `size`;
// close(size) ends the archive at `size` bytes and gives null, or the
// archive as a Blob; remove() drops it all.
async function privateStore(privateName) {
  const directory = await navigator.storage.getDirectory();
  await directory.removeEntry(privateName).catch(() => {});
  const handle = await directory.getFileHandle(privateName, { create: true });
  let access;
  try {
    access = await handle.createSyncAccessHandle();
  } catch (error) {
    await directory.removeEntry(privateName).catch(() => {});
    throw error;
  }
  return {
    write(bytes, at) {
      try {
        return access.write(bytes, { at }) === bytes.byteLength;
      } catch {
        return false; // a full storage may throw rather than write short
      }
    },
    // A discarded entry's bytes are written over by the next entry's, so
    // the file is cut only once, at close, where it is still longer: a
    // truncate of a synchronous handle makes Chromium's close take seconds
    // after a large file was written. No flush: close makes every byte
    // visible to the download's read, and the file is removed after it.
    cut() {},
    close(size) {
      if (access.getSize() > size) access.truncate(size);
      access.close();
      return null;
    },
    async remove() {
      try {
        access.close();
      } catch {
        // closed already
      }
      await directory.removeEntry(privateName).catch(() => {});
    },
  };
}

function memoryStore() {
  let pieces = []; // { at, blob }: a copy, as the bytes' buffer is used again
  return {
    write(bytes, at) {
      pieces.push({ at, blob: new Blob([bytes]) });
      return true;
    },
    // Pieces never straddle an entry's start: a discarded entry's are its own.
    cut(size) {
      pieces = pieces.filter((piece) => piece.at < size);
    },
    close(size) {
      const kept = pieces.filter((piece) => piece.at < size).sort((a, b) => a.at - b.at);
      pieces = [];
      return new Blob(kept.map((piece) => piece.blob), { type: 'application/zip' });
    },
    async remove() {
      pieces = [];
    },
  };
}

export async function zipSink(privateName, { inMemory = false, module = null } = {}) {
  const records = await zipRecords(module);
  records.stamp(new Date());
  let store = null;
  if (!inMemory && syncHandles()) store = await privateStore(privateName).catch(() => null);
  const held = !store;
  store ??= memoryStore();

  const gathered = new Uint8Array(gatherBytes);
  let gatheredFrom = 0; // the archive's offset of gathered[0]
  let gatheredBytes = 0; // of complete small entries
  let end = 0; // the archive's bytes, its complete entries'
  let failed = false; // a store that did not keep all its bytes
  const directory = []; // the central headers
  let directoryBytes = 0;
  let open = null;
  let closed = false;

  const storeGathered = () => {
    if (gatheredBytes > 0 && !store.write(gathered.subarray(0, gatheredBytes), gatheredFrom)) failed = true;
    gatheredFrom = end;
    gatheredBytes = 0;
    return !failed;
  };

  const sink = {
    entry(textName, size) {
      if (open || closed) throw new Error(open ? 'an entry is still open' : 'the archive is closed');
      const name = records.name(textName);
      const start = end;
      const headerBytes = records.localBytes(name, size, start);
      const small = headerBytes + size <= smallBytes;
      if (!small || gatheredBytes + headerBytes + size > gatherBytes) storeGathered();
      if (failed) throw new Error('the archive could not be written');
      // Where the entry's bytes go: after the gathered entries, or into the
      // store after the room of its header.
      const dataAt = start + headerBytes;
      let written = 0;
      let crc = 0;
      const entry = {
        write(bytes) {
          if (open !== entry || failed || written + bytes.byteLength > size) return false;
          if (small) gathered.set(bytes, dataAt - gatheredFrom + written);
          else if (!store.write(bytes, dataAt + written)) return false;
          crc = records.crc32(crc, bytes);
          written += bytes.byteLength;
          return true;
        },
        commit() {
          if (open !== entry) throw new Error('the entry is not open');
          if (written !== size) throw new Error(`${written} bytes written of an entry of ${size}`);
          const local = records.local(name, size, start, crc);
          if (small) gathered.set(local, start - gatheredFrom);
          else if (!store.write(local, start)) throw new Error('the archive could not be written');
          const central = records.central(name, size, start, crc);
          directory.push(central);
          directoryBytes += central.byteLength;
          end = dataAt + size;
          if (small) gatheredBytes = end - gatheredFrom;
          else gatheredFrom = end;
          open = null;
        },
        discard() {
          if (open !== entry) return;
          open = null;
          if (!small) store.cut(start);
        },
      };
      open = entry;
      return entry;
    },
    // The gathered entries, the central directory and the end records (ZIP64
    // where the directory holds 65535 entries or more or lies past 4 GiB),
    // then the store closed.
    async finish() {
      if (open) throw new Error('an entry is still open');
      closed = true;
      if (!storeGathered()) throw new Error('the archive could not be written');
      const tail = records.end(directory.length, end, directoryBytes);
      const bytes = new Uint8Array(directoryBytes + tail.byteLength);
      let at = 0;
      for (const central of directory) {
        bytes.set(central, at);
        at += central.byteLength;
      }
      bytes.set(tail, at);
      if (!store.write(bytes, end)) throw new Error('the archive could not be written');
      return store.close(end + bytes.byteLength);
    },
    async discard() {
      closed = true;
      open = null;
      await store.remove();
    },
    // Whether the archive is held in memory (finish resolves with its Blob).
    inMemory: held,
    // The archive's bytes so far, its complete entries'.
    bytes: () => end,
  };
  return sink;
}
