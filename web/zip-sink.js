// The ZIP archive of a batch's outputs, for browsers that offer no folder to
// write into: one entry per output, stored as it is (no compression), built
// by fflate (fflate.js) as the conversions go and written, like a single
// output, into the origin-private file system, from where the page hands
// the file itself to the downloads (handover.js), its bytes written here or,
// from the first large entry on, by the second worker (writer.js). The CRC-32 of each entry is the module's
// (crc32.js), computed here (or, where the worker's address asks for it with
// ?writer=1, for a large entry by the second worker beside the conversion,
// the bytes then written here).
//
//   const zip = await zipSink(privateName, { module })
//                                            in the conversion worker (module:
//                                            the compiled module, for the CRC)
//   const entry = zip.entry(name, size)      one output of `size` bytes:
//     entry.write(bytes) -> boolean            its next bytes, all written? (a
//                                              promise of it where a large
//                                              entry's CRC buffers are all out)
//     await entry.commit()                     complete: it is in the archive
//     await entry.discard()                    failed: the archive is cut back
//                                              to where the entry began
//   await zip.finish()                       the central directory written and
//                                            the file closed; resolves with
//                                            null, or with the archive as a
//                                            Blob where it is held in memory
//   await zip.discard()                      Cancel: the file closed, removed
//
// One entry at a time. A write that fails (a full storage) gives false, and
// the entry's commit then rejects, as does a commit of an entry that was
// given more or fewer bytes than its size. Small pieces are gathered before
// they are stored, so a full storage may show only at the next entry's first
// write or at finish, which then rejects: the batch ends there all the same.
//
// Where the engine has no synchronous handles of the private storage
// (WebKitGTK), or no private storage at all, the archive is kept in memory
// as a list of Blobs: it is then held whole until handed over, as a single
// output is in that fallback. `{ inMemory: true }` asks for that way.

import './fflate.js';
import { moduleCrc32 } from './crc32.js';
import { openWriter, wayTrial } from './private-file.js';
import { besideFrom, checksumBeside } from './zip-checksum.js';

const { Zip, ZipPassThrough } = self.fflate;

// fflate keeps every entry it was given in a list (its `u`), from which
// end() writes the central directory, and a state (its `d`: 1 when the
// last entry is complete) that add() and end() go by. Its API has no call
// that drops an entry once begun, so a failed entry is taken off that list,
// the state set back to ready, and the archive written on from the entry's
// first byte: it is then what it would have been without it.
function fitsThisFflate(zip) {
  return Array.isArray(zip.u) && zip.u.length === 0 && zip.d === 1;
}

// Where the archive's bytes go, in order: the private file through its
// synchronous handle, or a list of Blobs. store(bytes, at) says whether all
// were kept; cut(size) drops everything after the first `size` bytes;
// close() gives null, or the archive as a Blob.
// A truncate() of a synchronous handle makes Chromium's close() take seconds
// (2 to 3.6 s after 2 GiB were written, against under 1 ms without), so the
// file is made afresh rather than emptied, and a cut only moves the place of
// the next write: what lies past the archive's end is cut once, at close.
//
// From the first entry of secondFrom bytes or more on, the archive goes the
// faster of two ways, timed as a single output's (wayTrial): written here,
// or by the second worker (writer.js) beside the reading and converting, as
// it writes a single output (private-file.js); the CRC stays here, summed on
// each block before it goes. In Firefox the second worker is the faster: a
// batch of large sources then takes as long as its conversions one by one
// (1.1 to 1.45 times as long with the bytes written here); Chromium is as
// fast either way, and its processes grew by 10 MiB more with it (an 8 GiB
// archive: 32.5 against 22.2 MiB), so there the second worker gives the file
// back. Small entries are written here: each one's commit waits until the
// second worker has written all its bytes, a round trip through the page
// that cost 1.2 ms per entry, more than the entry's own read and write
// (docs/browser.md). ?writer=0 in the worker's address keeps every write
// here, as does ?writer=1, whose second worker sums the CRC instead;
// ?writer=second has the second worker write from the first large entry on,
// untimed. wantSecond(size) is told each entry's size; ready() is a promise
// where the next store must wait (the file being handed over or taken back,
// or every buffer out); written() whether every byte stored so far is in the
// file.
const secondFrom = 8 * 1024 * 1024;

