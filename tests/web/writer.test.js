// The private file written partly or wholly by the second, writing worker,
// which the conversion worker hands the file to mid-run (the other tests'
// outputs are too small for the page to try it): each way forced through the
// worker's address, which the page's address passes on here. The same bytes
// as the native tool, whichever way wrote which part, and a failed write
// leaves nothing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { assertFullStorageFails, assertNothingKept, convertAndCompare, eachEngine, SITE_ROOT } from './lib/suite.js';
import { ramp, STEREO_BLOCK } from './lib/sources.js';

// Runs in the page before its scripts: the page's ?writer= goes to the
// conversion worker's address, and the way that wrote the end is noted.
function passWriterOn() {
  const writer = new URLSearchParams(location.search).get('writer');
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(url, options) {
      super(String(url).endsWith('/worker/worker.js') && writer ? `${url}?writer=${writer}` : url, options);
      this.addEventListener('message', ({ data }) => {
        if (data.type === 'done') window.writtenBy = data.way;
      });
    }
  };
}

const writtenBy = (session) => session.page.run(() => window.writtenBy);

async function beforePageScripts(page, script) {
  if (page.engine === 'chromium') await page.context.addInitScript(script);
  else await page.page.evaluateOnNewDocument(script);
}

// ?writer=1: the second worker from the second block on; ?writer=back: the
// second worker for one block, then the conversion worker again; and which
// of them writes the end of a long output.
const ways = [['1', 'handed over', 'second'], ['back', 'handed over and taken back', 'itself']];

eachEngine((session) => {
  test('written by the second worker', async (t) => {
    await beforePageScripts(session.page, passWriterOn);
    for (const [writer, way, last] of ways) {
      const query = `?writer=${writer}`;
      for (const size of [0, 3, 6 * STEREO_BLOCK + 2]) {
        await t.test(`${way}: mode 2, ${size} bytes`, async () => {
          const source = session.scratch.file(`SELF-${size}.raw`, ramp(size, 2));
          await convertAndCompare(session, { mode: 2, sources: [source], rate: '22050', name: `SELF-${size}.wav`, query });
          assert.ok(session.site.requests.some((r) => r.path === `/worker/worker.js${query}`), 'the worker was not asked');
          if (size > 3) assert.equal(await writtenBy(session), last);
        });
      }
      await t.test(`${way}: two sources of unequal length`, async () => {
        const sources = [
          session.scratch.file('SELFL.raw', ramp(6 * STEREO_BLOCK + 2, 3)),
          session.scratch.file('SELFR.raw', ramp(5, 7)),
        ];
        await convertAndCompare(session, { mode: 5, sources, rate: '44100', name: 'SELFL.wav', query });
      });
    }
    // The page's own way, which the other tests' outputs are too small to
    // try: a stretch timed each way, then the rest one way or the other.
    await t.test('measured: mode 2, a 200 MiB output', async () => {
      const source = session.scratch.file('LONG.raw', ramp(100 << 20, 9));
      await convertAndCompare(session, { mode: 2, sources: [source], rate: '48000', name: 'LONG.wav' });
      assert.match(await writtenBy(session), /^(second|itself)$/);
    });
    // Last: the storage stays held to its limit.
    if (session.engine !== 'chromium') return;
    for (const [writer, way] of ways) {
      await t.test(`${way}: a full storage fails the write`, () => assertFullStorageFails(session, 'SELFFULL.raw', `?writer=${writer}`));
    }
  });
}, { engines: ['chromium', 'firefox'] });

// A second worker that never answers (one Firefox page load in about 150
// once had one whose script never ran): the conversion worker stops
// waiting for it and writes the file itself.
eachEngine((session) => {
  test('a second worker that never answers', async () => {
    await beforePageScripts(session.page, passWriterOn);
    const source = session.scratch.file('SILENT.raw', ramp(6 * STEREO_BLOCK + 2, 5));
    await convertAndCompare(session, { mode: 2, sources: [source], rate: '8000', name: 'SILENT.wav', query: '?writer=1' });
    assert.ok(session.site.requests.some((r) => r.path === '/writer/writer.js'), 'the second worker was not started');
    assert.equal(await writtenBy(session), 'itself');
  });
}, { engines: ['chromium', 'firefox'], siteOptions: { replaced: { '/writer/writer.js': 'onmessage = null;\n' } } });

// The second worker, its close failing as a close that loses the last
// writes would: it lets the file go and answers that it could not.
function failingCloseWriter() {
  const writer = path.join(SITE_ROOT, 'writer', 'writer.js');
  if (!fs.existsSync(writer)) return '';
  return `${fs.readFileSync(writer, 'utf8')}
const handle = onmessage;
onmessage = (event) => {
  if (event.data.type !== 'close') return handle(event);
  queue = queue.then(() => {
    access.close();
    postMessage({ type: 'close', done: false });
    close();
  });
  return undefined;
};
`;
}

eachEngine((session) => {
  test('a failed close of the second worker fails the conversion', async () => {
    const { page, site, scratch } = session;
    await beforePageScripts(page, passWriterOn);
    const source = scratch.file('UNCLOSED.raw', ramp(6 * STEREO_BLOCK + 2, 4));
    await page.load(`${site.url}?writer=1`);
    const outcome = await page.convert({ mode: 2, sources: [source], rate: '8000' });
    assert.equal(outcome.alert, 'error : write file failed.', `the page said ${JSON.stringify(outcome)}`);
    assert.equal(await writtenBy(session), 'second');
    await assertNothingKept(page, { downloads: 0 });
  });
}, { engines: ['chromium', 'firefox'], siteOptions: { replaced: { '/writer/writer.js': failingCloseWriter() } } });
