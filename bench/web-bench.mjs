// The browser edition's benchmark, driven by bench/web-run: the page in
// headless Chromium and Firefox against the native tool, on the same machine
// in the same run.
//
//   time     SIZES sources in mode 2: from Convert until the file is complete
//            in the downloads folder, split at the last byte written (the
//            conversion, then the save step); with the private file written
//            by the conversion worker itself and by a second worker
//   floor    the browser's own file calls alone (bench/web-probe): the
//            source read, the output's bytes written, and the download of a
//            ready file of the output's size, each alone, the way the page
//            makes these calls, with no conversion between
//   memory   the browser's processes above the idle page, sampled from /proc,
//            and the disk that its profile and downloads take, while
//            converting to the largest accepted output (4 GiB) and saving it
//   dialog   the save dialog's path in a headed Chromium (under Xvfb, the
//            dialog answered with xdotool): the page and its floor, the
//            source read alone plus the output written alone to a picked file
//   page     the site's weight, and the time from the load to ready
//
// It measures and reports; it fails only when a browser or the tool fails or
// when an output differs from the native tool's.
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';
import { SOURCE_LABELS, until } from '../tests/web/lib/browsers.js';
import { BINARY } from '../tests/web/lib/native.js';
import { Site } from '../tests/web/lib/site.js';
import { SITE_ROOT } from '../tests/web/lib/suite.js';
import {
  MiB, PROBE_ROOT, RATE, all, browserMemory, fmt, headedChromium, idleMemory, launchWatched, makeSource, median, mib,
  noteAs, outputBytes, range, readyFileDownload, settle, sharedOptions, sleep, sparseSource, within,
  answerSaveDialog, dialogConversion, focusedWindow,
} from './web-common.mjs';

const options = {
  sizes: (process.env.BENCH_WEB_SIZES ?? '256,1024').split(',').map((m) => Number(m) * MiB),
  runs: Number(process.env.BENCH_RUNS ?? 5),
  loads: Number(process.env.BENCH_LOADS ?? 10),
  memory: process.env.BENCH_WEB_MEMORY !== '0',
  writer: process.env.BENCH_WEB_WRITER !== '0',
  dialog: process.env.BENCH_WEB_DIALOG !== '0',
  // The save dialog's round at these sizes of the time round's (MiB): the
  // picked file takes some 40 MB/s here, so 1 GiB adds minutes per run.
  dialogSizes: (process.env.BENCH_WEB_DIALOG_SIZES ?? '256').split(',').map((m) => Number(m) * MiB),
  ...sharedOptions,
};
// The largest stereo source whose output still fits a WAV file: 4 GiB - 4 bytes out.
const LARGEST_STEREO_SOURCE = 2147483624;
const sizeName = (bytes) => (bytes >= 1024 * MiB ? `${bytes / 1024 / MiB} GiB` : `${bytes / MiB} MiB`);

const note = noteAs('bench/web-run');

export function sha256(file) {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(8 * MiB);
  for (let got; (got = fs.readSync(fd, buffer, 0, buffer.length, null)) > 0;) hash.update(buffer.subarray(0, got));
  fs.closeSync(fd);
  return hash.digest('hex');
}

// The native tool, timed the same way: wall time of one whole run.
export function timeNative(dir, runs) {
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
  const hash = sha256(path.join(dir, 'SRC.wav'));
  fs.rmSync(path.join(dir, 'SRC.wav'));
  return { times, hash };
}

// The bytes that files under `dirs` take on the disk (their allocated
// blocks, so a sparse file counts what it holds).
function diskUse(dirs) {
  let bytes = 0;
  const walk = (dir) => {
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      return; // gone meanwhile
    }
    for (const entry of entries) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.isFile()) bytes += 512 * (fs.statSync(file, { throwIfNoEntry: false })?.blocks ?? 0);
    }
  };
  for (const dir of dirs) walk(dir);
  return bytes;
}

