// A batch into a picked folder: a stand-in for the folder dialog (a folder of
// the private storage, handed over without asking anyone, its calls
// counted), since no headless browser can answer the real one. Every output
// compared with the native tool's; the replaced files said before the start;
// a failed source said on its row while the rest go on; Cancel and a full
// storage stopping at once with every output written whole; a chosen
// folder's outputs in its folders, and no folder made for them left empty.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { until } from './lib/browsers.js';
import { convertNatively } from './lib/native.js';
import { assertSameBytes, eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

const FOLDER = 'picked';

// Runs in the page: a folder dialog that "picks" the private storage's
// folder FOLDER, holding `existing` beforehand: { path: base64 } for a file,
// { 'path/': null } for an empty folder (the folders on a path made too).
async function installStandInFolder({ folder, existing }) {
  const root = await navigator.storage.getDirectory();
  await root.removeEntry(folder, { recursive: true }).catch(() => {});
  const picked = await root.getDirectoryHandle(folder, { create: true });
  for (const [path, data] of Object.entries(existing)) {
    const names = path.split('/');
    const name = names.pop();
    let at = picked;
    for (const inside of names) at = await at.getDirectoryHandle(inside, { create: true });
    if (data === null) continue;
    const writable = await (await at.getFileHandle(name, { create: true })).createWritable();
    await writable.write(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
    await writable.close();
  }
  window.standIn = { calls: 0 };
  window.showDirectoryPicker = async () => {
    window.standIn.calls++;
    return picked;
  };
}

// Runs in the page: everything in the folder, those in its folders too, as
// { files: { path: base64 }, folders: ['path/'] }.
async function folderFiles(folder) {
  const found = { files: {}, folders: [] };
  const walk = async (handle, above) => {
    for await (const [name, inside] of handle.entries()) {
      if (inside.kind === 'directory') {
        found.folders.push(`${above}${name}/`);
        await walk(inside, `${above}${name}/`);
        continue;
      }
      const bytes = new Uint8Array(await (await inside.getFile()).arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      found.files[`${above}${name}`] = btoa(text);
    }
  };
  await walk(await (await navigator.storage.getDirectory()).getDirectoryHandle(folder), '');
  return found;
}

// Runs in the page: every text the progress bar's words take, in order.
function watchProgress() {
  const bar = document.querySelector('progress');
  window.progressSeen = [];
  new MutationObserver(() => {
    const words = bar.getAttribute('aria-valuetext');
    if (window.progressSeen.at(-1) !== words) window.progressSeen.push(words);
  }).observe(bar, { attributes: true, attributeFilter: ['aria-valuetext'] });
}

// Runs in the page: one file dropped on the page.
function dropLateFile() {
  const event = new Event('drop', { bubbles: true, cancelable: true });
  const item = { kind: 'file', webkitGetAsEntry: () => null, getAsFile: () => new File([new Uint8Array(4)], 'LATE.raw') };
  Object.defineProperty(event, 'dataTransfer', { value: { items: [item], files: [] } });
  document.body.dispatchEvent(event);
}

const dropNote = (page) => page.run(() => (document.getElementById('drop-note').hidden ? '' : document.getElementById('drop-note').textContent));
const FOLDER_SOURCE_ONE = 'ONE.raw';

function readRows() {
  return [...document.querySelectorAll('#queue li')].map((li) => li.querySelector('.row-state').textContent);
}

const statusText = (page) => page.run(() => document.querySelector('[role=status]').textContent);
// The batch has ended once the page marks it so (or said why it did not
// start), and its controls are back.
const ended = (page) => until(async () => ((await page.run(() => performance.getEntriesByName('batch-done').length > 0
  || !document.getElementById('failure').hidden)) && (await page.isEnabled('button', 'Convert')) && (await page.progress()) === null
  ? true : undefined), 60000, 'the batch to end');

async function filesIn(page) {
  const { files } = await page.run(folderFiles, FOLDER);
  return Object.fromEntries(Object.entries(files).map(([name, data]) => [name, Buffer.from(data, 'base64')]));
}
const foldersIn = async (page) => (await page.run(folderFiles, FOLDER)).folders.sort();

eachEngine((session) => {
  test('a batch into a picked folder', async (t) => {
    const { page, site, scratch } = session;
    const sources = [
      scratch.file('ONE.raw', ramp(300000, 1)),
      scratch.file('TWO.1.raw', ramp(5, 2)),
      scratch.file('THREE.raw', ramp(2 * 65536 + 2, 3)),
    ];
    const natives = sources.map((source) => convertNatively(4, [source], '22050').wav);
    const start = async ({ existing = {}, rate = '22050', list = sources } = {}) => {
      await page.load(site.url);
      await page.run(installStandInFolder, { folder: FOLDER, existing });
      await page.chooseMode(4);
      await page.setSources(list);
      await page.setRate(rate);
      await page.click('button', 'Convert');
    };

    await t.test('a refused rate is told without opening the dialog', async () => {
      await start({ rate: '-1' });
      assert.equal((await page.outcome()).alert, 'Invalid sample rate.');
      assert.equal(await page.run(() => window.standIn.calls), 0);
    });

    await t.test('every output whole and as the native tool writes it, the progress per file and whole', async () => {
      await page.load(site.url);
      await page.run(installStandInFolder, { folder: FOLDER, existing: {} });
      await page.run(watchProgress);
      await page.chooseMode(4);
      await page.setSources(sources);
      await page.setRate('22050');
      await page.click('button', 'Convert');
      await ended(page);
      assert.equal(await statusText(page), `3 files written to ${FOLDER}.`);
      assert.equal(await page.alertText(), null);
      assert.equal(await page.run(() => window.standIn.calls), 1);
      const files = await filesIn(page);
      assert.deepEqual(Object.keys(files).sort(), ['ONE.wav', 'THREE.wav', 'TWO.wav']);
      for (const [i, name] of ['ONE.wav', 'TWO.wav', 'THREE.wav'].entries()) assertSameBytes(files[name], natives[i]);
      assert.deepEqual(await page.run(readRows), ['written', 'written', 'written']);
      const seen = await page.run(() => window.progressSeen);
      const whole = natives.reduce((sum, wav) => sum + wav.length, 0);
      assert.equal(whole, 862288);
      assert.equal(seen.at(-1), 'File 3 of 3 - 100 % (862 of 862 kB)');
      assert.ok(seen.some((words) => /^File 1 of 3 - /.test(words)), seen.join(' | '));
      assert.equal(await page.run(() => document.querySelector('progress').getAttribute('aria-valuetext')), seen.at(-1));
    });

    await t.test('the files it would replace are said before the start, and kept on No', async () => {
      const earlier = Buffer.from('an earlier TWO.wav');
      await start({ existing: { 'TWO.wav': earlier.toString('base64') } });
      await until(async () => ((await page.isVisible('button', 'Replace and convert')) ? true : undefined), 10000, 'the question');
      assert.equal(await page.run(() => document.getElementById('confirm-text').textContent),
        `1 file in ${FOLDER} will be replaced (marked in the list). Replace it?`);
      assert.deepEqual(await page.run(readRows), ['', 'replaces TWO.wav in the folder', '']);
      await page.click('button', 'Do not convert');
      assert.equal(await page.focusedName(), 'Convert', 'the focus back on Convert');
      assert.deepEqual(Object.keys(await filesIn(page)), ['TWO.wav']);
      assertSameBytes((await filesIn(page))['TWO.wav'], earlier);
      assert.deepEqual(await page.run(readRows), ['', '', '']);
      await page.click('button', 'Convert');
      await page.click('button', 'Replace and convert');
      await ended(page);
      // The focus went from the question to Cancel, and from Cancel, once
      // the batch ended, to Convert.
      assert.equal(await page.focusedName(), 'Convert');
      assertSameBytes((await filesIn(page))['TWO.wav'], natives[1]);
      // Once done, a new answer clears the rows' states, and no word of the
      // folder's files outlives the batch.
      await page.setRate('8000');
      assert.deepEqual(await page.run(readRows), ['', '', '']);
    });

    await t.test('a source gone since it was queued fails on its row, and the rest go on', async () => {
      const gone = scratch.file('GONE.raw', ramp(4000, 9));
      await page.load(site.url);
      await page.run(installStandInFolder, { folder: FOLDER, existing: {} });
      await page.chooseMode(4);
      await page.setSources([sources[0], gone, sources[1]]);
      await page.setRate('22050');
      fs.rmSync(gone);
      await page.click('button', 'Convert');
      await ended(page);
      assert.deepEqual(await page.run(readRows), ['written', 'failed: error : read file failed.', 'written']);
      assert.equal(await statusText(page), `2 files written to ${FOLDER}; 1 failed (see the list).`);
      const files = await filesIn(page);
      assert.deepEqual(Object.keys(files).sort(), ['ONE.wav', 'TWO.wav']);
      assertSameBytes(files['ONE.wav'], natives[0]);
    });

    await t.test('Cancel stops at once: the written whole, the current leaves nothing, the rest not begun', async () => {
      const long = scratch.sparse('LONG.raw', 2 ** 29);
      const earlier = Buffer.from('the LONG.wav that was there');
      await start({ existing: { 'LONG.wav': earlier.toString('base64') }, list: [sources[0], long, sources[1]] });
      await page.click('button', 'Replace and convert');
      await until(async () => {
        const rows = await page.run(readRows);
        const bar = await page.progress();
        return rows[1] === 'converting' && bar && bar.now > natives[0].length ? true : undefined;
      }, 30000, 'the second file to be under way');
      // Meanwhile the list stays as it is, and a drop says it added nothing.
      assert.equal(await page.isEnabled('button', `Remove ${FOLDER_SOURCE_ONE}`), false);
      await page.run(dropLateFile);
      assert.equal(await dropNote(page), 'A conversion is running: nothing was added.');
      await page.click('button', 'Cancel');
      await ended(page);
      assert.equal(await dropNote(page), '');
      assert.equal(await page.isEnabled('button', `Remove ${FOLDER_SOURCE_ONE}`), true);
      assert.equal(await statusText(page), `Cancelled: 1 file written to ${FOLDER}.`);
      assert.deepEqual(await page.run(readRows), ['written', 'cancelled: nothing of it was written', 'not started']);
      const files = await filesIn(page);
      assert.deepEqual(Object.keys(files).sort(), ['LONG.wav', 'ONE.wav']);
      assertSameBytes(files['LONG.wav'], earlier);
      assertSameBytes(files['ONE.wav'], natives[0]);
    });

    // A folder chosen in the page's folder chooser: `tree` maps each
    // source's path in it to its bytes (a number: a sparse file that size).
    const chooseTree = async (name, tree, existing = {}) => {
      const dir = scratch.subdir(`${name}/takes`);
      const paths = {};
      for (const [inside, bytes] of Object.entries(tree)) {
        scratch.subdir(path.dirname(`${name}/takes/${inside}`));
        paths[inside] = typeof bytes === 'number' ? scratch.sparse(`${name}/takes/${inside}`, bytes) : scratch.file(`${name}/takes/${inside}`, bytes);
      }
      await page.load(site.url);
      await page.run(installStandInFolder, { folder: FOLDER, existing });
      await page.chooseMode(4);
      await page.setFolder(dir);
      await page.setRate('22050');
      return paths;
    };

    await t.test('a chosen folder\'s outputs go into its folders in the picked one, made where missing', async () => {
      const tree = { 'DAY1/TAKE.raw': ramp(3001, 4), 'DAY2/TAKE.raw': ramp(2 * 65536 + 6, 5), 'DAY2/MIC 2/TAKE.raw': ramp(9, 6) };
      const paths = await chooseTree('tree', tree, { 'DAY1/TAKE.wav': Buffer.from('an earlier take').toString('base64') });
      await page.click('button', 'Convert');
      await until(async () => ((await page.isVisible('button', 'Replace and convert')) ? true : undefined), 10000, 'the question');
      assert.equal(await page.run(() => document.getElementById('confirm-text').textContent),
        `1 file in ${FOLDER} will be replaced (marked in the list). Replace it?`);
      assert.deepEqual(await page.run(readRows), ['replaces DAY1/TAKE.wav in the folder', '', '']);
      await page.click('button', 'Replace and convert');
      await ended(page);
      assert.equal(await statusText(page), `3 files written to ${FOLDER}.`);
      const files = await filesIn(page);
      assert.deepEqual(Object.keys(files).sort(), ['DAY1/TAKE.wav', 'DAY2/MIC 2/TAKE.wav', 'DAY2/TAKE.wav']);
      for (const [inside, source] of Object.entries(paths)) {
        assertSameBytes(files[inside.replace(/raw$/, 'wav')], convertNatively(4, [source], '22050').wav);
      }
      assert.deepEqual(await foldersIn(page), ['DAY1/', 'DAY2/', 'DAY2/MIC 2/']);
    });

    // What a batch leaves of the folders it made: each case a tree, what
    // happens to it, and the folders there before and after.
    const leftEmpty = [
      { what: 'a source that fails: the folders made for its output go, the deepest first',
        tree: { 'DAY1/TAKE.raw': ramp(400, 1), 'DAY2/MIC 2/TAKE.raw': ramp(400, 2) }, gone: 'DAY2/MIC 2/TAKE.raw',
        rows: ['written', 'failed: error : read file failed.'], folders: ['DAY1/'] },
      { what: 'a source that fails: a folder that was there stays, empty',
        tree: { 'DAY1/TAKE.raw': ramp(400, 1), 'DAY2/MIC 2/TAKE.raw': ramp(400, 2) }, gone: 'DAY2/MIC 2/TAKE.raw', existing: { 'DAY2/': null },
        rows: ['written', 'failed: error : read file failed.'], folders: ['DAY1/', 'DAY2/'] },
      { what: 'Cancel: the folder made for the output it stopped goes, none is made for those not begun',
        tree: { 'DAY1/TAKE.raw': ramp(400, 1), 'DAY2/LONG.raw': 2 ** 29, 'DAY3/TAKE.raw': ramp(400, 3) }, cancel: true,
        rows: ['written', 'cancelled: nothing of it was written', 'not started'], folders: ['DAY1/'] },
    ];
    for (const [i, { what, tree, gone, existing, cancel, rows, folders }] of leftEmpty.entries()) {
      await t.test(what, async () => {
        const paths = await chooseTree(`left${i}`, tree, existing);
        if (gone) fs.rmSync(paths[gone]);
        await page.click('button', 'Convert');
        if (cancel) {
          await until(async () => ((await page.run(readRows))[1] === 'converting' ? true : undefined), 30000, 'the second file under way');
          await page.click('button', 'Cancel');
        }
        await ended(page);
        assert.deepEqual(await page.run(readRows), rows);
        assert.deepEqual(Object.keys(await filesIn(page)), ['DAY1/TAKE.wav']);
        assert.deepEqual(await foldersIn(page), folders);
      });
    }

    // Last: the storage's limit holds for the rest of the session.
    await t.test('a full storage ends the batch with its message, the written kept whole', async () => {
      const big = scratch.file('BIG.raw', ramp(3 << 20, 5));
      await page.load(site.url);
      await page.limitStorage(new URL(site.url).origin, 2 << 20);
      await page.run(installStandInFolder, { folder: FOLDER, existing: {} });
      await page.chooseMode(4);
      await page.setSources([sources[1], big, sources[0]]);
      await page.setRate('22050');
      await page.click('button', 'Convert');
      await ended(page);
      assert.equal(await page.alertText(), 'error : write file failed.');
      assert.equal(await statusText(page), `Stopped: 1 file written to ${FOLDER}.`);
      assert.deepEqual(await page.run(readRows), ['written', 'failed: error : write file failed.', 'not started']);
      const files = await filesIn(page);
      assert.deepEqual(Object.keys(files), ['TWO.wav']);
      assertSameBytes(files['TWO.wav'], natives[1]);
    });
  });
}, { engines: ['chromium'] });
