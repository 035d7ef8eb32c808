// The browser's own file calls alone, the way the page's worker makes them,
// with no conversion between: what no page can go below. Each probe gives
// the bytes it moved and its milliseconds.
const blockBytes = 512 * 1024;
// The read probe's reader, held from here: in Chromium a BYOB reader that
// only a suspended async function holds can be collected in the middle of
// a read, which then never settles.
const held = { reader: null };

// `bytes` of 0x5a written to `access` in blocks of 512 KiB. A write that takes
// fewer bytes than it was given (a full storage) fails the probe: going on
// would ask again for ever.
const pattern = new Uint8Array(blockBytes).fill(0x5a);
function fill(access, bytes) {
  let total = 0;
  while (total < bytes) {
    const asked = Math.min(blockBytes, bytes - total);
    const written = access.write(pattern.subarray(0, asked), { at: total });
    if (written !== asked) throw new Error(`a write took ${written} of ${asked} bytes`);
    total += written;
  }
  return total;
}

const probes = {
  // The whole source through a BYOB reader into two buffers that take turns.
  async read({ file }) {
    const start = performance.now();
    const reader = file.stream().getReader({ mode: 'byob' });
    held.reader = reader;
    let spare = new ArrayBuffer(blockBytes);
    let next = reader.read(new Uint8Array(new ArrayBuffer(blockBytes)));
    let total = 0;
    for (;;) {
      const { value, done } = await next;
      if (done) break;
      next = reader.read(new Uint8Array(spare));
      total += value.byteLength;
      spare = value.buffer;
    }
    held.reader = null;
    return { bytes: total, ms: performance.now() - start };
  },
  // Every chosen source read whole, one after another, each as `read` reads
  // one (the two buffers serve them all): the reads of a batch, alone.
  // Every chosen source read whole at once (Blob.arrayBuffer), one after
  // another, as the page reads a batch's small sources.
  async readWhole({ files }) {
    const start = performance.now();
    let total = 0;
    for (const file of files) total += (await file.arrayBuffer()).byteLength;
    return { bytes: total, ms: performance.now() - start };
  },
  async readAll({ files }) {
    const start = performance.now();
    let spare = new ArrayBuffer(blockBytes);
    let other = new ArrayBuffer(blockBytes);
    let total = 0;
    for (const file of files) {
      const reader = file.stream().getReader({ mode: 'byob' });
      held.reader = reader;
      let next = reader.read(new Uint8Array(other));
      for (;;) {
        const { value, done } = await next;
        if (done) {
          other = value?.buffer ?? new ArrayBuffer(blockBytes);
          break;
        }
        next = reader.read(new Uint8Array(spare));
        total += value.byteLength;
        spare = value.buffer;
      }
    }
    held.reader = null;
    return { bytes: total, ms: performance.now() - start };
  },
  // `count` files of `bytes` each written into a folder picked in the
  // directory dialog, as the page's worker writes a batch's outputs there:
  // the name looked up, created, its writable opened, the bytes written in
  // one write (an output of a batch's size fits the page's gathered block)
  // and the writable closed, which puts the file in its place. Timed from
  // the first lookup to the last close; the closes alone also (closeMs),
  // since Chromium checks the whole file there before it moves it in. A
  // larger file goes in writes of the page's gathered block, 8 MiB.
  async folder({ handle, bytes, count }) {
    const gathered = 8 * 1024 * 1024;
    const block = new Uint8Array(Math.min(bytes, gathered)).fill(0x5a);
    const start = performance.now();
    let closeMs = 0;
    for (let i = 0; i < count; i++) {
      const name = `P${String(i).padStart(4, '0')}.wav`;
      await handle.getFileHandle(name).catch(() => null);
      const file = await handle.getFileHandle(name, { create: true });
      const writable = await file.createWritable();
      for (let at = 0; at < bytes; at += block.byteLength) await writable.write(block.subarray(0, Math.min(block.byteLength, bytes - at)));
      const closing = performance.now();
      await writable.close();
      closeMs += performance.now() - closing;
    }
    return { bytes: bytes * count, ms: performance.now() - start, closeMs };
  },
  // `bytes` written in blocks of 512 KiB to a sync access handle of the
  // origin-private file system and closed (timed), then removed.
  async write({ bytes }) {
    const directory = await navigator.storage.getDirectory();
    const handle = await directory.getFileHandle('probe.bin', { create: true });
    const access = await handle.createSyncAccessHandle();
    const start = performance.now();
    const total = fill(access, bytes);
    access.close();
    const ms = performance.now() - start;
    await directory.removeEntry('probe.bin');
    return { bytes: total, ms };
  },
  // A ready file of `bytes` for the download probe, written untimed to the
  // origin-private file system, where the page's own output waits for its
  // download; `remove` takes it away after the download.
  async prepare({ bytes }) {
    const directory = await navigator.storage.getDirectory();
    const handle = await directory.getFileHandle('probe-download.bin', { create: true });
    const access = await handle.createSyncAccessHandle();
    const total = fill(access, bytes);
    access.close();
    return { bytes: total, ms: 0 };
  },
  // `bytes` written to a file chosen in the save dialog, in 8 MiB writes as
  // the page's worker gathers them, and closed: timed from the dialog's
  // answer until the file holds them under its name.
  async picked({ bytes, handle }) {
    const block = new Uint8Array(8 * 1024 * 1024).fill(0x5a);
    const start = performance.now();
    const writable = await handle.createWritable();
    let total = 0;
    while (total < bytes) {
      const count = Math.min(block.byteLength, bytes - total);
      await writable.write(block.subarray(0, count));
      total += count;
    }
    await writable.close();
    return { bytes: total, ms: performance.now() - start };
  },
  async remove() {
    const directory = await navigator.storage.getDirectory();
    await directory.removeEntry('probe-download.bin').catch(() => {});
    return { bytes: 0, ms: 0 };
  },
};

onmessage = async ({ data }) => {
  try {
    postMessage(await probes[data.name](data));
  } catch (error) {
    postMessage({ bytes: -1, ms: 0, error: String(error) });
  }
};
