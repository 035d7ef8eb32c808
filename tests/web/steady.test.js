// A page that stays put: once a choice is made, what it brings later (a new
// source's notes, its picture) moves no control. Convert's box is read at
// every frame from the choice on; after the choice's own frame it must not
// change, wide and phone-sized.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { RATE_LABEL, until } from './lib/browsers.js';
import { eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

// A recording stored high byte first: the page notes it, and the note (the
// longest there is) comes only once the source's words are read.
function bigEndianRecording(words) {
  const bytes = Buffer.alloc(2 * words);
  for (let i = 0; i < words; i++) {
    const t = i / 48000;
    bytes.writeInt16BE(Math.round(12000 * Math.sin(2 * Math.PI * 3 * t) * Math.sin(2 * Math.PI * 220 * t)), 2 * i);
  }
  return bytes;
}

// Runs in the page: from now on, Convert's box at every animation frame,
// until `ms` after the last choice and until the summary's notes are in. A
// choice is a file picked (a file chooser's change) or an answer typed (an
// input event); a text field's change as the focus leaves it is none. Each
// frame says whether a choice came since the frame before: that frame is the
// choice's own, the only one in which Convert may move.
function watchConvert(ms) {
  const convert = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Convert');
  const output = document.getElementById('output');
  const watch = { frames: [], done: false };
  window.pcm2wavWatch = watch;
  let chosenAt = null;
  let fresh = false;
  const chose = (event) => {
    if (event.type === 'change' && event.target.type !== 'file') return;
    chosenAt = performance.now();
    fresh = true;
  };
  document.addEventListener('input', chose, true);
  document.addEventListener('change', chose, true);
  const frame = () => {
    const { x, y, width, height } = convert.getBoundingClientRect();
    const since = chosenAt === null ? null : performance.now() - chosenAt;
    watch.frames.push({ since, fresh, box: [x, y, width, height] });
    fresh = false;
    if (since !== null && since >= ms && output.getAttribute('aria-busy') !== 'true') {
      document.removeEventListener('input', chose, true);
      document.removeEventListener('change', chose, true);
      watch.done = true;
      return;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// Makes the choices of `choose` while Convert is watched; returns each move
// of Convert's box in a frame that is no choice's own, as "N ms after the
// last choice: x,y WxH", and how many frames were read.
async function movesAfter(page, choose, ms = 800) {
  await page.run(watchConvert, ms);
  await choose();
  const { frames } = await until(() => page.run(() => (window.pcm2wavWatch.done ? window.pcm2wavWatch : undefined)), 20000,
    'the frames after the choice');
  const shown = (f) => `${f.since === null ? 'before any choice' : `${Math.round(f.since)} ms after the last choice`}: ` +
    `${f.box.slice(0, 2).map((v) => v.toFixed(1)).join(',')} ${f.box.slice(2).map((v) => v.toFixed(1)).join('x')}`;
  const moves = frames.filter((f, i) => i > 0 && !f.fresh && f.box.some((v, j) => v !== frames[i - 1].box[j])).map(shown);
  return { moves, frames: frames.length };
}

// Runs in the page: the summary's notes, once they are all in.
function notesIn() {
  if (document.getElementById('output').getAttribute('aria-busy') === 'true') return undefined;
  return [...document.getElementById('notes').children].map((note) => note.textContent);
}

eachEngine((session) => {
  test('Convert stays where a choice put it: a source picked, a rate typed', async (t) => {
    const { page, site, scratch } = session;
    const noted = scratch.file('BACKWARDS.raw', bigEndianRecording(96000));
    const plain = scratch.file('PLAIN.raw', ramp(96000 * 2));
    const other = scratch.file('OTHER.raw', ramp(48000 * 2, 7));
    // A rate typed key by key into the emptied field, and the field left.
    const typeRate = async (text) => {
      await page.run((label) => [...document.querySelectorAll('label')].find((l) => l.textContent === label).control.select(), RATE_LABEL);
      await page.type(text);
      await page.run(() => document.activeElement.blur());
    };
    // Each step made on the page as the steps before left it; a new source's
    // notes come only after its reads.
    const steps = [
      { what: 'a source with a note picked', choose: () => page.setSource(0, noted), notes: 2 },
      { what: 'a rate typed', choose: () => typeRate('8000'), notes: 1 },
      { what: 'a source without a note picked in its place', choose: () => page.setSource(0, plain), notes: 0 },
      { what: 'another rate typed', choose: () => typeRate('44.1k'), notes: 2 },
      { what: 'two sources picked', choose: () => page.setSources([noted, other]), notes: 3 },
      { what: 'a rate typed for the two', choose: () => typeRate('22050'), notes: 1 },
    ];
    for (const [width, height] of [[1280, 800], [375, 812]]) {
      await page.load(site.url);
      await page.setWidth(width, height);
      await page.chooseMode(2);
      for (const step of steps) {
        await t.test(`${width}x${height}: ${step.what}`, async () => {
          const { moves, frames } = await movesAfter(page, step.choose);
          assert.deepEqual(moves, [], `Convert moved in a frame that was no choice's own (${frames} frames read)`);
          // The notes came within the frames read, so their arrival was seen.
          const notes = await page.run(notesIn);
          assert.equal(notes?.length, step.notes, `notes: ${JSON.stringify(notes)}`);
        });
      }
    }
  });
}, { engines: ['chromium', 'firefox'] });
