// The page: the form (form.js) with its queue (queue.js), and the saving
// (saving.js); here they start, with the service worker, and the page says
// when it is ready.
import { startForm } from './form.js';
import { previewReady } from './preview.js';
import { startSaving } from './saving.js';
import { workerReady } from './workers.js';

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

const serviceWorker =
  'serviceWorker' in navigator ? navigator.serviceWorker.register(new URL('../sw.js', import.meta.url)).catch(() => null) : Promise.resolve(null);
startSaving();
startForm();
markReady(serviceWorker);
