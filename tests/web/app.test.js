// The page as an app: Chromium finds nothing that keeps it from installing
// it, the installed app opened on files from the system shows the first as
// the chosen source and converts it, and once visited the page and the app
// load and convert with no network, their manifest and icons included.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { SOURCE_LABELS, until } from './lib/browsers.js';
import { convertNatively } from './lib/native.js';
import { assertNothingKept, assertSameBytes, convertAndCompare, eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

// Runs in the page: each icon of the manifest as the page's own fetch gets
// it (through the service worker once it is in control): whether it came,
// its type, and for a picture of fixed size the size it is drawn at, beside
// what the manifest declares.
async function manifestIcons() {
  const link = document.querySelector('link[rel=manifest]');
  const manifest = await (await fetch(link.href)).json();
  return Promise.all(manifest.icons.map(async (icon) => {
    const url = new URL(icon.src, link.href);
    const response = await fetch(url);
    const seen = { src: icon.src, ok: response.ok, type: response.headers.get('content-type'), sizes: icon.sizes };
    if (icon.sizes === 'any') return { ...seen, declared: { type: icon.type, sizes: 'any' } };
    const image = new Image();
    image.src = url;
    await image.decode();
    return { ...seen, sizes: `${image.naturalWidth}x${image.naturalHeight}`, declared: { type: icon.type, sizes: icon.sizes } };
  }));
}

function assertIconsAsDeclared(icons) {
  assert.ok(icons.length > 0, 'the manifest names no icon');
  for (const icon of icons) {
    assert.deepEqual({ ok: icon.ok, type: icon.type, sizes: icon.sizes },
      { ok: true, type: icon.declared.type, sizes: icon.declared.sizes }, icon.src);
  }
}

// The summary as the page shows it, once it names `name`.
async function summaryNaming(page, name) {
  return until(async () => {
    const text = await page.run(() => document.getElementById('summary').textContent);
    return text.startsWith(name) ? text : undefined;
  }, 10000, `the summary to name ${name}`);
}

// The name of the file the source control holds, as its chooser shows it.
async function chosenSource(page) {
  return page.page.getByLabel(SOURCE_LABELS[0], { exact: true }).evaluate((input) => input.files[0]?.name ?? null);
}

eachEngine((session) => {
  test('Chromium can install the page: no installability error, the manifest read without one', async () => {
    const { page, site } = session;
    await page.load(site.url);
    await page.settled();
    const cdp = await page.context.newCDPSession(page.page);
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, [], manifest.url);
    await cdp.detach();
    assertIconsAsDeclared(await page.run(manifestIcons));
  });

  test('the installed app opened on files: the first shows as the chosen source, its summary, and it converts', async (t) => {
    const { page, site, scratch } = session;
    await page.load(site.url);
    await page.settled();
    // The test's profile is a normal one (not incognito), where an app can be
    // installed; Chromium's own protocol installs it and opens it on files
    // as the system's file manager would.
    const cdp = await page.context.newCDPSession(page.page);
    const manifestId = site.url;
    await cdp.send('PWA.install', { manifestId });
    const openApp = async (files) => {
      const opened = page.context.waitForEvent('page');
      await cdp.send('PWA.launchFilesInApp', { manifestId, files });
      const app = await opened;
      page.adopt(app);
      await until(async () => ((await page.run(() => document.documentElement.dataset.ready === 'true')) ? true : undefined),
        10000, 'the app to be ready');
      return app;
    };
    // (file, mode, rate, the summary once the mode and rate are chosen)
    const cases = [
      ['TAKE.raw', 2, '8000', 'TAKE.wav, stereo, 16-bit, 8000 Hz, 0.6 s, 20.0 kB'],
      ['NOTES.take.pcm', 1, '', 'NOTES.wav, mono, 16-bit, 11025 Hz, 0.5 s, 10.0 kB'],
    ];
    for (const [name, mode, rate, summary] of cases) {
      await t.test(name, async () => {
        const source = scratch.file(name, ramp(10000));
        const app = await openApp([source]);
        assert.equal(await chosenSource(page), name);
        await summaryNaming(page, summary.split(',')[0]);
        const native = convertNatively(mode, [source], rate);
        await page.chooseMode(mode);
        await page.setRate(rate);
        assert.equal(await summaryNaming(page, summary), summary);
        await page.click('button', 'Convert');
        const outcome = await page.outcome();
        assert.equal(outcome.download?.name, summary.split(',')[0], outcome.alert);
        assertSameBytes(fs.readFileSync(outcome.download.file), native.wav);
        await assertNothingKept(page, { downloads: 1, handed: native.wav.length });
        await page.resetDownloads();
        await app.close();
      });
    }
    await t.test('several files opened at once all go into the list of sources', async () => {
      const app = await openApp([scratch.file('DAY1.raw', ramp(4000)), scratch.file('DAY2.pcm', ramp(6000))]);
      const rows = await until(async () => {
        const names = await page.run(() => [...document.querySelectorAll('#queue li .row-name')].map((e) => e.textContent));
        return names.length === 2 ? names : undefined;
      }, 10000, 'both files in the list');
      assert.deepEqual(rows, ['DAY1.raw', 'DAY2.pcm']);
      await app.close();
    });
    await t.test('a file of another kind is not offered to the app', async () => {
      const other = scratch.file('TAKE.wav', ramp(100));
      await assert.rejects(cdp.send('PWA.launchFilesInApp', { manifestId, files: [other] }), /not supported/);
    });
    await t.test('offline, the installed app opens on a file all the same', async () => {
      await site.stop();
      await openApp([scratch.file('AWAY.raw', ramp(4000))]);
      assert.equal(await chosenSource(page), 'AWAY.raw');
      await summaryNaming(page, 'AWAY.wav');
      assertIconsAsDeclared(await page.run(manifestIcons));
    });
  });
}, { engines: ['chromium'] });

eachEngine((session) => {
  test('once visited, the page loads and converts with no network, its manifest and icons included', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('OFFLINE.raw', ramp(30000));
    await page.load(site.url);
    await page.settled();
    await site.stop();
    await page.load(site.url);
    assertIconsAsDeclared(await page.run(manifestIcons));
    await convertAndCompare(session, { mode: 4, sources: [source], rate: '16000', name: 'OFFLINE.wav', fresh: false });
  });
}, { engines: ['chromium', 'firefox'] });
