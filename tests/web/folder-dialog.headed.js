// The folder dialog as a person meets it: a Chromium window on a display
// (run under xvfb-run), its GTK folder dialog and the browser's question
// whether the site may edit files there answered with xdotool. A batch into
// a real folder, with a file that it replaces; and what the browser's
// writable does on the disk while an output is being written and when it
// fails in the middle: it writes NAME.crswap beside NAME and puts it in
// NAME's place only once complete, so NAME stays as it was.
// Not named *.test.js: the headless runs leave it out, a test of its own runs it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { until } from './lib/browsers.js';
import { answerFolderDialog } from './lib/folder-dialog.js';
import { convertNatively } from './lib/native.js';
import { assertSameBytes, eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

// Whether the page went on after the dialog, with no question to answer.
const wentOn = (page) => () => page.run(() => !document.getElementById('progress-box').hidden
  || !document.getElementById('confirm').hidden);
const statusText = (page) => page.run(() => document.querySelector('[role=status]').textContent);
const rowStates = (page) => page.run(() => [...document.querySelectorAll('#queue li .row-state')].map((e) => e.textContent));
const batchDone = (page) => until(async () => ((await page.run(() => performance.getEntriesByName('batch-done').length > 0))
  && (await page.isEnabled('button', 'Convert')) ? true : undefined), 60000, 'the batch to end');

eachEngine((session) => {
  test('the folder dialog: a batch into a real folder, and a failure in the middle', async (t) => {
    const { page, site, scratch } = session;
    const folder = scratch.subdir('outputs');
    const sources = [scratch.file('FIRST.raw', ramp(200000, 1)), scratch.file('SECOND.raw', ramp(7001, 2))];
    const natives = sources.map((source) => convertNatively(3, [source], '16000').wav);
    const earlier = Buffer.from('the SECOND.wav that was there');
    fs.writeFileSync(path.join(folder, 'SECOND.wav'), earlier);

    await t.test('every output as the native tool writes it, a replaced file asked first', async () => {
      await page.load(site.url);
      await page.chooseMode(3);
      await page.setSources(sources);
      await page.setRate('16000');
      await page.click('button', 'Convert');
      await answerFolderDialog(folder, wentOn(page));
      await until(async () => ((await page.isVisible('button', 'Replace and convert')) ? true : undefined), 20000, 'the question');
      assert.deepEqual(await rowStates(page), ['', 'replaces SECOND.wav in the folder']);
      assertSameBytes(fs.readFileSync(path.join(folder, 'SECOND.wav')), earlier);
      await page.click('button', 'Replace and convert');
      await batchDone(page);
      assert.equal(await statusText(page), '2 files written to outputs.');
      assert.deepEqual(fs.readdirSync(folder).sort(), ['FIRST.wav', 'SECOND.wav']);
      assertSameBytes(fs.readFileSync(path.join(folder, 'FIRST.wav')), natives[0]);
      assertSameBytes(fs.readFileSync(path.join(folder, 'SECOND.wav')), natives[1]);
    });

    await t.test('a source that fails in the middle leaves the file of its name as it was', async () => {
      const long = scratch.sparse('FIRST.raw', 2 ** 30);
      const kept = fs.readFileSync(path.join(folder, 'FIRST.wav'));
      await page.load(site.url);
      await page.chooseMode(3);
      await page.setSources([long, sources[1]]);
      await page.setRate('16000');
      await page.click('button', 'Convert');
      await answerFolderDialog(folder, wentOn(page));
      await until(async () => ((await page.isVisible('button', 'Replace and convert')) ? true : undefined), 20000, 'the question');
      await page.click('button', 'Replace and convert');
      // While it is written: the output goes to a file beside the old one.
      const during = await until(() => {
        const names = fs.readdirSync(folder).sort();
        const swap = names.find((name) => name.startsWith('FIRST.wav.'));
        return swap && fs.statSync(path.join(folder, swap)).size > 0 ? names : undefined;
      }, 30000, 'the output to be under way beside FIRST.wav');
      assert.deepEqual(during, ['FIRST.wav', 'FIRST.wav.crswap', 'SECOND.wav']);
      assertSameBytes(fs.readFileSync(path.join(folder, 'FIRST.wav')), kept);
      // The source changes (a removed one would still be read through the
      // file the browser holds open), so that its next read fails.
      fs.truncateSync(long, 2 ** 20);
      await batchDone(page);
      assert.deepEqual(await rowStates(page), ['failed: error : read file failed.', 'written']);
      assert.equal(await statusText(page), '1 file written to outputs; 1 failed (see the list).');
      await until(() => (fs.readdirSync(folder).length === 2 ? true : undefined), 10000,
        `the swap file to go: ${fs.readdirSync(folder)}`);
      assert.deepEqual(fs.readdirSync(folder).sort(), ['FIRST.wav', 'SECOND.wav']);
      assertSameBytes(fs.readFileSync(path.join(folder, 'FIRST.wav')), kept);
      assertSameBytes(fs.readFileSync(path.join(folder, 'SECOND.wav')), natives[1]);
    });
  });
}, { engines: ['chromium'], options: { headed: true } });
