// What the page is beyond converting: nothing fetched once loaded, no
// accessibility violation, a conversion by keyboard alone, a phone-sized window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { MODE_LABELS, RATE_LABEL, SOURCE_LABELS } from './lib/browsers.js';
import { convertNatively } from './lib/native.js';
import { assertNothingKept, assertSameBytes, convertAndCompare, eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

const AXE_SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function violations(page) {
  return page.run(async (source) => {
    // axe's own script, run as the test's code, since the page's policy
    // allows no script but its own.
    (0, eval)(source);
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
  }, AXE_SOURCE);
}

eachEngine((session) => {
  test('no request once loaded, and none to another origin', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('QUIET.raw', ramp(70000));
    await page.load(site.url);
    await page.settled();
    const loaded = performance.now();
    const origin = new URL(site.url).origin;
    const foreign = page.requests.filter((r) => !r.url.startsWith(`${origin}/`) && !/^(data|blob):/.test(r.url));
    assert.deepEqual(foreign, [], 'requests to another origin');
    await convertAndCompare(session, { mode: 3, sources: [source], rate: '8000', name: 'QUIET.wav', fresh: false });
    const after = [...site.since(loaded).map((r) => r.path), ...page.requests.filter((r) => r.time >= loaded)
      .map((r) => r.url).filter((url) => !url.startsWith('blob:'))];
    assert.deepEqual(after, [], 'requests after the page had loaded');
  });

  test('no accessibility violation, wide and phone-sized', async () => {
    const { page, site } = session;
    for (const width of [1024, 375]) {
      await page.load(site.url);
      await page.setWidth(width);
      assert.deepEqual(await violations(page), [], `at ${width} px`);
      // With the second source shown and a failure said.
      await page.chooseMode(5);
      await page.click('button', 'Convert');
      assert.ok((await page.outcome()).alert);
      assert.deepEqual(await violations(page), [], `at ${width} px, two sources and an alert`);
      const overflow = await page.run(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.equal(overflow, 0, `the page is wider than ${width} px`);
    }
  });
}, { engines: ['chromium', 'firefox'] });

eachEngine((session) => {
  test('a whole conversion by keyboard alone', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('KEYS.raw', ramp(3000));
    const native = convertNatively(4, [source], '44100');
    await page.load(site.url);
    await page.press('4');
    assert.ok(await page.isChecked('radio', MODE_LABELS[3]), 'the key 4 picks mode 4');
    assert.ok(await page.tabTo(SOURCE_LABELS[0]), 'Tab reaches the source');
    await page.chooseByKeyboard(' ', source);
    assert.ok(await page.tabTo(RATE_LABEL), 'Tab reaches the rate');
    await page.type('44100');
    assert.ok(await page.tabTo('Convert'), 'Tab reaches Convert');
    await page.press('Enter');
    const outcome = await page.outcome();
    assert.equal(outcome.download?.name, 'KEYS.wav', outcome.alert);
    assertSameBytes(fs.readFileSync(outcome.download.file), native.wav);
    await assertNothingKept(page, { downloads: 1, handed: native.wav.length });
  });
}, { engines: ['chromium', 'firefox'] });
