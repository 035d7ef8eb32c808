// The ZIP archive of a batch (web/zip-sink.js), driven in the served site by
// a worker of the tests' own (lib/zip-driver.js) with the native tool's
// outputs as entries, then handed to the downloads as the page hands it, and
// read by the readers people use (lib/zip-readers.js): every entry the native
// tool's bytes under its name, non-ASCII names and subfolders intact, a
// failed entry left out, ZIP64 past 65535 entries, and nothing left in the
// private storage by a discarded archive. In WebKitGTK the archive is built
// in memory, as that engine's fallback does.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { until } from './lib/browsers.js';
import { convertNatively } from './lib/native.js';
import { assertSameBytes, eachEngine } from './lib/suite.js';
import { ramp, STEREO_BLOCK } from './lib/sources.js';
import { assertReadersAgree } from './lib/zip-readers.js';

const DRIVER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'lib', 'zip-driver.js');
const PRIVATE_NAME = 'batch.zip.part';
const ARCHIVE_NAME = 'TAKES.zip';
// Runs in the page: starts the driver with `message` (entry bytes as
// base64) and returns its answer, an archive held in memory as base64.
async function runDriver(message) {
  const decode = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  message.entries = (message.entries ?? []).map((entry) => ({ ...entry, bytes: decode(entry.bytes ?? '') }));
  if (message.many) message.many.bytes = decode(message.many.bytes);
  const worker = new Worker('worker/zip-driver.js', { type: 'module' });
  const answer = await new Promise((resolve) => {
    worker.onmessage = ({ data }) => resolve(data);
    worker.onerror = (event) => resolve({ error: event.message || 'the driver failed to start' });
    worker.postMessage(message);
  });
  worker.terminate();
  if (answer.blob) {
    const bytes = new Uint8Array(await answer.blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    answer.archive = btoa(text);
  }
  delete answer.blob;
  return answer;
}

// Runs in the page: the finished private file handed to the downloads as the
// page hands an output.
async function handOver({ privateName, name }) {
  const { handPrivateFile } = await import('./page/handover.js');
  return handPrivateFile(privateName, name, () => true);
}

// Builds an archive in the page and returns it as a file in the scratch
// folder, with the driver's outcomes.
async function buildArchive(session, message) {
  const { page, site, scratch } = session;
  await page.load(site.url);
  await page.resetDownloads();
  const wire = {
    privateName: PRIVATE_NAME,
    ...message,
    entries: (message.entries ?? []).map((e) => ({ ...e, bytes: e.bytes?.toString('base64') ?? '' })),
    many: message.many && { ...message.many, bytes: message.many.bytes.toString('base64') },
  };
  const answer = await page.run(runDriver, wire);
  assert.equal(answer.error, undefined, `the driver failed: ${answer.error}`);
  assert.equal(answer.inMemory, session.engine === 'webkit', 'the archive is in memory only in the fallback');
  if (answer.archive) return { outcomes: answer.outcomes, file: scratch.file(ARCHIVE_NAME, Buffer.from(answer.archive, 'base64')) };
  assert.equal(await page.run(handOver, { privateName: PRIVATE_NAME, name: ARCHIVE_NAME }), true);
  const { download, alert } = await page.outcome();
  assert.equal(alert, undefined);
  assert.equal(download.name, ARCHIVE_NAME);
  const stored = await page.privateStorage();
  assert.deepEqual(stored, [{ name: PRIVATE_NAME, size: fs.statSync(download.file).size }],
    'the private storage holds the handed archive alone');
  return { outcomes: answer.outcomes, file: download.file };
}

function unzip(args) {
  const run = spawnSync('unzip', args, { maxBuffer: 1 << 30 });
  if (run.error) throw new Error(`unzip: ${run.error.message} (Debian package unzip; tests/web/install-deps installs it)`);
  return run;
}

// The native tool's outputs of a few sources, under names in folders and in
// other scripts: the header alone, a few blocks in two modes, the two-source
// mode, and one large enough (9 MiB) to be written block by block rather
// than gathered with others.
function nativeOutputs(scratch) {
  const wav = (mode, sources) => {
    const { wav: bytes } = convertNatively(mode, sources, '22050');
    assert.ok(bytes, 'the native tool converts it');
    return bytes;
  };
  const left = scratch.file('left.raw', ramp(3 * STEREO_BLOCK + 1, 7));
  const right = scratch.file('right.raw', ramp(STEREO_BLOCK - 2, 9));
  return [
    { name: 'EMPTY.wav', bytes: wav(2, [scratch.file('empty.raw', Buffer.alloc(0))]) },
    { name: 'DAY1/TAKE.wav', bytes: wav(1, [scratch.file('take1.raw', ramp(100003, 3))]) },
    { name: 'Привет.wav', bytes: wav(2, [scratch.file('take2.raw', ramp(300001, 5))]) },
    { name: 'DAY2/TAKE.wav', bytes: wav(5, [left, right]) },
    { name: 'DAY2/Große Aufnahme/LARGE.wav', bytes: wav(2, [scratch.file('large.raw', ramp(9 << 19, 11))]) },
  ];
}

eachEngine((session) => {
  // Each case: which entry fails and how; the archive then holds the others.
  const failures = [
    { what: 'no entry fails', fail: {} },
    { what: 'a source that fails half-way through a middle entry', fail: { 2: (e) => ({ stopAt: e.bytes.length >> 1 }) } },
    { what: 'the first entry failing before its first byte', fail: { 0: () => ({ stopAt: 0 }) } },
    { what: 'the last entry failing one byte short', fail: { 4: (e) => ({ stopAt: e.bytes.length - 1 }) } },
    { what: 'a large entry failing half-way between two small ones', fail: { 4: (e) => ({ stopAt: e.bytes.length >> 1 }) }, order: [0, 4, 1] },
    { what: 'a small entry failing after a large one', fail: { 1: (e) => ({ stopAt: e.bytes.length >> 1 }) }, order: [4, 1, 2] },
    { what: 'an entry one byte shorter than its announced size, refused at its commit', fail: { 1: (e) => ({ size: e.bytes.length + 1 }) } },
  ];
  for (const { what, fail, order } of failures) {
    test(`the archive holds every output byte for byte, ${what}`, async () => {
      const all = nativeOutputs(session.scratch);
      const outputs = order ? order.map((i) => all[i]) : all;
      const index = order ? order : all.map((_, i) => i);
      const entries = outputs.map((e, i) => ({ ...e, ...(fail[index[i]]?.(e) ?? {}) }));
      const { outcomes, file } = await buildArchive(session, { entries });
      const expected = entries.map((e, i) => (!fail[index[i]] ? 'committed' : e.stopAt !== undefined ? 'discarded' : 'refused'));
      assert.deepEqual(outcomes, expected);
      assertReadersAgree(file, { entries: outputs.filter((e, i) => !fail[index[i]]) });
    });
  }

  test('past 65535 entries the archive is ZIP64, and every entry is there', async () => {
    const bytes = convertNatively(3, [session.scratch.file('word.raw', ramp(2))], '').wav;
    const count = 65536;
    const { outcomes, file } = await buildArchive(session, { many: { count, bytes } });
    assert.deepEqual(outcomes, []);
    assertReadersAgree(file, { count });
    const names = unzip(['-Z1', file]).stdout.toString().split('\n').filter(Boolean);
    assert.equal(names.at(-1), 'E65536.wav');
    assertSameBytes(unzip(['-p', file, 'E40000.wav']).stdout, bytes);
    // The ZIP64 end of central directory record and its locator (56 + 20
    // bytes) stand before the classic record (22 bytes, no comment).
    const archive = fs.readFileSync(file);
    assert.equal(archive.readUInt32LE(archive.length - 22 - 20 - 56), 0x06064b50, 'a ZIP64 end record');
    assert.equal(archive.readBigUInt64LE(archive.length - 22 - 20 - 56 + 32), BigInt(count));
    assert.equal(archive.readUInt16LE(archive.length - 22 + 10), 0xffff);
  });

  // Opt-in, as the largest source is (it writes 8.6 GB per browser): offsets
  // past 4 GiB, so the central directory needs ZIP64 for the third entry's
  // place and for its own.
  test('past 4 GiB the archive is ZIP64, and the entry beyond is whole', { skip: process.env.PCM2WAV_WEB_LARGEST !== '1' && 'set PCM2WAV_WEB_LARGEST=1' }, async () => {
    const half = 2 ** 31 + 44;
    const [, take] = nativeOutputs(session.scratch);
    const { outcomes, file } = await buildArchive(session, { entries: [{ name: 'HALF1.wav', ramp: half }, { name: 'HALF2.wav', ramp: half }, take] });
    assert.deepEqual(outcomes, ['committed', 'committed', 'committed']);
    assertReadersAgree(file, { count: 3 });
    assert.deepEqual(unzip(['-Z1', file]).stdout.toString().split('\n').filter(Boolean), ['HALF1.wav', 'HALF2.wav', take.name]);
    assertSameBytes(unzip(['-p', file, take.name]).stdout, take.bytes);
    const fd = fs.openSync(file, 'r');
    const tail = Buffer.alloc(22 + 20 + 56);
    fs.readSync(fd, tail, 0, tail.length, fs.fstatSync(fd).size - tail.length);
    fs.closeSync(fd);
    assert.equal(tail.readUInt32LE(0), 0x06064b50, 'a ZIP64 end record');
    assert.ok(tail.readBigUInt64LE(48) > 2n ** 32n, 'the central directory starts past 4 GiB');
  });

  test('a discarded archive, with an entry open or not, leaves nothing in the private storage', { skip: session.engine === 'webkit' && 'no private file in the fallback' }, async () => {
    const { page, site, scratch } = session;
    const [, , take] = nativeOutputs(scratch);
    for (const stopAt of [undefined, take.bytes.length >> 1]) {
      await page.load(site.url);
      const answer = await page.run(runDriver, {
        privateName: PRIVATE_NAME, end: 'discard',
        entries: [{ ...take, bytes: take.bytes.toString('base64') }, { ...take, name: 'NEXT.wav', bytes: take.bytes.toString('base64'), stopAt }],
      });
      assert.equal(answer.error, undefined);
      assert.deepEqual(await page.privateStorage(), []);
    }
  });

  test('a full storage fails the entry\'s write, and the archive is then discarded whole', { skip: session.engine !== 'chromium' && 'only Chromium bounds a site\'s storage for a test' }, async () => {
    const { page, site } = session;
    await page.load(site.url);
    await page.limitStorage(new URL(site.url).origin, 1 << 20);
    const bytes = ramp(4 << 20).toString('base64');
    const answer = await page.run(runDriver, { privateName: PRIVATE_NAME, end: 'discard', entries: [{ name: 'BIG.wav', bytes }] });
    assert.equal(answer.error, undefined);
    assert.deepEqual(answer.outcomes, ['write failed']);
    await until(async () => ((await page.privateStorage()).length === 0 ? true : undefined), 10000, 'the private storage to be emptied');
  });
}, { siteOptions: { added: { '/worker/zip-driver.js': DRIVER } } });
