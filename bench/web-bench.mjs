// The browser edition's benchmark, driven by bench/web-run: the page in
// headless Chromium and Firefox against the native tool, on the same machine
// in the same run.
//
//   time     a SIZE source in mode 2: from Convert to the last byte written,
//            and the save step (the browser's own copy to the download)
//   memory   the browser's processes above the idle page, sampled from /proc,
//            while converting to the largest accepted output (4 GiB)
//   page     the site's weight, and the time from the load to ready
//   floor    the browser's own file calls alone (bench/web-probe): the
//            source read and the output's bytes written, each the way the
//            page's worker does it, with no conversion between
//
// It measures and reports; it fails only when a browser or the tool fails or
// when an output differs from the native tool's.
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, until } from '../tests/web/lib/browsers.js';
import { BINARY } from '../tests/web/lib/native.js';
import { Site } from '../tests/web/lib/site.js';
import { SITE_ROOT } from '../tests/web/lib/suite.js';

const MiB = 2 ** 20;
const options = {
  size: Number(process.env.BENCH_WEB_SIZE ?? 256 * MiB),
  runs: Number(process.env.BENCH_RUNS ?? 5),
  loads: Number(process.env.BENCH_LOADS ?? 10),
  memory: process.env.BENCH_WEB_MEMORY !== '0',
  engines: (process.env.BENCH_WEB_ENGINES ?? 'chromium,firefox').split(','),
  results: process.env.BENCH_RESULTS ?? path.join(path.dirname(new URL(import.meta.url).pathname), 'results'),
  scratch: process.env.BENCH_SCRATCH ?? os.tmpdir(),
};
// The largest stereo source whose output still fits a WAV file: 4 GiB - 4 bytes out.
const LARGEST_STEREO_SOURCE = 2147483624;
const RATE = '22050';
const PROBE_ROOT = path.join(path.dirname(new URL(import.meta.url).pathname), 'web-probe');

const note = (text) => process.stderr.write(`bench/web-run: ${text}\n`);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Pseudo-random words from a fixed seed, written in 16 MiB pieces.
function makeSource(file, size) {
  const fd = fs.openSync(file, 'w');
  const piece = Buffer.alloc(16 * MiB);
  let state = 0x2545f491;
  for (let done = 0; done < size; done += piece.length) {
    for (let i = 0; i < piece.length; i += 4) {
      state ^= state << 13; state ^= state >>> 17; state ^= state << 5;
      piece.writeInt32LE(state | 0, i);
    }
    fs.writeSync(fd, piece, 0, Math.min(piece.length, size - done));
  }
  fs.closeSync(fd);
}

function sha256(file) {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(8 * MiB);
  for (let got; (got = fs.readSync(fd, buffer, 0, buffer.length, null)) > 0;) hash.update(buffer.subarray(0, got));
  fs.closeSync(fd);
  return hash.digest('hex');
}

// The native tool, timed the same way: wall time of one whole run.
function timeNative(dir, runs) {
  const times = [];
  for (let i = 0; i < runs + 1; i++) {
    fs.rmSync(path.join(dir, 'SRC.wav'), { force: true });
    spawnSync('sync');
    const start = performance.now();
    const run = spawnSync(BINARY, [], { cwd: dir, input: `2SRC\n${RATE}\n` });
    const took = performance.now() - start;
    if (run.status !== 0) throw new Error(`native tool failed: ${run.stdout}`);
    if (i > 0) times.push(took / 1000); // the first run warms the caches
  }
  return { times, hash: sha256(path.join(dir, 'SRC.wav')) };
}

// Every process below this one, which are the browser's (and nothing else
// runs below it while it measures).
function descendants(root = process.pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const walk = (pid) => {
    for (const [child, parent] of parents) if (parent === pid) { found.push(child); walk(child); }
  };
  walk(root);
  return found;
}

