// Chromium's folder dialog answered as a person answers it, with xdotool on
// a display (under xvfb-run): for the headed folder test and the batch
// benchmark.
import { spawnSync } from 'node:child_process';
import { until } from './browsers.js';

const xdotool = (...args) => spawnSync('xdotool', args, { encoding: 'utf8' });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The windows on the display; none where xdotool finds none (it exits 1).
function windows() {
  const found = xdotool('search', '--onlyvisible', '--name', '.');
  return found.status === 0 ? found.stdout.trim().split('\n') : [];
}
const isBrowser = (id) => / - Chromium$/.test(xdotool('getwindowname', id).stdout.trim());
function windowSize(id) {
  const [, width, height] = xdotool('getwindowgeometry', id).stdout.match(/Geometry: (\d+)x(\d+)/) ?? [0, 0, 0];
  return { width: Number(width), height: Number(height) };
}

// Answers the folder dialog with `folder`: the path typed into its location
// field, then its default button (Open, in the lower right corner) clicked;
// then, unless `goneOn()` says the page went on without it (a folder allowed
// before, since the browser started, is not asked about again), the
// browser's own question, "Allow this site to edit files?", whose focused
// button is Don't Allow: Tab moves to Allow, Return presses it.
export async function answerFolderDialog(folder, goneOn) {
  const dialog = await until(() => windows().find((id) => !isBrowser(id) && windowSize(id).height > 100), 20000, 'the folder dialog');
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  xdotool('type', '--delay', '2', folder);
  await sleep(300);
  const { width, height } = windowSize(dialog);
  xdotool('mousemove', '--window', dialog, String(width - 50), String(height - 24));
  xdotool('click', '1');
  await until(() => (windows().includes(dialog) ? undefined : true), 20000, 'the folder dialog to close');
  await sleep(1500);
  if (await goneOn()) return;
  const browser = windows().find(isBrowser);
  xdotool('windowfocus', '--sync', browser);
  xdotool('key', 'Tab');
  await sleep(200);
  xdotool('key', 'Return');
}
