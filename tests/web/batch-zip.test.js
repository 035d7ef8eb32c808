// A batch where the browser offers no folder dialog (Firefox, WebKitGTK,
// whose archive is kept in memory, and Chromium with the dialog taken
// away): one ZIP of every output, handed to the downloads. Each entry
// compared with the native tool's output, the archive read by the readers
// people use (lib/zip-readers.js); a failed source left out; a dropped
// folder's outputs in their folders, names in any script; Cancel leaving
// nothing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { until } from './lib/browsers.js';
import { convertNatively } from './lib/native.js';
import { assertNothingKept, convertAndCompare, eachEngine, SITE_ROOT } from './lib/suite.js';
import { ramp } from './lib/sources.js';
import { dropTree } from './lib/drop.js';
import { assertReadersAgree } from './lib/zip-readers.js';

const unzip = (...args) => execFileSync('unzip', args, { maxBuffer: 1 << 30 });
const rowStates = (page) => page.run(() => [...document.querySelectorAll('#queue li .row-state')].map((e) => e.textContent));
const statusText = (page) => page.run(() => document.querySelector('[role=status]').textContent);

eachEngine((session) => {
  test('a batch into one ZIP', async (t) => {
    const { page, site, scratch } = session;
    // `sources`: files picked, or a tree dropped (see dropTree).
    const start = async (sources, gone = []) => {
      await page.load(site.url);
      await page.run(() => {
        delete window.showDirectoryPicker;
      });
      await page.resetDownloads();
      await page.chooseMode(3);
      if (Array.isArray(sources)) await page.setSources(sources);
      else {
        await page.run(dropTree, { tree: sources });
        const count = String(Object.keys(sources).length);
        await until(async () => ((await page.run(() => document.getElementById('queue-rows').dataset.summarised)) === count
          ? true : undefined), 10000, 'the dropped rows');
      }
      await page.setRate('16000');
      for (const file of gone) fs.rmSync(file);
      await page.click('button', 'Convert');
    };

    // Small sources are read whole, a few ahead of their turn, and a large
    // one (over 512 KiB) block by block: MIDDLE comes between them.
    await t.test('every entry as the native tool writes it, a failed source left out', async () => {
      const sources = [scratch.file('FIRST.raw', ramp(70001, 1)), scratch.file('MIDDLE.raw', ramp(3 * 262144 + 5, 4)),
        scratch.file('GONE.raw', ramp(900, 2)), scratch.file('LAST.raw', ramp(3, 3))];
      const natives = { 'FIRST.wav': sources[0], 'MIDDLE.wav': sources[1], 'LAST.wav': sources[3] };
      for (const [name, source] of Object.entries(natives)) natives[name] = convertNatively(3, [source], '16000').wav;
      await start(sources, [sources[2]]);
      const { download } = await page.outcome();
      assert.equal(download.name, 'FIRST.zip');
      assert.equal(await statusText(page), "Handed FIRST.zip (3 files) to the browser's downloads.");
      assert.deepEqual(await rowStates(page), ['in the ZIP', 'in the ZIP', 'failed: error : read file failed.', 'in the ZIP']);
      assertReadersAgree(download.file, { entries: ['FIRST.wav', 'MIDDLE.wav', 'LAST.wav'].map((name) => ({ name, bytes: natives[name] })) });
      await assertNothingKept(page, { downloads: 1, handed: fs.statSync(download.file).size });
    });

    // A folder as recorders keep it: the same take names in its folders,
    // and a folder whose name Windows would split, refused on its row.
    await t.test('a dropped folder\'s outputs keep their folders in the ZIP, a path Windows would split left out', async () => {
      const tree = { 'takes/DAY1/TAKE.raw': ramp(3001, 1), 'takes/DAY2/TAKE.raw': ramp(802, 2),
        'takes/DAY2/MIC 2/TAKE.raw': ramp(65, 3), 'takes/a\\b/TAKE.raw': ramp(10, 4), 'takes/Привет/Grüße.raw': ramp(77, 5) };
      const natives = Object.fromEntries(Object.entries(tree).map(([name, bytes], i) =>
        [name.slice('takes/'.length).replace(/raw$/, 'wav'), convertNatively(3, [scratch.file(`TREE${i}.raw`, bytes)], '16000').wav]));
      await start(Object.fromEntries(Object.entries(tree).map(([name, bytes]) => [name, bytes.toString('base64')])));
      const { download } = await page.outcome();
      assert.equal(download.name, 'takes.zip');
      assert.equal(await statusText(page), "Handed takes.zip (4 files) to the browser's downloads.");
      assert.ok((await rowStates(page)).includes('refused: left out'));
      const names = unzip('-Z1', download.file).toString().trim().split('\n');
      assert.deepEqual([...names].sort(), ['DAY1/TAKE.wav', 'DAY2/MIC 2/TAKE.wav', 'DAY2/TAKE.wav', 'Привет/Grüße.wav']);
      assertReadersAgree(download.file, { entries: names.map((name) => ({ name, bytes: natives[name] })) });
      await assertNothingKept(page, { downloads: 1, handed: fs.statSync(download.file).size });
    });

    // The worker that ran the batch converts on, with no load in between.
    await t.test('after a batch, the same page converts a single source', async () => {
      await page.resetDownloads();
      const source = scratch.file('AFTER.raw', ramp(5001, 6));
      await convertAndCompare(session, { mode: 2, sources: [source], rate: '8000', name: 'AFTER.wav', fresh: false });
    });

    await t.test('Cancel hands nothing over and leaves nothing', async () => {
      await start([scratch.file('SHORT.raw', ramp(1000)), scratch.sparse('LONG.raw', 2 ** 29)]);
      await until(async () => ((await rowStates(page))[1] === 'converting' ? true : undefined), 30000, 'the second file under way');
      await page.click('button', 'Cancel');
      await until(async () => ((await page.isEnabled('button', 'Convert')) && (await page.progress()) === null
        ? true : undefined), 30000, 'the batch to end');
      assert.equal(await statusText(page), 'Cancelled: nothing was saved.');
      assert.deepEqual(await rowStates(page), ['not saved: the ZIP was removed', 'cancelled: left out of the ZIP']);
      await new Promise((resolve) => setTimeout(resolve, 500));
      await assertNothingKept(page, { downloads: 0 });
    });
  });
}, {
  skip: fs.existsSync(path.join(SITE_ROOT, 'worker', 'zip-sink.js')) ? false : 'the site holds no ZIP module (worker/zip-sink.js)',
});
