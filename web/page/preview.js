// What a conversion would give, shown before it runs: the output's summary,
// its notes (said by notes.js), a picture of its waveform and its first
// seconds to play (played by player.js), all computed by the module, which
// runs here, in the page's thread, in an instance of its own: the worker
// converts one file at a time (an engine without streaming holds it for a
// whole conversion), and a preview must answer at once. It never calls the
// host: it is given words and returns them converted.

import { putText, textAt } from '../shared/module-text.js';
import { duration, size } from './format.js';
import { answerNotes, fillNotes, sameFiles, showNotes, sourceNotes } from './notes.js';
import { offerExcerpt } from './player.js';

// The picture: this many places evenly spaced across the output, each read
// as one short run of words, so that a 4 GiB source costs the same few reads
// as a small one. Each read costs Chromium about half a millisecond, so the
// places are few and their runs long enough to show the envelope.
const places = 100;
const wordsPerPlace = 128;
const rowHeight = 48; // CSS pixels per channel

// Host calls for an instance that has no files: every one fails.
const noHost = { length: () => -1, read: () => -1, write: () => 0, wait: () => 0, close: () => 0, commit: () => 0, discard: () => {} };

const loading = WebAssembly.instantiateStreaming(fetch(new URL('../pcm2wav.wasm', import.meta.url)), { host: noHost }).then(({ instance }) => {
  instance.exports._initialize();
  return instance.exports;
});

const summary = document.getElementById('summary');
const noSummary = summary.textContent;
const rateField = document.getElementById('rate');
const rateError = document.getElementById('rate-error');
const preview = document.getElementById('preview');
const canvas = document.getElementById('waveform');
const rowNames = document.getElementById('rows');

let exports = null;
// Settles once the preview's module is in place: from then on a change of
// the choices shows its summary, its notes and its picture's room at once,
// in the change's own task, so nothing moves under a pointer a moment later
// (only a new file's notes on its words come with its picture).
export const previewReady = loading.then((loaded) => {
  exports ??= loaded;
}, () => {});
let shown = null; // the choices the preview shows: { key, files, plan }
let generation = 0; // each change of the choices; a late read of an older one is dropped

function outputNameOf(file) {
  return textAt(exports, exports.text(), (putText(exports, file.name), exports.output_name()));
}

// The module's plan for these choices: { refusal, channels, rate, fileBytes,
// frames, excerptFrames } (refusal is the console's text, or null).
function planOf(key, files, rateAnswer) {
  putText(exports, rateAnswer);
  const failure = exports.preview_plan(key, files[0].size, files[1]?.size ?? 0);
  const [channels, rate, fileBytes, , frames, excerptFrames] =
    new Float64Array(exports.memory.buffer, exports.preview_plan_fields(), 6);
  const refusal = failure ? textAt(exports, exports.failure_text(failure)).trimEnd() : null;
  return { failure, refusal, channels, rate, fileBytes, frames, excerptFrames };
}

function describe(name, plan) {
  if (!plan.fileBytes) return `${name}: ${plan.refusal}`;
  const parts = [name, plan.channels === 1 ? 'mono' : 'stereo', '16-bit'];
  if (plan.rate) parts.push(`${plan.rate} Hz`, duration(plan.frames / plan.rate));
  parts.push(size(plan.fileBytes));
  return parts.join(', ');
}

// The output's name and the plan of `file` as a source of its own in the
// mode of menu key `key` (1 to 4), for the queue's row: { output, refusal,
// fileBytes, seconds } (seconds null for a refused rate). Only the file's
// size is read. Call after previewReady.
export function planSource(key, file, rateAnswer) {
  const output = outputNameOf(file);
  let plan = planOf(key, [file], rateAnswer);
  const rateTaken = plan.rate > 0;
  // A refused rate is the form's to say: the row says what its own size
  // gives, which no rate changes.
  if (!rateTaken) plan = planOf(key, [file], '');
  const { refusal, fileBytes, frames, rate } = plan;
  return { output, refusal, fileBytes, seconds: rateTaken ? frames / rate : null };
}

