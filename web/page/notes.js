// The notes under the output's summary: what the module's reading of the
// answers and of the sources' words found (a defaulted rate, a source that
// ends in half a word, a file that already has a header, one that looks
// silent or byte-swapped), said as sentences, each a line of the summary's
// live region, and the room kept for a new file's notes while its words are
// read. The module's findings come in through `exports`, the preview's
// instance.

import { duration } from './format.js';

const output = document.getElementById('output');
const notes = document.getElementById('notes');

const headerKinds = ['', 'a WAV', 'an AIFF', 'a FLAC', 'an Ogg', 'an MP3'];

// The note on `file` for the module's verdict (null for none); `header`
// the kind of file header found, for verdict 1; `rate` the output's.
function noteText(verdict, file, header, rate) {
  return [
    null,
    `${file.name} is already ${headerKinds[header]} file, not headerless samples: converting it would read its header as sound.`,
    `${file.name} looks silent: every word read from it is 0.`,
    `${file.name} looks like audio stored with the high byte first (big-endian). This converter reads the low byte first, so the output will be noise. Swap the bytes first, with dd if=${file.name} of=swapped.raw conv=swab or sox -t raw -r ${rate} -e signed -b 16 -c 1 -B ${file.name} -t raw -L swapped.raw.`,
    `${file.name} uses all 16 bits of its words, so it looks like 16-bit audio, which mode 1 (for 12-bit samples) turns into noise. Modes 2 to 4 keep 16-bit audio as it is.`,
  ][verdict];
}

// The plan's notes on the answers, as the module read them (the fields after
// the plan's own six): a rate that is likely not what was meant, a source
// that ends in half a word, two sources of unequal length.
export function answerNotes(exports, files, rateAnswer, plan) {
  const [defaulted, readBytes, farBelow, firstOdd, secondOdd, shorter, silentFrames] =
    new Float64Array(exports.memory.buffer, exports.preview_plan_fields(), 13).subarray(6);
  const said = [];
  if (defaulted) said.push(`No rate given: ${plan.rate} Hz, the default.`);
  if (readBytes) {
    said.push(`The rate was read only as far as "${rateAnswer.slice(0, readBytes).trim()}": "${rateAnswer.slice(readBytes).trim()}" was left out.`);
  }
  if (farBelow) said.push(`${plan.rate} Hz is far below any audio rate (audio uses thousands of samples a second, e.g. 8000, 22050 or 44100 Hz).`);
  for (const [i, odd] of [firstOdd, secondOdd].entries()) {
    if (odd) said.push(`${files[i].name} ends in half a word: its last byte is left out.`);
  }
  if (shorter) {
    const [short, long] = shorter === 1 ? files : [files[1], files[0]];
    const by = duration(silentFrames / plan.rate);
    said.push(`${short.name} is ${by} shorter than ${long.name}: its channel (${shorter === 1 ? 'left' : 'right'}) ends in ${by} of silence.`);
  }
  return said;
}

// The module's verdict on each source, from the words the picture read
// (`places`, per source) and its first bytes (`heads`), as sentences.
export function sourceNotes(exports, key, files, { heads, places }, rate) {
  exports.inspection_reset();
  const said = [];
  for (const [i, file] of files.entries()) {
    for (const bytes of places[i]) {
      new Uint8Array(exports.memory.buffer, exports.preview_input(i), bytes.byteLength).set(bytes);
      exports.inspect_words(i, bytes.byteLength);
    }
    new Uint8Array(exports.memory.buffer, exports.source_head(i), heads[i].byteLength).set(heads[i]);
    const verdict = exports.inspect_source(key, i, heads[i].byteLength);
    const header = new Float64Array(exports.memory.buffer, exports.inspection_fields(), 2)[1];
    const note = noteText(verdict, file, header, rate);
    if (note) said.push(note);
  }
  return said;
}

// While the words of new files are read (`coming`), each has room as high
// as the tallest note it may get: every such note, laid over the others,
// unseen; the region is busy until their notes are in. That room stays for
// as long as the same files are shown, whatever their notes, so a new mode
// or rate, or the rate field's change as the focus leaves it, moves nothing
// but by the notes on the answers.
let roomFiles = null;

// Shows `said` on `files`, the sources shown.
export function showNotes(said, files = [], coming = false, rate = 0) {
  if (coming || !sameFiles(files, roomFiles)) {
    notes.style.minHeight = '';
    roomFiles = coming ? files : null;
  }
  notes.replaceChildren(...(coming ? files.map((file) => roomForNote(file, rate)) : []), ...said.map(noteLine));
  if (coming) output.setAttribute('aria-busy', 'true');
  else output.removeAttribute('aria-busy');
}

// A new file's notes, in the room kept for them.
export function fillNotes(said) {
  notes.style.minHeight = `${notes.getBoundingClientRect().height}px`;
  notes.replaceChildren(...said.map(noteLine));
  output.removeAttribute('aria-busy');
}

export const sameFiles = (some, others) => !!others && some.length === others.length && some.every((file, i) => file === others[i]);

function noteLine(text) {
  return Object.assign(document.createElement('span'), { textContent: text });
}

function roomForNote(file, rate) {
  const room = document.createElement('span');
  room.className = 'room';
  room.setAttribute('aria-hidden', 'true');
  const headers = [...headerKinds.keys()].slice(1);
  const texts = [...headers.map((header) => noteText(1, file, header, rate)), ...[2, 3, 4].map((verdict) => noteText(verdict, file, 0, rate))];
  room.append(...texts.map(noteLine));
  return room;
}