async function privateFile(privateName) {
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
  const asked = new URLSearchParams(location.search).get('writer');
  const trial = asked === '0' || asked === '1' || asked === 'second' ? null : wayTrial();
  let large = false; // an entry of secondFrom bytes or more has begun
  let handing = false;
  let giving = false; // the second worker is to give the file back
  let settled = asked !== 'second' && !trial; // no second worker from now on
  let end = 0; // the archive's bytes
  let writer = null; // the second worker's side, while it writes
  let lost = false; // a write by the second worker failed
  const reopen = async () => {
    access = await handle.createSyncAccessHandle();
  };
  const handOver = async () => {
    access.close();
    writer = await openWriter(privateName, end);
    if (!writer) await reopen();
  };
  const takeBack = async () => {
    const done = await writer.close();
    writer = null;
    lost ||= !done;
    await reopen();
  };
  return {
    store: (bytes, at) => {
      end = at + bytes.byteLength;
      if (writer) {
        const posted = writer.post(bytes, at) && !lost;
        const kept = trial && !settled ? trial.keep(writer.rate()) : null;
        if (kept !== null) {
          settled = true;
          giving = !kept;
        }
        return posted;
      }
      const kept = access.write(bytes, { at }) === bytes.byteLength;
      if (!kept) end = at;
      if (large && !settled && trial?.ownWrote(bytes.byteLength)) handing = true;
      return kept && !lost;
    },
    wantSecond: (size) => {
      if (size < secondFrom || large) return;
      large = true;
      if (asked === 'second') handing = true;
    },
    ready: () => {
      if (giving) {
        giving = false;
        return takeBack();
      }
      if (!handing) return writer?.room() ?? null;
      handing = false;
      if (asked === 'second') settled = true;
      return handOver();
    },
    written: async () => !lost && (!writer || (await writer.written())),
    way: () => (writer ? 'second' : 'itself'),
    cut: (size) => {
      end = size;
    },
    // No flush, as for a single output (private-file.js): close makes every
    // byte visible to the download's read.
    close: async () => {
      if (writer) await takeBack();
      if (lost) {
        access.close();
        throw new Error('the archive could not be written');
      }
      if (access.getSize() > end) access.truncate(end);
      access.close();
      return null;
    },
    remove: async () => {
      if (writer) await takeBack().catch(() => {});
      try {
        access.close(); // throws when closed already
      } catch {
        // closed already
      }
      await directory.removeEntry(privateName).catch(() => {});
    },
  };
}

function memoryFile() {
  let parts = [];
  let sizes = [];
  return {
    store: (bytes) => {
      parts.push(new Blob([bytes])); // a copy: the bytes' buffer is used again
      sizes.push(bytes.byteLength);
      return true;
    },
    cut: (size) => {
      let kept = 0;
      let count = 0;
      while (count < sizes.length && kept + sizes[count] <= size) kept += sizes[count++];
      if (count < sizes.length && kept < size) {
        parts[count] = parts[count].slice(0, size - kept);
        sizes[count++] = size - kept;
      }
      parts.length = count;
      sizes.length = count;
    },
    close: () => new Blob(parts, { type: 'application/zip' }),
    remove: async () => {
      parts = [];
      sizes = [];
    },
  };
}

// Chunks smaller than this (fflate's headers and data descriptors, the WAV
// header, the whole output of a small source) are gathered and stored
// together, at most gatherBytes at a time: each write to a private file
// costs 0.1 to 0.3 ms in Firefox whatever its size, two to four per entry
// without this. Larger chunks (a large output's blocks) are stored as they
// come, with no copy. An entry's last bytes may then be stored only with a
// later entry's, or by finish: a full storage shows there, and the batch
// ends all the same.
const smallBytes = 256 * 1024;
const gatherBytes = 1024 * 1024;

function gathering(file) {
  const pending = new Uint8Array(gatherBytes);
  let used = 0;
  let stored = 0; // bytes handed to the file
  const keep = (bytes) => {
    let kept = false;
    try {
      kept = file.store(bytes, stored);
    } catch {
      kept = false; // a full storage may throw rather than write short
    }
    if (kept) stored += bytes.byteLength;
    return kept;
  };
  const flush = () => {
    if (used === 0) return true;
    const kept = keep(pending.subarray(0, used));
    if (kept) used = 0;
    return kept;
  };
  return {
    store(bytes) {
      const small = bytes.byteLength < smallBytes;
      if (small && used + bytes.byteLength <= gatherBytes) {
        pending.set(bytes, used);
        used += bytes.byteLength;
        return true;
      }
      if (!flush()) return false;
      if (!small) return keep(bytes);
      pending.set(bytes);
      used = bytes.byteLength;
      return true;
    },
    cut(size) {
      if (size >= stored) {
        used = size - stored;
        return;
      }
      used = 0;
      file.cut(size);
      stored = size;
    },
    flush,
    wantSecond: (size) => file.wantSecond?.(size),
    ready: () => file.ready?.() ?? null,
    written: () => file.written?.() ?? true,
    way: () => file.way?.() ?? 'itself',
    close: () => file.close(),
    remove: () => file.remove(),
  };
}

