// The page: the form, the drop target, the progress, and the saving of the
// output. The worker does every conversion; this thread only draws.
import { handBlob, handPrivateFile, progressWords, removeHanded } from './handover.js';
import { onLaunchedFiles } from './launch.js';
import { lightener } from './lighten.js';
import { markRate, previewReady, showPreview } from './preview.js';
import { addSources, chosenFolderSources, chosenRow, convertibleRows, droppedSources, onQueueChange, planAgain,
  queuedRows, setSources, sharedOutputs } from './queue.js';
import { batchRun, foldersOffered, pickFolder, zipNameOf } from './saving.js';

const form = document.getElementById('conversion');
const sources = [document.getElementById('first-source'), document.getElementById('second-source')];
const secondField = document.getElementById('second-field');
const folderSource = document.getElementById('folder-source');
const dropNote = document.getElementById('drop-note');
const rate = document.getElementById('rate');
const summary = document.getElementById('output');
const missing = document.getElementById('missing');
const convertButton = document.getElementById('convert');
const cancelButton = document.getElementById('cancel');
const progressBox = document.getElementById('progress-box');
const progress = document.getElementById('progress');
const progressText = document.getElementById('progress-words');
const status = document.getElementById('status');
const failure = document.getElementById('failure');

const twoSourceMode = '5';
const cancelledText = 'Cancelled: nothing was saved.';

let worker = null;
let streaming = false;
let workerReady = null; // settles once the worker has its module
let running = null;
let starting = false; // between Convert and the job's start
let writeFailure = ''; // the console's text for a failed write, from the module
let batch = null; // the batch that runs, from batchRun

function mode() {
  return form.elements.mode.value;
}

function startWorker() {
  const started = new Worker('worker.js', { type: 'module' });
  let ready;
  workerReady = new Promise((resolve) => {
    ready = resolve;
  });
  started.onmessage = ({ data }) => (data.type === 'writer' ? toWriter(started, data.step) : messageFromWorker(data, ready));
  return started;
}

// The conversion worker's second worker (private-file.js) is started here
// when it asks, and the page moves their messages (docs/browser.md: why).
let writer = null;
const lighten = lightener();
function toWriter(worker, step) {
  const moved = (message) => (message.buffer ? [message.buffer] : []);
  lighten(step.buffer?.byteLength ?? 0);
  if (step.type === 'open') {
    writer?.terminate();
    writer = new Worker('writer.js', { type: 'module' });
    writer.onmessage = ({ data }) => worker.postMessage({ type: 'writer', step: data }, moved(data));
    writer.onerror = () => worker.postMessage({ type: 'writer', step: { type: 'error' } });
  }
  writer.postMessage(step, moved(step));
}

function messageFromWorker(data, ready) {
  if (batch && ['file', 'file-done', 'batch-done', 'progress'].includes(data.type)) {
    batch.heard(data);
  } else if (data.type === 'ready') {
    streaming = data.streaming;
    writeFailure = data.writeFailure;
    ready(true);
  } else if (data.type === 'name') {
    namesAsked.get(data.forName)?.(data.name);
    namesAsked.delete(data.forName);
  } else if (data.type === 'rate') {
    rateAsked?.(data.refusal);
    rateAsked = null;
  } else if (data.type === 'planned' && running && data.bytes > 0) {
    // (0 for a conversion that the module is about to refuse.)
    progress.max = data.bytes;
    showProgress(0);
  } else if (data.type === 'progress' && running) {
    showProgress(data.bytes);
  } else if (data.type === 'closing' && running) {
    // The chosen file is being replaced by the output: too late to cancel.
    showProgress(progress.max);
    say(status, `Saving ${running.savedName} ...`);
    cancelButton.hidden = true;
  } else if (data.type === 'done' && running) {
    finish(data);
  } else if (data.type === 'broken') {
    ready(false);
  }
}

// Null before the planned size is known: a bar without an amount.
function showProgress(bytes) {
  const words = bytes === null ? '' : progressWords(bytes, progress.max);
  if (bytes === null) progress.removeAttribute('value');
  else progress.value = bytes;
  if (words) progress.setAttribute('aria-valuetext', words);
  else progress.removeAttribute('aria-valuetext');
  progressText.textContent = words;
}

