// The preview's benchmark: how long the page takes, after the last choice,
// to draw the waveform with the summary's notes and to start playing, for a
// small source and for the largest one the mono mode takes (4 GiB), in
// headless Chromium and Firefox.
//
//   node --import ./tests/web/lib/node-path.js bench/preview-bench.mjs
//
// The sources are pseudo-random words (bench/mksource.c), which get no note,
// and a tone stored high byte first, which gets the swapped-bytes note, on
// the disk, each dropped from the page cache before every run (dd
// iflag=nocache), so that every read reaches the disk. The last choice is the source; the times run
// from the file input's change to the waveform drawn (the page's mark
// "preview-drawn"), and from the click on Play to the excerpt handed to the
// audio element and to its first sound ("playing"; headless Firefox has no
// audio output and never plays). The notes show in the task that draws the
// waveform: the time to them is that of the first change of the notes after
// the choice.
//
// Environment: BENCH_RUNS (default 5), BENCH_WEB_ENGINES (chromium,firefox),
// BENCH_SCRATCH (where the sources go; default the system's temporary
// directory), BENCH_RESULTS (where preview-results.md goes; default
// bench/results). Needs the web build and the browser tests' npm packages
// (tests/web/install-deps), which the --import above finds in build-web/.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, until } from '../tests/web/lib/browsers.js';
import { Site } from '../tests/web/lib/site.js';
import { SITE_ROOT } from '../tests/web/lib/suite.js';

const here = path.dirname(new URL(import.meta.url).pathname);
const runs = Number(process.env.BENCH_RUNS ?? 5);
const engines = (process.env.BENCH_WEB_ENGINES ?? 'chromium,firefox').split(',');
const scratch = fs.mkdtempSync(path.join(process.env.BENCH_SCRATCH ?? os.tmpdir(), 'pcm2wav-preview-'));
const results = process.env.BENCH_RESULTS ?? path.join(here, 'results');
// The largest mono source whose output fits a WAV file.
const SIZES = [['1 MiB', 2 ** 20], ['4 GiB', 4294967250]];
const KINDS = ['random', 'swapped tone'];
const MODE = 1;
const RATE = '44100';

function run(command, args, options) {
  const done = spawnSync(command, args, { stdio: ['ignore', 'pipe', 'inherit'], ...options });
  if (done.status !== 0) throw new Error(`${command} ${args.join(' ')}: status ${done.status}`);
  return done;
}

// `size` bytes of a 440 Hz tone at 44100 Hz, each word high byte first: one
// MiB of it written again and again.
function writeSwappedTone(file, size) {
  const block = Buffer.alloc(2 ** 20);
  for (let i = 0; i < block.length / 2; i++) block.writeInt16BE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / 44100)), 2 * i);
  const out = fs.openSync(file, 'w');
  for (let at = 0; at < size; at += block.length) fs.writeSync(out, block, 0, Math.min(block.length, size - at));
  fs.closeSync(out);
}

function makeSources() {
  const mksource = path.join(scratch, 'mksource');
  run('cc', ['-O2', '-o', mksource, path.join(here, 'mksource.c')]);
  return KINDS.flatMap((kind) => SIZES.map(([label, size]) => {
    const file = path.join(scratch, `S${size}-${kind === 'random' ? 'random' : 'swapped'}.raw`);
    if (kind === 'random') {
      const out = fs.openSync(file, 'w');
      run(mksource, [String(size), '7'], { stdio: ['ignore', out, 'inherit'] });
      fs.closeSync(out);
    } else {
      writeSwappedTone(file, size);
    }
    return { label: `${label}, ${kind}`, size, file };
  }));
}

