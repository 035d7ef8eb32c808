// The browser edition's batch benchmark, driven by `BENCH_WEB_BATCH=1
// bench/web-run`: many sources converted in one go, in Chromium and Firefox,
// against the browsers' own file calls alone and the native tool in a shell
// loop, on the same machine in the same run.
//
//   small    COUNT sources of 64 KiB in mode 2, from Convert until the last
//            output is complete: into one ZIP in Firefox and in a headless
//            Chromium without the folder picker (until the download is
//            complete), and into a picked folder in a headed Chromium under
//            Xvfb (the directory dialog answered with xdotool); each against
//            its floor (bench/web-probe) and the native tool's shell loop
//   queue    in the same runs: from the chooser's pick of the COUNT sources
//            until every queue row has its summary
//   big      4 sources of 256 MiB in one ZIP against the sum of four single
//            conversions of the same sources, in turns; and in a headed
//            Chromium into a picked folder, its way for many sources
//   memory   the browser's processes above the idle page, through a batch of
//            the COUNT small sources and one of 4 sparse sources of 1 GiB
//            (an 8 GiB ZIP64), handing over included
//   weight   the site, each file at gzip -9, summed
//
// It measures and reports; it fails only when a browser or the tool fails or
// when an output differs from the native tool's.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';
import { SOURCE_LABELS, until } from '../tests/web/lib/browsers.js';
import { answerFolderDialog } from '../tests/web/lib/folder-dialog.js';
import { BINARY } from '../tests/web/lib/native.js';
import { Site } from '../tests/web/lib/site.js';
import { SITE_ROOT } from '../tests/web/lib/suite.js';
import {
  MiB, PROBE_ROOT, RATE, all, browserMemory, clickToDownload, dialogConversion, fmt, headedChromium, idleMemory, launchWatched, makeSource, median, mib,
  noteAs, outputBytes, range, readyFileDownload, settle, sharedOptions, sleep, sparseSource,
} from './web-common.mjs';

const KiB = 1024;
const GiB = 2 ** 30;
const options = {
  runs: Number(process.env.BENCH_RUNS ?? 3),
  count: Number(process.env.BENCH_BATCH_COUNT ?? 1000),
  smallBytes: Number(process.env.BENCH_BATCH_SMALL_KIB ?? 64) * KiB,
  bigBytes: Number(process.env.BENCH_BATCH_BIG_MIB ?? 256) * MiB,
  memoryBytes: Number(process.env.BENCH_BATCH_MEMORY_GIB ?? 1) * GiB,
  // Which rounds run: small (with the queue), folder, big, memory.
  rounds: (process.env.BENCH_BATCH_ROUNDS ?? 'small,folder,big,memory').split(','),
  ...sharedOptions,
};
const ROW_LIMIT_MS = 1000;
const HOOK_ROOT = path.join(path.dirname(new URL(import.meta.url).pathname), 'web-batch');
// A copy of the site as built, with the stamped worker beside its own.
let stampedRoot = null;
function stampedSite() {
  if (!stampedRoot) {
    stampedRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'pcm2wav-batch-site-'));
    fs.cpSync(SITE_ROOT, stampedRoot, { recursive: true });
    for (const name of ['stamped-worker.js', 'stamp.js']) fs.copyFileSync(path.join(HOOK_ROOT, name), path.join(stampedRoot, 'worker', name));
    process.on('exit', () => fs.rmSync(stampedRoot, { recursive: true, force: true }));
  }
  return new Site(stampedRoot).start();
}

const note = noteAs('bench/web-run (batch)');
export const sourceName = (i) => `S${String(i).padStart(4, '0')}.raw`;
export const wavName = (raw) => raw.replace(/\.raw$/, '.wav');

// The native tool over every source of `dir` in a shell loop, one run per
// source, its outputs written beside them; the seconds of the whole loop.
const NATIVE_LOOP = 'for f in S*.raw; do printf "2%s\\n%s\\n" "$f" "$RATE" | "$TOOL" >/dev/null || exit 1; done';
export function nativeLoop(dir) {
  for (const name of fs.readdirSync(dir)) if (name.endsWith('.wav')) fs.rmSync(path.join(dir, name));
  spawnSync('sync');
  const start = performance.now();
  const run = spawnSync('sh', ['-c', NATIVE_LOOP], { cwd: dir, env: { ...process.env, TOOL: BINARY, RATE } });
  const took = (performance.now() - start) / 1000;
  if (run.status !== 0) throw new Error(`the native loop failed: ${run.stderr}`);
  return took;
}

export function removeOutputs(dir) {
  for (const name of fs.readdirSync(dir)) if (name.endsWith('.wav')) fs.rmSync(path.join(dir, name));
}

// The highest memory of each phase, sampled every 100 ms while `sample` is called.
function memoryPeaks() {
  const peaks = {};
  let last = 0;
  return {
    peaks,
    sample(phase) {
      const now = performance.now();
      if (now - last < 100) return;
      last = now;
      const taken = browserMemory();
      const p = (peaks[phase] ??= { pss: -Infinity, files: 0, own: -Infinity, rss: -Infinity, kinds: {} });
      if (taken.pss > p.pss) Object.assign(p, { pss: taken.pss, files: taken.files });
      p.own = Math.max(p.own, taken.own);
      p.rss = Math.max(p.rss, taken.rss);
      for (const [kind, bytes] of Object.entries(taken.kinds)) p.kinds[kind] = Math.max(p.kinds[kind] ?? -Infinity, bytes);
    },
  };
}