// What changed may be out of view on a small screen: each element, in turn,
// is scrolled to the nearest edge, and only when it is not wholly in view,
// so that nothing moves under a pointer where all of it shows.
function reveal(...elements) {
  for (const element of elements) {
    const { top, bottom } = element.getBoundingClientRect();
    if (top < 0 || bottom > innerHeight) element.scrollIntoView({ block: 'nearest' });
  }
}

// The alert exists only while it has something to say, so a page without a
// failure holds no alert at all. A failure said is brought into view and
// given the focus: on a small screen it may be far below the button.
function say(element, text) {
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
  // The two-source mode converts one pair.
  sources[0].multiple = !two;
}

// The sources the chosen mode reads, null for one not chosen yet; of many,
// the row chosen in the queue, whose preview shows.
function chosenFiles() {
  const first = chosenRow()?.file ?? null;
  return mode() === twoSourceMode ? [first, sources[1].files[0] ?? null] : [first];
}

// Several sources, converted as a batch (modes 1 to 4).
function isBatch() {
  return mode() !== twoSourceMode && queuedRows().length > 1;
}

// What is still to be chosen before Convert can start, and the control
// where it is chosen; null when nothing is missing.
function missingChoice() {
  const [first, second] = chosenFiles();
  if (!mode()) return { text: first ? 'Choose a mode to convert.' : 'Choose a mode and a source file to convert.', control: form.elements.mode[0] };
  if (!first) return { text: 'Choose a source file to convert.', control: sources[0] };
  const rows = queuedRows();
  if (mode() === twoSourceMode && rows.length > 1) {
    return { text: `Mode 5 converts one pair: remove all sources but one from the list (${rows.length} now).`, control: rows[1].element.querySelector('.row-remove') };
  }
  if (second === null) return { text: 'Choose the 2nd source file to convert.', control: sources[1] };
  if (!isBatch()) return null;
  const shared = [...sharedOutputs()];
  if (shared.length) {
    const names = shared.length === 1 ? shared[0] : `${shared.slice(0, -1).join(', ')} and ${shared.at(-1)}`;
    const row = rows.find((r) => shared.includes(r.output));
    return { text: `More than one source gives ${names}: remove all but one of them to convert.`, control: row.element.querySelector('.row-remove') };
  }
  if (convertibleRows().length === 0) return { text: 'No source in the list can be converted: add another.', control: sources[0] };
  return null;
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
  return showPreview(Number(mode()) || 0, chosenFiles(), rate.value);
}

// After a pick, its summary (and Convert, where both fit) comes into view.
function sourcesChanged() {
  choicesChanged().then(() => reveal(convertButton, summary));
}

// A new mode or rate: the queue's rows planned again, then the form.
function answersChanged() {
  if (!running) planAgain(mode() === twoSourceMode ? 0 : Number(mode()) || 0, rate.value);
  return choicesChanged();
}

// The first source's chooser shows what the queue holds, so that its own
// words (a name, or "3 files") and the list agree.
function showQueueInChooser() {
  const transfer = new DataTransfer();
  for (const row of queuedRows()) transfer.items.add(row.file);
  sources[0].files = transfer.files;
}

function queueChanged() {
  showQueueInChooser();
  choicesChanged();
}

// The module's refusal of a rate (its message), or null for a rate it takes.
let rateAsked = null;

function rateRefusal(text) {
  return new Promise((resolve) => {
    rateAsked = resolve;
    worker.postMessage({ type: 'rate', rate: text });
  });
}

// The module's answers to the names asked of it, by the name asked (the
// queue's rows have theirs from the preview's instance).
const namesAsked = new Map();

function outputNameFor(name) {
  return new Promise((resolve) => {
    namesAsked.set(name, resolve);
    worker.postMessage({ type: 'name', name });
  });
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
  if (running) return;
  const target = event.target instanceof Element ? event.target.closest('.field') : null;
  const reading = droppedSources(event.dataTransfer);
  await previewReady;
  placeSources(await reading, target);
}

// Files opened with the installed app go where dropped files go.
async function addFiles(files) {
  if (running) return;
  await previewReady;
  placeSources({ sources: [...files].map((file) => ({ file, path: file.name })), unreadable: 0, nothing: files.length === 0 }, null);
}