// Runs in the page: notes when the last choice and the click on Play were
// made, and when the excerpt reached the audio element and sounded.
function watch() {
  const marks = {};
  window.pcm2wavPreviewBench = marks;
  document.addEventListener('change', (event) => {
    if (event.target.id === 'first-source') marks.chosen ??= performance.now();
  }, true);
  document.addEventListener('click', (event) => {
    if (event.target.id === 'play') marks.clicked = performance.now();
  }, true);
  new MutationObserver(() => {
    if (marks.chosen !== undefined) marks.noted ??= performance.now();
  }).observe(document.getElementById('notes'), { childList: true });
  const audio = document.getElementById('excerpt');
  audio.addEventListener('loadstart', () => { marks.handed = performance.now(); });
  audio.addEventListener('playing', () => { marks.playing = performance.now(); });
}

async function once(page, site, source) {
  await page.load(site.url);
  await page.chooseMode(MODE);
  await page.setRate(RATE);
  await page.run(watch);
  run('dd', [`if=${source.file}`, 'iflag=nocache', 'count=0', 'status=none']);
  await page.setSource(0, source.file);
  // The first picture drawn after the choice.
  const drawnAt = await until(() => page.run(() => performance.getEntriesByName('preview-drawn')
    .find((mark) => mark.startTime > (window.pcm2wavPreviewBench.chosen ?? Infinity))?.startTime), 10000, 'the waveform');
  await page.click('button', 'Play');
  await until(() => page.run(() => window.pcm2wavPreviewBench.handed), 10000, 'the excerpt');
  if (page.engine === 'chromium') await until(() => page.run(() => window.pcm2wavPreviewBench.playing), 10000, 'the sound');
  const marks = await page.run(() => window.pcm2wavPreviewBench);
  const notes = await page.run(() => document.getElementById('notes').children.length);
  return {
    drawn: drawnAt - marks.chosen,
    noted: notes ? marks.noted - marks.chosen : null,
    notes,
    handed: marks.handed - marks.clicked,
    playing: marks.playing === undefined ? null : marks.playing - marks.clicked,
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => (value === null ? '-' : `${Math.round(value)} ms`);

const sources = makeSources();
const site = await new Site(SITE_ROOT).start();
const rows = [];
try {
  for (const engine of engines) {
    const page = await launch(engine);
    try {
      for (const source of sources) {
        await once(page, site, source); // warm-up: the browser's own start
        const times = [];
        for (let i = 0; i < runs; i++) times.push(await once(page, site, source));
        // Headless Firefox starts to play now and then only (it has no audio output).
        const of = (key) => {
          const seen = times.map((t) => t[key]).filter((t) => t !== null);
          return seen.length ? median(seen) : null;
        };
        const worst = Math.max(...times.map((t) => t.drawn));
        const noted = times.map((t) => t.noted).filter((t) => t !== null);
        const notes = noted.length ? `${ms(median(noted))} (worst ${ms(Math.max(...noted))}), ${times[0].notes} note` : 'none';
        rows.push(`| ${engine} | ${source.label} | ${ms(of('drawn'))} (worst ${ms(worst)}) | ${notes} | ${ms(of('handed'))} | ${ms(of('playing'))} |`);
        console.error(rows.at(-1));
      }
    } finally {
      await page.close();
    }
  }
} finally {
  await site.stop();
  fs.rmSync(scratch, { recursive: true, force: true });
}

const report = [
  '# The preview: from the last choice to the waveform and its notes, from Play to the sound',
  '',
  `Run: ${new Date().toISOString()}, \`node --import ./tests/web/lib/node-path.js bench/preview-bench.mjs\` (mode ${MODE}, rate ${RATE}, medians of ${runs} runs after one warm-up, each source dropped from the page cache first; ${os.cpus()[0].model}, ${os.cpus().length} cores).`,
  '',
  '| browser | source | source picked to waveform drawn | source picked to notes shown | Play to excerpt handed to the audio element | Play to first sound |',
  '|---|---|---|---|---|---|',
  ...rows,
  '',
].join('\n');
fs.mkdirSync(results, { recursive: true });
fs.writeFileSync(path.join(results, 'preview-results.md'), report);
console.log(report);
