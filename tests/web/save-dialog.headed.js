// The save dialog as a person meets it: a Chromium window on a display (run
// under xvfb-run), its GTK save dialog answered with xdotool. One conversion
// into a name typed into the dialog, and one Cancel in the middle, which
// leaves nothing under the name chosen.
// Not named *.test.js: the headless runs leave it out, a test of its own runs it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { until } from './lib/browsers.js';
import { convertNatively } from './lib/native.js';
import { assertSameBytes, eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();

// The visible windows that are not the browser's own, by id: the dialogs,
// and GTK's completion list under the name field (a window of the browser's
// class name, a line or a few high).
function dialogs() {
  let ids = [];
  try {
    ids = xdotool('search', '--onlyvisible', '--name', '.').split('\n');
  } catch {
    return []; // xdotool exits 1 when no window matches
  }
  return ids.filter((id) => !/ - Chromium$/.test(xdotool('getwindowname', id)) && size(id).height > 100);
}

function size(id) {
  const [, width, height] = xdotool('getwindowgeometry', id).match(/Geometry: (\d+)x(\d+)/);
  return { width: Number(width), height: Number(height) };
}

// Clicks where GTK puts a dialog's default button: the lower right corner.
function clickDefaultButton(id) {
  const { width, height } = size(id);
  xdotool('mousemove', '--window', id, String(width - 50), String(height - 24));
  xdotool('click', '1');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Answers the save dialog with `file`: the name field holds the suggested
// name, selected; the typed path replaces it. GTK's name field does not take
// the Enter of a synthetic key, so the Save button is clicked, again while a
// click only closed the completion list; GTK's question whether to replace a
// file that exists is answered with its default button, Replace.
async function answerSaveDialog(file) {
  const dialog = await until(() => dialogs()[0], 20000, 'the save dialog');
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', '--clearmodifiers', 'ctrl+a');
  xdotool('type', '--delay', '2', file);
  await until(async () => {
    const open = dialogs();
    if (!open.includes(dialog)) return true;
    const question = open.find((id) => id !== dialog);
    if (question) {
      xdotool('windowfocus', '--sync', question);
      xdotool('key', 'Return');
    } else {
      clickDefaultButton(dialog);
    }
    await sleep(300);
    return undefined;
  }, 20000, 'the save dialog to close');
}

const statusText = (page) => page.run(() => document.querySelector('[role=status]').textContent);

eachEngine((session) => {
  test('the save dialog: a typed name, and Cancel in the middle', async (t) => {
    const { page, site, scratch } = session;
    const folder = scratch.subdir('chosen');

    await t.test('the output under the typed name', async () => {
      const source = scratch.file('DIALOG.raw', ramp(300000));
      const native = convertNatively(4, [source], '22050');
      const typed = path.join(folder, 'typed-by-hand.wav');
      await page.load(site.url);
      await page.chooseMode(4);
      await page.setSource(0, source);
      await page.setRate('22050');
      await page.click('button', 'Convert');
      await answerSaveDialog(typed);
      const said = await until(async () => {
        const text = await statusText(page);
        return /^Saved /.test(text) ? text : undefined;
      }, 30000, 'the status to say the file was saved');
      assert.equal(said, 'Saved typed-by-hand.wav.');
      assertSameBytes(fs.readFileSync(typed), native.wav);
      assert.deepEqual(fs.readdirSync(folder), ['typed-by-hand.wav']);
    });

    await t.test('Cancel in the middle leaves no file under the chosen name', async () => {
      // The dialog itself empties a file that exists when the person agrees
      // to replace it, so only a new name can be left as it was: absent.
      const source = scratch.sparse('HOURS.raw', 2 ** 30);
      const chosen = path.join(folder, 'cancelled.wav');
      await page.load(site.url);
      await page.chooseMode(2);
      await page.setSource(0, source);
      await page.click('button', 'Convert');
      await answerSaveDialog(chosen);
      const reached = await until(async () => {
        const bar = await page.progress();
        return bar && bar.now > 0 ? bar : undefined;
      }, 30000, 'the progress bar to move');
      assert.ok(reached.now < reached.max, `already done: ${JSON.stringify(reached)}`);
      await page.click('button', 'Cancel');
      await until(async () => ((await page.progress()) === null ? true : undefined), 30000, 'the progress bar to go');
      assert.equal(await statusText(page), 'Cancelled: nothing was saved.');
      assert.equal(await page.alertText(), null);
      // The browser's temporary file beside it goes too.
      await until(() => (fs.readdirSync(folder).length === 1 ? true : undefined), 10000,
        `only the first test's file in the folder: ${fs.readdirSync(folder)}`);
      assert.deepEqual(fs.readdirSync(folder), ['typed-by-hand.wav']);
    });
  });
}, { engines: ['chromium'], options: { headed: true } });
