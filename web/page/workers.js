// The page's one owner of its workers. It starts the conversion worker,
// starts the second worker when the first asks for it and carries their
// messages (a worker started by a worker stalled Firefox in about one start
// of a hundred), replaces both when a conversion cannot hear Cancel, and
// asks the conversion worker what the page wants of the module (an output's
// name, whether a rate is taken). A conversion's own messages go to the
// listener that startWorkers was given.
import { lightener } from '../shared/lighten.js';
import { fromWorker, fromWriter, toWorker, toWriter } from '../shared/messages.js';

let worker = null;
let writer = null;
let heard = () => {};
const lighten = lightener();

// What the worker said of itself once its module was loaded.
export const conversion = { streaming: false, writeFailure: '' };

// Settles once the worker has its module: true, or false where it cannot run.
export let workerReady = null;

// The module's answers to the questions asked of it, by the name asked, and
// the rate asked last.
const namesAsked = new Map();
let rateAsked = null;

function startWorker() {
  const started = new Worker(new URL('../worker/worker.js', import.meta.url), { type: 'module' });
  let ready;
  workerReady = new Promise((resolve) => {
    ready = resolve;
  });
  started.onmessage = ({ data }) => {
    if (data.type === fromWorker.writer) carryToWriter(started, data.step);
    else if (data.type === fromWorker.ready) {
      conversion.streaming = data.streaming;
      conversion.writeFailure = data.writeFailure;
      ready(true);
    } else if (data.type === fromWorker.broken) ready(false);
    else if (data.type === fromWorker.name) {
      namesAsked.get(data.forName)?.(data.name);
      namesAsked.delete(data.forName);
    } else if (data.type === fromWorker.rate) {
      rateAsked?.(data.refusal);
      rateAsked = null;
    } else heard(data);
  };
  return started;
}

function carryToWriter(from, step) {
  const moved = (message) => (message.buffer ? [message.buffer] : []);
  lighten(step.buffer?.byteLength ?? 0);
  if (step.type === toWriter.open) {
    writer?.terminate();
    writer = new Worker(new URL('../writer/writer.js', import.meta.url), { type: 'module' });
    writer.onmessage = ({ data }) => from.postMessage({ type: toWorker.writer, step: data }, moved(data));
    writer.onerror = () => from.postMessage({ type: toWorker.writer, step: { type: fromWriter.error } });
  }
  writer.postMessage(step, moved(step));
}

// Starts the conversion worker; `listener` hears each message of a
// conversion or a batch.
export function startWorkers(listener) {
  heard = listener;
  worker = startWorker();
}

// Both workers ended and a new conversion worker started in their place.
export function replaceWorkers() {
  writer?.terminate();
  writer = null;
  worker.terminate();
  worker = startWorker();
}

// A conversion or a batch for the worker (toWorker.convert, toWorker.batch).
export function postJob(job) {
  worker.postMessage(job);
}

export function cancelJob() {
  worker.postMessage({ type: toWorker.cancel });
}

// The module's output name for a source's name.
export function outputNameFor(name) {
  return new Promise((resolve) => {
    namesAsked.set(name, resolve);
    worker.postMessage({ type: toWorker.name, name });
  });
}

// The module's refusal of a rate (its message), or null for a rate it takes.
export function rateRefusal(text) {
  return new Promise((resolve) => {
    rateAsked = resolve;
    worker.postMessage({ type: toWorker.rate, rate: text });
  });
}