function syncHandles() {
  return typeof FileSystemFileHandle === 'function' && 'createSyncAccessHandle' in FileSystemFileHandle.prototype;
}

export async function zipSink(privateName, { inMemory = false, module = null } = {}) {
  const crc32 = await moduleCrc32(module);
  let file = null;
  if (!inMemory && syncHandles()) file = await privateFile(privateName).catch(() => null);
  const held = !file;
  file = gathering(held ? memoryFile() : file);
  const beside = held ? null : await checksumBeside();

  let position = 0; // bytes of the archive written
  let failed = false; // a write that did not keep all its bytes
  const zip = new Zip((error, bytes) => {
    if (error) {
      failed = true;
      return;
    }
    if (file.store(bytes)) position += bytes.byteLength;
    else failed = true;
  });
  if (!fitsThisFflate(zip)) throw new Error('this fflate keeps its entries otherwise: zip-sink.js needs a look');
  let open = null; // the entry being written
  let closed = false;

  const sink = {
    entry(name, size) {
      if (open || closed) throw new Error(open ? 'an entry is still open' : 'the archive is closed');
      const start = position;
      const entriesBefore = zip.u.length;
      const stored = new ZipPassThrough(name);
      let crc = 0;
      let written = 0;
      const away = beside && size >= besideFrom ? beside : null;
      // process() hands the bytes on as they are; push() would also take
      // fflate's own CRC, byte by byte, several times slower than the module's.
      zip.add(stored);
      file.wantSecond(size);
      const entry = {
        write(bytes) {
          if (failed || open !== entry) return false;
          const waiting = file.ready();
          if (waiting) return waiting.then(() => entry.write(bytes));
          let summing = true;
          if (away) summing = away.add(bytes);
          else crc = crc32(crc, bytes);
          written += bytes.byteLength;
          stored.size = written;
          stored.process(bytes, false);
          if (summing === true || summing === false) return summing && !failed;
          return summing.then((summed) => summed && !failed);
        },
        // Synchronous where nothing is to be waited for (the archive in
        // memory, the CRC summed here): an engine without promise
        // integration cannot wait for its commit.
        commit() {
          if (open !== entry) throw new Error('the entry is not open');
          if (failed) throw new Error('the archive could not be written');
          if (written !== size) throw new Error(`${written} bytes written of an entry of ${size}`);
          const complete = (sum) => {
            if (sum === null) throw new Error('the CRC-32 could not be computed');
            stored.crc = sum;
            stored.process(new Uint8Array(0), true);
            const kept = (all) => {
              if (failed || !all) throw new Error('the archive could not be written');
              open = null;
            };
            const all = file.written();
            return all instanceof Promise ? all.then(kept) : kept(all);
          };
          return away ? away.result().then(complete) : complete(crc);
        },
        async discard() {
          if (open !== entry) return;
          open = null;
          away?.skip();
          zip.u.length = entriesBefore;
          zip.d = 1;
          file.cut(start);
          position = start;
          failed = false;
        },
      };
      open = entry;
      return entry;
    },
    // The archive complete: its central directory (with ZIP64 records where
    // it holds more than 65535 entries or passes 4 GiB), then the file closed.
    async finish() {
      if (open) throw new Error('an entry is still open');
      closed = true;
      beside?.close();
      zip.end();
      if (failed || !file.flush()) throw new Error('the archive could not be written');
      return file.close();
    },
    async discard() {
      closed = true;
      open = null;
      beside?.close();
      await file.remove();
    },
    // Whether the archive is held in memory (finish resolves with its Blob),
    // and whether the second worker sums the large entries.
    inMemory: held,
    summedBeside: beside !== null,
    // Who writes the archive's bytes now: 'itself' or 'second'.
    way: () => file.way(),
    // The archive's bytes written so far.
    bytes: () => position,
  };
  return sink;
}