// The rate's refusal, said once, at its field; null clears it.
export function markRate(refusal) {
  rateError.textContent = refusal ?? '';
  rateError.hidden = !refusal;
  if (refusal) rateField.setAttribute('aria-invalid', 'true');
  else rateField.removeAttribute('aria-invalid');
}

// Shows what the choices would give: `key` the mode's menu key (0 for none
// chosen), `files` the sources chosen (the second only in the two-source
// mode), `rateAnswer` the rate field's text. The promise settles in the
// change's own task, with the page as it will stay until the next change:
// what comes later (a new file's notes, its picture) fills room kept for it.
export async function showPreview(key, files, rateAnswer) {
  const mine = ++generation;
  offerExcerpt(null);
  exports ??= await loading.catch(() => null);
  if (!exports || mine !== generation) return;
  const complete = key && files[0] && (files.length < 2 || files[1]);
  const plan = complete ? planOf(key, files, rateAnswer) : null;
  markRate(plan && !plan.rate ? plan.refusal : null);
  const text = files[0] ? (plan ? describe(outputNameOf(files[0]), plan) : outputNameOf(files[0])) : noSummary;
  const said = plan && !plan.failure ? answerNotes(exports, files, rateAnswer, plan) : [];
  shown = plan && !plan.failure && plan.frames > 0 ? { key, files, plan } : null;
  const offered = shown;
  if (offered) offerExcerpt({ make: () => excerptOf(offered), rate: plan.rate });
  summary.textContent = text;
  // The notes on the sources come from the picture's reads: those of the
  // files shown last, kept, give them at once, in this task, as a new mode or
  // rate leaves the places alone; a new file's come with its picture, into
  // room kept for them now.
  const kept = shown && keptReads(shown);
  if (kept) showNotes([...sourceNotes(exports, key, files, kept, plan.rate), ...said], files);
  else showNotes(said, shown ? files : [], !!shown, plan?.rate);
  // The picture's room is taken now too, not once its reads are done, so
  // that nothing below it (Convert) moves under a pointer on its way to a
  // click.
  preview.style.visibility = '';
  if (shown) {
    canvas.style.height = `${plan.channels * rowHeight}px`;
    rowNames.replaceChildren(...(plan.channels === 1 ? ['mono'] : ['left', 'right']).map((name) => {
      const row = document.createElement('span');
      row.textContent = name;
      return row;
    }));
  }
  preview.hidden = !shown;
  if (!shown) return;
  void drawWaveform(mine, (reads) => {
    if (!kept) fillNotes(reads ? [...sourceNotes(exports, key, files, reads, plan.rate), ...said] : said);
  });
}

// The picture's places for a plan: up to `places` runs of `span` words,
// evenly spaced across the output's frames.
function placesOf(plan) {
  const count = Math.min(places, Math.ceil(plan.frames / wordsPerPlace));
  const span = Math.min(wordsPerPlace, plan.frames);
  const starts = Array.from({ length: count }, (_, i) =>
    count < places ? i * span : Math.round((i * (plan.frames - span)) / (places - 1)));
  return { span, starts };
}

// The bytes that the last picture read ({ files, at, heads, places }), and
// those bytes when the choices `shown` would read the very same.
let lastReads = null;

function keptReads({ files, plan }) {
  const { span, starts } = placesOf(plan);
  const same = lastReads && lastReads.at === `${span}:${starts}` && sameFiles(files, lastReads.files);
  return same ? lastReads : null;
}

// Reads `spans` ([first byte, end]) of `file`, all at once: one read of a
// Blob made of the slices takes the engines longer than the reads side by side.
function readSpans(file, spans) {
  return Promise.all(spans.map(async ([start, end]) => new Uint8Array(await file.slice(start, end).arrayBuffer())));
}

// Converts `frames` frames from the bytes each source gave (views of up to
// `frames` words) and returns a view of the module's output.
function convertWords(key, frames, given) {
  given.forEach((bytes, i) => new Uint8Array(exports.memory.buffer, exports.preview_input(i), bytes.byteLength).set(bytes));
  const bytes = exports.preview_convert(key, frames, given[0].byteLength, given[1]?.byteLength ?? 0);
  return new Int16Array(exports.memory.buffer, exports.preview_output(), bytes / 2);
}

