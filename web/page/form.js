// The form: the mode, the sources (picked, a folder chosen, or dropped, into
// the queue), the rate; what is still missing before Convert; and the
// preview of what the choices give. The saving (saving.js) asks it what was
// chosen.
import { foldersOffered, zipNameOf } from './batch.js';
import { onLaunchedFiles } from './launch.js';
import { duration, size } from './format.js';
import { markRate, previewReady, showPreview } from './preview.js';
import { addSources, chosenFolderSources, chosenRow, convertibleRows, droppedSources, lockRows, onQueueChange,
  planAgain, plannedTotals, queuedRows, removeButton, setSources, sharedOutputs } from './queue.js';

const form = document.getElementById('conversion');
const sources = [document.getElementById('first-source'), document.getElementById('second-source')];
const secondField = document.getElementById('second-field');
const folderField = document.getElementById('folder-field');
const folderSource = document.getElementById('folder-source');
const dropNote = document.getElementById('drop-note');
const rate = document.getElementById('rate');
const summary = document.getElementById('output');
const batchSummary = document.getElementById('batch-summary');
const summaryLabel = document.getElementById('summary-label');
const singleLabel = summaryLabel.textContent;
const missing = document.getElementById('missing');
const convertButton = document.getElementById('convert');
const failure = document.getElementById('failure');

const twoSourceMode = '5';
let busy = false; // while a conversion runs
let streams = false; // whether the worker streams, which decides where a batch goes

export function mode() {
  return form.elements.mode.value;
}

export function rateAnswer() {
  return rate.value;
}

const busyDropText = 'A conversion is running: nothing was added.';

// While a conversion runs, the queue keeps its rows and their states; while
// a batch runs, its sources cannot be changed either.
export function setBusy(running, batch = false) {
  busy = running;
  sources[0].disabled = running && batch;
  folderSource.disabled = running && batch;
  lockRows(running && batch);
  if (!running && dropNote.textContent === busyDropText) noteDrop('');
}

// What changed may be out of view on a small screen: each element, in turn,
// is scrolled to the nearest edge, and only when it is not wholly in view,
// so that nothing moves under a pointer where all of it shows. The page is
// scrolled by whole pixels, an edge that falls between two brought the rest
// of the way: Firefox takes a scroll to a fraction of a pixel (as
// scrollIntoView gives) to a whole one a frame later, moving everything.
export function reveal(...elements) {
  for (const element of elements) {
    const { top, bottom } = element.getBoundingClientRect();
    if (top < 0 && bottom <= innerHeight) scrollBy(0, Math.floor(top));
    else if (bottom > innerHeight && top > 0) scrollBy(0, Math.min(Math.ceil(bottom - innerHeight), Math.floor(top)));
    // Where the page snapped the scroll to another whole pixel than asked,
    // the edge still out of view is brought the rest of the way.
    const moved = element.getBoundingClientRect();
    if (moved.bottom > innerHeight && moved.top >= 1) scrollBy(0, Math.min(Math.ceil(moved.bottom - innerHeight), Math.floor(moved.top)));
  }
}

// The alert exists only while it has something to say, so a page without a
// failure holds no alert at all. A failure said is brought into view and
// given the focus: on a small screen it may be far below the button.
export function say(element, text) {
  element.textContent = text;
  if (element !== failure) return;
  element.hidden = !text;
  if (text) {
    failure.scrollIntoView({ block: 'center' });
    failure.focus({ preventScroll: true });
  }
}

function showMode() {
  const two = mode() === twoSourceMode;
  secondField.hidden = !two;
  sources[1].disabled = !two;
  // The two-source mode converts one pair: no folder.
  sources[0].multiple = !two;
  folderField.hidden = two;
}

// The sources the chosen mode reads, null for one not chosen yet; of many,
// the row chosen in the queue, whose preview shows.
export function chosenFiles() {
  const first = chosenRow()?.file ?? null;
  return mode() === twoSourceMode ? [first, sources[1].files[0] ?? null] : [first];
}

// Several sources, converted as a batch (modes 1 to 4).
export function isBatch() {
  return mode() !== twoSourceMode && queuedRows().length > 1;
}

