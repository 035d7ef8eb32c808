// The page's one owner of its worker. It starts the conversion worker
// (which starts the second worker itself, for a large output, and ends it
// with it), replaces it when a conversion cannot hear Cancel, and asks it
// what the page wants of the module (an output's name, whether a rate is
// taken). A conversion's own messages go to the listener that startWorkers
// was given.
import { fromWorker, toWorker } from '../shared/messages.js';

let worker = null;
let heard = () => {};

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
    if (data.type === fromWorker.ready) {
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

// Starts the conversion worker; `listener` hears each message of a
// conversion or a batch.
export function startWorkers(listener) {
  heard = listener;
  worker = startWorker();
}

// The conversion worker ended, with the second worker if it runs, and a new
// one started in its place.
export function replaceWorkers() {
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
