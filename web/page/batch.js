// Where a batch of outputs goes, and what the page says while it goes there:
// into a folder the person picks, where the browser offers that (Chromium),
// after saying which files it would replace; elsewhere into one ZIP archive
// in the private storage, handed to the downloads as a single output is. The
// worker converts; this side asks, follows each row and tells (saving.js
// starts it).
import { fromWorker } from '../shared/messages.js';
import { handBlob, handPrivateFile, progressWords } from './handover.js';
import { markReplaced, setRowState } from './queue.js';

const confirmBox = document.getElementById('confirm');
const confirmText = document.getElementById('confirm-text');
const replaceButton = document.getElementById('replace');
const keepButton = document.getElementById('keep');

// Whether outputs go into a picked folder here: the picker, and a worker
// that streams (a folder's files are written through their writables).
export function foldersOffered(streaming) {
  return typeof window.showDirectoryPicker === 'function' && streaming;
}

// The ZIP's name: the folder the sources came from, when they all came from
// one, else the first source's output name; then .zip.
export function zipNameOf(rows) {
  const folders = new Set(rows.map((row) => (row.path.includes('/') ? row.path.slice(0, row.path.indexOf('/')) : '')));
  const [folder] = folders;
  const stem = folders.size === 1 && folder ? folder : rows[0].output.replace(/\.wav$/i, '');
  return `${stem || 'outputs'}.zip`;
}

// Asks for the folder, then which of its files the outputs (at their paths
// in it) would replace, and whether to go on when there are any. Resolves to
// the folder's handle, or null when the person closed the dialog or chose
// not to replace.
export async function pickFolder(rows) {
  let folder;
  try {
    folder = await window.showDirectoryPicker({ id: 'pcm2wav-outputs', mode: 'readwrite' });
  } catch {
    return null;
  }
  const names = new Set();
  const folders = new Map();
  await Promise.all(rows.map(async (row) => {
    if (await holds(folder, row.target, folders)) names.add(row.target);
  }));
  markReplaced(names);
  if (names.size === 0) return folder;
  const count = names.size === 1 ? '1 file' : `${names.size} files`;
  confirmText.textContent = `${count} in ${folder.name} will be replaced (marked in the list). Replace ${names.size === 1 ? 'it' : 'them'}?`;
  confirmBox.hidden = false;
  replaceButton.focus();
  const replace = await new Promise((resolve) => {
    replaceButton.onclick = () => resolve(true);
    keepButton.onclick = () => resolve(false);
  });
  // The focus leaves the question with it: back to Convert on No; on Yes,
  // saving.js puts it on Cancel.
  const answered = confirmBox.contains(document.activeElement);
  confirmBox.hidden = true;
  if (!replace) markReplaced(new Set());
  if (answered && !replace) document.getElementById('convert').focus();
  return replace ? folder : null;
}

// Whether `folder` holds a file at `path` (its folders, `/` between them,
// then its name). `folders` keeps the lookups of the folders on the way, by
// their paths, for the other outputs of the same tree.
async function holds(folder, path, folders) {
  const names = path.split('/');
  const file = names.pop();
  let at = Promise.resolve(folder);
  let walked = '';
  for (const name of names) {
    walked += `${name}/`;
    if (!folders.has(walked)) folders.set(walked, at.then((parent) => parent.getDirectoryHandle(name)));
    at = folders.get(walked);
  }
  return at.then((inside) => inside.getFileHandle(file)).then(() => true, () => false);
}