// The least and greatest sample of each channel at each place, read from the
// module's converted words, then drawn: one row per channel. `read` is
// called in the task that draws, with what was read ({ heads, places }: the
// first bytes of each source and its bytes at each place), or with null when
// a source cannot be read.
async function drawWaveform(mine, read) {
  const { key, files, plan } = shown;
  const { span, starts } = placesOf(plan);
  let bytes;
  try {
    bytes = await Promise.all(files.map((file) => readSpans(file, [...starts.map((start) =>
      [Math.min(file.size, 2 * start), Math.min(file.size, 2 * (start + span))]),
    [0, Math.min(file.size, exports.source_head_capacity())]])));
  } catch {
    if (mine === generation) {
      // A source that cannot be read: the conversion will say so. Its
      // picture's room stays, unseen, so that nothing below moves.
      preview.style.visibility = 'hidden';
      read(null);
    }
    return;
  }
  if (mine !== generation) return;
  lastReads = { files, at: `${span}:${starts}`, heads: bytes.map((spans) => spans.pop()), places: bytes };
  read(lastReads);
  const rows = Array.from({ length: plan.channels }, () => []);
  for (const [place, start] of starts.entries()) {
    const frames = Math.min(span, plan.frames - start);
    const words = convertWords(key, frames, bytes.map((spans) => spans[place]));
    for (const [channel, row] of rows.entries()) {
      let least = 0;
      let greatest = 0;
      for (let i = channel; i < words.length; i += plan.channels) {
        least = Math.min(least, words[i]);
        greatest = Math.max(greatest, words[i]);
      }
      row.push(least, greatest);
    }
  }
  draw(rows);
  // What was drawn, for whoever checks the picture against the output.
  canvas.dataset.places = starts.join(' ');
  canvas.dataset.rows = rows.map((row) => row.join(' ')).join(';');
  canvas.setAttribute('aria-label', `Waveform of the output, ${plan.channels === 1 ? 'one channel' : 'left and right channels'}`);
  performance.mark('preview-drawn');
}

function draw(rows) {
  const scale = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * scale));
  const height = Math.round(rows.length * rowHeight * scale);
  canvas.width = width;
  canvas.height = height;
  canvas.style.height = `${rows.length * rowHeight}px`;
  const context = canvas.getContext('2d');
  context.fillStyle = getComputedStyle(canvas).color;
  const rowPixels = height / rows.length;
  const columns = rows[0].length / 2;
  const columnWidth = Math.max(1, width / columns);
  for (const [channel, row] of rows.entries()) {
    const middle = (channel + 0.5) * rowPixels;
    const toY = (sample) => middle - (sample / 32768) * (rowPixels / 2);
    context.fillRect(0, Math.round(middle), width, 1);
    for (let column = 0; column < columns; column++) {
      const top = toY(row[2 * column + 1]);
      context.fillRect(column * (width / columns), top, columnWidth, Math.max(1, toY(row[2 * column]) - top));
    }
  }
}

// The excerpt: its header from the module, then its frames converted by the
// module block by block, as one small WAV file in memory.
async function excerptOf({ key, files, plan }) {
  const frames = plan.excerptFrames;
  const heads = await Promise.all(files.map(async (file) => (await readSpans(file, [[0, Math.min(file.size, 2 * frames)]]))[0]));
  const header = new Uint8Array(exports.memory.buffer, exports.preview_header(), 44);
  const wav = new Uint8Array(header.byteLength + frames * plan.channels * 2);
  wav.set(header);
  const block = exports.preview_words();
  for (let at = 0; at < frames; at += block) {
    const count = Math.min(block, frames - at);
    const words = convertWords(key, count, heads.map((bytes) => bytes.subarray(Math.min(bytes.byteLength, 2 * at), Math.min(bytes.byteLength, 2 * (at + count)))));
    wav.set(new Uint8Array(words.buffer, words.byteOffset, words.byteLength), header.byteLength + at * plan.channels * 2);
  }
  return new Blob([wav], { type: 'audio/wav' });
}
