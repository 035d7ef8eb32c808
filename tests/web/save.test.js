// How the output leaves the page: through the save dialog (a stand-in for it,
// since no headless browser can answer it), or handed to the downloads, with
// the progress bar's size and words, and what Cancel or a failure leaves in
// the last step.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { RATE_LABEL, until } from './lib/browsers.js';
import { convertNatively } from './lib/native.js';
import { assertNothingKept, assertSameBytes, eachEngine, SITE_ROOT } from './lib/suite.js';
import { ramp } from './lib/sources.js';

const STAND_IN_NAME = 'stand-in-choice.wav';

// Runs in the page: a save dialog that, without asking anyone, "chooses" a
// file of the private storage under a name of its own and counts its calls.
function installStandInPicker(name) {
  window.standIn = { calls: 0 };
  window.showSaveFilePicker = async () => {
    window.standIn.calls++;
    const root = await navigator.storage.getDirectory();
    const folder = await root.getDirectoryHandle('chosen', { create: true });
    return folder.getFileHandle(name, { create: true });
  };
}

// Runs in the page: the stand-in's file, as base64, or null.
async function standInFile(name) {
  const root = await navigator.storage.getDirectory();
  const folder = await root.getDirectoryHandle('chosen');
  const bytes = new Uint8Array(await (await (await folder.getFileHandle(name)).getFile()).arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// Runs in the page: the progress bar's every maximum, value and words, as
// they are set.
function watchProgress() {
  const bar = document.querySelector('progress');
  window.progressSeen = [];
  new MutationObserver(() => {
    window.progressSeen.push({ max: bar.max, value: bar.value, words: bar.getAttribute('aria-valuetext') });
  }).observe(bar, { attributes: true, attributeFilter: ['max', 'value', 'aria-valuetext'] });
}

// Runs in the page: the private file's File is held back until the test
// says `release(fail)`, so that the test can act while the page is handing
// the output over.
function holdHandover() {
  const getFile = FileSystemFileHandle.prototype.getFile;
  window.handover = { held: false };
  FileSystemFileHandle.prototype.getFile = function () {
    if (window.handover.held) return getFile.call(this);
    window.handover.held = true;
    return new Promise((resolve, reject) => {
      window.handover.release = (fail) => (fail ? reject(new DOMException('held', 'NotReadableError')) : resolve(getFile.call(this)));
    });
  };
}

const statusText = (page) => page.run(() => document.querySelector('[role=status]').textContent);

// The conversion worker, its writable's close made 1 s slow: the file chosen
// in the save dialog holds the output only once that close is done.
function slowClosingWorker() {
  const prelude = `const createWritable = FileSystemFileHandle.prototype.createWritable;
FileSystemFileHandle.prototype.createWritable = async function (...options) {
  const writable = await createWritable.apply(this, options);
  const close = writable.close.bind(writable);
  writable.close = () => new Promise((resolve) => setTimeout(resolve, 1000)).then(close);
  return writable;
};
`;
  const worker = path.join(SITE_ROOT, 'worker', 'worker.js');
  return fs.existsSync(worker) ? prelude + fs.readFileSync(worker, 'utf8') : '';
}

// Runs in the page: every status said, and when one first says the file is
// saved, the chosen file's size at that moment.
function sizeWhenSaid(name) {
  const status = document.querySelector('[role=status]');
  window.sizeWhenSaid = null;
  window.statusesSaid = [];
  new MutationObserver(async (_, observer) => {
    window.statusesSaid.push(status.textContent);
    if (!status.textContent.startsWith('Saved ')) return;
    observer.disconnect();
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('chosen');
    window.sizeWhenSaid = (await (await folder.getFileHandle(name)).getFile()).size;
  }).observe(status, { childList: true, characterData: true, subtree: true });
}

eachEngine((session) => {
  test('the save dialog: asked after the rate is taken, and the chosen name said', async (t) => {
    const { page, site, scratch } = session;
    const source = scratch.file('ASKED.raw', ramp(20000));
    await t.test('a refused rate is told without opening the dialog', async () => {
      await page.load(site.url);
      await page.run(installStandInPicker, STAND_IN_NAME);
      await page.chooseMode(2);
      await page.setSource(0, source);
      await page.setRate('-1');
      await page.click('button', 'Convert');
      assert.equal((await page.outcome()).alert, 'Invalid sample rate.');
      await until(async () => ((await page.focusedName()) === RATE_LABEL ? true : undefined), 5000, 'the rate field focused');
      assert.equal(await page.run(() => window.standIn.calls), 0);
    });
    await t.test('the output goes into the chosen file, under its own name', async () => {
      const native = convertNatively(2, [source], '22050');
      await page.setRate('22050');
      await page.click('button', 'Convert');
      const said = await until(async () => {
        const text = await statusText(page);
        return /^Saved /.test(text) ? text : undefined;
      }, 20000, 'the status to say the file was saved');
      assert.equal(said, `Saved ${STAND_IN_NAME}.`);
      assert.equal(await page.run(() => window.standIn.calls), 1);
      assertSameBytes(Buffer.from(await page.run(standInFile, STAND_IN_NAME), 'base64'), native.wav);
      assert.equal(page.startedDownloads(), 0);
      await page.run(async () => (await navigator.storage.getDirectory()).removeEntry('chosen', { recursive: true }));
    });
  });

  test('the progress bar runs to the planned size, a short first source and a long second', async () => {
    const { page, site, scratch } = session;
    const sources = [scratch.file('SHORT.raw', ramp(6, 3)), scratch.file('LONGER.raw', ramp(3 << 20, 7))];
    const native = convertNatively(5, sources, '44100');
    await page.load(site.url);
    await page.run(watchProgress);
    const outcome = await page.convert({ mode: 5, sources, rate: '44100' });
    assert.equal(outcome.download?.name, 'SHORT.wav', outcome.alert);
    assertSameBytes(fs.readFileSync(outcome.download.file), native.wav);
    const seen = await page.run(() => window.progressSeen);
    const maxima = [...new Set(seen.map((s) => s.max).filter((max) => max > 1))];
    assert.deepEqual(maxima, [native.wav.length], 'the planned size');
    const last = seen.at(-1);
    assert.equal(last.value, native.wav.length);
    assert.equal(last.words, '100 % (6.3 of 6.3 MB)');
    // Before the planned size is known, the bar says no amount at all.
    const told = seen.map((s) => s.words).filter(Boolean);
    assert.deepEqual(told.filter((words) => !words.endsWith(' of 6.3 MB)')), [], 'words before the planned size');
  });

  test('the handed output goes at the next conversion and at the next load', async () => {
    const { page, site, scratch } = session;
    const sources = [scratch.file('FIRST.raw', ramp(5000)), scratch.file('SECOND.raw', ramp(7000))];
    await page.load(site.url);
    for (const source of sources) {
      await page.resetDownloads();
      const outcome = await page.convert({ mode: 3, sources: [source], rate: '8000' });
      assert.ok(outcome.download, outcome.alert);
      const said = await statusText(page);
      assert.equal(said, `Handed ${outcome.download.name} to the browser's downloads.`);
      const stored = await page.privateStorage();
      assert.ok(stored.length <= 1, `kept in the private storage: ${JSON.stringify(stored)}`);
      assert.ok(stored.every((e) => e.size === fs.statSync(outcome.download.file).size));
    }
    await page.resetDownloads();
    await page.load(site.url);
    await assertNothingKept(page, { downloads: 0 });
  });

  test('Cancel or a failure while the output is handed over leaves nothing', async (t) => {
    const { page, site, scratch } = session;
    const source = scratch.file('HELD.raw', ramp(40000));
    const cases = [
      { what: 'Cancel', act: async () => { await page.click('button', 'Cancel'); await page.run(() => window.handover.release(false)); },
        status: 'Cancelled: nothing was saved.', alert: null },
      { what: 'a failed read of the output', act: () => page.run(() => window.handover.release(true)),
        status: '', alert: 'error : write file failed.' },
    ];
    for (const { what, act, status, alert } of cases) {
      await t.test(what, async () => {
        await page.load(site.url);
        await page.resetDownloads();
        await page.run(holdHandover);
        await page.chooseMode(2);
        await page.setSource(0, source);
        await page.setRate('8000');
        await page.click('button', 'Convert');
        await until(async () => ((await page.run(() => window.handover.release !== undefined)) ? true : undefined),
          20000, 'the page to hand the output over');
        assert.equal(await statusText(page), "Handing HELD.wav to the browser's downloads ...");
        assert.match((await page.progress()) && await page.run(() => document.querySelector('progress').getAttribute('aria-valuetext')), /^100 % /);
        await act();
        await until(async () => ((await page.isEnabled('button', 'Convert')) && (await page.progress()) === null ? true : undefined),
          20000, 'the conversion to end');
        assert.equal(await statusText(page), status);
        assert.equal(await page.alertText(), alert);
        // A download, had one been started, would show within this time.
        await new Promise((resolve) => setTimeout(resolve, 500));
        await assertNothingKept(page, { downloads: 0 });
      });
    }
  });
}, { engines: ['chromium', 'firefox'] });

eachEngine((session) => {
  test('the save dialog: "Saved" said only once the file holds the output', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('CLOSED.raw', ramp(300000));
    const native = convertNatively(2, [source], '8000');
    await page.load(site.url);
    await page.run(installStandInPicker, STAND_IN_NAME);
    await page.run(sizeWhenSaid, STAND_IN_NAME);
    await page.chooseMode(2);
    await page.setSource(0, source);
    await page.setRate('8000');
    await page.click('button', 'Convert');
    const size = await until(() => page.run(() => window.sizeWhenSaid ?? undefined), 20000, 'the status to say the file was saved');
    assert.equal(size, native.wav.length, 'the file when "Saved" was said');
    const said = await page.run(() => window.statusesSaid.filter(Boolean));
    assert.deepEqual(said.slice(-2), [`Saving ${STAND_IN_NAME} ...`, `Saved ${STAND_IN_NAME}.`]);
    await page.run(async () => (await navigator.storage.getDirectory()).removeEntry('chosen', { recursive: true }));
  });
}, { engines: ['chromium', 'firefox'], siteOptions: { replaced: { '/worker/worker.js': slowClosingWorker() } } });
