// A page that stays put: once a choice is made, what it brings later (a new
// source's notes, its picture) moves no control. Convert's box is read at
// every frame from the choice on; after the choice's own frame it must not
// change, wide and phone-sized.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { until } from './lib/browsers.js';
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
// until `ms` after the next choice (an input or change event; the last of
// them, when a choice fires both) and until the summary's notes are in.
// `choiceFrame` is the first frame drawn after the choice: the choice's own.
function watchConvert(ms) {
  const convert = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Convert');
  const output = document.getElementById('output');
  const watch = { frames: [], choiceFrame: -1, done: false };
  window.pcm2wavWatch = watch;
  let chosenAt = null;
  const chose = () => {
    chosenAt = performance.now();
    watch.choiceFrame = -1;
  };
  document.addEventListener('input', chose, true);
  document.addEventListener('change', chose, true);
  const frame = () => {
    const { x, y, width, height } = convert.getBoundingClientRect();
    const since = chosenAt === null ? null : performance.now() - chosenAt;
    if (since !== null && watch.choiceFrame < 0) watch.choiceFrame = watch.frames.length;
    watch.frames.push({ since, box: [x, y, width, height] });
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

// Makes the choice `choose` while Convert is watched; returns each move of
// Convert's box after the choice's own frame (a frame whose box differs from
// the frame's before it) as "at N ms: x,y WxH", the box in the choice's own
// frame, and how many frames were read after it.
async function movesAfter(page, choose, ms = 800) {
  await page.run(watchConvert, ms);
  await choose();
  const watch = await until(() => page.run(() => (window.pcm2wavWatch.done ? window.pcm2wavWatch : undefined)), 20000,
    'the frames after the choice');
  const { frames, choiceFrame } = watch;
  const shown = (f) => `at ${Math.round(f.since)} ms: ${f.box.slice(0, 2).map((v) => v.toFixed(1)).join(',')} ${f.box.slice(2).map((v) => v.toFixed(1)).join('x')}`;
  const moves = frames.slice(choiceFrame + 1)
    .filter((f, i) => f.box.some((v, j) => v !== frames[choiceFrame + i].box[j])).map(shown);
  return { moves, own: shown(frames[choiceFrame]), frames: frames.length - choiceFrame - 1 };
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
    // Each step a choice, made on the page as the steps before left it; a
    // new source's notes come only after its reads.
    const steps = [
      { what: 'a source with a note picked', choose: () => page.setSource(0, noted), notes: 2 },
      { what: 'a rate typed', choose: () => page.setRate('8000'), notes: 1 },
      { what: 'a source without a note picked in its place', choose: () => page.setSource(0, plain), notes: 0 },
      { what: 'another rate typed', choose: () => page.setRate('44.1k'), notes: 2 },
      { what: 'two sources picked', choose: () => page.setSources([noted, other]), notes: 3 },
      { what: 'a rate typed for the two', choose: () => page.setRate('22050'), notes: 1 },
    ];
    for (const [width, height] of [[1280, 800], [375, 812]]) {
      await page.load(site.url);
      await page.setWidth(width, height);
      await page.chooseMode(2);
      for (const step of steps) {
        await t.test(`${width}x${height}: ${step.what}`, async () => {
          const { moves, own, frames } = await movesAfter(page, step.choose);
          assert.deepEqual(moves, [], `Convert moved after its place in the choice's frame (${own}), ${frames} frames read`);
          // The notes came within the frames read, so their arrival was seen.
          const notes = await page.run(notesIn);
          assert.equal(notes?.length, step.notes, `notes: ${JSON.stringify(notes)}`);
        });
      }
    }
  });
}, { engines: ['chromium', 'firefox'] });
