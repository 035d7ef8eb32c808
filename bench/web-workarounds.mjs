// The page's workarounds, each measured with and without it in the same run,
// driven by `BENCH_WEB_WORKAROUNDS=1 bench/web-run`: copies of the site as
// built, each with one workaround taken out of its JavaScript (which the
// site serves as it is), in turns with the site as it is, in Chromium and
// Firefox, through the rounds of web-bench.mjs and web-batch.mjs. With
// BENCH_BASELINE_SITE (another build's site/ folder, named by
// BENCH_BASELINE_NAME) that build runs in the same turns, for the figures
// that the page is held to against it.
//
//   single   256 MiB and 1 GiB in mode 2, from Convert until the file is
//            complete in the downloads folder: the page's own way of writing
//            the private file (the second worker's trial) against the
//            conversion worker writing it itself (?writer=0)
//   giant    memory above the idle page while converting to the largest
//            output (4 GiB) and saving it, each run in a browser started
//            afresh: with the early collections (lighten.js) and without
//   small    1,000 sources of 64 KiB into one ZIP: click to file, then
//            memory (each run in a browser started afresh), with and
//            without each workaround of a batch; the browser's floor
//   big      4 sources of 256 MiB into one ZIP against four single
//            conversions (only with a baseline: no workaround of its own),
//            and in the same turns the same bytes on the host alone and a
//            ready file's download by the browser alone, four of 256 MiB
//            against one of 1 GiB
//
// A workaround pays where leaving it out costs at least 10 % of the case's
// click-to-file time, or at least 8 MiB of its peak memory.
//
// Environment (besides those of bench/web-run): BENCH_WORKAROUNDS_ROUNDS
// (default single,giant,small,big); BENCH_RUNS (default 5: timed runs,
// after one warm-up in the time rounds). It writes workarounds.md and
// workarounds.json in BENCH_RESULTS; a round run again replaces that
// round's figures (of the engines it ran in) and keeps the others';
// BENCH_WORKAROUNDS_ROUNDS=none writes the report again from them.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

process.env.BENCH_RUNS ??= '5';
const common = await import('./web-common.mjs');
const single = await import('./web-bench.mjs');
const batch = await import('./web-batch.mjs');
const { SITE_ROOT } = await import('../tests/web/lib/suite.js');
const { Site } = await import('../tests/web/lib/site.js');
const { MiB, fmt, median, mib, range } = common;

const runs = Number(process.env.BENCH_RUNS);
const rounds = (process.env.BENCH_WORKAROUNDS_ROUNDS ?? 'single,giant,small,big').split(',');
const { engines, results, scratch: scratchRoot } = common.sharedOptions;
const baselineRoot = process.env.BENCH_BASELINE_SITE;
const baselineName = process.env.BENCH_BASELINE_NAME ?? 'baseline';
const note = common.noteAs('bench/web-workarounds');

// Each workaround, taken out: its file's text replaced (each text found
// exactly once, or the run stops: the code changed under the patch).
const WITHOUT = {
  'no lighten': { 'shared/lighten.js': [[/export function lightener\(\) \{[\s\S]*$/, 'export function lightener() {\n  return () => {};\n}\n']] },
  'no read-ahead': { 'worker/worker.js': [['const readAhead = 4;', 'const readAhead = 0;']] },
  'no whole reads': { 'worker/worker.js': [['small(file) ? wholeReader(file) : streamReader(file)', 'streamReader(file)']] },
  'no gathered entries': { 'worker/zip-sink.js': [['const smallBytes = 256 * 1024;', 'const smallBytes = 0;']] },
};
// Measured with and without in the run of 2027-01-05 and taken out of the
// page since, as none paid: the workers replaced at a batch's end, each
// source counted towards the early collection, the ZIP's code loaded as the
// worker starts, and the page carrying the second writer's messages (the
// relay round). Their rows stay in the report from that run.
// What each one is for: the round, and the case's figures it is judged on.
const SERVES = {
  'no lighten': ['giant', 'small'],
  'no read-ahead': ['small'],
  'no whole reads': ['small'],
  'no gathered entries': ['small'],
};
const SMALL_MEMORY = ['today', 'no lighten', 'no read-ahead', 'no whole reads'];

// The sites: today's (the build's, as it is), each variant, the baseline;
// each a copy with the batch benchmark's stamped worker beside its own.
function makeSites(dir) {
  const copy = (from, name, patches = {}) => {
    const root = path.join(dir, name.replace(/[^a-z0-9]+/gi, '-'));
    fs.cpSync(from, root, { recursive: true });
    for (const hook of ['stamped-worker.js', 'stamp.js']) fs.copyFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), 'web-batch', hook), path.join(root, fs.existsSync(path.join(root, 'worker')) ? 'worker' : '', hook));
    for (const [file, edits] of Object.entries(patches)) {
      let text = fs.readFileSync(path.join(root, file), 'utf8');
      for (const [from, to] of edits) {
        const found = typeof from === 'string' ? text.split(from).length - 1 : (text.match(new RegExp(from, 'g')) ?? []).length;
        if (found !== 1) throw new Error(`${name}: ${file} holds ${found} of ${from}`);
        text = text.replace(from, to);
      }
      fs.writeFileSync(path.join(root, file), text);
    }
    return root;
  };
  const roots = { today: copy(SITE_ROOT, 'today') };
  for (const [name, patches] of Object.entries(WITHOUT)) roots[name] = copy(SITE_ROOT, name, patches);
  if (baselineRoot) roots[baselineName] = copy(baselineRoot, 'baseline');
  return roots;
}

