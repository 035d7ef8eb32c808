// What the browser benchmarks share (bench/web-bench.mjs, the single
// conversions, and bench/web-batch.mjs, many sources in one go): their
// common settings, the sources they make, the browsers they start, the
// browser's memory read from /proc, and the figures' formatting.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
// The browser drivers that the tests installed, the same module instances as
// theirs (found through tests/web/lib/node-path.js: bench/web-run).
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';
import { launch, MODE_LABELS, RATE_LABEL, SOURCE_LABELS, until } from '../tests/web/lib/browsers.js';

export const MiB = 2 ** 20;
export const RATE = '22050';
const BENCH_ROOT = path.dirname(new URL(import.meta.url).pathname);
export const PROBE_ROOT = path.join(BENCH_ROOT, 'web-probe');
export const outputBytes = (sourceBytes) => 2 * sourceBytes + 44;

// The settings both read alike, last in each one's options (and so in the
// order its web-*.json gives them).
export const sharedOptions = {
  engines: (process.env.BENCH_WEB_ENGINES ?? 'chromium,firefox').split(','),
  results: process.env.BENCH_RESULTS ?? path.join(BENCH_ROOT, 'results'),
  scratch: process.env.BENCH_SCRATCH ?? os.tmpdir(),
};

// Firefox's driver, with its default network events of WebDriver BiDi, keeps
// every byte of a download in the browser's parent process (gigabytes at a
// 4 GiB output): the benchmarks' Firefox runs without them.
const puppeteerLaunch = puppeteer.launch.bind(puppeteer);
puppeteer.launch = (launchOptions) => puppeteerLaunch({ ...launchOptions, networkEnabled: false });

// A line on stderr, under the name of the run that says it.
export const noteAs = (name) => (text) => process.stderr.write(`${name}: ${text}\n`);
export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A probe or a step that does not end within `ms` fails the run, saying which.
export const within = (promise, ms, what) => Promise.race([promise,
  new Promise((resolve, reject) => setTimeout(() => reject(new Error(`no end after ${ms} ms: ${what}`)), ms).unref())]);

// On the probe page (web-probe/): a ready file of `bytes` in the private
// storage, downloaded as the page hands an output over, timed from the
// click until it is complete in the downloads folder; seconds.
export async function readyFileDownload(page, bytes) {
  await page.resetDownloads();
  const prepared = await within(page.run((b) => window.probe('prepare', b), bytes), 300000, 'the download probe\'s file');
  if (prepared.bytes !== bytes) throw new Error(`the download probe's file: ${prepared.error}`);
  await settle();
  const { seconds, size: got } = await clickToDownload(page, 'Download the ready file', 300000, 'the probe download');
  if (got !== bytes) throw new Error(`the download probe gave ${got} bytes`);
  await page.resetDownloads();
  await page.run(() => window.probe('remove'));
  return seconds;
}

// A click on the button named `button` that starts a download: seconds from
// the click until the file is complete in the downloads folder, and its size.
export async function clickToDownload(page, button, ms, what) {
  const start = performance.now();
  await page.click('button', button);
  const saved = await until(() => page.finishedDownload().then((d) => d ?? undefined), ms, what);
  const end = saved.since ?? performance.now();
  return { seconds: (end - start) / 1000, size: fs.statSync(saved.file).size };
}

// Before each timed run: no run pays for the write-back of another.
export const settle = async () => {
  spawnSync('sync');
  await sleep(500);
};

// Pseudo-random words from `seed`, written in pieces of at most 16 MiB.
export function makeSource(file, size, seed = 0x2545f491) {
  const fd = fs.openSync(file, 'w');
  const piece = Buffer.alloc(Math.min(size, 16 * MiB));
  let state = seed | 1;
  for (let done = 0; done < size; done += piece.length) {
    for (let i = 0; i < piece.length; i += 4) {
      state ^= state << 13; state ^= state >>> 17; state ^= state << 5;
      piece.writeInt32LE(state | 0, i);
    }
    fs.writeSync(fd, piece, 0, Math.min(piece.length, size - done));
  }
  fs.closeSync(fd);
}

