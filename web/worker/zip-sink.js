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

// Each write to a private file has a cost of its own in Firefox, whatever
// its size, so entries of up to smallBytes (header included) are gathered,
// at most gatherBytes at a time; a larger entry's blocks are stored as they
// come (bench/results/workarounds.md: "gathered entries").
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

// The small entries not yet stored: complete ones, and the one being written,
// held from the archive's offset `from` on until they are stored together.
function gathering(store) {
  const buffer = new Uint8Array(gatherBytes);
  let from = 0;
  let used = 0; // the complete entries' bytes
  return {
    room: (bytes) => used + bytes <= gatherBytes,
    put(bytes, at) {
      buffer.set(bytes, at - from);
    },
    // A small entry complete up to the archive's offset `end`.
    took(end) {
      used = end - from;
    },
    // The gathered entries stored; what is gathered next begins at `end`.
    // False where the store did not keep them all.
    store(end) {
      const kept = used === 0 || store.write(buffer.subarray(0, used), from);
      from = end;
      used = 0;
      return kept;
    },
  };
}

// The central directory: each complete entry's header, and at the end the
// end records (ZIP64 where it holds 65535 entries or more or lies past
// 4 GiB), as one piece to be written at the archive's offset `at`.
function centralDirectory(records) {
  const headers = [];
  let size = 0;
  return {
    add(header) {
      headers.push(header);
      size += header.byteLength;
    },
    bytes(at) {
      const end = records.end(headers.length, at, size);
      const bytes = new Uint8Array(size + end.byteLength);
      let offset = 0;
      for (const header of headers) {
        bytes.set(header, offset);
        offset += header.byteLength;
      }
      bytes.set(end, offset);
      return bytes;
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
  const gathered = gathering(store);
  const directory = centralDirectory(records);
  let end = 0; // the archive's bytes, its complete entries'
  let failed = false; // the store did not keep all the gathered bytes
  let open = null;
  let closed = false;

  // One entry: its bytes after the room of its local header, gathered for a
  // small entry, else stored as they come; its headers once it is complete.
  const entryOf = (name, size) => {
    const start = end;
    const dataAt = start + records.localBytes(name, size, start);
    const small = dataAt - start + size <= smallBytes;
    if (!small || !gathered.room(dataAt - start + size)) failed ||= !gathered.store(start);
    if (failed) throw new Error('the archive could not be written');
    let written = 0;
    let crc = 0;
    const entry = {
      write(bytes) {
        if (open !== entry || written + bytes.byteLength > size) return false;
        if (small) gathered.put(bytes, dataAt + written);
        else if (!store.write(bytes, dataAt + written)) return false;
        crc = records.crc32(crc, bytes);
        written += bytes.byteLength;
        return true;
      },
      commit() {
        if (open !== entry) throw new Error('the entry is not open');
        if (written !== size) throw new Error(`${written} bytes written of an entry of ${size}`);
        const local = records.local(name, size, start, crc);
        if (small) gathered.put(local, start);
        else if (!store.write(local, start)) throw new Error('the archive could not be written');
        directory.add(records.central(name, size, start, crc));
        end = dataAt + size;
        if (small) gathered.took(end);
        else gathered.store(end);
        open = null;
      },
      discard() {
        if (open !== entry) return;
        open = null;
        if (!small) store.cut(start);
      },
    };
    return entry;
  };

  return {
    entry(name, size) {
      if (open || closed) throw new Error(open ? 'an entry is still open' : 'the archive is closed');
      open = entryOf(records.name(name), size);
      return open;
    },
    // The gathered entries and the central directory stored, then the store
    // closed.
    async finish() {
      if (open) throw new Error('an entry is still open');
      closed = true;
      const tail = directory.bytes(end);
      if (failed || !gathered.store(end) || !store.write(tail, end)) throw new Error('the archive could not be written');
      return store.close(end + tail.byteLength);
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
}
