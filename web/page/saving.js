// The saving: Convert and Cancel, the progress and the status. One source
// goes into the file chosen in the save dialog or to the browser's
// downloads; many go into a picked folder or one ZIP (batch.js). The
// conversion worker (workers.js) does every conversion; this thread only
// draws.
import { fromWorker, toWorker } from '../shared/messages.js';
import { handBlob, handPrivateFile, progressWords, removeHanded, removeLeftovers } from './handover.js';
import { conversion, cancelJob, outputNameFor, postJob, rateRefusal, replaceWorkers, startWorkers, workerReady } from './workers.js';
import { batchRun, foldersOffered, pickFolder, zipNameOf } from './batch.js';
import { chosenFiles, isBatch, missingChoice, mode, rateAnswer, refuseRate, reveal, say, setBusy, setStreaming } from './form.js';
import { chosenRow, convertibleRows } from './queue.js';

const convertButton = document.getElementById('convert');
const cancelButton = document.getElementById('cancel');
const progressBox = document.getElementById('progress-box');
const progress = document.getElementById('progress');
const progressText = document.getElementById('progress-words');
const status = document.getElementById('status');
const failure = document.getElementById('failure');

const cancelledText = 'Cancelled: nothing was saved.';

let running = null;
let starting = false; // between Convert and the job's start
let batch = null; // the batch that runs, from batchRun
let leftoversRemoved = null;

// A conversion's or a batch's messages, as the worker posts them.
function heard(data) {
  if (batch && batchMessages.has(data.type)) {
    batch.heard(data);
  } else if (data.type === fromWorker.planned && running && data.bytes > 0) {
    // (0 for a conversion that the module is about to refuse.)
    progress.max = data.bytes;
    showProgress(0);
  } else if (data.type === fromWorker.progress && running) {
    showProgress(data.bytes);
  } else if (data.type === fromWorker.closing && running) {
    // The chosen file is being replaced by the output: too late to cancel.
    showProgress(progress.max);
    say(status, `Saving ${running.savedName} ...`);
    cancelButton.hidden = true;
  } else if (data.type === fromWorker.done && running) {
    finish(data);
  }
}

const batchMessages = new Set([fromWorker.file, fromWorker.fileDone, fromWorker.batchDone, fromWorker.progress]);

// Null before the planned size is known: a bar without an amount.
function showProgress(bytes) {
  const words = bytes === null ? '' : progressWords(bytes, progress.max);
  if (bytes === null) progress.removeAttribute('value');
  else progress.value = bytes;
  if (words) progress.setAttribute('aria-valuetext', words);
  else progress.removeAttribute('aria-valuetext');
  progressText.textContent = words;
}

// Whether the module refuses the rate answered; a refusal is said at the
// rate's field, before any save or folder dialog.
async function refusedRate() {
  const refusal = await rateRefusal(rateAnswer());
  if (refusal) refuseRate(refusal);
  return refusal !== null;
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
  const files = [...chosenFiles(), null].slice(0, 2);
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
  const job = { type: toWorker.convert, mode: Number(mode()), rate: rateAnswer(), files };
  if (await refusedRate()) return;
  if (typeof window.showSaveFilePicker === 'function' && conversion.streaming) {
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
  setBusy(true);
  // The output's planned size arrives from the worker before the first byte.
  showProgress(null);
  progressBox.hidden = false;
  cancelButton.hidden = false;
  // A keyboard user on Convert lands on Cancel, not on a disabled button.
  if (document.activeElement === convertButton) cancelButton.focus();
  convertButton.disabled = true;
  say(status, 'Converting ...');
  reveal(status, cancelButton);
  postJob(job);
}

// Many sources: the rate checked first (a refused one opens no dialog), then
// the folder asked for, or the ZIP named; then the worker converts them all.
async function beginBatch() {
  performance.mark('batch-start');
  const rows = convertibleRows();
  if (!(await workerReady)) {
    say(failure, 'This browser cannot run the converter.');
    return;
  }
  if (await refusedRate()) return;
  const job = { type: toWorker.batch, mode: Number(mode()), rate: rateAnswer(), entries: rows.map((row) => ({ file: row.file, name: row.target })) };
  let zipName = null;
  if (foldersOffered(conversion.streaming)) {
    job.folder = await pickFolder(rows);
    if (!job.folder) return;
  } else {
    await leftoversRemoved;
    await removeHanded();
    job.privateName = `converting-${crypto.randomUUID()}.zip`;
    zipName = zipNameOf(rows);
  }
  running = { batch: true, handing: false, cancelled: false };
  setBusy(true, true);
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
    // What the batch left is said in the status, brought into view with
    // it, as the rows' states may have pushed it down.
    ended: () => {
      endRun();
      reveal(status);
    },
  });
  progressBox.hidden = false;
  cancelButton.hidden = false;
  // From Convert, or from the question just answered (hidden now).
  const from = document.activeElement;
  if (from === convertButton || from === document.body || document.getElementById('confirm').contains(from)) cancelButton.focus();
  convertButton.disabled = true;
  batch.start();
  postJob(job);
}

// The form as it is between conversions.
function endRun() {
  running = null;
  setBusy(false);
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
    if (conversion.streaming) {
      cancelJob();
      return;
    }
    // As below: the worker goes, and nothing of the batch is kept.
    replaceWorkers();
    batch.done({ cancelled: true, failure: null, blob: null });
    return;
  }
  // Heard too while the output is made ready for the downloads, up to the
  // moment it is handed over.
  running.cancelled = true;
  if (running.handing) return;
  if (conversion.streaming) {
    cancelJob();
    return;
  }
  // A synchronous conversion cannot hear a message until it ends: the worker
  // goes, with the blocks it held, and a new one takes its place.
  replaceWorkers();
  finish({ cancelled: true });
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
    say(failure, conversion.writeFailure);
  } finally {
    endRun();
  }
}

// Convert and Cancel answer from now on, and the worker starts.
export function startSaving() {
  document.getElementById('conversion').addEventListener('submit', start);
  cancelButton.addEventListener('click', cancel);
  startWorkers(heard);
  // Whether a batch can go to a folder depends on the worker's way of writing.
  workerReady.then(() => setStreaming(conversion.streaming));
  leftoversRemoved = removeLeftovers();
}