// One batch as it runs: the rows it converts, its sizes, and what it tells.
// `show(words, done, whole)` draws the progress; `say(status, failure)` the
// two lines; `ended()` is called once it is over.
export function batchRun({ rows, folder, privateName, zipName, show, say, ended }) {
  const planned = rows.map((row) => row.plan.fileBytes);
  let whole = planned.reduce((sum, bytes) => sum + bytes, 0);
  let finished = 0; // bytes of the outputs completed
  let current = -1;
  let written = 0;
  let handing = false;
  const run = {
    cancelled: false,
    get handing() {
      return handing;
    },
    start() {
      for (const row of rows) setRowState(row, 'waiting');
      show(progressWords(0, whole), 0, whole);
      say('Converting ...', '');
    },
    heard(data) {
      if (data.type === fromWorker.file) {
        current = data.index;
        setRowState(rows[current], 'converting');
        this.progress(0);
      } else if (data.type === fromWorker.progress && current >= 0) {
        this.progress(data.bytes);
      } else if (data.type === fromWorker.fileDone) {
        const row = rows[data.index];
        if (data.failure) {
          setRowState(row, 'failed', data.failure);
          whole -= planned[data.index];
        } else if (data.cancelled) {
          this.cancelledRow(row);
          whole -= planned[data.index];
        } else {
          written += 1;
          finished += planned[data.index];
          setRowState(row, folder ? 'written' : 'in the ZIP');
        }
        current = -1;
        this.progress(0);
      } else if (data.type === fromWorker.batchDone) {
        this.done(data);
      }
    },
    progress(bytes) {
      const done = finished + bytes;
      const at = current >= 0 ? current + 1 : Math.min(rows.length, written + 1);
      show(`File ${at} of ${rows.length} - ${progressWords(done, whole)}`, done, whole);
    },
    async done({ failure, cancelled, blob, noZip }) {
      for (const row of rows) if (row.state === 'waiting') setRowState(row, 'not started');
      // An engine whose worker is ended by Cancel says nothing of the output
      // it was converting.
      if (cancelled) for (const row of rows) if (row.state === 'converting') this.cancelledRow(row);
      if (!folder && (failure || cancelled || written === 0)) this.unsaved();
      // Which files the folder held is of this batch only.
      markReplaced(new Set());
      try {
        if (noZip) say('Nothing was saved.', 'This page cannot make a ZIP of the outputs here: convert one source at a time.');
        else if (folder) say(folderWords(folder, written, rows.length, cancelled, failure), failure ?? '');
        else if (failure || cancelled || written === 0) say(cancelled ? 'Cancelled: nothing was saved.' : 'Nothing was saved.', failure ?? '');
        else await this.handOver(blob);
      } finally {
        performance.mark('batch-done');
        ended();
      }
    },
    async handOver(blob) {
      handing = true;
      say(`Handing ${zipName} to the browser's downloads ...`, '');
      const handed = await handZip(blob, privateName, zipName, () => !run.cancelled);
      if (!handed) this.unsaved();
      say(handed ? `Handed ${zipName} (${filesWords(written)}) to the browser's downloads.` : 'Cancelled: nothing was saved.', '');
    },
    cancelledRow(row) {
      setRowState(row, 'cancelled', folder ? 'nothing of it was written' : 'left out of the ZIP');
    },
    // A ZIP that is not handed over is removed: its rows no longer say that
    // their output is in it.
    unsaved() {
      for (const row of rows) if (row.state === 'in the ZIP') setRowState(row, 'not saved', 'the ZIP was removed');
    },
  };
  return run;
}

// The ZIP handed to the downloads, as a Blob or as the private file; false
// where Cancel came first.
async function handZip(blob, privateName, zipName, stillWanted) {
  if (!blob) return handPrivateFile(privateName, zipName, stillWanted);
  if (!stillWanted()) return false;
  handBlob(blob, zipName);
  return true;
}

// "2 files written to takes.", with what stopped the batch or failed in it.
function folderWords(folder, written, count, cancelled, failure) {
  const into = `${filesWords(written)} written to ${folder.name}`;
  if (cancelled) return written ? `Cancelled: ${into}.` : 'Cancelled: nothing was saved.';
  if (failure) return `Stopped: ${into}.`;
  const failed = count - written;
  const said = failed ? `${into}; ${failed} failed (see the list).` : `${into}.`;
  return said.charAt(0).toUpperCase() + said.slice(1);
}

function filesWords(count) {
  return count === 1 ? '1 file' : `${count} files`;
}