// Runs in the page before its scripts: notes, on the page's clock, the click
// on Convert and the moment the status first says something else than that
// it is converting (the last byte is written then, and the save step starts).
// A page address with ?writer=0 or ?writer=1 passes that on to the
// conversion worker's address, which then writes the private file itself
// or through its second worker; which way wrote the end is noted too.
export function watchConversion() {
  window.pcm2wavBench = {};
  const writer = new URLSearchParams(location.search).get('writer');
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(url, workerOptions) {
      super(String(url).endsWith('/worker/worker.js') && writer ? `${url}?writer=${writer}` : url, workerOptions);
      this.addEventListener('message', ({ data }) => {
        if (data.type === 'done') window.pcm2wavBench.way = data.way;
      });
    }
  };
  document.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (button && button.textContent.trim() === 'Convert') window.pcm2wavBench = { clicked: performance.now() };
  }, true);
  new MutationObserver(() => {
    const marks = window.pcm2wavBench;
    if (marks.clicked === undefined || marks.written !== undefined) return;
    const said = [...document.querySelectorAll('[role=status]')].map((e) => e.textContent).join(' ').trim();
    if (said && !/^Convert/.test(said)) marks.written = performance.now();
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

// Converts `source` in mode 2 once and times it: from the click on Convert to
// the last byte written, and from there to the complete download.
export async function timedConversion(page, url, source, { sample, atIdle } = {}) {
  await page.load(url);
  await page.settled();
  await page.resetDownloads();
  if (atIdle) {
    // The harness's own queries of the page, each made once before the idle
    // page is measured, so that what they load into the page is not counted.
    await page.run(() => window.pcm2wavBench.written);
    await page.alertText();
    await atIdle();
  }
  await page.chooseMode(2);
  await page.setSource(0, source);
  await page.setRate(RATE);
  // As before each native run: no run pays for the write-back of another.
  await settle();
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
  const total = (end - start) / 1000;
  return { convert, save: total - convert, total, file: saved.file, way: marks.way };
}

// BENCH_RUNS timed conversions after a warm-up; the first output is checked
// against the native tool's.
async function timedRuns(page, url, source, nativeHash) {
  const runs = [];
  for (let i = 0; i < options.runs + 1; i++) {
    const run = await timedConversion(page, url, source);
    if (i === 0 && nativeHash && sha256(run.file) !== nativeHash) throw new Error(`${page.engine}: the output differs from the native tool's`);
    await page.resetDownloads();
    if (i > 0) runs.push(run);
  }
  return { convert: runs.map((r) => r.convert), save: runs.map((r) => r.save), total: runs.map((r) => r.total) };
}

async function benchEngine(engine, site, sources) {
  let page = await launchWatched(engine, watchConversion);
  try {
    note(`${engine}: ${options.loads} loads, the first on a new profile`);
    const ready = await readyTimes(page, site);
    const result = { engine, sizes: [] };
    for (const source of sources) {
      note(`${engine}: ${options.runs} conversions of ${sizeName(source.bytes)}`);
      result.sizes.push({ bytes: source.bytes, page: await timedRuns(page, site.url, source.file, source.hash) });
    }
    if (options.writer) {
      // Each way of writing the private file, forced, at the first size,
      // one run of each in turn, so that both meet the same load: each run
      // is the first conversion after a load.
      const [source] = sources;
      note(`${engine}: the private file written by the conversion worker and by a second worker, in turns`);
      const ways = [['itself', '?writer=0'], ['second', '?writer=1'], ['measured', '']];
      result.writer = { bytes: source.bytes };
      for (const [way] of ways) result.writer[way] = { convert: [], save: [], total: [] };
      for (let run = 0; run < options.runs + 1; run++) {
        for (const [way, choice] of ways) {
          const timed = await timedConversion(page, `${site.url}${choice}`, source.file);
          await page.resetDownloads();
          if (run === 0) continue;
          for (const key of ['convert', 'save', 'total']) result.writer[way][key].push(timed[key]);
          if (way === 'measured') (result.writer.chosen ??= []).push(timed.way);
        }
      }
    }
    note(`${engine}: the source read alone, the output written alone, and a ready file downloaded`);
    await floorRuns(page, site, sources, result.sizes);

    if (options.memory) {
      // A browser of its own, on a new profile: the timed runs leave copies
      // of their outputs that the browser gives back at a moment of its own,
      // and an idle figure taken with them in it can exceed the peak.
      await page.close();
      page = await launchWatched(engine, watchConversion);
      note(`${engine}: memory and disk while converting to a 4 GiB output`);
      result.memory = await memoryRound(page, site, path.dirname(sources[0].file));
      await page.close();
      page = await launchWatched(engine, watchConversion);
      note(`${engine}: memory while the browser reads the same source alone`);
      result.memory.readAlone = await readAloneMemory(page, path.dirname(sources[0].file));
    }

    result.ready = ready;
    return result;
  } finally {
    await page.close();
  }
}

// The memory rounds' source, sparse.
const giantSource = (scratch) => sparseSource(path.join(scratch, 'GIANT.raw'), LARGEST_STEREO_SOURCE);

// Converts a sparse 2147483624-byte source in mode 2 to the largest output
// a WAV file holds, sampling the browser's memory every 100 ms and the disk
// its profile and downloads folder take every 250 ms, by phase, as growth
// above the idle page. The disk is read once more a second after the
// download is complete: what the browser still keeps besides the download.
export async function memoryRound(page, site, scratch) {
  const giant = giantSource(scratch);
  try {
    // The idle page is the very load that then converts, measured once it
    // has settled: a load before it would leave its own garbage to count.
    let idle = null;
    let idleDisk = 0;
    let idleProfile = 0;
    const atIdle = async () => {
      idle = await idleMemory();
      idleDisk = diskUse([page.profile, page.downloads]);
      idleProfile = diskUse([page.profile]);
    };
    // Per phase: the highest PSS, its share that maps files then, the
    // highest PSS without that share, the highest RSS and disk.
    const peak = {
      converting: { pss: -Infinity, files: 0, own: -Infinity, rss: -Infinity, disk: -Infinity },
      saving: { pss: -Infinity, files: 0, own: -Infinity, rss: -Infinity, disk: -Infinity },
    };
    let lastSample = 0;
    let lastDisk = 0;
    const sample = (phase) => {
      const now = performance.now();
      if (now - lastSample < 100) return;
      lastSample = now;
      const taken = browserMemory();
      const p = peak[phase];
      if (taken.pss > p.pss) Object.assign(p, { pss: taken.pss, files: taken.files });
      p.own = Math.max(p.own, taken.own);
      p.rss = Math.max(p.rss, taken.rss);
      if (now - lastDisk >= 250) {
        lastDisk = now;
        p.disk = Math.max(p.disk, diskUse([page.profile, page.downloads]));
      }
    };
    const run = await timedConversion(page, site.url, giant, { sample, atIdle });
    const size = fs.statSync(run.file).size;
    if (size !== outputBytes(LARGEST_STEREO_SOURCE)) throw new Error(`${page.engine}: a ${size}-byte download`);
    await sleep(1000);
    const keptAfter = diskUse([page.profile]) - idleProfile;
    await page.resetDownloads();
    return {
      idle,
      growth: Object.fromEntries(Object.entries(peak).map(([phase, p]) => [phase, {
        pss: p.pss - idle.pss, files: p.files - idle.files, own: p.own - idle.own,
        rss: p.rss - idle.rss, disk: p.disk - idleDisk,
      }])),
      keptAfter,
      output: size,
      seconds: { convert: run.convert, save: run.save, total: run.total },
      way: run.way,
    };
  } finally {
    fs.rmSync(giant, { force: true });
  }
}

// The browser's own read of the same sparse source alone, through the read
// probe (bench/web-probe) on a new profile: the growth of all its processes
// above the idle probe page, sampled every 100 ms, what the engine's stream
// reader costs with no conversion.
async function readAloneMemory(page, scratch) {
  const giant = giantSource(scratch);
  const probeSite = await new Site(PROBE_ROOT).start();
  try {
    await page.open(probeSite.url);
    await page.setSource(0, giant);
    const idle = await idleMemory();
    const peak = { pss: -Infinity, own: -Infinity, rss: -Infinity };
    const sampler = setInterval(() => {
      const taken = browserMemory();
      peak.pss = Math.max(peak.pss, taken.pss);
      peak.own = Math.max(peak.own, taken.own);
      peak.rss = Math.max(peak.rss, taken.rss);
    }, 100);
    const start = performance.now();
    const probe = await within(page.run(() => window.probe('read')), 300000, 'the read probe').finally(() => clearInterval(sampler));
    if (probe.bytes !== LARGEST_STEREO_SOURCE) throw new Error(`the read probe moved ${probe.bytes} bytes`);
    return { pss: peak.pss - idle.pss, own: peak.own - idle.own, rss: peak.rss - idle.rss, seconds: (performance.now() - start) / 1000 };
  } finally {
    await probeSite.stop();
    fs.rmSync(giant, { force: true });
  }
}

// The probe page on its own origin, in the same browser: for each size, as
// many runs of each probe as of the conversions, after one warm-up, each
// after a sync.
async function floorRuns(page, site, sources, sizes) {
  // The page keeps its last output for the downloads until it next loads.
  // In Firefox the probe's origin shares a storage quota with the page's
  // (the same host), and on a volume with less room, a tmpfs say, both may
  // not fit.
  await page.load(site.url);
  await page.settled();
  const probeSite = await new Site(PROBE_ROOT).start();
  try {
    for (const [i, source] of sources.entries()) {
      await page.open(probeSite.url);
      await page.setSource(0, source.file);
      const output = outputBytes(source.bytes);
      const floor = { read: [], write: [], download: [] };
      for (const [name, bytes] of [['read', source.bytes], ['write', output]]) {
        for (let run = 0; run < options.runs + 1; run++) {
          await settle();
          const probe = await within(page.run(([n, b]) => window.probe(n, b), [name, bytes]), 300000, `the ${name} probe`);
          if (probe.bytes !== bytes) throw new Error(`the ${name} probe moved ${probe.bytes} bytes ${probe.error ?? ''}`);
          if (run > 0) floor[name].push(probe.ms / 1000);
        }
      }
      for (let run = 0; run < options.runs + 1; run++) {
        const seconds = await readyFileDownload(page, output);
        if (run > 0) floor.download.push(seconds);
      }
      sizes[i].floor = floor;
    }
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

// Each file of the site as it is and compressed at zlib's level 9, within a
// few bytes of gzip -9, on which the bound (64 KiB in all) is.
function pageWeight() {
  const files = fs.readdirSync(SITE_ROOT).map((name) => {
    const bytes = fs.readFileSync(path.join(SITE_ROOT, name));
    return { name, bytes: bytes.length, compressed: zlib.gzipSync(bytes, { level: 9 }).length };
  });
  const sum = (key) => files.reduce((total, f) => total + f[key], 0);
  return { files, total: sum('bytes'), compressed: sum('compressed') };
}

// The save dialog's path, the one Chromium's users take (answerSaveDialog).
async function dialogRound(sources) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pcm2wav-bench-headed-'));
  const site = await new Site(SITE_ROOT).start();
  const probeSite = await new Site(PROBE_ROOT).start();
  const context = await headedChromium(profile);
  const result = { sizes: [] };
  try {
    const page = context.pages()[0] ?? await context.newPage();
    for (const source of sources) {
      const output = outputBytes(source.bytes);
      const target = path.join(path.dirname(source.file), 'picked.wav');
      const entry = { bytes: source.bytes, total: [], floor: { read: [], write: [] } };
      note(`chromium, save dialog: ${options.runs} conversions of ${sizeName(source.bytes)}`);
      for (let run = 0; run < options.runs + 1; run++) {
        const seconds = await dialogConversion(page, site.url, source.file, target, output);
        if (run === 0 && sha256(target) !== source.hash) throw new Error('the saved file differs from the native tool\'s');
        if (run > 0) entry.total.push(seconds);
      }
      fs.rmSync(target, { force: true });
      note(`chromium, save dialog: the source read alone and the output written alone to a picked file`);
      await page.goto(probeSite.url);
      await page.getByLabel(SOURCE_LABELS[0], { exact: true }).setInputFiles(source.file);
      for (let run = 0; run < options.runs + 1; run++) {
        await settle();
        const probe = await page.evaluate(() => window.probe('read'));
        if (probe.bytes !== source.bytes) throw new Error(`the read probe moved ${probe.bytes} bytes`);
        if (run > 0) entry.floor.read.push(probe.ms / 1000);
      }
      const probeTarget = path.join(path.dirname(source.file), 'probe-picked.wav');
      for (let run = 0; run < options.runs + 1; run++) {
        fs.rmSync(probeTarget, { force: true });
        await settle();
        const writing = page.evaluate((b) => window.pickedWrite(b), output);
        const before = focusedWindow();
        await page.getByRole('button', { name: 'Write to a picked file', exact: true }).click();
        await answerSaveDialog(probeTarget, before);
        const probe = await writing;
        if (probe.bytes !== output || fs.statSync(probeTarget).size !== output) throw new Error('the picked-file probe wrote short');
        if (run > 0) entry.floor.write.push(probe.ms / 1000);
      }
      fs.rmSync(probeTarget, { force: true });
      result.sizes.push(entry);
    }
    return result;
  } finally {
    await context.close();
    await site.stop();
    await probeSite.stop();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// The floor of the download path: the source read alone plus the browser's
// own download of a ready file of the output's size alone, medians of each.
const downloadFloor = (floor) => median(floor.read) + median(floor.download);

function report(natives, engines, dialog, weight, machine) {
  const lines = [
    '# Browser edition benchmark',
    '',
    `Run: ${new Date().toISOString()}, \`bench/web-run\` (mode 2, sources of ${options.sizes.map(sizeName).join(' and ')}, ${options.runs} timed runs after one warm-up; ${machine}; load average at the start ${os.loadavg()[0].toFixed(1)}, the machine shared with other work). Scratch, profiles and downloads on ${options.scratchFs}.`,
    '',
    '## Time: mode 2, from Convert until the file is complete in the downloads folder',
    '',
    'Seconds, medians of the timed runs, with their range. The native tool converts the same source into the same file system. The last byte is written when the page\'s status first says something else than that it converts; the save step is from there until the download is complete in the downloads folder. The floor is the browser\'s read of the source alone plus its own download of a ready file of the output\'s size alone (below).',
    '',
    '| source | program | convert (s) | save step (s) | total (s) | total, range | total / native | floor (s) | total / floor |',
    '|---|---|---:|---:|---:|---|---:|---:|---:|',
  ];
  for (const [i, bytes] of options.sizes.entries()) {
    const nativeMedian = median(natives[i].times);
    lines.push(`| ${sizeName(bytes)} | native pcm2wav | ${fmt(nativeMedian)} | | ${fmt(nativeMedian)} | ${range(natives[i].times)} | 1.00 | | |`);
    for (const e of engines) {
      const { page, floor } = e.sizes[i];
      const total = median(page.total);
      lines.push(`| ${sizeName(bytes)} | ${e.engine} ${e.version} | ${fmt(median(page.convert))} | ${fmt(median(page.save))} | ${fmt(total)} | ${range(page.total)} | ${fmt(total / nativeMedian)} | ${fmt(downloadFloor(floor))} | ${fmt(total / downloadFloor(floor))} |`);
    }
  }
  lines.push('', '## The browser\'s own file calls alone', '',
    `Seconds, medians of ${options.runs} runs after a warm-up (\`bench/web-probe\`, in the same browser), each over native pcm2wav's median for the same source: the source read through a BYOB reader into two 512 KiB buffers that take turns; the output's bytes written to a sync access handle of the origin-private file system in 512 KiB writes; and a ready file of the output's size in the origin-private file system downloaded as it is (its \`File\` as the link's address), from the click until the file is complete in the downloads folder. Each alone, with no conversion.`, '',
    '| source | browser | read (s) | / native | write (s) | / native | download (s) | / native | all runs: read; write; download |',
    '|---|---|---:|---:|---:|---:|---:|---:|---|');
  for (const [i, bytes] of options.sizes.entries()) {
    const nativeMedian = median(natives[i].times);
    for (const e of engines) {
      const { floor } = e.sizes[i];
      const [read, write, download] = [median(floor.read), median(floor.write), median(floor.download)];
      lines.push(`| ${sizeName(bytes)} | ${e.engine} | ${fmt(read)} | ${fmt(read / nativeMedian)} | ${fmt(write)} | ${fmt(write / nativeMedian)} | ${fmt(download)} | ${fmt(download / nativeMedian)} | ${all(floor.read)}; ${all(floor.write)}; ${all(floor.download)} |`);
    }
  }
  if (engines.some((e) => e.writer)) {
    lines.push('', '## Who writes the private file', '',
      `Mode 2, ${sizeName(engines.find((e) => e.writer).writer.bytes)}, seconds from Convert to the last byte written (median, range), each run the first conversion after a load, the three ways in turns: the conversion worker writing the private file itself between its reads, and a second worker writing it while the first reads and converts, each forced through the worker's address; and the page's own way, which times a stretch written each way at the start and writes the rest the faster way (the way that wrote the end is given for each run).`, '',
      '| browser | itself | range | second worker | range | second / itself | measured at the start | range | / the faster | the way it took, each run |',
      '|---|---:|---|---:|---|---:|---:|---|---:|---|');
    for (const e of engines.filter((x) => x.writer)) {
      const { itself, second, measured, chosen } = e.writer;
      const faster = Math.min(median(itself.convert), median(second.convert));
      lines.push(`| ${e.engine} | ${fmt(median(itself.convert))} | ${range(itself.convert)} | ${fmt(median(second.convert))} | ${range(second.convert)} | ${fmt(median(second.convert) / median(itself.convert))} | ${fmt(median(measured.convert))} | ${range(measured.convert)} | ${fmt(median(measured.convert) / faster)} | ${chosen.join(', ')} |`);
    }
  }
  if (dialog) {
    lines.push('', '## The save dialog: headed Chromium under Xvfb', '',
      'Seconds, medians of the timed runs: the page converting straight into a file chosen in the save dialog (answered with xdotool), from the dialog\'s answer until the file holds the whole output under its name; its floor, the source read alone plus the output\'s bytes written alone to a picked file in 8 MiB writes, as the page gathers them (`bench/web-probe`, in the same browser).', '',
      '| source | total (s) | range | / native | read (s) | write (s) | floor (s) | total / floor | all runs: total; read; write |',
      '|---|---:|---|---:|---:|---:|---:|---:|---|');
    for (const entry of dialog.sizes) {
      const nativeMedian = median(natives[options.sizes.indexOf(entry.bytes)].times);
      const total = median(entry.total);
      const floor = median(entry.floor.read) + median(entry.floor.write);
      lines.push(`| ${sizeName(entry.bytes)} | ${fmt(total)} | ${range(entry.total)} | ${fmt(total / nativeMedian)} | ${fmt(median(entry.floor.read))} | ${fmt(median(entry.floor.write))} | ${fmt(floor)} | ${fmt(total / floor)} | ${all(entry.total)}; ${all(entry.floor.read)}; ${all(entry.floor.write)} |`);
    }
  }
  if (engines.some((e) => e.memory)) {
    const withMemory = engines.filter((x) => x.memory);
    lines.push('', '## Memory and disk: converting to a 4 GiB output (mode 2, a 2147483624-byte source)', '',
      'Growth of all the browser\'s processes above the idle page, sampled every 100 ms from /proc, in MiB, while converting and while saving (until the download is complete): PSS (each shared page counted once); "files", the share of the highest PSS that maps files, which is the browser\'s own program and data files paged in as their code is first run (clean pages that every page using that code shares, and that the system may drop at any time); the highest PSS without that share, which is the memory the page\'s conversion holds; and the summed RSS. Each browser is started afresh for this round; the idle figure is the median of 20 samples over 2 s, taken 3 s after the page has loaded, on the load that then converts, after one of each of the harness\'s own queries. "Read alone" is the same growth, in a browser started afresh again, while the read probe (`bench/web-probe`) reads the same source through a BYOB reader with no conversion: what the browser\'s own read costs.', '',
      '| browser | idle PSS | converting: PSS | files | without files | RSS | saving: PSS | files | without files | RSS | read alone: PSS | without files | RSS |',
      '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
    for (const e of withMemory) {
      const { idle, growth: { converting: c, saving: v }, readAlone: r } = e.memory;
      lines.push(`| ${e.engine} | ${mib(idle.pss)} | ${mib(c.pss)} | ${mib(c.files)} | ${mib(c.own)} | ${mib(c.rss)} | ${mib(v.pss)} | ${mib(v.files)} | ${mib(v.own)} | ${mib(v.rss)} | ${mib(r.pss)} | ${mib(r.own)} | ${mib(r.rss)} |`);
    }
    lines.push('', 'Disk: the blocks that the browser\'s profile and its downloads folder take above the idle page, sampled every 250 ms, in MiB and in outputs; "kept" is what the profile still holds above the idle page a second after the download is complete.', '',
      '| browser | disk, peak (MiB) | disk, peak (outputs) | kept (MiB) | convert (s) | save (s) | who wrote the end |',
      '|---|---:|---:|---:|---:|---:|---|');
    for (const e of withMemory) {
      const m = e.memory;
      const disk = Math.max(m.growth.converting.disk, m.growth.saving.disk);
      lines.push(`| ${e.engine} | ${mib(disk)} | ${fmt(disk / m.output)} | ${mib(m.keptAfter)} | ${fmt(m.seconds.convert, 1)} | ${fmt(m.seconds.save, 1)} | ${m.way === 'second' ? 'the second worker' : 'the conversion worker'} |`);
    }
  }
  lines.push('', '## Page', '',
    `Weight: ${weight.total} bytes in all, ${weight.compressed} compressed at zlib's level 9, each file (at most 65536): `
      + `${weight.files.map((f) => `${f.name} ${f.bytes}, ${f.compressed}`).join('; ')}.`, '',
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

function chart(natives, engines, file) {
  if (spawnSync('gnuplot', ['--version']).status !== 0) {
    note('gnuplot not installed: no chart');
    return;
  }
  const data = [];
  for (const [i, bytes] of options.sizes.entries()) {
    data.push([`native, ${sizeName(bytes)}`, median(natives[i].times), 0, 0]);
    for (const e of engines) {
      const { page, floor } = e.sizes[i];
      data.push([`${e.engine}, ${sizeName(bytes)}`, median(page.convert), median(page.save), downloadFloor(floor)]);
    }
  }
  const dat = `${file}.dat`;
  fs.writeFileSync(dat, data.map(([name, convert, save, floor]) => `"${name}" ${convert} ${save} ${floor}`).join('\n') + '\n');
  const script = [
    "set terminal pngcairo size 1000,500 font ',11' noenhanced",
    `set output '${file}'`,
    "set title 'mode 2: seconds from Convert to the last byte written, then the save step; the floor (read + download alone)'",
    'set style data histograms', 'set style histogram rowstacked', 'set style fill solid 0.8 border -1',
    'set boxwidth 0.6', 'set ylabel "seconds"', 'set yrange [0:*]', 'set grid ytics', 'set key top left',
    'set xtics rotate by -20',
    `plot '${dat}' using 2:xtic(1) title 'convert', '' using 3 title 'save step', '' using 0:4 with points pt 7 ps 1.5 lc rgb 'black' title 'floor'`,
  ].join('\n');
  const run = spawnSync('gnuplot', [], { input: script });
  fs.rmSync(dat);
  if (run.status !== 0) note(`gnuplot failed: ${run.stderr}`);
}

async function main() {
  fs.mkdirSync(options.results, { recursive: true });
  const scratch = fs.mkdtempSync(path.join(options.scratch, 'pcm2wav-web-bench-'));
  options.scratchFs = spawnSync('stat', ['-f', '-c', '%T', scratch], { encoding: 'utf8' }).stdout.trim();
  const site = await new Site(SITE_ROOT).start();
  try {
    // One directory per size, each with its SRC.raw, so the native tool
    // writes its SRC.wav beside it.
    const sources = [];
    const natives = [];
    for (const bytes of options.sizes) {
      const dir = path.join(scratch, String(bytes));
      fs.mkdirSync(dir);
      const file = path.join(dir, 'SRC.raw');
      note(`making a ${sizeName(bytes)} source`);
      makeSource(file, bytes);
      note(`timing the native tool on ${sizeName(bytes)}`);
      const native = timeNative(dir, options.runs);
      natives.push(native);
      sources.push({ bytes, file, hash: native.hash });
    }
    const engines = [];
    for (const engine of options.engines) {
      const result = await benchEngine(engine, site, sources);
      result.version = engineVersion(engine);
      engines.push(result);
    }
    let dialog = null;
    if (options.dialog && process.env.DISPLAY && spawnSync('xdotool', ['version']).status === 0) {
      dialog = await dialogRound(sources.filter((s) => options.dialogSizes.includes(s.bytes)));
    } else if (options.dialog) {
      note('no display or no xdotool: no save dialog round');
    }
    const machine = `${os.cpus()[0].model}, ${os.cpus().length} cores, ${Math.round(os.totalmem() / 2 ** 30)} GiB RAM`;
    const weight = pageWeight();
    const text = report(natives, engines, dialog, weight, machine);
    fs.writeFileSync(path.join(options.results, 'web-results.md'), text);
    fs.writeFileSync(path.join(options.results, 'web-results.json'),
      `${JSON.stringify({ options: { ...options, results: undefined, scratch: undefined }, natives, engines, dialog, weight }, null, 1)}\n`);
    chart(natives, engines, path.join(options.results, 'web-chart.png'));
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

// Run as a script; imported (bench/web-workarounds.mjs), it only lends its rounds.
if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