// Places what a drop or a launch brought: `target` the field it landed on.
function placeSources({ sources: found, unreadable, nothing }, target) {
  const unread = unreadable ? ` ${unreadable === 1 ? '1 dropped item' : `${unreadable} dropped items`} could not be read.` : '';
  if (nothing) return noteDrop('Only files and folders can be dropped here: nothing was added.');
  if (mode() !== twoSourceMode) {
    addSources(found);
    return noteDrop(unread.trim());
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

// An earlier page may have closed mid-conversion: its incomplete output is
// removed. A file open in another tab's conversion is locked and stays.
async function removeLeftovers() {
  try {
    const directory = await navigator.storage.getDirectory();
    for await (const name of directory.keys()) {
      await directory.removeEntry(name).catch(() => {});
    }
  } catch {
    // No origin-private storage here: nothing can be left in it.
  }
}

// A refused rate is said at its field (before any save or folder dialog),
// and the field gets the focus to be mended; whether it was refused.
async function refusedRate() {
  const refusal = await rateRefusal(rate.value);
  if (!refusal) return false;
  markRate(refusal);
  rate.scrollIntoView({ block: 'center' });
  rate.focus({ preventScroll: true });
  return true;
}

async function start(event) {
  event.preventDefault();
  if (running || starting) return;
  starting = true;
  try {
    await begin();
  } finally {
    starting = false;
  }
}

async function begin() {
  const lacking = missingChoice();
  if (lacking) {
    lacking.control.focus();
    return;
  }
  say(failure, '');
  say(status, '');
  if (isBatch()) return beginBatch();
  const files = [chosenRow().file, mode() === twoSourceMode ? sources[1].files[0] : null];
  // The form works at once; a Convert before the worker has its module
  // waits for it, which takes a few milliseconds at most.
  if (!(await workerReady)) {
    say(failure, 'This browser cannot run the converter.');
    return;
  }
  const name = chosenRow()?.output ?? (await outputNameFor(files[0].name));
  // The private storage is cleared of an earlier page's leftovers, and of
  // the last output handed to the downloads, before a new output goes there.
  await leftoversRemoved;
  await removeHanded();
  const job = { type: 'convert', mode: Number(mode()), rate: rate.value, files };
  // A refused rate is said at its field (before any save dialog), and the
  // field gets the focus to be mended.
  if (await refusedRate()) return;
  if (typeof window.showSaveFilePicker === 'function' && streaming) {
    try {
      job.savePicked = await window.showSaveFilePicker({
        suggestedName: name,
        types: [{ description: 'WAV audio', accept: { 'audio/wav': ['.wav'] } }],
      });
    } catch {
      return; // the dialog was closed: nothing to do
    }
  } else {
    job.privateName = `converting-${crypto.randomUUID()}.wav`;
  }
  // The name the person gave in the save dialog, which may differ from the
  // suggested one.
  const savedName = job.savePicked?.name ?? name;
  running = { name, savedName, privateName: job.privateName, handing: false, cancelled: false };
  // The output's planned size arrives from the worker before the first byte.
  showProgress(null);
  progressBox.hidden = false;
  cancelButton.hidden = false;
  // A keyboard user on Convert lands on Cancel, not on a disabled button.
  if (document.activeElement === convertButton) cancelButton.focus();
  convertButton.disabled = true;
  say(status, 'Converting ...');
  reveal(status, cancelButton);
  worker.postMessage(job);
}

// Many sources: the rate checked first (a refused one opens no dialog), then
// the folder asked for, or the ZIP named; then the worker converts them all.
async function beginBatch() {
  const rows = convertibleRows();
  if (!(await workerReady)) {
    say(failure, 'This browser cannot run the converter.');
    return;
  }
  if (await refusedRate()) return;
  const job = { type: 'batch', mode: Number(mode()), rate: rate.value, entries: rows.map((row) => ({ file: row.file, name: row.output })) };
  let zipName = null;
  if (foldersOffered(streaming)) {
    job.folder = await pickFolder(rows);
    if (!job.folder) return;
  } else {
    await leftoversRemoved;
    await removeHanded();
    job.privateName = `converting-${crypto.randomUUID()}.zip`;
    zipName = zipNameOf(rows);
  }
  performance.mark('batch-start');
  running = { batch: true, handing: false, cancelled: false };
  batch = batchRun({
    rows, folder: job.folder, privateName: job.privateName, zipName,
    show: (words, done, whole) => {
      progress.max = Math.max(1, whole);
      progress.value = done;
      progress.setAttribute('aria-valuetext', words);
      progressText.textContent = words;
    },
    say: (statusText, failureText) => {
      say(status, statusText);
      say(failure, failureText);
    },
    ended: () => endRun(),
  });
  progressBox.hidden = false;
  cancelButton.hidden = false;
  if (document.activeElement === convertButton) cancelButton.focus();
  convertButton.disabled = true;
  batch.start();
  worker.postMessage(job);
}

// The form as it is between conversions.
function endRun() {
  running = null;
  batch = null;
  progressBox.hidden = true;
  const onCancel = document.activeElement === cancelButton;
  cancelButton.hidden = true;
  convertButton.disabled = false;
  if (onCancel) convertButton.focus();
}

function cancel() {
  if (!running) return;
  if (batch) {
    batch.cancelled = true;
    if (batch.handing) return;
    if (streaming) {
      worker.postMessage({ type: 'cancel' });
      return;
    }
    // As below: the worker goes, and nothing of the batch is kept.
    worker.terminate();
    worker = startWorker();
    batch.done({ cancelled: true, failure: null, blob: null });
    return;
  }
  // Heard too while the output is made ready for the downloads, up to the
  // moment it is handed over.
  running.cancelled = true;
  if (running.handing) return;
  if (streaming) {
    worker.postMessage({ type: 'cancel' });
    return;
  }
  // A synchronous conversion cannot hear a message until it ends: the worker
  // goes, with the blocks it held, and a new one takes its place.
  worker.terminate();
  finish({ cancelled: true });
  worker = startWorker();
}

async function finish({ failure: text, cancelled, blob }) {
  const { name, savedName, privateName } = running;
  try {
    if (text) {
      say(failure, text);
      say(status, '');
    } else if (cancelled) {
      say(status, cancelledText);
    } else if (blob || privateName) {
      running.handing = true;
      showProgress(progress.max);
      say(status, `Handing ${name} to the browser's downloads ...`);
      let handed = true;
      if (blob) {
        if (running.cancelled) handed = false;
        else handBlob(blob, name);
      } else {
        handed = await handPrivateFile(privateName, name, () => !running.cancelled);
      }
      // The page cannot know when the browser has written the whole file.
      say(status, handed ? `Handed ${name} to the browser's downloads.` : cancelledText);
    } else {
      // The save dialog's file: its writable has been closed, so the file
      // holds the whole output.
      say(status, `Saved ${savedName}.`);
    }
  } catch {
    say(status, '');
    say(failure, writeFailure);
  } finally {
    endRun();
  }
}

// The page's readiness, for whoever waits on it (benchmarks, tests): the
// worker and the preview have their module and, on a first visit, the
// service worker has stored the page's files, so no request follows.
async function markReady(serviceWorker) {
  const storing = serviceWorker.then((registration) => registration && navigator.serviceWorker.ready);
  const storingLimitMs = 2000;
  await Promise.all([
    workerReady,
    previewReady,
    Promise.race([storing, new Promise((resolve) => setTimeout(resolve, storingLimitMs))]),
  ]);
  performance.mark('ready');
  document.documentElement.dataset.ready = 'true';
}

// A pick in the first source's chooser sets the queue to the files picked;
// a folder chosen adds its files.
form.addEventListener('change', async (event) => {
  if (!sources.includes(event.target) && event.target !== folderSource) return answersChanged();
  if (event.target === sources[1]) takeLengths(sources[1]);
  else {
    noteDrop('');
    await previewReady;
    if (event.target === sources[0]) setSources([...sources[0].files].map((file) => ({ file, path: file.name })));
    else {
      addSources(chosenFolderSources(folderSource.files));
      folderSource.value = '';
    }
    showQueueInChooser();
  }
  return sourcesChanged();
});
rate.addEventListener('input', answersChanged);
onQueueChange(queueChanged);
form.addEventListener('submit', start);
cancelButton.addEventListener('click', cancel);
document.addEventListener('keydown', pickModeByKey);
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', dropFiles);

const serviceWorker =
  'serviceWorker' in navigator ? navigator.serviceWorker.register('sw.js').catch(() => null) : Promise.resolve(null);
worker = startWorker();
onLaunchedFiles(addFiles);
answersChanged();
const leftoversRemoved = removeLeftovers();
markReady(serviceWorker);