// What is still to be chosen before Convert can start, and the control
// where it is chosen; null when nothing is missing.
export function missingChoice() {
  const [first, second] = chosenFiles();
  if (!mode()) return { text: first ? 'Choose a mode to convert.' : 'Choose a mode and a source file to convert.', control: form.elements.mode[0] };
  if (!first) return { text: 'Choose a source file to convert.', control: sources[0] };
  const rows = queuedRows();
  if (mode() === twoSourceMode && rows.length > 1) {
    return { text: `Mode 5 converts one pair: remove all sources but one from the list (${rows.length} now).`, get control() { return removeButton(rows[1]); } };
  }
  if (second === null) return { text: 'Choose the 2nd source file to convert.', control: sources[1] };
  if (!isBatch()) return null;
  const shared = [...sharedOutputs()];
  if (shared.length) {
    const names = shared.length === 1 ? shared[0] : `${shared.slice(0, -1).join(', ')} and ${shared.at(-1)}`;
    const row = rows.find((r) => shared.includes(r.target));
    return { text: `More than one source gives ${names}: remove all but one of them to convert.`, get control() { return removeButton(row); } };
  }
  if (convertibleRows().length === 0) return { text: 'No source in the list can be converted: add another.', control: sources[0] };
  return null;
}

// Where a batch goes depends on the worker (saving.js says once it has its
// module): a picked folder needs one that streams.
export function setStreaming(streaming) {
  if (streams === streaming) return;
  streams = streaming;
  showBatch();
}

// With several sources, the summary speaks of the batch first: how many
// outputs, their duration and size in all, and where they go; the details
// that follow are the chosen row's, and say so.
function showBatch() {
  const batch = isBatch();
  batchSummary.hidden = !batch;
  batchSummary.textContent = batch ? batchWords() : '';
  summaryLabel.textContent = batch ? `Chosen in the list, ${chosenRow().path}: ` : singleLabel;
}

function batchWords() {
  const { files, seconds, bytes, refused } = plannedTotals();
  if (files === 0) return 'Outputs: none, as every source in the list is refused.';
  const parts = [files === 1 ? '1 file' : `${files} files`];
  if (seconds !== null) parts.push(duration(seconds));
  if (bytes !== null) parts.push(`${size(bytes)} in all`);
  const left = refused ? ` (${refused === 1 ? '1 refused source' : `${refused} refused sources`} left out)` : '';
  const where = foldersOffered(streams) ? 'into a folder you choose at Convert'
    : `into one ZIP archive, ${zipNameOf(convertibleRows())}, for the browser's downloads`;
  return `Outputs: ${parts.join(', ')}${left}, ${where}.`;
}

// Convert stays focusable while unavailable (aria-disabled, not disabled),
// so that a keyboard or screen reader user finds it and hears why. A failure
// said for the choices before goes once they change. The promise settles
// once the page shows what they give.
function choicesChanged() {
  showMode();
  say(failure, '');
  const lacking = missingChoice();
  missing.textContent = lacking?.text ?? '';
  missing.hidden = !lacking;
  if (lacking) convertButton.setAttribute('aria-disabled', 'true');
  else convertButton.removeAttribute('aria-disabled');
  showBatch();
  return showPreview(Number(mode()) || 0, chosenFiles(), rate.value);
}

// After a pick, its summary (and Convert, where both fit) comes into view,
// in the pick's own task: the page already has room for all that comes later.
function sourcesChanged() {
  return choicesChanged().then(() => reveal(convertButton, summary));
}

// A new mode or rate: the queue's rows planned again, then the form.
function answersChanged() {
  if (!busy) planAgain(mode() === twoSourceMode ? 0 : Number(mode()) || 0, rate.value);
  return choicesChanged();
}

// The first source's chooser shows what the queue holds, so that its own
// words (a name, or "3 files") and the list agree. The folder chooser keeps
// the folder last chosen for as long as any of its files is in the list.
function showQueueInChooser() {
  const transfer = new DataTransfer();
  for (const row of queuedRows()) transfer.items.add(row.file);
  sources[0].files = transfer.files;
  const listed = new Set(queuedRows().map((row) => row.file));
  if (![...folderSource.files].some((file) => listed.has(file))) folderSource.value = '';
}

