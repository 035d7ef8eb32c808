// Source files for the tests: sample ramps, sparse giants, block sizes.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO } from './native.js';

// A block size of the converters, in words, read from the header that
// defines it, so that the boundary cases follow the sizes the core is built with.
function blockWords(name) {
  const header = fs.readFileSync(path.join(REPO, 'src', 'convert', 'converters.h'), 'utf8');
  const found = header.match(new RegExp(`\\b${name}\\s*=\\s*(\\d+)\\s*;`));
  if (!found) throw new Error(`no plain number for ${name} in converters.h`);
  return Number(found[1]);
}

// Source bytes of one block: the mono converter's, and each source's in stereo.
export const MONO_BLOCK = 2 * blockWords('mono_block_samples');
export const STEREO_BLOCK = 2 * blockWords('stereo_block_samples');

// `size` bytes of words that differ from their neighbours, also in their low
// 12 bits, so that a lost, doubled or swapped word shows in every mode; an odd
// last byte is not zero, so that a byte taken for a sample shows too.
export function ramp(size, seed = 1) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i + 1 < size; i += 2) bytes.writeUInt16LE((seed + 40503 * (i / 2)) & 0xffff, i);
  if (size % 2) bytes[size - 1] = 0xa5;
  return bytes;
}

// A scratch directory for one test file, removed by `remove()`.
export class Scratch {
  constructor() {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcm2wav-web-'));
  }
  file(name, bytes) {
    const file = path.join(this.dir, name);
    fs.writeFileSync(file, bytes);
    return file;
  }
  // A file of `size` bytes that takes no room on the disk.
  sparse(name, size) {
    const file = path.join(this.dir, name);
    const fd = fs.openSync(file, 'w');
    fs.ftruncateSync(fd, size);
    fs.closeSync(fd);
    return file;
  }
  subdir(name) {
    const dir = path.join(this.dir, name);
    fs.mkdirSync(dir, { recursive: true });
    return dir;
  }
  remove() {
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}