// The proportional set size of the browser's processes (each shared page
// counted once over all of them) and their summed RSS, in bytes.
function browserMemory() {
  let pss = 0;
  let rss = 0;
  for (const pid of descendants()) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += 1024 * Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
      rss += 1024 * Number(rollup.match(/^Rss:\s+(\d+)/m)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return { pss, rss };
}

// The idle page's memory: once it has settled (3 s after the load), the
// median of 20 samples over 2 s.
async function idleMemory() {
  await sleep(3000);
  const samples = [];
  for (let i = 0; i < 20; i++) {
    samples.push(browserMemory());
    await sleep(100);
  }
  return { pss: median(samples.map((m) => m.pss)), rss: median(samples.map((m) => m.rss)) };
}

// Runs in the page before its scripts: notes, on the page's clock, the click
// on Convert and the moment the status first says the output is being saved
// (the last byte is written then, and the page starts its own copy).
function watchConversion() {
  window.pcm2wavBench = {};
  document.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (button && button.textContent.trim() === 'Convert') window.pcm2wavBench = { clicked: performance.now() };
  }, true);
  new MutationObserver(() => {
    const marks = window.pcm2wavBench;
    if (marks.clicked === undefined || marks.written !== undefined) return;
    const said = [...document.querySelectorAll('[role=status]')].map((e) => e.textContent).join(' ');
    if (/^\s*(Sav|Hand)/.test(said)) marks.written = performance.now();
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

// Converts `source` in mode 2 once and times it: from the click on Convert to
// the last byte written, and from there to the complete download.
async function timedConversion(page, site, source, { sample } = {}) {
  await page.load(site.url);
  await page.settled();
  await page.resetDownloads();
  await page.chooseMode(2);
  await page.setSource(0, source);
  await page.setRate(RATE);
  // As before each native run: no run pays for the write-back of another.
  spawnSync('sync');
  await sleep(500);
  const start = performance.now();
  let lastAlertCheck = start;
  let lastMarkCheck = start;
  let written = null;
  await page.click('button', 'Convert');
  // The downloads folder is polled often; the page's marks every 50 ms; the
  // alert, which costs a query of the accessibility tree, once a second.
  let saved = null;
  while (!saved) {
    sample?.(written === null ? 'converting' : 'saving');
    const now = performance.now();
    if (written === null && now - lastMarkCheck > 50) {
      lastMarkCheck = now;
      if ((await page.run(() => window.pcm2wavBench.written)) !== undefined) written = now;
    }
    saved = await page.finishedDownload();
    if (!saved && now - lastAlertCheck > 1000) {
      lastAlertCheck = now;
      const alert = await page.alertText();
      if (alert) throw new Error(`the page refused: ${alert}`);
    }
    if (!saved) await sleep(5);
  }
  const end = saved.since ?? performance.now();
  const marks = await page.run(() => window.pcm2wavBench);
  const convert = (marks.written - marks.clicked) / 1000;
  return { convert, save: (end - start) / 1000 - convert, file: saved.file };
}

// A browser on a new profile whose pages note the conversion's marks.
async function launchWatched(engine) {
  const page = await launch(engine);
  if (engine === 'chromium') await page.context.addInitScript(watchConversion);
  else await page.page.evaluateOnNewDocument(watchConversion);
  return page;
}

async function benchEngine(engine, site, source, nativeHash) {
  let page = await launchWatched(engine);
  try {
    note(`${engine}: ${options.loads} loads, the first on a new profile`);
    const ready = await readyTimes(page, site);
    note(`${engine}: ${options.runs} conversions of ${options.size / MiB} MiB`);
    const runs = [];
    for (let i = 0; i < options.runs + 1; i++) {
      const run = await timedConversion(page, site, source);
      if (i === 0 && sha256(run.file) !== nativeHash) throw new Error(`${engine}: the output differs from the native tool's`);
      if (i > 0) runs.push(run);
    }
    const result = { engine, convert: runs.map((r) => r.convert), save: runs.map((r) => r.save) };
    note(`${engine}: the source read alone and the output written alone`);
    result.floor = await floorRuns(page, source);

    if (options.memory) {
      // A browser of its own, on a new profile: the timed runs leave copies
      // of their outputs that the browser gives back at a moment of its own,
      // and an idle figure taken with them in it can exceed the peak.
      await page.close();
      page = await launchWatched(engine);
      note(`${engine}: memory while converting to a 4 GiB output`);
      const giant = path.join(path.dirname(source), 'GIANT.raw');
      fs.writeFileSync(giant, '');
      fs.truncateSync(giant, LARGEST_STEREO_SOURCE);
      await page.load(site.url);
      await page.settled();
      const idle = await idleMemory();
      const peak = { converting: { pss: -Infinity, rss: -Infinity }, saving: { pss: -Infinity, rss: -Infinity } };
      let lastSample = 0;
      const sample = (phase) => {
        const now = performance.now();
        if (now - lastSample < 100) return;
        lastSample = now;
        const taken = browserMemory();
        peak[phase].pss = Math.max(peak[phase].pss, taken.pss);
        peak[phase].rss = Math.max(peak[phase].rss, taken.rss);
      };
      const run = await timedConversion(page, site, giant, { sample });
      const size = fs.statSync(run.file).size;
      if (size !== LARGEST_STEREO_SOURCE * 2 + 44) throw new Error(`${engine}: a ${size}-byte download`);
      await page.resetDownloads();
      fs.rmSync(giant);
      result.memory = {
        idle,
        growth: {
          converting: { pss: peak.converting.pss - idle.pss, rss: peak.converting.rss - idle.rss },
          saving: { pss: peak.saving.pss - idle.pss, rss: peak.saving.rss - idle.rss },
        },
        seconds: { convert: run.convert, save: run.save },
      };
    }

    result.ready = ready;
    return result;
  } finally {
    await page.close();
  }
}

// The probe page on its own origin, in the same browser: as many runs of
// each probe as of the conversions, after one warm-up, each after a sync.
async function floorRuns(page, source) {
  const probeSite = await new Site(PROBE_ROOT).start();
  try {
    await page.open(probeSite.url);
    await page.setSource(0, source);
    const sourceBytes = fs.statSync(source).size;
    const runs = { read: [], write: [] };
    // Each probe with the bytes it is to move: the source, then mode 2's output.
    for (const [name, bytes] of [['read', sourceBytes], ['write', 2 * sourceBytes + 44]]) {
      for (let i = 0; i < options.runs + 1; i++) {
        spawnSync('sync');
        await sleep(500);
        const probe = await page.run(([n, b]) => window.probe(n, b), [name, bytes]);
        if (probe.bytes !== bytes) throw new Error(`the ${name} probe moved ${probe.bytes} bytes`);
        if (i > 0) runs[name].push(probe.ms / 1000);
      }
    }
    return runs;
  } finally {
    await probeSite.stop();
  }
}

// The page marks itself ready (performance mark "ready") once its worker
// holds the module and, on a first visit, the service worker has stored its files.
async function readyTimes(page, site) {
  const loads = [];
  for (let i = 0; i < options.loads; i++) {
    await page.open(site.url);
    loads.push(await until(() => page.run(() => {
      const [navigation] = performance.getEntriesByType('navigation');
      const [ready] = performance.getEntriesByName('ready', 'mark');
      return ready && navigation.loadEventEnd ? { ready: ready.startTime, load: navigation.loadEventEnd } : undefined;
    }), 10000, 'the page to be ready'));
  }
  return loads;
}

function pageWeight() {
  const files = fs.readdirSync(SITE_ROOT).map((name) => ({ name, bytes: fs.statSync(path.join(SITE_ROOT, name)).size }));
  return { files, total: files.reduce((sum, f) => sum + f.bytes, 0) };
}

const fmt = (n, digits = 2) => n.toFixed(digits);
const mib = (bytes) => (Number.isFinite(bytes) ? fmt(bytes / MiB, 1) : '-');

function report(native, engines, weight, machine) {
  const nativeMedian = median(native.times);
  const lines = [
    '# Browser edition benchmark',
    '',
    `Run: ${new Date().toISOString()}, \`bench/web-run\` (source ${options.size / MiB} MiB, mode 2, ${options.runs} timed runs after one warm-up; ${machine}).`,
    '',
    '## Time: mode 2, from Convert to the last byte written',
    '',
    `Seconds, median of the timed runs. The native tool converts the same source into the same file system (${native.times.map((t) => fmt(t)).join(', ')}). The last byte is written when the page's status first says it is saving; the save step is from there until the download is complete in the downloads folder (the page's copy of the output, then the browser's own).`,
    '',
    '| program | convert (s) | / native | save step (s) | all runs, convert |',
    '|---|---:|---:|---:|---|',
    `| native pcm2wav | ${fmt(nativeMedian)} | 1.00 | | ${native.times.map((t) => fmt(t)).join(', ')} |`,
  ];
  for (const e of engines) {
    lines.push(`| ${e.engine} ${e.version} | ${fmt(median(e.convert))} | ${fmt(median(e.convert) / nativeMedian)} | ${fmt(median(e.save))} | ${e.convert.map((t) => fmt(t)).join(', ')} |`);
  }
  if (engines.some((e) => e.floor)) {
    lines.push('', '## The browser\'s own file calls alone', '',
      `Seconds, median of ${options.runs} runs after a warm-up (\`bench/web-probe\`, in the same browser): the ${options.size / MiB} MiB source read through a BYOB reader into two 512 KiB buffers that take turns, and the output's ${2 * options.size / MiB} MiB written to a sync access handle of the origin-private file system in 512 KiB writes, each alone, as the page's worker makes these calls, with no conversion. A page that reads and writes the same bytes cannot take less than the longer of the two, however it spreads the work.`, '',
      '| browser | read the source (s) | / native | write the output (s) | / native | all runs, read | all runs, write |',
      '|---|---:|---:|---:|---:|---|---|');
    for (const e of engines.filter((x) => x.floor)) {
      const read = median(e.floor.read);
      const write = median(e.floor.write);
      lines.push(`| ${e.engine} | ${fmt(read)} | ${fmt(read / nativeMedian)} | ${fmt(write)} | ${fmt(write / nativeMedian)} | ${e.floor.read.map((t) => fmt(t)).join(', ')} | ${e.floor.write.map((t) => fmt(t)).join(', ')} |`);
    }
  }
  if (engines.some((e) => e.memory)) {
    lines.push('', '## Memory: converting to a 4 GiB output (mode 2, a 2147483624-byte source)', '',
      'Growth of all the browser\'s processes above the idle page, sampled every 100 ms from /proc: PSS (each shared page counted once) and summed RSS, in MiB. Each browser is started afresh for this round; the idle figure is the median of 20 samples over 2 s, 3 s after the page has loaded.', '',
      '| browser | idle PSS | growth converting, PSS | growth converting, RSS | growth saving, PSS | growth saving, RSS | convert (s) | save (s) |',
      '|---|---:|---:|---:|---:|---:|---:|---:|');
    for (const e of engines.filter((x) => x.memory)) {
      const m = e.memory;
      lines.push(`| ${e.engine} | ${mib(m.idle.pss)} | ${mib(m.growth.converting.pss)} | ${mib(m.growth.converting.rss)} | ${mib(m.growth.saving.pss)} | ${mib(m.growth.saving.rss)} | ${fmt(m.seconds.convert, 1)} | ${fmt(m.seconds.save, 1)} |`);
    }
  }
  lines.push('', '## Page', '',
    `Weight: ${weight.total} bytes in all (${weight.files.map((f) => `${f.name} ${f.bytes}`).join(', ')}).`, '',
    `Ready: milliseconds from the start of the navigation to the page's \`ready\` mark, and from the load event to it, over ${options.loads} loads of a new profile (the first from the server, the others from the service worker's cache).`, '',
    '| browser | first load: ready | ready after load, median | ready after load, max | ready, median | ready, max |',
    '|---|---:|---:|---:|---:|---:|');
  for (const e of engines) {
    const after = e.ready.map((r) => Math.max(0, r.ready - r.load));
    const ready = e.ready.map((r) => r.ready);
    lines.push(`| ${e.engine} | ${fmt(ready[0], 0)} | ${fmt(median(after), 0)} | ${fmt(Math.max(...after), 0)} | ${fmt(median(ready), 0)} | ${fmt(Math.max(...ready), 0)} |`);
  }
  return `${lines.join('\n')}\n`;
}

function chart(native, engines, file) {
  if (spawnSync('gnuplot', ['--version']).status !== 0) {
    note('gnuplot not installed: no chart');
    return;
  }
  const data = [[`native`, median(native.times), 0]];
  for (const e of engines) data.push([e.engine, median(e.convert), median(e.save)]);
  const dat = `${file}.dat`;
  fs.writeFileSync(dat, data.map(([name, convert, save]) => `"${name}" ${convert} ${save}`).join('\n') + '\n');
  const script = [
    "set terminal pngcairo size 1000,500 font ',11' noenhanced",
    `set output '${file}'`,
    `set title 'mode 2, ${options.size / MiB} MiB source: seconds from Convert to the last byte written, then the save step'`,
    'set style data histograms', 'set style histogram rowstacked', 'set style fill solid 0.8 border -1',
    'set boxwidth 0.6', 'set ylabel "seconds"', 'set yrange [0:*]', 'set grid ytics', 'set key top left',
    `plot '${dat}' using 2:xtic(1) title 'convert', '' using 3 title 'save step'`,
  ].join('\n');
  const run = spawnSync('gnuplot', [], { input: script });
  fs.rmSync(dat);
  if (run.status !== 0) note(`gnuplot failed: ${run.stderr}`);
}

async function main() {
  fs.mkdirSync(options.results, { recursive: true });
  const scratch = fs.mkdtempSync(path.join(options.scratch, 'pcm2wav-web-bench-'));
  const site = await new Site(SITE_ROOT).start();
  try {
    const source = path.join(scratch, 'SRC.raw');
    note(`making a ${options.size / MiB} MiB source`);
    makeSource(source, options.size);
    note('timing the native tool');
    const native = timeNative(scratch, options.runs);
    fs.rmSync(path.join(scratch, 'SRC.wav'));
    const engines = [];
    for (const engine of options.engines) {
      const result = await benchEngine(engine, site, source, native.hash);
      result.version = engineVersion(engine);
      engines.push(result);
    }
    const machine = `${os.cpus()[0].model}, ${os.cpus().length} cores, ${Math.round(os.totalmem() / 2 ** 30)} GiB RAM`;
    const weight = pageWeight();
    const text = report(native, engines, weight, machine);
    fs.writeFileSync(path.join(options.results, 'web-results.md'), text);
    fs.writeFileSync(path.join(options.results, 'web-results.json'),
      `${JSON.stringify({ options: { ...options, results: undefined, scratch: undefined }, native, engines, weight }, null, 1)}\n`);
    chart(native, engines, path.join(options.results, 'web-chart.png'));
    process.stdout.write(text);
  } finally {
    await site.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

function engineVersion(engine) {
  const binary = engine === 'chromium' ? 'chromium' : 'firefox-esr';
  const run = spawnSync(binary, ['--version'], { encoding: 'utf8' });
  return (run.stdout.match(/[\d.]+(esr)?/) ?? [''])[0];
}

await main();