function queueChanged() {
  showQueueInChooser();
  choicesChanged();
}

// The keys 1 to 5 pick a mode, as the console's key does, except where they
// are typed into the rate.
function pickModeByKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey || event.target === rate) return;
  const radio = form.querySelector(`input[name=mode][value="${event.key}"]`);
  if (!radio) return;
  event.preventDefault();
  radio.checked = true;
  radio.focus();
  answersChanged();
}

// Chromium takes a picked file's length when first asked: a file gone by
// the time Convert asks would convert as empty. Asked at once, it is the
// picked file's, and a file that goes later fails its read, as on a console.
function takeLengths(input) {
  for (const file of input.files) void file.size;
}

// What a drop brought that did not become a source is said, never dropped
// without a word; the note goes with the next change of the sources.
function noteDrop(text) {
  dropNote.textContent = text;
  dropNote.hidden = !text;
}

// A drop adds its files, and the files in its folders, to the queue. In the
// two-source mode it fills or replaces the source it lands on, or else the
// next empty one.
async function dropFiles(event) {
  event.preventDefault();
  document.body.classList.remove('dragging');
  if (busy) return noteDrop(busyDropText);
  const target = event.target instanceof Element ? event.target.closest('.field') : null;
  const reading = droppedSources(event.dataTransfer);
  await previewReady;
  placeSources(await reading, target);
}

// Files opened with the installed app go where dropped files go.
async function addFiles(files) {
  if (busy) return noteDrop(busyDropText);
  await previewReady;
  placeSources({ sources: [...files].map((file) => ({ file, path: file.name })), unreadable: 0, nothing: files.length === 0 }, null);
}

// Places what a drop or a launch brought: `target` the field it landed on.
function placeSources({ sources: found, unreadable, nothing }, target) {
  const unread = unreadable ? ` ${unreadable === 1 ? '1 dropped item' : `${unreadable} dropped items`} could not be read.` : '';
  if (nothing) return noteDrop('Only files and folders can be dropped here: nothing was added.');
  if (mode() !== twoSourceMode) {
    addSources(found);
    noteDrop(unread.trim());
    showQueueInChooser();
    return sourcesChanged();
  }
  const empty = [queuedRows().length === 0, sources[1].files.length === 0];
  const landed = [0, 1].find((i) => target?.contains(sources[i]));
  const places = [0, 1].filter((i) => i === landed || empty[i]).sort((a, b) => (b === landed) - (a === landed));
  const placed = found.slice(0, places.length);
  for (const [k, { file, path }] of placed.entries()) {
    if (places[k] === 0) setSources([{ file, path }]);
    else {
      const transfer = new DataTransfer();
      transfer.items.add(file);
      sources[1].files = transfer.files;
      takeLengths(sources[1]);
    }
  }
  const left = found.length - placed.length;
  const leftWords = left ? `Mode 5 converts one pair: ${left === 1 ? '1 dropped file was' : `${left} dropped files were`} not added (a file dropped on a source replaces it).` : '';
  noteDrop(`${leftWords}${unread}`.trim());
  showQueueInChooser();
  sourcesChanged();
}

// A refused rate is said at its field (before any save or folder dialog),
// and the field gets the focus to be mended.
export function refuseRate(refusal) {
  markRate(refusal);
  rate.scrollIntoView({ block: 'center' });
  rate.focus({ preventScroll: true });
}

// The form's controls answer from now on.
export function startForm() {
  // A pick in the first source's chooser sets the queue to the files picked;
  // a folder chosen adds its files.
  form.addEventListener('change', async (event) => {
    if (!sources.includes(event.target) && event.target !== folderSource) return answersChanged();
    if (event.target === sources[1]) takeLengths(sources[1]);
    else {
      noteDrop('');
      await previewReady;
      if (event.target === sources[0]) setSources([...sources[0].files].map((file) => ({ file, path: file.name })));
      else addSources(chosenFolderSources(folderSource.files));
      showQueueInChooser();
    }
    return sourcesChanged();
  });
  rate.addEventListener('input', answersChanged);
  onQueueChange(queueChanged);
  document.addEventListener('keydown', pickModeByKey);
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', dropFiles);
  onLaunchedFiles(addFiles);
  answersChanged();
}
