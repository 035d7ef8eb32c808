// Every message between the page and its workers: its type, and what it
// carries beside the type. Each thread takes from here the types it sends
// and hears, so a message is named in one place.

// The page to the conversion worker.
export const toWorker = Object.freeze({
  name: 'name', // { name }: the output's name for a source's name
  rate: 'rate', // { rate }: whether the module takes a rate answer
  convert: 'convert', // { mode, rate, files, savePicked | privateName }: one conversion
  batch: 'batch', // { mode, rate, entries: [{ file, name }], folder | privateName }
  cancel: 'cancel', // the running conversion or batch stops
});

// The conversion worker to the page.
export const fromWorker = Object.freeze({
  ready: 'ready', // { streaming, writeFailure }: the module is loaded
  broken: 'broken', // the module could not be loaded
  name: 'name', // { name, forName }
  rate: 'rate', // { refusal }: the module's message, or null for a rate it takes
  planned: 'planned', // { bytes }: the output's size, before its first byte
  progress: 'progress', // { bytes }: the output's bytes written so far
  closing: 'closing', // the save dialog's file is being put in place
  done: 'done', // { failure, cancelled, blob, bytes, way }: one conversion ended
  file: 'file', // { index }: a batch's source begins
  fileDone: 'file-done', // { index, failure, cancelled, bytes }: and ends
  batchDone: 'batch-done', // { written, failure, cancelled, blob, noZip }
});

// The conversion worker to the second worker, which it starts itself.
export const toWriter = Object.freeze({
  open: 'open', // { name, at }: the private file, from byte `at` on
  write: 'write', // { buffer, length }: the next bytes
  close: 'close', // lets go of the file
});

// The second worker's answers; `error` is the conversion worker's own, when
// the second one fails.
export const fromWriter = Object.freeze({
  open: 'open', // { done }
  written: 'written', // { buffer, length, done }: the buffer, to be used again
  close: 'close', // { done }
  error: 'error',
});