// A source made sparse, so that making it costs nothing.
export function sparseSource(file, size) {
  fs.writeFileSync(file, '');
  fs.truncateSync(file, size);
  return file;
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
// counted once over all of them), the share of it that maps files (the
// browser's own program and data files, paged in as they are first used:
// clean pages that any page running the same code shares), the PSS without
// that share (`own`) and their summed RSS, in bytes.
// `kinds`: the PSS without files of each kind of process (processKind).
export function browserMemory() {
  let pss = 0;
  let files = 0;
  let rss = 0;
  const kinds = {};
  for (const pid of descendants()) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kib = (field) => 1024 * Number(rollup.match(new RegExp(`^${field}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
      pss += kib('Pss');
      files += kib('Pss_File');
      rss += kib('Rss');
      const kind = processKind(pid);
      kinds[kind] = (kinds[kind] ?? 0) + kib('Pss') - kib('Pss_File');
    } catch {
      // gone meanwhile
    }
  }
  return { pss, files, own: pss - files, rss, kinds };
}

// What a browser's process does, from its command line: Chromium's
// `--type=` (renderer, gpu-process, utility: its `--utility-sub-type`),
// Firefox's content process kind (its last argument), else 'browser'.
function processKind(pid) {
  // (Chromium's processes write their arguments back as one, space-separated.)
  const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/).filter(Boolean);
  const type = args.find((a) => a.startsWith('--type='))?.slice(7);
  if (type === 'utility') return args.find((a) => a.startsWith('--utility-sub-type='))?.split('.').at(-1) ?? type;
  if (type) return type;
  if (args.includes('-contentproc')) return `content ${args.at(-1)}`;
  return path.basename(args[0] ?? '?');
}

// The idle page's memory: once it has settled (3 s after the load), the
// median of 20 samples over 2 s.
export async function idleMemory() {
  await sleep(3000);
  const samples = [];
  for (let i = 0; i < 20; i++) {
    samples.push(browserMemory());
    await sleep(100);
  }
  const kinds = [...new Set(samples.flatMap((m) => Object.keys(m.kinds)))];
  return {
    ...Object.fromEntries(['pss', 'files', 'own', 'rss'].map((key) => [key, median(samples.map((m) => m[key]))])),
    kinds: Object.fromEntries(kinds.map((kind) => [kind, median(samples.map((m) => m.kinds[kind] ?? 0))])),
  };
}

// A browser on a new profile whose pages run `watch(...args)` before their
// own scripts, to note the marks that the benchmark reads.
export async function launchWatched(engine, watch, ...args) {
  const page = await launch(engine);
  if (engine === 'chromium') await page.context.addInitScript(watch, ...args);
  else await page.page.evaluateOnNewDocument(watch, ...args);
  return page;
}

// A headed Chromium (under Xvfb, with no window manager) on the profile
// `profile`, for the rounds whose dialogs xdotool answers.
export function headedChromium(profile) {
  return chromium.launchPersistentContext(profile, {
    executablePath: process.env.PCM2WAV_CHROMIUM ?? spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).stdout.trim(),
    headless: false,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}
export const xdotool = (...args) => spawnSync('xdotool', args, { encoding: 'utf8' });

// The save dialog's path, the one Chromium's users take: a headed Chromium
// (under Xvfb) with its save dialog, answered through xdotool with the path
// of a file in the scratch directory. Timed from the answer until the file
// holds the whole output under its name (the page writes into a swap file
// beside it and moves it over the name at the end).
export const focusedWindow = () => xdotool('getwindowfocus').stdout.trim();

// The dialog takes the focus from the browser's window `before` (no window
// manager runs under Xvfb, so nothing else moves it). The path is typed into
// its name field and its Save button clicked (a Return there is not taken
// as the answer), at the dialog's lower right corner.
export async function answerSaveDialog(file, before) {
  const dialog = await until(() => {
    const id = focusedWindow();
    return id && id !== before && !/ - Chromium$/.test(xdotool('getwindowname', id).stdout.trim()) ? id : undefined;
  }, 30000, 'the save dialog');
  await sleep(300); // the dialog takes keys once it has drawn its fields
  const typed = xdotool('key', '--clearmodifiers', 'ctrl+a', 'type', '--delay', '2', file);
  if (typed.status !== 0) throw new Error(`xdotool: ${typed.stderr}`);
  await sleep(200);
  const geometry = Object.fromEntries(xdotool('getwindowgeometry', '--shell', dialog).stdout.trim().split('\n')
    .map((line) => line.split('=')).map(([key, value]) => [key, Number(value)]));
  const start = performance.now();
  xdotool('mousemove', String(geometry.X + geometry.WIDTH - 50), String(geometry.Y + geometry.HEIGHT - 24), 'click', '1');
  return start;
}

async function fileComplete(file, bytes) {
  await until(() => (fs.statSync(file, { throwIfNoEntry: false })?.size === bytes ? true : undefined),
    600000, `${file} to be complete`);
  return performance.now();
}

// One conversion of `file` in mode 2 on a fresh load of the page at `url`
// in a headed Chromium, into `target` chosen in the save dialog: seconds
// from the dialog's answer until `target` holds the whole output of `bytes`.
export async function dialogConversion(page, url, file, target, bytes) {
  fs.rmSync(target, { force: true });
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  await page.getByRole('radio', { name: MODE_LABELS[1], exact: true }).click();
  await page.getByLabel(SOURCE_LABELS[0], { exact: true }).setInputFiles(file);
  await page.getByLabel(RATE_LABEL, { exact: true }).fill(RATE);
  await settle();
  const before = focusedWindow();
  await page.getByRole('button', { name: 'Convert', exact: true }).click();
  const start = await answerSaveDialog(target, before);
  return ((await fileComplete(target, bytes)) - start) / 1000;
}

export const fmt = (n, digits = 2) => (Number.isFinite(n) ? n.toFixed(digits) : '-');
export const mib = (bytes) => (Number.isFinite(bytes) ? fmt(bytes / MiB, 1) : '-');
export const all = (values) => values.map((v) => fmt(v)).join(', ');
export const range = (values) => `${fmt(Math.min(...values))}-${fmt(Math.max(...values))}`;
