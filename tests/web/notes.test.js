// The notes under the summary: what the module makes of the sources and the
// answers, said only where the evidence is strong, and gone once the cause
// is mended.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { until } from './lib/browsers.js';
import { eachEngine } from './lib/suite.js';

const RATE = 48000;

// `words` words of a speech-like signal at 16 bits (two tones with a slow
// swell), little-endian unless `bigEndian`; `level` scales it, so that 12-bit
// data is a quiet one.
function recording(words, { bigEndian = false, level = 12000, offset = 0 } = {}) {
  const bytes = Buffer.alloc(2 * words);
  for (let i = 0; i < words; i++) {
    const t = i / RATE;
    const value = Math.round(level * (0.5 + 0.5 * Math.sin(2 * Math.PI * 3 * t)) *
      (0.6 * Math.sin(2 * Math.PI * 220 * t) + 0.4 * Math.sin(2 * Math.PI * 660 * t))) + offset;
    if (bigEndian) bytes.writeInt16BE(value, 2 * i);
    else bytes.writeInt16LE(value, 2 * i);
  }
  return bytes;
}

function randomBytes(size) {
  const bytes = Buffer.alloc(size);
  let state = 29;
  for (let i = 0; i < size; i++) {
    state = (state * 1103515245 + 12345) >>> 0;
    bytes[i] = state >>> 24;
  }
  return bytes;
}

