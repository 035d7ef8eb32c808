// A module worker that the ZIP tests start in the served site (it is served
// by the tests' server only): it writes the entries it is sent through
// zip-sink.js as the conversion worker does, block by block, and says what
// became of each.
//
//   { privateName, inMemory, entries: [{ name, bytes, size, stopAt, ramp }],
//     many: { count, bytes }, end: 'finish' | 'discard', blockBytes }
//
// An entry with `stopAt` fails after that many bytes, as a source that can
// no longer be read, and is discarded; `size` (else the bytes' length) is the
// size it was announced with. An entry with `ramp` (its size) holds that
// many bytes of a ramp made here (each byte its offset, mod 251). `many`
// adds `count` entries of the same bytes, named E00001.wav and on. Answers
// { outcomes, inMemory, blob } or { error }.
import { zipSink } from './zip-sink.js';

// Whole ramps, so that each block goes on where the one before ended.
const rampBlock = new Uint8Array(251 * 2048).map((_, i) => i % 251);

async function writeEntry(zip, { name, bytes, ramp, size = ramp ?? bytes.byteLength, stopAt }, blockBytes) {
  const entry = zip.entry(name, size);
  const end = stopAt ?? ramp ?? bytes.byteLength;
  const step = ramp ? rampBlock.byteLength : blockBytes;
  for (let at = 0; at < end; at += step) {
    const block = ramp ? rampBlock.subarray(0, Math.min(step, end - at)) : bytes.subarray(at, Math.min(end, at + blockBytes));
    if (!entry.write(block)) {
      await entry.discard();
      return 'write failed';
    }
  }
  if (stopAt !== undefined) {
    await entry.discard();
    return 'discarded';
  }
  try {
    entry.commit();
    return 'committed';
  } catch {
    await entry.discard();
    return 'refused';
  }
}

onmessage = async ({ data }) => {
  const { privateName, inMemory = false, entries = [], many, end = 'finish', blockBytes = 512 * 1024 } = data;
  try {
    const zip = await zipSink(privateName, { inMemory });
    const outcomes = [];
    for (const entry of entries) outcomes.push(await writeEntry(zip, entry, blockBytes));
    for (let i = 1; i <= (many?.count ?? 0); i++) {
      const outcome = await writeEntry(zip, { name: `E${String(i).padStart(5, '0')}.wav`, bytes: many.bytes }, blockBytes);
      if (outcome !== 'committed') outcomes.push(`E${i}: ${outcome}`);
    }
    if (end === 'discard') {
      await zip.discard();
      postMessage({ outcomes, inMemory: zip.inMemory, blob: null });
      return;
    }
    const blob = await zip.finish();
    postMessage({ outcomes, inMemory: zip.inMemory, blob });
  } catch (error) {
    postMessage({ error: String(error) });
  }
};
