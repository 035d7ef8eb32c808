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
const SOUND_DEVICE_NOTE = 'This browser could not open a sound device to play it.';

// A 16-bit recording: a tone at a quarter of full scale, which mode 1
// (shifting every word left by four bits) turns into noise, or louder.
function tone(words, amplitude = 8000) {
  const bytes = Buffer.alloc(2 * words);
  for (let i = 0; i < words; i++) bytes.writeInt16LE(Math.round(amplitude * Math.sin(i / 20)), 2 * i);
  return bytes;
}

// Runs in the page: for each channel's band of the picture, how many of its
// pixel rows hold any ink.
function inkedRows() {
  const canvas = document.getElementById('waveform');
  const { width, height } = canvas;
  const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
  const channels = canvas.dataset.rows.split(';').length;
  return Array.from({ length: channels }, (_, channel) => {
    let rows = 0;
    for (let y = Math.round((channel * height) / channels); y < Math.round(((channel + 1) * height) / channels); y++) {
      let ink = false;
      for (let x = 0; x < width && !ink; x++) ink = pixels[4 * (y * width + x) + 3] > 0;
      if (ink) rows++;
    }
    return rows;
  });
}

// Runs in the page: every read of the file `name` arrives 1.5 s late.
function slowReadsOf(name) {
  const slice = Blob.prototype.slice;
  window.slowReads = { asked: 0, done: 0 };
  Blob.prototype.slice = function (...args) {
    const part = slice.apply(this, args);
    if (this.name !== name) return part;
    const read = part.arrayBuffer.bind(part);
    window.slowReads.asked++;
    part.arrayBuffer = () => new Promise((resolve) => setTimeout(resolve, 1500)).then(read).finally(() => {
      setTimeout(() => window.slowReads.done++);
    });
    return part;
  };
}