// A WAV file: its 44-byte header, then the recording's words.
function wavFile(words) {
  const data = recording(words);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(2 * RATE, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

const WORDS = 96000; // two seconds
const SWAP = 'looks like audio stored with the high byte first (big-endian). This converter reads the low byte first, so the output will be noise.';
const SIXTEEN = 'TAKE.raw uses all 16 bits of its words, so it looks like 16-bit audio, which mode 1 (for 12-bit samples) turns into noise. Modes 2 to 4 keep 16-bit audio as it is.';

const CASES = [
  // No note where nothing is likely wrong.
  { what: 'a little-endian recording in mode 2', mode: 2, sources: [['TAKE.raw', recording(WORDS)]], rate: '48000', notes: [] },
  { what: 'a little-endian recording in mode 4', mode: 4, sources: [['TAKE.raw', recording(WORDS)]], rate: '48000', notes: [] },
  { what: 'signed 12-bit data in mode 1', mode: 1, sources: [['TAKE.raw', recording(WORDS, { level: 2000 })]], rate: '8000', notes: [] },
  { what: 'unsigned 12-bit data in mode 1', mode: 1, sources: [['TAKE.raw', recording(WORDS, { level: 2000, offset: 2048 })]], rate: '8000', notes: [] },
  { what: 'random bytes in mode 1', mode: 1, sources: [['TAKE.raw', randomBytes(2 * WORDS)]], rate: '22050', notes: [] },
  { what: 'random bytes in mode 2', mode: 2, sources: [['TAKE.raw', randomBytes(2 * WORDS)]], rate: '22050', notes: [] },
  { what: 'two recordings of one length in mode 5', mode: 5, sources: [['LEFT.raw', recording(WORDS)], ['RIGHT.raw', recording(WORDS)]], rate: '48000', notes: [] },
  // Each note for its case.
  { what: 'a 16-bit recording in mode 1', mode: 1, sources: [['TAKE.raw', recording(WORDS)]], rate: '48000', notes: [SIXTEEN] },
  { what: 'a big-endian recording in mode 3', mode: 3, sources: [['TAKE.raw', recording(WORDS, { bigEndian: true })]], rate: '48000',
    notes: [`TAKE.raw ${SWAP} Swap the bytes first, with dd if=TAKE.raw of=swapped.raw conv=swab or sox -t raw -r 48000 -e signed -b 16 -c 1 -B TAKE.raw -t raw -L swapped.raw.`] },
  { what: 'a big-endian recording in mode 1', mode: 1, sources: [['TAKE.raw', recording(WORDS, { bigEndian: true })]], rate: '8000',
    notes: [`TAKE.raw ${SWAP} Swap the bytes first, with dd if=TAKE.raw of=swapped.raw conv=swab or sox -t raw -r 8000 -e signed -b 16 -c 1 -B TAKE.raw -t raw -L swapped.raw.`] },
  { what: 'silence', mode: 2, sources: [['TAKE.raw', Buffer.alloc(2 * WORDS)]], rate: '48000', notes: ['TAKE.raw looks silent: every word read from it is 0.'] },
  { what: 'a WAV file', mode: 2, sources: [['take1.wav', wavFile(WORDS)]], rate: '48000',
    notes: ['take1.wav is already a WAV file, not headerless samples: converting it would read its header as sound.'] },
  { what: 'an Ogg file', mode: 1, sources: [['bell.oga', Buffer.concat([Buffer.from('OggS\x00\x02', 'latin1'), randomBytes(20000)])]], rate: '48000',
    notes: ['bell.oga is already an Ogg file, not headerless samples: converting it would read its header as sound.'] },
  { what: 'an odd length', mode: 2, sources: [['TAKE.raw', Buffer.concat([recording(WORDS), Buffer.from([7])])]], rate: '48000',
    notes: ['TAKE.raw ends in half a word: its last byte is left out.'] },
  { what: 'a shorter second source', mode: 5, sources: [['LEFT.raw', recording(WORDS)], ['RIGHT.raw', recording(WORDS - 24000)]], rate: '48000',
    notes: ['RIGHT.raw is 0.5 s shorter than LEFT.raw: its channel (right) ends in 0.5 s of silence.'] },
  { what: 'a shorter first source, silent and odd', mode: 5, sources: [['LEFT.raw', Buffer.alloc(2 * 4800 + 1)], ['RIGHT.raw', recording(WORDS)]], rate: '8000',
    notes: ['LEFT.raw looks silent: every word read from it is 0.', 'LEFT.raw ends in half a word: its last byte is left out.',
      'LEFT.raw is 11.4 s shorter than RIGHT.raw: its channel (left) ends in 11.4 s of silence.'] },
  // The rate as the module reads the answer.
  ...['', '0', 'abc'].map((rate) => ({ what: `the rate ${JSON.stringify(rate)}`, mode: 2, sources: [['TAKE.raw', recording(WORDS)]], rate,
    notes: ['No rate given: 11025 Hz, the default.'] })),
  { what: 'the rate "44.1k"', mode: 2, sources: [['TAKE.raw', recording(WORDS)]], rate: '44.1k',
    notes: ['The rate was read only as far as "44": ".1k" was left out.',
      '44 Hz is far below any audio rate (audio uses thousands of samples a second, e.g. 8000, 22050 or 44100 Hz).'] },
  { what: 'the rate " 22,050"', mode: 2, sources: [['TAKE.raw', recording(WORDS)]], rate: ' 22,050',
    notes: ['The rate was read only as far as "22": ",050" was left out.',
      '22 Hz is far below any audio rate (audio uses thousands of samples a second, e.g. 8000, 22050 or 44100 Hz).'] },
  { what: 'the rate "999"', mode: 2, sources: [['TAKE.raw', recording(WORDS)]], rate: '999',
    notes: ['999 Hz is far below any audio rate (audio uses thousands of samples a second, e.g. 8000, 22050 or 44100 Hz).'] },
  { what: 'the rate "1000 Hz"', mode: 2, sources: [['TAKE.raw', recording(WORDS)]], rate: '1000 Hz',
    notes: ['The rate was read only as far as "1000": "Hz" was left out.'] },
];

// Runs in the page: the notes shown under the summary, once the summary
// says `rate` Hz and the output's region is no longer busy; else null.
function shownNotes(rate) {
  const output = document.getElementById('output');
  if (output.getAttribute('aria-busy') || !document.getElementById('summary').textContent.includes(`${rate} Hz`)) return null;
  return [...document.getElementById('notes').children].map((note) => note.textContent);
}

async function notesFor(page, rate) {
  return until(() => page.run(shownNotes, rate).then((n) => n ?? undefined), 10000, `the summary at ${rate} Hz`);
}

function heardRate(answer) {
  const digits = answer.trim().match(/^\d*/)[0];
  return Number(digits) || 11025;
}

eachEngine((session) => {
  test('each note for its case, and none where nothing is likely wrong', async (t) => {
    for (const c of CASES) {
      await t.test(`${c.what}, mode ${c.mode}`, async () => {
        const { page, site, scratch } = session;
        const dir = `notes-${CASES.indexOf(c)}`;
        scratch.subdir(dir);
        const sources = c.sources.map(([name, bytes]) => scratch.file(`${dir}/${name}`, bytes));
        await page.load(site.url);
        await page.chooseMode(c.mode);
        for (const [i, source] of sources.entries()) await page.setSource(i, source);
        await page.setRate(c.rate);
        // The picture is drawn in the task that shows the notes.
        await until(() => page.run(() => (document.getElementById('waveform').dataset.places ? true : undefined)), 10000, 'the waveform');
        assert.deepEqual(await notesFor(page, heardRate(c.rate)), c.notes);
      });
    }
  });

  test('a note goes once its cause is mended', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('TAKE.raw', recording(WORDS));
    await page.load(site.url);
    await page.chooseMode(1);
    await page.setSource(0, source);
    await page.setRate('44.1k');
    assert.equal((await notesFor(page, 44)).length, 3);
    await page.setRate('44100');
    assert.deepEqual(await notesFor(page, 44100), [SIXTEEN]);
    await page.chooseMode(2);
    await until(async () => ((await page.run(shownNotes, 44100))?.length === 0 ? true : undefined), 10000, 'no note in mode 2');
  });
});

eachEngine((session) => {
  test('the notes are read with the summary, in its live region', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('TAKE.raw', recording(WORDS, { bigEndian: true }));
    await page.load(site.url);
    await page.chooseMode(2);
    await page.setSource(0, source);
    await page.setRate('44.1k');
    const notes = await notesFor(page, 44);
    assert.equal(notes.length, 3);
    const tree = await page.accessibilityTree();
    const region = tree.find((n) => n.live === 'polite' && n.role === 'paragraph');
    assert.ok(region, 'the summary\'s live region');
    const byId = new Map(tree.map((n) => [n.id, n]));
    const within = (node) => {
      for (let at = node; at; at = byId.get(at.parent)) if (at === region) return true;
      return false;
    };
    for (const note of notes) {
      const node = tree.find((n) => n.role === 'StaticText' && n.name === note);
      assert.ok(node, `${note} in the accessibility tree`);
      assert.ok(within(node), `${note} in the summary's live region`);
    }
  });
}, { engines: ['chromium'] });
