// Every refusal with the console's text and nothing saved, and Cancel in the
// middle of a long conversion.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { until } from './lib/browsers.js';
import { assertFullStorageFails, assertNothingKept, convertAndCompare, eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

const GiB = 2 ** 30;

eachEngine((session) => {
  test('sources too large, refused before anything is written', async (t) => {
    // Sparse files; the refusal must come before a byte is read. 4 GiB + 2
    // would pass as 2 bytes wherever a length is cut to 32 bits.
    const cases = [
      [1, [4294967252]],
      [1, [4 * GiB + 2]],
      [2, [2147483626]],
      [4, [4 * GiB + 2]],
      [5, [3, 2147483626]],
    ];
    for (const [mode, sizes] of cases) {
      await t.test(`mode ${mode}, ${sizes.join(' and ')} bytes`, async () => {
        const sources = sizes.map((size, i) => session.scratch.sparse(`BIG${mode}-${i}-${size}.raw`, size));
        await convertAndCompare(session, { mode, sources, rate: '22050' });
      });
    }
  });

  test('a source gone after it was picked fails the read', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('GONE.raw', ramp(4096));
    await page.load(site.url);
    await page.chooseMode(2);
    await page.setSource(0, source);
    fs.rmSync(source);
    await page.click('button', 'Convert');
    assert.equal((await page.outcome()).alert, 'error : read file failed.');
    await assertNothingKept(page, { downloads: 0 });
  });

  test('Cancel in the middle leaves nothing', async () => {
    const { page, site, scratch } = session;
    const source = scratch.sparse('LONG.raw', GiB);
    await page.load(site.url);
    await page.chooseMode(2);
    await page.setSource(0, source);
    await page.click('button', 'Convert');
    const reached = await until(async () => {
      const bar = await page.progress();
      return bar && bar.now > 0 ? bar : undefined;
    }, 20000, 'the progress bar to move');
    assert.ok(reached.now < reached.max, `already done: ${JSON.stringify(reached)}`);
    await page.click('button', 'Cancel');
    await until(async () => ((await page.progress()) === null ? true : undefined), 20000, 'the progress bar to go');
    assert.equal(await page.alertText(), null);
    assert.ok(await page.isEnabled('button', 'Convert'));
    await assertNothingKept(page, { downloads: 0 });
    // A cancelled conversion that saved all the same would save before the
    // next one: the next one's download is the only one, and its own.
    const next = scratch.file('NEXT.raw', ramp(4096));
    await convertAndCompare(session, { mode: 2, sources: [next], name: 'NEXT.wav', fresh: false });
  });
}, { engines: ['chromium', 'firefox'] });

eachEngine((session) => {
  test('a full storage fails the write', () => assertFullStorageFails(session, 'FULL.raw'));
}, { engines: ['chromium'] });
