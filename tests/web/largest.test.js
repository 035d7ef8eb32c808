// Opt-in (PCM2WAV_WEB_LARGEST=1; it writes about 8 GiB per browser): the
// largest source the mono mode accepts, converted whole and compared with the
// native tool by hash, and one word more, refused. Sparse sources.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { test } from 'node:test';
import { convertNativelyIn } from './lib/native.js';
import { assertNothingKept, convertAndCompare, eachEngine } from './lib/suite.js';

const LARGEST_MONO_SOURCE = 4294967251; // the odd last byte is no sample
const SKIP = process.env.PCM2WAV_WEB_LARGEST === '1' ? false : 'set PCM2WAV_WEB_LARGEST=1 to run (writes about 8 GiB)';

function sha256(file) {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(8 << 20);
  for (let got; (got = fs.readSync(fd, buffer, 0, buffer.length, null)) > 0;) hash.update(buffer.subarray(0, got));
  fs.closeSync(fd);
  return hash.digest('hex');
}

eachEngine((session) => {
  test('the largest accepted source, and one word more', { skip: SKIP, timeout: 30 * 60 * 1000 }, async () => {
    const { page, site, scratch } = session;
    const source = scratch.sparse('HUGE.raw', LARGEST_MONO_SOURCE);
    const nativeDir = scratch.subdir('native');
    const native = convertNativelyIn(nativeDir, 1, [source], '44100');
    const want = sha256(native.file);
    fs.rmSync(nativeDir, { recursive: true });

    await page.load(site.url);
    const outcome = await page.convert({ mode: 1, sources: [source], rate: '44100', timeout: 20 * 60 * 1000 });
    assert.equal(outcome.download?.name, 'HUGE.wav', outcome.alert);
    assert.equal(fs.statSync(outcome.download.file).size, 4294967294);
    assert.equal(sha256(outcome.download.file), want);
    await assertNothingKept(page, { downloads: 1, handed: 4294967294 });
    await page.resetDownloads();

    const tooLarge = scratch.sparse('HUGER.raw', LARGEST_MONO_SOURCE + 2);
    await convertAndCompare(session, { mode: 1, sources: [tooLarge], rate: '44100' });
  });
}, { engines: ['chromium', 'firefox'] });
