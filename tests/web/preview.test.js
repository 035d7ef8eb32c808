// What the page shows and plays before converting, against the native tool:
// the summary, the samples the waveform is drawn from, and the excerpt played.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { until } from './lib/browsers.js';
import { convertNatively } from './lib/native.js';
import { assertSameBytes, eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

// The picture reads at most this many places, each this many words long.
const MAX_PLACES = 100;
const PLACE_WORDS = 128;
const EXCERPT_SECONDS = 10;
const MAX_EXCERPT_FRAMES = 2 ** 20;

// A 16-bit recording: a tone at a quarter of full scale, which mode 1
// (shifting every word left by four bits) turns into noise.
function tone(words) {
  const bytes = Buffer.alloc(2 * words);
  for (let i = 0; i < words; i++) bytes.writeInt16LE(Math.round(8000 * Math.sin(i / 20)), 2 * i);
  return bytes;
}

const CASES = [
  { mode: 1, sources: [['TONE.raw', tone(200000)]], rate: '44.1k', noise: true, playable: false,
    summary: 'TONE.wav, mono, 16-bit, 44 Hz, 1 h 15 min 45.5 s, 400.0 kB' },
  { mode: 2, sources: [['TONE.raw', tone(200000)]], rate: '', noise: false, playable: true,
    summary: 'TONE.wav, stereo, 16-bit, 11025 Hz, 18.1 s, 800.0 kB' },
  { mode: 4, sources: [['SONG.x.raw', ramp(400000, 5)]], rate: '22,050', playable: false,
    summary: 'SONG.wav, stereo, 16-bit, 22 Hz, 2 h 31 min 30.9 s, 800.0 kB' },
  // The second source ends early, on an odd byte: its channel goes silent.
  { mode: 5, sources: [['LEFT.raw', ramp(400000, 3)], ['RIGHT.raw', ramp(30001, 7)]], rate: '8000', playable: true,
    summary: 'LEFT.wav, stereo, 16-bit, 8000 Hz, 25.0 s, 800.0 kB' },
  { mode: 3, sources: [['TINY.raw', ramp(3)]], rate: '1', playable: false, summary: 'TINY.wav, stereo, 16-bit, 1 Hz, 1.0 s, 48 bytes' },
];

// Runs in the page: what the waveform was drawn from.
function drawn() {
  const canvas = document.getElementById('waveform');
  if (!canvas.dataset.places || canvas.closest('[hidden]')) return null;
  return {
    places: canvas.dataset.places.split(' ').map(Number),
    rows: canvas.dataset.rows.split(';').map((row) => row.split(' ').map(Number)),
  };
}

// Runs in the page before Play: keeps the Blob that the excerpt is played from.
function keepPlayed() {
  const make = URL.createObjectURL;
  URL.createObjectURL = (object) => {
    window.pcm2wavTestPlayed = object;
    return make.call(URL, object);
  };
}

async function playedBytes() {
  const blob = window.pcm2wavTestPlayed;
  if (!blob) return null;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// The least and greatest sample (counting from 0) of each channel of the
// native output in the frames [start, end).
function extremes(wav, channels, start, end) {
  return Array.from({ length: channels }, (_, channel) => {
    let least = 0;
    let greatest = 0;
    for (let frame = start; frame < end; frame++) {
      const sample = wav.readInt16LE(44 + 2 * (frame * channels + channel));
      least = Math.min(least, sample);
      greatest = Math.max(greatest, sample);
    }
    return [least, greatest];
  });
}

function summaryText(page) {
  return page.run(() => document.getElementById('summary').textContent);
}

eachEngine((session) => {
  test('the summary, the waveform and the excerpt, as the native tool converts', async (t) => {
    for (const c of CASES) {
      await t.test(`mode ${c.mode}, ${c.sources.map(([, bytes]) => bytes.length).join(' and ')} bytes, rate ${JSON.stringify(c.rate)}`, async () => {
        const { page, site, scratch } = session;
        scratch.subdir(`preview-${c.mode}`);
        const sources = c.sources.map(([name, bytes]) => scratch.file(`preview-${c.mode}/${name}`, bytes));
        const native = convertNatively(c.mode, sources, c.rate).wav;
        const channels = native.readUInt16LE(22);
        const rate = native.readUInt32LE(24);
        const frames = (native.length - 44) / (2 * channels);

        await page.load(site.url);
        await page.chooseMode(c.mode);
        for (const [i, source] of sources.entries()) await page.setSource(i, source);
        await page.setRate(c.rate);
        await until(async () => ((await summaryText(page)) === c.summary ? true : undefined), 10000,
          `the summary ${c.summary} (it says ${await summaryText(page)})`);

        // The picture: a bounded number of evenly spaced places, each drawn
        // from the converted words there.
        const picture = await until(() => page.run(drawn).then((d) => d ?? undefined), 10000, 'the waveform');
        const span = Math.min(PLACE_WORDS, frames);
        assert.ok(picture.places.length <= MAX_PLACES, `${picture.places.length} places`);
        assert.equal(picture.places[0], 0);
        assert.equal(picture.places.at(-1), frames - span);
        assert.equal(picture.rows.length, channels);
        const want = picture.places.map((start) => extremes(native, channels, start, Math.min(frames, start + span)));
        for (let channel = 0; channel < channels; channel++) {
          assert.deepEqual(picture.rows[channel], want.flatMap((place) => place[channel]), `channel ${channel + 1}`);
        }
        if (c.noise !== undefined) {
          const row = picture.rows[0];
          let spread = 0;
          for (let i = 0; i < row.length; i += 2) spread += (row[i + 1] - row[i]) / (row.length / 2);
          assert.equal(spread > 40000, c.noise, `mean spread ${spread} of a quarter-scale tone`);
        }

        // The excerpt: the native tool's output of the sources cut to its
        // length, which is also how the whole output begins.
        await page.run(keepPlayed);
        await page.click('button', 'Play');
        const played = Buffer.from(await until(() => page.run(playedBytes).then((b) => b ?? undefined), 10000, 'the excerpt'), 'base64');
        // Browsers play some rates only (Chromium none below 3000 Hz), and
        // headless Firefox none at all (it has no audio output): what cannot
        // be played is said, and Stop shows only while it plays.
        const note = `This browser could not play it (${rate} Hz).`;
        const playing = await until(async () => {
          if ((await page.pageText()).includes(note)) return false;
          return (await page.isVisible('button', 'Stop')) ? true : undefined;
        }, 5000, 'the excerpt to play or the note that it could not');
        if (session.engine === 'chromium') assert.equal(playing, c.playable, 'Chromium plays the rates it can');
        const excerptFrames = Math.min(frames, rate * EXCERPT_SECONDS, MAX_EXCERPT_FRAMES);
        const cut = c.sources.map(([, bytes], i) => scratch.file(`preview-${c.mode}/cut${i}.raw`,
          bytes.length > 2 * excerptFrames ? bytes.subarray(0, 2 * excerptFrames) : bytes));
        assertSameBytes(played, convertNatively(c.mode, cut, c.rate).wav);
        assertSameBytes(played.subarray(44), native.subarray(44, played.length));
        // Headless Firefox may start and then fail at once: its Stop may go.
        if (playing && session.engine !== 'firefox') {
          await page.click('button', 'Stop');
          assert.ok(await page.isVisible('button', 'Play'), 'Play shows again after Stop');
          assert.equal(await page.run(() => document.getElementById('excerpt').paused), true);
        }
      });
    }
  });

  test('a source too large is said in the summary, with nothing to preview', async () => {
    const { page, site, scratch } = session;
    const source = scratch.sparse('HUGE.raw', 2147483626);
    await page.load(site.url);
    await page.chooseMode(2);
    await page.setSource(0, source);
    await until(async () => ((await summaryText(page)) === 'HUGE.wav: error : source file too large.' ? true : undefined),
      10000, 'the refusal in the summary');
    assert.equal(await page.isVisible('button', 'Play'), false);
  });
});

// WebKit's download is caught only through the harness's own convert.
eachEngine((session) => {
  test('a preview while converting leaves the conversion as it was', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('BUSY.raw', ramp(32 << 20));
    const native = convertNatively(2, [source], '8000').wav;
    await page.load(site.url);
    await page.chooseMode(2);
    await page.setSource(0, source);
    await page.setRate('8000');
    await page.click('button', 'Convert');
    await page.setRate('22050');
    await until(async () => ((await page.pageText()).includes('22050 Hz') ? true : undefined), 10000, 'the new summary');
    await page.run(keepPlayed);
    await page.click('button', 'Play');
    await until(() => page.run(playedBytes).then((b) => b ?? undefined), 10000, 'the excerpt');
    const outcome = await page.outcome();
    assert.equal(outcome.download?.name, 'BUSY.wav', outcome.alert);
    assertSameBytes(fs.readFileSync(outcome.download.file), native);
    await page.resetDownloads();
  });
}, { engines: ['chromium', 'firefox'] });