// Runs in the page before its scripts: notes on the page's clock the pick
// of the sources (the chooser's change), the click on Convert, the folder's
// handle given by the directory dialog, and each of the worker's messages
// of a batch ('file' as an output begins, 'file-done' as it ends). Where
// `withoutFolders` is set, the page meets a browser without the folder
// picker, and writes a ZIP.
export function watchBatch(withoutFolders) {
  if (withoutFolders) delete window.showDirectoryPicker;
  const marks = { begun: [], ended: [] };
  window.pcm2wavBatch = marks;
  // The conversion worker is started stamped (web-batch/stamped-worker.js):
  // each message says when the worker posted it, on the page's clock here.
  Object.assign(marks, { posted: { begun: [], ended: [] }, lateness: [] });
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(url, workerOptions) {
      super(/(^|\/)worker\.js$/.test(String(url)) ? String(url).replace(/worker\.js$/, 'stamped-worker.js') : url, workerOptions);
      this.addEventListener('message', ({ data }) => {
        const now = performance.now();
        const posted = data.postedAt === undefined ? now : data.postedAt - performance.timeOrigin;
        if (data.type === 'file') {
          marks.begun.push(now);
          marks.posted.begun.push(posted);
        } else if (data.type === 'file-done') {
          marks.ended.push(now);
          marks.posted.ended.push(posted);
        } else if (data.type === 'batch-done') {
          marks.workerDone = now;
          marks.posted.workerDone = posted;
        }
        if (marks.posted.begun.length) marks.lateness.push(now - posted);
      });
    }

    // When the page hands the batch to the worker.
    postMessage(data, ...rest) {
      if (data?.type === 'batch') marks.jobPosted = performance.now();
      return super.postMessage(data, ...rest);
    }
  };
  if (typeof window.showDirectoryPicker === 'function') {
    const pick = window.showDirectoryPicker.bind(window);
    window.showDirectoryPicker = async (...args) => {
      const handle = await pick(...args);
      marks.picked = performance.now();
      return handle;
    };
  }
  document.addEventListener('change', (event) => {
    if (event.target.type === 'file') marks.chosen = performance.now();
  }, true);
  document.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (button && button.textContent.trim() === 'Convert') marks.clicked = performance.now();
  }, true);
}

// What the page noted of the last batch, with its own marks.
function batchMarks() {
  const mark = (name) => performance.getEntriesByName(name, 'mark').at(-1)?.startTime;
  return {
    ...window.pcm2wavBatch,
    start: mark('batch-start'),
    done: mark('batch-done'),
    summarised: mark('queue-summarised'),
    rows: Number(document.getElementById('queue-rows')?.dataset.summarised ?? 0),
    status: document.querySelector('[role=status]')?.textContent ?? '',
  };
}

// The sources picked at once in the first source's chooser.
async function chooseSources(page, files) {
  if (page.engine === 'chromium') await page.page.getByLabel(SOURCE_LABELS[0], { exact: true }).setInputFiles(files);
  else await (await page.labelled(SOURCE_LABELS[0])).uploadFile(...files);
}

// Picks `files` and waits until every row has its summary; the time from
// the call on (as the harness counts it, the driver's handing over of the
// files included) and from the chooser's change (as the page counts it).
async function queueFiles(page, files) {
  const start = performance.now();
  await chooseSources(page, files);
  await until(() => page.run((n) => (Number(document.getElementById('queue-rows')?.dataset.summarised) === n ? true : undefined), files.length),
    60000, 'every queue row to have its summary');
  const seen = performance.now() - start;
  const marks = await page.run(batchMarks);
  return { fromCall: seen, fromChange: marks.summarised - marks.chosen };
}

// One batch of `files` into a ZIP, on a fresh load: from the click on
// Convert until the archive is complete in the downloads folder.
export async function zipBatch(page, url, files, { sample, atIdle } = {}) {
  await page.load(url);
  await page.settled();
  await page.resetDownloads();
  if (atIdle) {
    await page.run(batchMarks);
    await page.alertText();
    await atIdle();
  }
  await page.chooseMode(2);
  await page.setRate(RATE);
  sample?.('queueing');
  const queue = await queueFiles(page, files);
  sample?.('queued');
  await settle();
  sample?.('queued');
  const start = performance.now();
  await page.click('button', 'Convert');
  let saved = null;
  let lastAlert = start;
  let handing = false; // the page's batch-done mark set: the archive goes to the downloads
  while (!saved) {
    if (sample) {
      handing ||= await page.run(() => performance.getEntriesByName('batch-done').length > 0);
      sample(handing ? 'handing' : 'converting');
    }
    saved = await page.finishedDownload();
    const now = performance.now();
    if (!saved && now - lastAlert > 1000) {
      lastAlert = now;
      const alert = await page.alertText();
      if (alert) throw new Error(`${page.engine}: the page refused: ${alert}`);
    }
    if (!saved) await sleep(5);
  }
  const end = saved.since ?? performance.now();
  const marks = await page.run(batchMarks);
  return { total: (end - start) / 1000, queue, marks, file: saved.file };
}

// One single conversion of `file` on a fresh load, from Convert until the
// file is complete in the downloads folder.
export async function singleConversion(page, url, file) {
  await page.load(url);
  await page.settled();
  await page.resetDownloads();
  await page.chooseMode(2);
  await page.setRate(RATE);
  await page.setSource(0, file);
  await settle();
  const { seconds, size } = await clickToDownload(page, 'Convert', 600000, 'a single download');
  await page.resetDownloads();
  return { total: seconds, size };
}