const load = () => os.loadavg()[0];

// Turns: for each run (the first a warm-up where `warm`), each variant once.
async function turns(variants, count, warm, once) {
  const got = Object.fromEntries(variants.map((v) => [v, []]));
  for (let run = 0; run < count + (warm ? 1 : 0); run++) {
    for (const v of variants) {
      const figure = await once(v, run);
      if (!warm || run > 0) got[v].push({ ...figure, load: load() });
    }
  }
  return got;
}

async function singleRound(sites, scratch) {
  const out = { sizes: [] };
  for (const bytes of [256 * MiB, 1024 * MiB]) {
    const dir = path.join(scratch, `single-${bytes}`);
    fs.mkdirSync(dir);
    const file = path.join(dir, 'SRC.raw');
    common.makeSource(file, bytes);
    const { hash } = single.timeNative(dir, 0);
    const urls = { today: sites.today.url, '?writer=0': `${sites.today.url}?writer=0` };
    if (sites[baselineName] && bytes === 256 * MiB) urls[baselineName] = sites[baselineName].url;
    const entry = { bytes, engines: {} };
    for (const engine of engines) {
      note(`${engine}: ${bytes / MiB} MiB in mode 2, ${Object.keys(urls).join(', ')} in turns`);
      const page = await common.launchWatched(engine, single.watchConversion);
      try {
        entry.engines[engine] = await turns(Object.keys(urls), runs, true, async (v, run) => {
          const r = await single.timedConversion(page, urls[v], file);
          if (run === 0 && single.sha256(r.file) !== hash) throw new Error(`${engine}, ${v}: the output differs from the native tool's`);
          await page.resetDownloads();
          return { total: r.total, convert: r.convert, way: r.way };
        });
      } finally {
        await page.close();
      }
    }
    out.sizes.push(entry);
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return out;
}

async function giantRound(sites, scratch) {
  const variants = ['today', 'no lighten', ...(sites[baselineName] ? [baselineName] : [])];
  const out = { engines: {} };
  for (const engine of engines) {
    note(`${engine}: memory at a 4 GiB output, ${variants.join(', ')} in turns, each in a browser started afresh`);
    out.engines[engine] = await turns(variants, runs, false, async (v) => {
      const page = await common.launchWatched(engine, single.watchConversion);
      try {
        const m = await single.memoryRound(page, sites[v], scratch);
        const peak = Math.max(m.growth.converting.pss, m.growth.saving.pss);
        return { pss: peak, converting: m.growth.converting.pss, saving: m.growth.saving.pss, total: m.seconds.total, way: m.way };
      } finally {
        await page.close();
      }
    });
  }
  return out;
}

async function smallRound(sites, scratch) {
  const small = { dir: path.join(scratch, 'small'), natives: path.join(scratch, 'small-native'), files: [], names: [] };
  fs.mkdirSync(small.dir);
  fs.mkdirSync(small.natives);
  for (let i = 0; i < 1000; i++) {
    const name = batch.sourceName(i);
    common.makeSource(path.join(small.dir, name), 64 * 1024, 0x2545f491 + i);
    small.files.push(path.join(small.dir, name));
    small.names.push(batch.wavName(name));
  }
  batch.nativeLoop(small.dir);
  for (const name of small.names) fs.renameSync(path.join(small.dir, name), path.join(small.natives, name));
  const timed = Object.keys(sites);
  const out = { time: {}, memory: {}, floor: {} };
  for (const engine of engines) {
    note(`${engine}: 1,000 sources of 64 KiB into a ZIP, ${timed.length} sites in turns`);
    const page = await common.launchWatched(engine, batch.watchBatch, true);
    try {
      let zipBytes = 0;
      out.time[engine] = await turns(timed, runs, true, async (v, run) => {
        const r = await batch.zipBatch(page, sites[v].url, small.files);
        if (run === 0) {
          batch.checkArchive(r.file, small.natives, small.names);
          if (v === 'today') zipBytes = fs.statSync(r.file).size;
        }
        await page.resetDownloads();
        return { total: r.total };
      });
      note(`${engine}: the floor of the same ZIP`);
      await page.load(sites.today.url); // its last archive goes before the probes
      const floor = await batch.zipFloor(page, small.files, zipBytes);
      out.floor[engine] = { ...floor, seconds: batch.readFloor(floor) + median(floor.download), load: load() };
    } finally {
      await page.close();
    }
    note(`${engine}: memory through the same ZIP, ${SMALL_MEMORY.join(', ')} in turns, each in a browser started afresh`);
    out.memory[engine] = await turns(SMALL_MEMORY, runs, false, async (v) => {
      const m = await batch.memoryRound(engine, sites[v], small.files, 0);
      const phase = (name) => m.growth[name]?.pss ?? -Infinity;
      return { pss: Math.max(phase('converting'), phase('handing')), converting: phase('converting'), handing: phase('handing'), queued: phase('queued') };
    });
  }
  fs.rmSync(small.dir, { recursive: true, force: true });
  fs.rmSync(small.natives, { recursive: true, force: true });
  return out;
}

// The host alone, on the disk that holds the profiles and downloads: what
// the page's bytes cost there with no browser, seconds. One output is
// written in 8 MiB writes into a file (the private one), copied into
// another (the download), and both removed: four outputs of 256 MiB each
// removed before the next, as the single conversions do, against one of
// 1 GiB, as the ZIP writes. The same bytes; what differs is how much the
// host holds unwritten at once.
function hostCopy(dir, bytes) {
  const block = Buffer.alloc(8 * MiB, 0x5a);
  const [from, to] = ['host-private', 'host-download'].map((name) => path.join(dir, name));
  const start = performance.now();
  let fd = fs.openSync(from, 'w');
  for (let at = 0; at < bytes; at += block.length) fs.writeSync(fd, block, 0, Math.min(block.length, bytes - at));
  fs.closeSync(fd);
  const source = fs.openSync(from, 'r');
  fd = fs.openSync(to, 'w');
  for (let got; (got = fs.readSync(source, block, 0, block.length, null)) > 0;) fs.writeSync(fd, block, 0, got);
  fs.closeSync(fd);
  fs.closeSync(source);
  const took = (performance.now() - start) / 1000;
  fs.rmSync(from);
  fs.rmSync(to);
  return took;
}

async function bigRound(sites, scratch) {
  const dir = path.join(scratch, 'big');
  fs.mkdirSync(dir);
  const files = [0, 1, 2, 3].map((i) => path.join(dir, batch.sourceName(i)));
  files.forEach((file, i) => common.makeSource(file, 256 * MiB, 0x1234567 + i));
  const variants = ['today', baselineName, 'host', 'download'];
  const probeSite = await new Site(common.PROBE_ROOT).start();
  const out = { engines: {} };
  for (const engine of engines) {
    note(`${engine}: 4 of 256 MiB, four singles then the ZIP, ${variants.join(', ')} in turns`);
    const page = await common.launchWatched(engine, batch.watchBatch, true);
    try {
      out.engines[engine] = await turns(variants, runs, true, async (v) => {
        if (v === 'download') {
          // The browser alone: a ready file in the private storage handed
          // to the downloads, from the click until complete there.
          await page.open(probeSite.url);
          let singles = 0;
          for (let i = 0; i < 4; i++) singles += await common.readyFileDownload(page, 256 * MiB);
          const zip = await common.readyFileDownload(page, 1024 * MiB);
          return { singles, zip, ratio: zip / singles };
        }
        if (v === 'host') {
          const singles = [0, 1, 2, 3].reduce((sum) => sum + hostCopy(dir, 256 * MiB), 0);
          const zip = hostCopy(dir, 1024 * MiB);
          return { singles, zip, ratio: zip / singles };
        }
        let singles = 0;
        for (const file of files) singles += (await batch.singleConversion(page, sites[v].url, file)).total;
        const zip = await batch.zipBatch(page, sites[v].url, files);
        await page.resetDownloads();
        return { singles, zip: zip.total, ratio: zip.total / singles };
      });
    } finally {
      await page.close();
    }
  }
  await probeSite.stop();
  fs.rmSync(dir, { recursive: true, force: true });
  return out;
}

// Medians and ranges of one figure of a variant's runs.
const of = (list, key) => list.map((r) => r[key]);
const med = (list, key) => median(of(list, key));
const loads = (list) => `${fmt(median(of(list, 'load')), 1)} (${range(of(list, 'load'))})`;
const secs = (list, key = 'total') => `${fmt(med(list, key))} (${range(of(list, key))})`;
const mibs = (list, key = 'pss') => `${mib(med(list, key))} (${of(list, key).map((b) => mib(b)).join(', ')})`;

// Whether a workaround pays in one case: `withIt` and `without` run lists.
function verdict(withIt, without, key, kind) {
  const gain = med(without, key) - med(withIt, key);
  if (kind === 'time') return { gain: `${fmt(gain)} s (${fmt(100 * gain / med(withIt, key), 0)} %)`, pays: gain >= 0.1 * med(withIt, key) };
  return { gain: `${mib(gain)} MiB`, pays: gain >= 8 * MiB };
}

function report(r) {
  const lines = ['# The page\'s workarounds, with and without each, in the same run', '',
    `Runs: ${Object.entries(r.rounds ?? {}).map(([name, times]) => times.map((t) => `${name} (${t.engines}) ${t.started} to ${t.ended}, load average ${t.loadStart} to ${t.loadEnd}`).join('; ')).join('; ')}; ${r.machine}; ${r.browsers}; ${runs} runs per figure (the time rounds after one warm-up), medians with the range or every run in brackets; each run's load average is given with each figure, median (range). Scratch, profiles and downloads on ${r.scratchFs}.`, '',
    'A workaround pays where leaving it out costs at least 10 % of the click-to-file time of the case it serves, or at least 8 MiB of that case\'s peak memory above the idle page (PSS, all the browser\'s processes). "without": a copy of the site with that workaround taken out of its JavaScript (`bench/web-workarounds.mjs` says how).', '',
    '| workaround | case | engine | with | without | without − with | pays | load with; without |',
    '|---|---|---|---|---|---|---|---|'];
  const row = (name, kase, engine, withIt, without, key, kind) => {
    const v = verdict(withIt, without, key, kind);
    const show = kind === 'time' ? secs : mibs;
    lines.push(`| ${name} | ${kase} | ${engine} | ${show(withIt, key)} | ${show(without, key)} | ${v.gain} | ${v.pays ? 'yes' : 'no'} | ${loads(withIt)}; ${loads(without)} |`);
  };
  for (const s of r.single?.sizes ?? []) {
    for (const [engine, got] of Object.entries(s.engines)) {
      row('second writer (the trial) against ?writer=0', `${s.bytes / MiB} MiB mode 2, click to file (s)`, engine, got.today, got['?writer=0'], 'total', 'time');
      lines.push(`| | (the same, to the last byte written) | ${engine} | ${secs(got.today, 'convert')} | ${secs(got['?writer=0'], 'convert')} | | | ways taken: ${of(got.today, 'way').join(', ')} |`);
    }
  }
  for (const [engine, { time, forced }] of Object.entries(r.relay?.engines ?? {})) {
    row('the page relaying the second writer\'s messages', '1 GiB mode 2, click to file (s)', engine, time.today, time['no relay'], 'total', 'time');
    const stalls = (list) => `${list.filter((x) => x.way !== 'second').length} of ${list.length} not opened in time; slowest ${fmt(Math.max(...of(list, 'convert')))} s, median ${fmt(med(list, 'convert'))} s to the last byte`;
    lines.push(`| the page relaying the second writer's messages | 8 MiB, second worker forced, ${r.relay.opens} conversions each | ${engine} | ${stalls(forced.today)} | ${stalls(forced['no relay'])} | | | ${loads(forced.today)}; ${loads(forced['no relay'])} |`);
  }
  for (const [engine, got] of Object.entries(r.giant?.engines ?? {})) {
    row('lighten.js', '4 GiB output, peak PSS (MiB)', engine, got.today, got['no lighten'], 'pss', 'memory');
    row('lighten.js', '4 GiB output, click to file (s)', engine, got.today, got['no lighten'], 'total', 'time');
  }
  for (const [engine, got] of Object.entries(r.small?.memory ?? {})) {
    for (const name of SMALL_MEMORY.slice(1)) {
      row(name.replace(/^no /, ''), '1,000 x 64 KiB ZIP, peak PSS (MiB)', engine, got.today, got[name], 'pss', 'memory');
      if (name === 'no replaceWorkers') row('replaceWorkers', '1,000 x 64 KiB ZIP, PSS handing over (MiB)', engine, got.today, got[name], 'handing', 'memory');
    }
  }
  for (const [engine, got] of Object.entries(r.small?.time ?? {})) {
    for (const name of Object.keys(WITHOUT).filter((n) => SERVES[n].includes('small'))) {
      row(name.replace(/^no /, ''), '1,000 x 64 KiB ZIP, click to file (s)', engine, got.today, got[name], 'total', 'time');
    }
  }
  if (baselineRoot || r.baseline) {
    const b = r.baseline ?? baselineName;
    lines.push('', `## Today against ${b}, in the same turns`, '',
      '| figure | engine | today | ' + b + ' | today / ' + b + ' or the bound\'s figure | bound | met | load today; ' + b + ' |', '|---|---|---|---|---|---|---|---|');
    const s256 = r.single?.sizes.find((s) => s.bytes === 256 * MiB);
    for (const [engine, got] of Object.entries(s256?.engines ?? {})) {
      if (!got[b]) continue;
      const ratio = med(got.today, 'total') / med(got[b], 'total');
      lines.push(`| 256 MiB mode 2, click to file (s) | ${engine} | ${secs(got.today)} | ${secs(got[b])} | ${fmt(ratio)} | at most 1.1x | ${ratio <= 1.1 ? 'yes' : '**no**'} | ${loads(got.today)}; ${loads(got[b])} |`);
    }
    for (const [engine, got] of Object.entries(r.giant?.engines ?? {})) {
      if (!got[b]) continue;
      lines.push(`| 4 GiB output, peak PSS above the idle page (MiB) | ${engine} | ${mibs(got.today)} | ${mibs(got[b])} | ${mib(med(got.today, 'pss'))} | at most 32 MiB | ${med(got.today, 'pss') <= 32 * MiB ? 'yes' : '**no**'} | ${loads(got.today)}; ${loads(got[b])} |`);
    }
    for (const [engine, got] of Object.entries(r.small?.time ?? {})) {
      if (!got[b]) continue;
      const floor = r.small.floor[engine].seconds;
      const ratio = med(got.today, 'total') / floor;
      lines.push(`| 1,000 x 64 KiB ZIP, click to file (s); floor ${fmt(floor)} s (read ${fmt(batch.readFloor(r.small.floor[engine]))} + download ${fmt(median(r.small.floor[engine].download))}) | ${engine} | ${secs(got.today)} | ${secs(got[b])} | today ${fmt(ratio)}x the floor, ${b} ${fmt(med(got[b], 'total') / floor)}x | at most 1.5x | ${ratio <= 1.5 ? 'yes' : '**no**'} | ${loads(got.today)}; ${loads(got[b])} |`);
    }
    for (const [engine, got] of Object.entries(r.big?.engines ?? {})) {
      const t = med(got.today, 'zip') / med(got.today, 'singles');
      const o = med(got[b], 'zip') / med(got[b], 'singles');
      lines.push(`| 4 x 256 MiB ZIP against four singles (s) | ${engine} | ZIP ${secs(got.today, 'zip')}, singles ${secs(got.today, 'singles')} | ZIP ${secs(got[b], 'zip')}, singles ${secs(got[b], 'singles')} | today ${fmt(t)}x, ${b} ${fmt(o)}x | at most 1.1x | ${t <= 1.1 ? 'yes' : '**no**'} | ${loads(got.today)}; ${loads(got[b])} |`);
    }
    const hosts = Object.entries(r.big?.engines ?? {}).filter(([, got]) => got.host);
    if (hosts.length) {
      lines.push('', 'The same bytes on the host alone, in the same turns (no browser): each output written into one file and copied into another, both then removed; four of 256 MiB one after another, against one of 1 GiB (`hostCopy` in `bench/web-workarounds.mjs`). Seconds, medians (range).', '',
        '| in the turns of | four of 256 MiB | one of 1 GiB | ratio |', '|---|---|---|---|');
      for (const [engine, got] of hosts) lines.push(`| ${engine} | ${secs(got.host, 'singles')} | ${secs(got.host, 'zip')} | ${fmt(med(got.host, 'zip') / med(got.host, 'singles'))}x |`);
    }
    const downloads = Object.entries(r.big?.engines ?? {}).filter(([, got]) => got.download);
    if (downloads.length) {
      lines.push('', 'The browser alone, in the same turns: a ready file in the private storage handed to the downloads (`bench/web-probe`), from the click until complete there; four of 256 MiB one after another, against one of 1 GiB. Seconds, medians (range).', '',
        '| engine | four of 256 MiB | one of 1 GiB | ratio |', '|---|---|---|---|');
      for (const [engine, got] of downloads) lines.push(`| ${engine} | ${secs(got.download, 'singles')} | ${secs(got.download, 'zip')} | ${fmt(med(got.download, 'zip') / med(got.download, 'singles'))}x |`);
    }
  }
  return `${lines.join('\n')}\n`;
}

// A round run again in some engines replaces only their figures.
function merged(before, after) {
  if (!before || typeof after !== 'object' || Array.isArray(after)) return after;
  const out = { ...before };
  for (const [key, value] of Object.entries(after)) {
    if (key === 'sizes' && Array.isArray(before.sizes)) out.sizes = value.map((size, i) => merged(before.sizes[i], size));
    else if (['chromium', 'firefox'].includes(key) || typeof value !== 'object' || Array.isArray(value)) out[key] = value;
    else out[key] = merged(before[key], value);
  }
  return out;
}

async function main() {
  fs.mkdirSync(results, { recursive: true });
  const json = path.join(results, 'workarounds.json');
  const r = fs.existsSync(json) ? JSON.parse(fs.readFileSync(json, 'utf8')) : {};
  const { spawnSync } = await import('node:child_process');
  const scratch = fs.mkdtempSync(path.join(scratchRoot, 'pcm2wav-workarounds-'));
  Object.assign(r, {
    started: new Date().toISOString(),
    loadStart: os.loadavg().map((l) => l.toFixed(1)).join(', '),
    machine: `${os.cpus()[0].model}, ${os.cpus().length} cores, ${Math.round(os.totalmem() / 2 ** 30)} GiB RAM`,
    browsers: ['chromium', 'firefox-esr'].map((b) => spawnSync(b, ['--version'], { encoding: 'utf8' }).stdout.trim()).join(', '),
    scratchFs: spawnSync('stat', ['-f', '-c', '%T', scratch], { encoding: 'utf8' }).stdout.trim(),
  });
  if (baselineRoot) r.baseline = baselineName;
  const roots = makeSites(path.join(scratch, 'sites'));
  const sites = {};
  for (const [name, root] of Object.entries(roots)) sites[name] = await new Site(root).start();
  const round = { single: singleRound, giant: giantRound, small: smallRound, big: bigRound };
  const write = () => {
    r.ended = new Date().toISOString();
    const text = report(r);
    fs.writeFileSync(path.join(results, 'workarounds.md'), text);
    fs.writeFileSync(json, `${JSON.stringify(r, null, 1)}\n`);
    return text;
  };
  try {
    for (const name of rounds) {
      if (!round[name] || (name === 'big' && !sites[baselineName])) continue; // none: the report written again
      const began = { started: new Date().toISOString(), loadStart: load().toFixed(1), engines: engines.join(',') };
      r[name] = merged(r[name], await round[name](sites, scratch));
      ((r.rounds ??= {})[name] ??= []).push({ ...began, ended: new Date().toISOString(), loadEnd: load().toFixed(1) });
      write();
    }
    process.stdout.write(write());
  } finally {
    for (const site of Object.values(sites)) await site.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

await main();
