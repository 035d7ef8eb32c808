// The private file written by the second, writing worker, which the
// conversion worker starts where its address asks for it (the other tests
// convert with the conversion worker writing itself): the same bytes as the
// native tool, and a failed write leaves nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { assertFullStorageFails, convertAndCompare, eachEngine } from './lib/suite.js';
import { ramp, STEREO_BLOCK } from './lib/sources.js';

// Runs in the page before its scripts: the conversion worker is asked, by
// its address, to have the private file written by its second worker.
function writerWrites() {
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(url, options) {
      super(String(url) === 'worker.js' ? 'worker.js?writer=1' : url, options);
    }
  };
}

async function beforePageScripts(page, script) {
  if (page.engine === 'chromium') await page.context.addInitScript(script);
  else await page.page.evaluateOnNewDocument(script);
}

eachEngine((session) => {
  test('written by the second worker', async (t) => {
    await beforePageScripts(session.page, writerWrites);
    for (const size of [0, 3, 3 * STEREO_BLOCK + 2]) {
      await t.test(`mode 2, ${size} bytes`, async () => {
        const source = session.scratch.file(`SELF-${size}.raw`, ramp(size, 2));
        await convertAndCompare(session, { mode: 2, sources: [source], rate: '22050', name: `SELF-${size}.wav` });
        assert.ok(session.site.requests.some((r) => r.path === '/worker.js?writer=1'), 'the worker was not asked');
      });
    }
    await t.test('two sources of unequal length', async () => {
      const sources = [
        session.scratch.file('SELFL.raw', ramp(STEREO_BLOCK + 2, 3)),
        session.scratch.file('SELFR.raw', ramp(5, 7)),
      ];
      await convertAndCompare(session, { mode: 5, sources, rate: '44100', name: 'SELFL.wav' });
    });
    if (session.engine === 'chromium') {
      await t.test('a full storage fails the write', () => assertFullStorageFails(session, 'SELFFULL.raw'));
    }
  });
}, { engines: ['chromium', 'firefox'] });