// The archive's entries each compared with the native tool's output of the
// same source (`natives`: the directory of those outputs), and `unzip -t`.
export function checkArchive(zip, natives, names) {
  const tested = spawnSync('unzip', ['-tq', zip], { encoding: 'utf8' });
  if (tested.status !== 0) throw new Error(`unzip -t: ${tested.stdout}${tested.stderr}`);
  const out = fs.mkdtempSync(path.join(path.dirname(natives), 'unzipped-'));
  try {
    const extracted = spawnSync('unzip', ['-q', zip, '-d', out]);
    if (extracted.status !== 0) throw new Error('unzip failed');
    checkFolder(out, natives, names);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
}

function checkFolder(dir, natives, names) {
  const found = fs.readdirSync(dir).filter((n) => n.endsWith('.wav')).sort();
  if (found.length !== names.length) throw new Error(`${found.length} outputs, not ${names.length}`);
  for (const name of names) {
    if (!fs.readFileSync(path.join(dir, name)).equals(fs.readFileSync(path.join(natives, name)))) {
      throw new Error(`${name} differs from the native tool's output`);
    }
  }
}

// Where a batch's time goes, from the page's notes: the span of each output
// from its 'file' to its 'file-done' message (the sink opened, the source
// converted, the output completed), and what lies between the click and the
// first, between one output's end and the next one's beginning, and after
// the last (the archive's end and its handing over).
// Split on the worker's own clock (when it posted each message), and the
// page's lateness in hearing the worker's messages.
function timeSplit(marks) {
  // A folder batch counts from the folder dialog's answer, a ZIP from the
  // page's batch-start mark (set on Convert, before the dialog).
  const from = marks.picked ?? marks.start ?? marks.clicked;
  const split = (begun, ended, workerDone) => {
    const spans = ended.map((end, i) => end - begun[i]);
    const gaps = begun.slice(1).map((begin, i) => begin - ended[i]);
    return {
      beforeFirst: begun[0] - from,
      perFile: median(spans),
      perFileMax: Math.max(...spans),
      files: spans.reduce((a, b) => a + b, 0),
      between: gaps.reduce((a, b) => a + b, 0),
      afterLast: workerDone - ended.at(-1),
    };
  };
  const late = marks.lateness ?? [0];
  return {
    ...split(marks.begun, marks.ended, marks.done ?? marks.workerDone),
    worker: marks.posted ? split(marks.posted.begun, marks.posted.ended, marks.posted.workerDone) : null,
    // From the worker's last message to the page's batch-done mark: the
    // archive handed to the downloads (or the folder's status said).
    handing: marks.done - (marks.posted?.workerDone ?? marks.workerDone),
    // From batch-start, or the folder dialog's answer, to the job posted to
    // the worker: the page's own work on its thread before the worker can
    // begin (for a folder, the names in it looked up).
    toWorker: marks.jobPosted - from,
    clickToStart: marks.start - marks.clicked,
    lateMedian: median(late),
    lateMax: Math.max(...late),
  };
}

// The probe page's floors for one batch, in the same browser: the sources
// read alone, the archive's bytes written alone to a sync access handle, and
// the download of a ready file of the archive's size.
// The sources read alone the other way, each whole at once, as the page
// reads a batch's small ones: the floor takes the faster of the two.
async function readWholeFloor(run, expected) {
  const seconds = [];
  for (let i = 0; i < options.runs + 1; i++) {
    await settle();
    const read = await run(() => window.probe('readWhole'));
    if (read.bytes !== expected) throw new Error(`the whole-read probe moved ${read.bytes} bytes ${read.error ?? ''}`);
    if (i > 0) seconds.push(read.ms / 1000);
  }
  return seconds;
}
export const readFloor = (floor) => Math.min(median(floor.read), floor.readWhole?.length ? median(floor.readWhole) : Infinity);

export async function zipFloor(page, files, zipBytes) {
  const probeSite = await new Site(PROBE_ROOT).start();
  try {
    await page.open(probeSite.url);
    await chooseSources(page, files);
    const floor = { read: [], write: [], download: [] };
    const expected = files.reduce((sum, f) => sum + fs.statSync(f).size, 0);
    for (let run = 0; run < options.runs + 1; run++) {
      await settle();
      const read = await page.run(() => window.probe('readAll'));
      if (read.bytes !== expected) throw new Error(`the read probe moved ${read.bytes} bytes ${read.error ?? ''}`);
      if (run > 0) floor.read.push(read.ms / 1000);
    }
    floor.readWhole = await readWholeFloor(page.run.bind(page), expected);
    for (let run = 0; run < options.runs + 1; run++) {
      await settle();
      const write = await page.run((b) => window.probe('write', b), zipBytes);
      if (write.bytes !== zipBytes) throw new Error(`the write probe moved ${write.bytes} bytes ${write.error ?? ''}`);
      if (run > 0) floor.write.push(write.ms / 1000);
    }
    for (let run = 0; run < options.runs + 1; run++) {
      const seconds = await readyFileDownload(page, zipBytes);
      if (run > 0) floor.download.push(seconds);
    }
    return floor;
  } finally {
    await probeSite.stop();
  }
}

// The small round in a headless engine: timed ZIP batches after a warm-up,
// each next to a native loop (in turns), then the floors.
async function smallZipRound(engine, site, small) {
  const page = await launchWatched(engine, watchBatch, true);
  try {
    const result = { engine, way: 'ZIP', total: [], native: [], queue: [], split: [], marks: [] };
    for (let run = 0; run < options.runs + 1; run++) {
      note(`${engine}: a ZIP of ${options.count} sources, run ${run} of ${options.runs}`);
      const batch = await zipBatch(page, site.url, small.files);
      if (run === 0) {
        checkArchive(batch.file, small.natives, small.names);
        result.zipBytes = fs.statSync(batch.file).size;
      }
      await page.resetDownloads();
      const native = nativeLoop(small.dir);
      removeOutputs(small.dir);
      if (run === 0) continue;
      result.total.push(batch.total);
      result.native.push(native);
      result.queue.push(batch.queue);
      result.split.push({ ...timeSplit(batch.marks), download: 1000 * batch.total - (batch.marks.done - batch.marks.clicked) });
      result.marks.push({ click: batch.marks.clicked, start: batch.marks.start, done: batch.marks.done, status: batch.marks.status });
    }
    if (engine === 'chromium') {
      // The same sources as one folder, chosen in the folder chooser.
      result.folderQueue = [];
      for (let run = 0; run < options.runs + 1; run++) {
        await page.load(site.url);
        await page.chooseMode(2);
        await page.setRate(RATE);
        const start = performance.now();
        await page.page.getByLabel('Or a folder of sources (modes 1 to 4)', { exact: true }).setInputFiles(small.dir);
        await until(() => page.run((n) => (Number(document.getElementById('queue-rows')?.dataset.summarised) === n ? true : undefined), small.files.length),
          60000, 'every row of the chosen folder to have its summary');
        const fromCall = performance.now() - start;
        const marks = await page.run(batchMarks);
        if (run > 0) result.folderQueue.push({ fromCall, fromChange: marks.summarised - marks.chosen });
      }
    }
    note(`${engine}: the floors of the ZIP of ${options.count} sources`);
    await page.load(site.url); // the page's last output goes before the probes
    result.floor = await zipFloor(page, small.files, result.zipBytes);
    return result;
  } finally {
    await page.close();
  }
}

// The big round: four single conversions of 256 MiB, then the four in one
// ZIP, in turns, in the same browser.
async function bigRound(engine, site, big) {
  const page = await launchWatched(engine, watchBatch, true);
  try {
    const result = { engine, singles: [], batch: [] };
    for (let run = 0; run < options.runs + 1; run++) {
      note(`${engine}: four single conversions of ${big.bytes / MiB} MiB, then the four in one ZIP, run ${run} of ${options.runs}`);
      let sum = 0;
      const each = [];
      for (const file of big.files) {
        const single = await singleConversion(page, site.url, file);
        if (single.size !== outputBytes(big.bytes)) throw new Error(`${engine}: a ${single.size}-byte single output`);
        each.push(single.total);
        sum += single.total;
      }
      const batch = await zipBatch(page, site.url, big.files);
      if (run === 0) checkArchive(batch.file, big.natives, big.names);
      await page.resetDownloads();
      if (run === 0) continue;
      result.singles.push({ sum, each });
      result.batch.push(batch.total);
      (result.split ??= []).push({ ...timeSplit(batch.marks), download: 1000 * batch.total - (batch.marks.done - batch.marks.clicked) });
    }
    return result;
  } finally {
    await page.close();
  }
}

// Each phase's peaks (memoryPeaks) above the idle page: PSS, its files'
// share, the rest, RSS, and each kind of process's PSS without files.
function growthAbove(peaks, idle) {
  return Object.fromEntries(Object.entries(peaks.peaks).map(([phase, p]) => [phase, {
    pss: p.pss - idle.pss, files: p.files - idle.files, own: p.own - idle.own, rss: p.rss - idle.rss,
    kinds: Object.fromEntries(Object.entries(p.kinds).map(([kind, bytes]) => [kind, bytes - (idle.kinds[kind] ?? 0)])),
  }]));
}

// Memory through one ZIP batch of `files` in a browser started afresh, above
// the idle page (taken on the load that then converts, after one of each of
// the harness's queries): the queue built, then from Convert until the
// archive is complete in the downloads folder.
export async function memoryRound(engine, site, files, expectBytes) {
  const page = await launchWatched(engine, watchBatch, true);
  try {
    let idle = null;
    const peaks = memoryPeaks();
    const batch = await zipBatch(page, site.url, files, { sample: (phase) => peaks.sample(phase), atIdle: async () => { idle = await idleMemory(); } });
    const size = fs.statSync(batch.file).size;
    if (expectBytes && size < expectBytes) throw new Error(`${engine}: a ${size}-byte archive`);
    await page.resetDownloads();
    return { engine, idle, growth: growthAbove(peaks, idle), zipBytes: size, seconds: batch.total };
  } finally {
    await page.close();
  }
}

// The memory floor of a batch of `files` into a ZIP of `zipBytes`: what the
// browser's own calls alone take on the bare probe page (web-probe/), in a
// browser started afresh, above that page idle: the sources picked, each
// read through two buffers that take turns (so that no garbage of the
// probe's own counts), a file of the archive's size written to the private
// storage and downloaded as the page hands an archive over.
async function memoryFloor(engine, files, zipBytes) {
  const probeSite = await new Site(PROBE_ROOT).start();
  const page = await launchWatched(engine, () => {});
  const peaks = memoryPeaks();
  const sampling = setInterval(() => peaks.sample('floor'), 100);
  try {
    await page.open(probeSite.url);
    const idle = await idleMemory();
    await chooseSources(page, files);
    await settle();
    const read = await page.run(() => window.probe('readAll'));
    if (read.bytes !== files.reduce((sum, f) => sum + fs.statSync(f).size, 0)) throw new Error(`the read probe moved ${read.bytes} bytes`);
    await readyFileDownload(page, zipBytes);
    peaks.sample('floor');
    return growthAbove(peaks, idle).floor;
  } finally {
    clearInterval(sampling);
    await page.close();
    await probeSite.stop();
  }
}

// Chromium's own way for one source, for the big round's folder: each of
// the four converted on its own into a file of the save dialog (answered
// with xdotool), timed from the dialog's answer until the file holds the
// whole output; the four summed, for each timed run.
async function dialogSingles(page, site, set, scratch) {
  const picked = path.join(scratch, 'picked.wav');
  const sums = [];
  for (let run = 0; run < options.runs + 1; run++) {
    note(`chromium, headed: the four sources one at a time into files of the save dialog, run ${run} of ${options.runs}`);
    let sum = 0;
    for (const [i, file] of set.files.entries()) {
      sum += await dialogConversion(page, site.url, file, picked, outputBytes(set.bytes));
      if (run === 0 && !fs.readFileSync(picked).equals(fs.readFileSync(path.join(set.natives, set.names[i])))) {
        throw new Error(`the saved ${set.names[i]} differs from the native tool's`);
      }
    }
    if (run > 0) sums.push(sum);
  }
  fs.rmSync(picked, { force: true });
  return sums;
}

// The folder round: a headed Chromium under Xvfb, its directory dialog and
// the browser's question whether the site may edit files there answered with
// xdotool, as a person answers them (tests/web/lib/folder-dialog.js).
const emptyFolder = (dir) => {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
};

// `set`: the sources ({ dir, files, natives, names }, and `bytes` each
// where not the small round's); `brief`: no native loop or memory run (the
// big round's four sources, against its single conversions).
async function folderRound(set, scratch, { brief = false } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pcm2wav-bench-batch-headed-'));
  const site = await stampedSite();
  const probeSite = await new Site(PROBE_ROOT).start();
  const context = await headedChromium(profile);
  await context.addInitScript(watchBatch, false);
  const target = path.join(scratch, 'picked-folder');
  const result = { engine: 'chromium', way: 'folder', total: [], native: [], queue: [], split: [], memory: null };
  try {
    const page = context.pages()[0] ?? await context.newPage();
    const driver = { engine: 'chromium', page, run: (fn, arg) => page.evaluate(fn, arg) };
    for (let run = 0; run < options.runs + (brief ? 1 : 2); run++) {
      // The last run, untimed, samples the memory.
      const measuring = !brief && run === options.runs + 1;
      note(`chromium, headed: ${set.files.length} sources into a picked folder, run ${run} of ${options.runs}${measuring ? ' (memory)' : ''}`);
      emptyFolder(target);
      await page.goto(site.url);
      await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
      let idle = null;
      const peaks = memoryPeaks();
      if (measuring) {
        await page.evaluate(batchMarks);
        idle = await idleMemory();
      }
      await page.getByRole('radio', { name: /^2\.\./ }).click();
      await page.getByLabel('Sample rate', { exact: true }).fill(RATE);
      const queue = await queueFiles(driver, set.files);
      if (measuring) peaks.sample('queued');
      await settle();
      await page.getByRole('button', { name: 'Convert', exact: true }).click();
      const goneOn = () => page.evaluate(() => window.pcm2wavBatch.picked !== undefined
        || !document.getElementById('confirm').hidden);
      await answerFolderDialog(target, goneOn);
      await until(async () => {
        if (measuring) peaks.sample('converting');
        return (await page.evaluate(() => window.pcm2wavBatch.workerDone !== undefined
          && performance.getEntriesByName('batch-done').length > 0)) ? true : undefined;
      }, 600000, 'the batch into the folder to end');
      const marks = await page.evaluate(batchMarks);
      if (run === 0) checkFolder(target, set.natives, set.names);
      const native = brief ? null : nativeLoop(set.dir);
      if (!brief) removeOutputs(set.dir);
      if (measuring) {
        result.memory = {
          engine: 'chromium (folder, headed)', idle, seconds: (marks.done - marks.picked) / 1000,
          growth: growthAbove(peaks, idle),
        };
      } else if (run > 0) {
        result.total.push((marks.done - marks.picked) / 1000);
        result.check = (marks.jobPosted - marks.picked) / 1000;
        (result.checks ??= []).push((marks.jobPosted - marks.picked) / 1000);
        result.native.push(native);
        result.queue.push(queue);
        result.split.push(timeSplit(marks));
      }
    }
    emptyFolder(target);
    note('chromium, headed: the floors of the folder (the sources read alone, the files written alone)');
    await page.goto(probeSite.url);
    await page.getByLabel(SOURCE_LABELS[0], { exact: true }).setInputFiles(set.files);
    const floor = { read: [], write: [], close: [] };
    const each = set.bytes ?? options.smallBytes;
    const expected = set.files.length * each;
    for (let run = 0; run < options.runs + 1; run++) {
      await settle();
      const read = await page.evaluate(() => window.probe('readAll'));
      if (read.bytes !== expected) throw new Error(`the read probe moved ${read.bytes} bytes`);
      if (run > 0) floor.read.push(read.ms / 1000);
    }
    floor.readWhole = await readWholeFloor((fn, arg) => page.evaluate(fn, arg), expected);
    for (let run = 0; run < options.runs + 1; run++) {
      emptyFolder(target);
      await settle();
      let probing = true;
      const writing = page.evaluate(([b, n]) => window.folderWrite(b, n), [outputBytes(each), set.files.length])
        .finally(() => { probing = false; });
      await page.getByRole('button', { name: 'Write to a picked folder', exact: true }).click();
      // The probe goes on at once where the folder was allowed before.
      await answerFolderDialog(target, async () => !probing || fs.readdirSync(target).length > 0);
      const probe = await writing;
      if (probe.bytes !== outputBytes(each) * set.files.length) throw new Error(`the folder probe wrote ${probe.bytes} bytes ${probe.error ?? ''}`);
      if (run > 0) {
        floor.write.push(probe.ms / 1000);
        floor.close.push(probe.closeMs / 1000);
      }
    }
    emptyFolder(target);
    result.floor = floor;
    if (brief) result.dialogSingles = await dialogSingles(page, site, set, scratch);
    return result;
  } finally {
    await context.close();
    await site.stop();
    await probeSite.stop();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(target, { recursive: true, force: true });
  }
}

// The site as a server would send it: each file at gzip -9, summed.
function siteWeight() {
  const files = fs.readdirSync(SITE_ROOT).filter((n) => fs.statSync(path.join(SITE_ROOT, n)).isFile()).map((name) => {
    const body = fs.readFileSync(path.join(SITE_ROOT, name));
    return { name, bytes: body.length, gzip: zlib.gzipSync(body, { level: 9 }).length };
  });
  return { files, total: files.reduce((s, f) => s + f.bytes, 0), gzip: files.reduce((s, f) => s + f.gzip, 0) };
}

const verdict = (ok) => (ok ? 'yes' : '**no**');
const headedPossible = () => Boolean(process.env.DISPLAY) && spawnSync('xdotool', ['version']).status === 0;

function report(r) {
  const n = options.count;
  const lines = [
    '# Browser edition benchmark: many sources in one go',
    '',
    `Run: ${r.started} to ${new Date().toISOString()}, \`BENCH_WEB_BATCH=1 bench/web-run\` (${options.runs} timed runs after one warm-up; ${r.machine}; load average ${r.loadStart} at the start, ${os.loadavg().map((l) => l.toFixed(1)).join(', ')} at the end, the machine shared with other work; ${r.browsers}). Scratch, profiles and downloads on ${r.scratchFs}.`,
    '',
  ];
  if (r.small.length) {
    lines.push(`## ${n} sources of ${options.smallBytes / KiB} KiB in mode 2`, '',
      `Seconds, medians of the timed runs. ZIP: from the click on Convert until the archive is complete in the downloads folder. Folder (headed Chromium, Xvfb): from the folder dialog's answer (the page's \`showDirectoryPicker\` call resolving, the browser's question answered) to the page's \`batch-done\` mark (the last output closed into its place), the look-up of the names already in the folder included; the dialog and the question are a person's time. The native loop runs \`${NATIVE_LOOP}\` over the same files, once after each timed batch. Floor, ZIP: the sources read alone (the faster of two ways, each through a BYOB reader into two 512 KiB buffers or each whole at once, one after another) plus a ready file of the archive's size downloaded alone; folder: the sources read alone plus ${n} files of the outputs' size written alone into a picked folder (\`bench/web-probe\`, same browser).`, '',
      '| engine, way | total (s) | range | per file (ms) | native loop (s) | / native | read alone (s) | write / download alone (s) | floor (s) | / floor | at most 1.5x |',
      '|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---|');
    for (const s of r.small) {
      const total = median(s.total);
      const native = median(s.native);
      const read = readFloor(s.floor);
      const other = s.way === 'folder' ? median(s.floor.write) : median(s.floor.download);
      const floor = read + other;
      lines.push(`| ${s.engine}, ${s.way} | ${fmt(total)} | ${range(s.total)} | ${fmt(1000 * total / n, 1)} | ${fmt(native)} | ${fmt(total / native, 1)} | ${fmt(read)} | ${fmt(other)} | ${fmt(floor)} | ${fmt(total / floor)} | ${verdict(total <= 1.5 * floor)} |`);
    }
    lines.push('', 'Where the time goes (milliseconds, medians over the timed runs, on the page\'s clock from the worker\'s messages): before the first output begins (from `batch-start` for a ZIP, from the dialog\'s answer for a folder); each output from its `file` to its `file-done` message (its sink opened, the source read and converted, the output closed), the mean, the median and the highest (the page\'s thread hears the worker\'s messages late while it is busy redrawing rows, so that single spans are uneven and their sums are the figure to go by); all outputs together; the gaps between one output\'s end and the next one\'s beginning, summed; after the last output (the archive\'s directory, closing and handing over, to `batch-done`).', '',
      '| engine, way | before the first | per output, mean | median | highest | all outputs | gaps | after the last | read alone per file | write / download alone per file | ZIP bytes | all runs: total; native |',
      '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|');
    for (const s of r.small) {
      const pick = (key) => median(s.split.map((x) => x[key]));
      const other = s.way === 'folder' ? median(s.floor.write) : median(s.floor.download);
      lines.push(`| ${s.engine}, ${s.way} | ${fmt(pick('beforeFirst'), 0)} | ${fmt(pick('files') / n, 2)} | ${fmt(pick('perFile'), 2)} | ${fmt(pick('perFileMax'), 0)} | ${fmt(pick('files'), 0)} | ${fmt(pick('between'), 0)} | ${fmt(pick('afterLast'), 0)} | ${fmt(1000 * readFloor(s.floor) / n, 2)} | ${fmt(1000 * other / n, 2)} | ${s.zipBytes ?? ''} | ${all(s.total)}; ${all(s.native)} |`);
    }
    if (r.small.some((s) => s.split[0]?.worker)) {
      lines.push('', 'The same on the worker\'s own clock (when it posted each message), milliseconds, medians over the timed runs: for the ZIP, from the click to the page\'s `batch-start` mark (the rate checked, the private storage cleared); from `batch-start` (for a folder, from the dialog\'s answer) to the moment the page posts the job to the worker (the page\'s own work on its thread, every row set to waiting); before its first output (from the same); per output (mean, median, highest); all outputs; the gaps summed; from the last output\'s end to the worker\'s last message (the archive\'s central directory written and its file closed); from there to the page\'s `batch-done` mark (the page hears it and hands the archive to the downloads); and how late the page heard the worker\'s messages (median, highest).', '',
        '| engine, way | click to `batch-start` | `batch-start` to the job posted | before the first | per output, mean | median | highest | all outputs | gaps | archive closed | to `batch-done` | download after it | heard late, median | highest |',
        '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
      for (const s of r.small.filter((x) => x.split[0]?.worker)) {
        const pick = (key) => median(s.split.map((x) => x.worker[key]));
        const top = (key) => median(s.split.map((x) => x[key]));
        lines.push(`| ${s.engine}, ${s.way} | ${s.way === 'ZIP' ? fmt(top('clickToStart'), 0) : ''} | ${fmt(top('toWorker'), 0)} | ${fmt(pick('beforeFirst'), 0)} | ${fmt(pick('files') / n, 2)} | ${fmt(pick('perFile'), 2)} | ${fmt(pick('perFileMax'), 0)} | ${fmt(pick('files'), 0)} | ${fmt(pick('between'), 0)} | ${fmt(pick('afterLast'), 0)} | ${fmt(top('handing'), 0)} | ${s.way === 'ZIP' ? fmt(top('download'), 0) : ''} | ${fmt(top('lateMedian'), 0)} | ${fmt(top('lateMax'), 0)} |`);
      }
      lines.push('', 'The download after `batch-done` is the total (from the click, on the harness\'s clock) less the page\'s time from the click to `batch-done`.');
    }
    const folders = r.small.filter((s) => s.checks);
    for (const s of folders) lines.push('', `Folder: the page's look-up of the ${n} names in the picked folder (which of them it would replace), from the dialog's answer to the job posted to the worker: ${all(s.checks)} s.`);
    const zips = r.small.filter((s) => s.way === 'ZIP');
    lines.push('', `The sources read alone, through a BYOB reader / each whole at once (seconds, medians): ${r.small.map((s) => `${s.engine}, ${s.way} ${fmt(median(s.floor.read))} / ${s.floor.readWhole?.length ? fmt(median(s.floor.readWhole)) : '-'}`).join('; ')}.`);
    if (zips.length) lines.push('', `ZIP: the archive's bytes written alone to a sync access handle in 512 KiB writes: ${zips.map((s) => `${s.engine} ${fmt(median(s.floor.write))} s`).join(', ')}.`);
    lines.push('', `## The queue: ${n} sources picked in the chooser until every row has its summary`, '',
      'Milliseconds, medians and highest of the timed runs: from the page\'s `change` event of the chooser to its `queue-summarised` mark, with every row\'s summary there (`data-summarised` on the list); and from the driver\'s call that picks the files, which includes the driver handing the browser their paths.', '',
      '| engine, way | from the pick (page) | highest | from the driver\'s call | highest | within 1 s |',
      '|---|---:|---:|---:|---:|---|');
    for (const s of r.small) {
      const page = s.queue.map((q) => q.fromChange);
      const call = s.queue.map((q) => q.fromCall);
      lines.push(`| ${s.engine}, ${s.way} | ${fmt(median(page), 0)} | ${fmt(Math.max(...page), 0)} | ${fmt(median(call), 0)} | ${fmt(Math.max(...call), 0)} | ${verdict(Math.max(...page) <= ROW_LIMIT_MS)} |`);
      if (s.folderQueue) {
        const fpage = s.folderQueue.map((q) => q.fromChange);
        const fcall = s.folderQueue.map((q) => q.fromCall);
        lines.push(`| ${s.engine}, the folder chooser (one folder of the ${n}) | ${fmt(median(fpage), 0)} | ${fmt(Math.max(...fpage), 0)} | ${fmt(median(fcall), 0)} | ${fmt(Math.max(...fcall), 0)} | ${verdict(Math.max(...fpage) <= ROW_LIMIT_MS)} |`);
      }
    }
  }
  if (r.big.length) {
    lines.push('', `## 4 sources of ${options.bigBytes / MiB} MiB: one ZIP against four single conversions`, '',
      'Seconds, medians of the timed runs, each single conversion and the batch on a fresh load, from the click on Convert until the file is complete in the downloads folder, in turns (four singles, then the batch) in the same browser.', '',
      '| engine | four singles, summed | range | ZIP of the four | range | ZIP / singles | at most 1.1x | all runs: singles; ZIP |',
      '|---|---:|---|---:|---|---:|---|---|');
    for (const b of r.big) {
      const sums = b.singles.map((s) => s.sum);
      const ratio = median(b.batch) / median(sums);
      lines.push(`| ${b.engine} | ${fmt(median(sums))} | ${range(sums)} | ${fmt(median(b.batch))} | ${range(b.batch)} | ${fmt(ratio)} | ${verdict(ratio <= 1.1)} | ${all(sums)}; ${all(b.batch)} |`);
    }
    const chromium = r.big.find((b) => b.engine === 'chromium');
    if (r.bigFolder?.total.length && chromium) {
      const sums = chromium.singles.map((s) => s.sum);
      const folder = median(r.bigFolder.total);
      const ratio = folder / median(sums);
      lines.push(`| chromium, into a picked folder (headed; from the dialog's answer to the last file closed) | ${fmt(median(sums))} | ${range(sums)} | ${fmt(folder)} | ${range(r.bigFolder.total)} | ${fmt(ratio)} | ${verdict(ratio <= 1.1)} | ${all(sums)}; ${all(r.bigFolder.total)} |`);
      const f = r.bigFolder.floor;
      if (f) {
        const floor = readFloor(f) + median(f.write);
        if (r.bigFolder.dialogSingles?.length) {
          const singles = median(r.bigFolder.dialogSingles);
          lines.push('', `Against Chromium's own way for one source, the same browser: the four converted one at a time into files of the save dialog (from each dialog's answer until the file holds the whole output), summed, ${fmt(singles)} s (${all(r.bigFolder.dialogSingles)}), so the folder took ${fmt(folder / singles)} of that: ${verdict(folder <= 1.1 * singles)} within 1.1x.`);
        }
        lines.push('', `Into the picked folder, Chromium's own floor for the same four outputs: the sources read alone ${fmt(readFloor(f))} s plus four files of the outputs' size written alone into the folder through their writables, in 8 MiB writes, ${fmt(median(f.write))} s (\`bench/web-probe\`), of which their writables' closes ${fmt(median(f.close ?? []))} s: ${fmt(floor)} s, so the folder took ${fmt(folder / floor)}x its floor.`);
      }
    }
    const split = r.big.filter((b) => b.split?.[0]?.worker);
    if (split.length) {
      lines.push('', 'Where the ZIP\'s time goes, seconds, medians over the timed runs, on the worker\'s clock: from the click to its first output; the four outputs (each read, converted, its CRC-32 taken and written into the archive); the archive closed; from there to `batch-done` (the page hands it to the downloads); the download after it. And the four single conversions, each from the click until complete in the downloads folder.', '',
        '| engine | before the first | four outputs | archive closed | to `batch-done` | download | four singles, each |',
        '|---|---:|---:|---:|---:|---:|---|');
      for (const b of split) {
        const pick = (key) => median(b.split.map((x) => x.worker[key])) / 1000;
        const top = (key) => median(b.split.map((x) => x[key])) / 1000;
        const each = [0, 1, 2, 3].map((i) => fmt(median(b.singles.map((x) => x.each[i]))));
        lines.push(`| ${b.engine} | ${fmt(pick('beforeFirst'))} | ${fmt(pick('files'))} | ${fmt(pick('afterLast'))} | ${fmt(top('handing'))} | ${fmt(top('download'))} | ${each.join(', ')} |`);
      }
    }
  }
  const memories = [...r.memory, ...r.small.map((s) => s.memory).filter(Boolean)];
  if (memories.length) {
    lines.push('', '## Memory through a batch', '',
      'Growth of all the browser\'s processes above the idle page, in MiB, sampled every 100 ms from /proc: the queue built (before Convert) and the highest from Convert until the last output is complete (the archive in the downloads folder, or the last file in the folder), handing over included; PSS, its share that maps files, the PSS without that share, and the summed RSS; and the highest PSS while converting (to the page\'s `batch-done` mark) and while the archive goes to the downloads after it. Each browser started afresh; the idle page is the median of 20 samples over 2 s, 3 s after the load, on the load that then converts.', '',
      '| batch | engine | idle PSS | queued: PSS | batch: PSS | files | without files | RSS | converting | handing over | at most 32 MiB (PSS) | seconds | floor: PSS |',
      '|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|');
    const label = (m) => m.label ?? `${n} of ${options.smallBytes / KiB} KiB`;
    const kinds = (g) => Object.entries(g?.kinds ?? {}).filter(([, b]) => Math.abs(b) >= 0.5 * MiB).map(([k, b]) => `${k} ${mib(b)}`).join(', ');
    const peak = (m) => [m.growth.converting, m.growth.handing].filter(Boolean).reduce((a, b) => (b.pss > a.pss ? b : a), { pss: -Infinity });
    for (const m of memories) {
      const q = m.growth.queued ?? {};
      const c = peak(m);
      lines.push(`| ${label(m)} | ${m.engine} | ${mib(m.idle.pss)} | ${mib(q.pss)} | ${mib(c.pss)} | ${mib(c.files)} | ${mib(c.own)} | ${mib(c.rss)} | ${mib(m.growth.converting?.pss)} | ${mib(m.growth.handing?.pss)} | ${verdict(c.pss <= 32 * MiB)} | ${fmt(m.seconds, 1)} | ${mib(m.floor?.pss)} |`);
    }
    if (memories.some((m) => m.floor)) lines.push('', 'Floor: the same browser\'s own calls alone on the bare probe page (`bench/web-probe`), in a browser started afresh, above that page idle: the sources picked, read through two buffers that take turns, a file of the archive\'s size written to the private storage and downloaded as the page hands an archive over. Its processes: ' + memories.filter((m) => m.floor).map((m) => `${m.engine} ${kinds(m.floor)}`).join('; ') + '.');
    lines.push('', 'Which processes grew: each kind\'s highest PSS without files above its idle one, MiB, the queue built and through the batch (Chromium: the browser\'s own process, the renderer, which runs the page and its workers, the GPU process; Firefox: the parent process and the page\'s content process).', '',
      '| batch | engine | queued | through the batch |', '|---|---|---|---|');
    for (const m of memories) {
      const through = { kinds: {} };
      for (const g of [m.growth.converting, m.growth.handing].filter(Boolean)) {
        for (const [k, b] of Object.entries(g.kinds ?? {})) through.kinds[k] = Math.max(through.kinds[k] ?? -Infinity, b);
      }
      lines.push(`| ${label(m)} | ${m.engine} | ${kinds(m.growth.queued)} | ${kinds(through)} |`);
    }
  }
  const w = r.weight;
  lines.push('', '## The site', '',
    `${w.gzip} bytes at gzip -9 of each file, summed (${w.total} as is), of 65536 at most: ${verdict(w.gzip <= 65536)}. ${w.files.map((f) => `${f.name} ${f.gzip}`).join(', ')}.`);
  return `${lines.join('\n')}\n`;
}

async function main() {
  fs.mkdirSync(options.results, { recursive: true });
  const scratch = fs.mkdtempSync(path.join(options.scratch, 'pcm2wav-web-batch-'));
  const r = {
    started: new Date().toISOString(),
    loadStart: os.loadavg().map((l) => l.toFixed(1)).join(', '),
    machine: `${os.cpus()[0].model}, ${os.cpus().length} cores, ${Math.round(os.totalmem() / GiB)} GiB RAM`,
    scratchFs: spawnSync('stat', ['-f', '-c', '%T', scratch], { encoding: 'utf8' }).stdout.trim(),
    browsers: ['chromium', 'firefox-esr'].map((b) => spawnSync(b, ['--version'], { encoding: 'utf8' }).stdout.trim()).join(', '),
    small: [], big: [], memory: [], weight: siteWeight(),
  };
  const site = await stampedSite();
  const write = () => {
    const text = report(r);
    fs.writeFileSync(path.join(options.results, 'web-batch.md'), text);
    fs.writeFileSync(path.join(options.results, 'web-batch.json'), `${JSON.stringify({ options: { ...options, results: undefined, scratch: undefined }, ...r }, null, 1)}\n`);
    return text;
  };
  try {
    const wants = (round) => options.rounds.includes(round);
    // The small sources and the native tool's outputs of them, kept apart.
    const small = { dir: path.join(scratch, 'small'), natives: path.join(scratch, 'small-native'), files: [], names: [] };
    if (wants('small') || wants('folder') || wants('memory')) {
      fs.mkdirSync(small.dir);
      fs.mkdirSync(small.natives);
      note(`making ${options.count} sources of ${options.smallBytes / KiB} KiB`);
      for (let i = 0; i < options.count; i++) {
        const name = sourceName(i);
        makeSource(path.join(small.dir, name), options.smallBytes, 0x2545f491 + i);
        small.files.push(path.join(small.dir, name));
        small.names.push(wavName(name));
      }
      nativeLoop(small.dir);
      for (const name of small.names) fs.renameSync(path.join(small.dir, name), path.join(small.natives, name));
    }
    if (wants('small')) {
      for (const engine of options.engines) {
        r.small.push(await smallZipRound(engine, site, small));
        write();
      }
    }
    if (wants('folder') && options.engines.includes('chromium')) {
      if (headedPossible()) {
        r.small.push(await folderRound(small, scratch));
        write();
      } else note('no display or no xdotool: no folder round');
    }
    if (wants('big')) {
      const big = { bytes: options.bigBytes, dir: path.join(scratch, 'big'), natives: path.join(scratch, 'big-native'), files: [], names: [] };
      fs.mkdirSync(big.dir);
      fs.mkdirSync(big.natives);
      note(`making 4 sources of ${big.bytes / MiB} MiB`);
      for (let i = 0; i < 4; i++) {
        const name = sourceName(i);
        makeSource(path.join(big.dir, name), big.bytes, 0x1234567 + i);
        big.files.push(path.join(big.dir, name));
        big.names.push(wavName(name));
      }
      nativeLoop(big.dir);
      for (const name of big.names) fs.renameSync(path.join(big.dir, name), path.join(big.natives, name));
      for (const engine of options.engines) {
        r.big.push(await bigRound(engine, site, big));
        write();
      }
      // Chromium's own way for many sources: into a picked folder.
      if (options.engines.includes('chromium') && headedPossible()) {
        r.bigFolder = await folderRound(big, scratch, { brief: true });
        write();
      }
      fs.rmSync(big.dir, { recursive: true, force: true });
      fs.rmSync(big.natives, { recursive: true, force: true });
    }
    if (wants('memory')) {
      for (const engine of options.engines) {
        note(`${engine}: memory through a ZIP of ${options.count} small sources`);
        const m = await memoryRound(engine, site, small.files, 0);
        note(`${engine}: the memory floor of the same, on the bare probe page`);
        m.floor = await memoryFloor(engine, small.files, m.zipBytes);
        r.memory.push(m);
        write();
      }
      const giants = path.join(scratch, 'giants');
      fs.mkdirSync(giants);
      const files = [0, 1, 2, 3].map((i) => path.join(giants, sourceName(i)));
      for (const file of files) sparseSource(file, options.memoryBytes);
      for (const engine of options.engines) {
        note(`${engine}: memory through a ZIP of 4 sources of ${options.memoryBytes / GiB} GiB`);
        const m = await memoryRound(engine, site, files, 4 * outputBytes(options.memoryBytes));
        m.label = `4 of ${options.memoryBytes / GiB} GiB (ZIP of ${fmt(m.zipBytes / GiB, 2)} GiB)`;
        r.memory.push(m);
        write();
      }
      fs.rmSync(giants, { recursive: true, force: true });
    }
    process.stdout.write(write());
  } finally {
    await site.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

// BENCH_BATCH_REPORT=FILE.json writes the report again from the figures of
// an earlier run, with no browser started.
if (import.meta.url !== pathToFileURL(process.argv[1]).href) {
  // Imported (bench/web-workarounds.mjs): it only lends its rounds.
} else if (process.env.BENCH_BATCH_REPORT) {
  const { options: saved, ...r } = JSON.parse(fs.readFileSync(process.env.BENCH_BATCH_REPORT, 'utf8'));
  Object.assign(options, { ...saved, results: options.results });
  const text = report(r);
  fs.writeFileSync(path.join(options.results, 'web-batch.md'), text);
  process.stdout.write(text);
} else {
  await main();
}