// Runs in the page: Play fails as a browser may fail it: the play() call
// refused with the DOMException named `cause`, or the element's error set to
// `cause` ({ code, message }, as a MediaError).
function failPlay(cause) {
  HTMLMediaElement.prototype.play = function () {
    if (typeof cause === 'string') return Promise.reject(new DOMException('stand-in', cause));
    Object.defineProperty(this, 'error', { configurable: true, get: () => cause });
    setTimeout(() => this.dispatchEvent(new Event('error')));
    return Promise.resolve();
  };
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
  // The first source ends early: the output, and so its summary, runs to
  // the end of the second.
  { mode: 5, sources: [['SHORT.raw', ramp(30001, 3)], ['LONGER.raw', ramp(400000, 7)]], rate: '8000', playable: true,
    summary: 'SHORT.wav, stereo, 16-bit, 8000 Hz, 25.0 s, 800.0 kB' },
  { mode: 3, sources: [['TINY.raw', ramp(3)]], rate: '1', playable: false, summary: 'TINY.wav, stereo, 16-bit, 1 Hz, 1.0 s, 48 bytes' },
  // Ten seconds at this rate are more frames than the excerpt's cap.
  { mode: 1, sources: [['FAST.raw', tone(1200000)]], rate: '192000', playable: true,
    summary: 'FAST.wav, mono, 16-bit, 192000 Hz, 6.3 s, 2.4 MB' },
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
        // headless Firefox none at all (it has no sound device): what cannot
        // be played is said, with its cause, and Stop shows only while it
        // plays. A rate that Chromium plays is not the cause in Firefox.
        const rateNote = `This browser does not play WAV files at ${rate} Hz.`;
        const said = await until(async () => {
          const note = await page.run(() => document.getElementById('play-note').textContent);
          if (note) return note;
          // Stop shows at once, and Chromium's refusal may come a moment
          // later: there it plays once its time runs.
          const going = session.engine !== 'chromium' || await page.run(() => document.getElementById('excerpt').currentTime > 0);
          return going && (await page.isVisible('button', 'Stop')) ? 'playing' : undefined;
        }, 5000, 'the excerpt to play or the note that it could not');
        const playing = said === 'playing';
        if (session.engine === 'chromium') assert.equal(said, c.playable ? 'playing' : rateNote, 'Chromium plays the rates it can');
        if (session.engine === 'firefox') {
          // It starts, and then its sound device may fail.
          const note = await until(() => page.run(() => document.getElementById('play-note').textContent || undefined), 2000,
            'the note').catch(() => '');
          assert.ok(['', SOUND_DEVICE_NOTE, ...(c.playable ? [] : [rateNote])].includes(note), note);
        }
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
    assert.equal(await page.run(() => document.getElementById('rate').getAttribute('aria-invalid')), null,
      'the rate field marked for a refusal that is not about the rate');
  });

  test('an empty source: its summary, and nothing to draw or play', async (t) => {
    const { page, site, scratch } = session;
    for (const [mode, sizes] of [[2, [0]], [1, [1]], [5, [0, 1]]]) {
      await t.test(`mode ${mode}, ${sizes.join(' and ')} bytes`, async () => {
        const sources = sizes.map((size, i) => scratch.file(`EMPTY${mode}-${i}.raw`, ramp(size)));
        const channels = mode === 1 ? 'mono' : 'stereo';
        const summary = `EMPTY${mode}-0.wav, ${channels}, 16-bit, 8000 Hz, 0.0 s, 44 bytes`;
        assert.equal(convertNatively(mode, sources, '8000').wav.length, 44);
        await page.load(site.url);
        await page.chooseMode(mode);
        for (const [i, source] of sources.entries()) await page.setSource(i, source);
        await page.setRate('8000');
        await until(async () => ((await summaryText(page)) === summary ? true : undefined), 10000, summary);
        assert.equal(await page.isVisible('button', 'Play'), false, 'Play for no frames');
        assert.equal(await page.run(() => document.getElementById('waveform').getClientRects().length), 0, 'a picture of nothing');
      });
    }
  });

  test('each row of the picture drawn from its own channel', async (t) => {
    const { page, site, scratch } = session;
    const loud = scratch.file('LOUD.raw', tone(40000, 30000));
    const silent = scratch.file('SILENT.raw', Buffer.alloc(80000));
    // The pixel rows that hold ink in each channel's band: a silent channel
    // shows its midline only, a loud one most of its height.
    for (const [mode, sources, want] of [[3, [loud], ['loud', 'silent']], [4, [loud], ['silent', 'loud']],
      [5, [silent, loud], ['silent', 'loud']], [1, [loud], ['loud']]]) {
      await t.test(`mode ${mode}`, async () => {
        await page.load(site.url);
        await page.chooseMode(mode);
        for (const [i, source] of sources.entries()) await page.setSource(i, source);
        await until(() => page.run(drawn).then((d) => d ?? undefined), 10000, 'the waveform');
        const inked = await page.run(inkedRows);
        assert.deepEqual(inked.map((rows) => (rows <= 3 ? 'silent' : rows >= 20 ? 'loud' : rows)), want, `ink rows ${inked}`);
      });
    }
  });

  test('a late picture of an earlier choice is not drawn over the newer one', async () => {
    const { page, site, scratch } = session;
    await page.load(site.url);
    await page.run(slowReadsOf, 'SLOWLY.raw');
    await page.chooseMode(3);
    await page.setSource(0, scratch.file('SLOWLY.raw', tone(40000, 30000)));
    await page.setSource(0, scratch.file('QUICKLY.raw', Buffer.alloc(80000)));
    await until(async () => ((await summaryText(page)).startsWith('QUICKLY.wav') ? true : undefined), 10000, 'the newer summary');
    await until(() => page.run(drawn).then((d) => d ?? undefined), 10000, 'the waveform');
    await until(() => page.run(() => (window.slowReads.asked > 0 && window.slowReads.done === window.slowReads.asked
      ? true : undefined)), 10000, 'the earlier choice\'s reads to arrive');
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.deepEqual(await page.run(inkedRows).then((rows) => rows.map((n) => n <= 3)), [true, true], 'the silent newer choice');
    assert.ok((await page.run(drawn)).rows.flat().every((sample) => sample === 0), 'the rows drawn are the newer choice\'s');
  });

  test('a Play that fails says the cause the browser gives', async (t) => {
    const { page, site, scratch } = session;
    const source = scratch.file('CAUSE.raw', ramp(20000));
    const cases = [
      ['play() not allowed', 'NotAllowedError', 'This browser did not allow the page to play sound.'],
      ['an unsupported source', { code: 4, message: '' }, 'This browser does not play WAV files at 44100 Hz.'],
      ['the sound device', { code: 3, message: 'OnMediaSinkAudioError' }, SOUND_DEVICE_NOTE],
      ['a decode error', { code: 3, message: 'corrupt' }, 'This browser could not decode it.'],
      ['anything else', { code: 2, message: '' }, 'This browser could not play it.'],
    ];
    for (const [what, cause, note] of cases) {
      await t.test(what, async () => {
        await page.load(site.url);
        await page.run(failPlay, cause);
        await page.chooseMode(2);
        await page.setSource(0, source);
        await page.setRate('44100');
        await until(async () => ((await page.isVisible('button', 'Play')) ? true : undefined), 10000, 'Play');
        await page.click('button', 'Play');
        await until(async () => ((await page.pageText()).includes(note) ? true : undefined), 5000, note);
        assert.ok(await page.isVisible('button', 'Play'), 'Play shows again');
      });
    }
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
