// The queue: every source chosen, dropped or found in a chosen or dropped
// folder, one row each, with what the module makes of it (the output's name,
// its duration and size, or the console's text for a source it refuses), the
// output's path and the paths that clash (output-paths.js finds them), the
// totals, and each row's state once a batch runs. Only the files' sizes are
// read to build it.
//
// Only the rows in the list's view, and a few on either side, are in the
// document: a thousand drawn rows would hold memory for a list that shows
// ten at a time (bench/history.md has what they held). Room above and below
// them (style.css) stands for the rest, as high as those rows were when last
// drawn (or as the drawn ones on average), so the list scrolls as if all
// were there; each row tells a screen reader its place in the whole
// (aria-posinset, aria-setsize).
import { clashingPaths, placeOutputs, unsafePathWords } from './output-paths.js';
import { duration, size } from './format.js';
import { planSource } from './preview.js';

const section = document.getElementById('queue');
const list = document.getElementById('queue-rows');
const totals = document.getElementById('queue-totals');

// Each row: { file, path, folders, unsafe, output, target, key, plan, state,
// note, replaces, height }, and while it is drawn { element, parts, shown }.
// `output` is the module's name for the output, `target` the output's path
// in the ZIP or the picked folder (its folders, then `output`), `key` the
// target as Windows and macOS compare names (output-paths.js).
let rows = [];
let choices = { key: 0, rate: '' };
let chosen = null;
let changed = () => {};
// The output paths that more than one convertible row gives, as Windows and
// macOS compare them, found once per change of the rows or their plans, so
// that drawing a row costs the same however long the list is: `shared` the
// paths, `clashes` each key's paths with how many rows give each.
let shared = new Set();
let clashes = new Map();

// Called with no argument when a row is removed or chosen in the list (the
// form, which adds the rows and plans them again, knows of its own changes).
export function onQueueChange(listener) {
  changed = listener;
}

export function queuedRows() {
  return rows;
}

export function chosenRow() {
  return chosen ?? rows[0] ?? null;
}

// The rows a batch converts: all but those the module refuses and those
// whose path cannot be kept (output-paths.js).
export function convertibleRows() {
  return rows.filter((row) => !row.plan?.refusal && !row.unsafe);
}

// The output paths that more than one convertible row gives, or that
// Windows and macOS take for one another's.
export function sharedOutputs() {
  return shared;
}

// The paths shared, found again from the convertible rows.
function findShared() {
  ({ shared, clashes } = clashingPaths(convertibleRows()));
}

function placeRows() {
  placeOutputs(rows);
}

// `sources`: [{ file, path }] (path: the name shown, with its folders, `/`
// between them, relative to the folder chosen or dropped and starting with
// that folder's name).
export function addSources(sources) {
  const added = sources.map(({ file, path }) => ({ file, path, folders: path.split('/').slice(0, -1), unsafe: '',
    output: '', target: '', key: '', plan: null, state: '', note: '', replaces: false }));
  // Chromium takes a picked file's length when first asked: asked at once,
  // it is the length the file had when chosen, as the module plans with it.
  for (const row of added) void row.file.size;
  rows = rows.concat(added);
  planRows(added);
  render();
}

export function setSources(sources) {
  rows = [];
  chosen = null;
  addSources(sources);
}

export function removeRow(row) {
  const at = rows.indexOf(row);
  if (at < 0) return;
  const chosenBefore = chosenRow();
  rows.splice(at, 1);
  undraw(row);
  if (chosen === row) chosen = null;
  // The rows left may come from one folder now: their paths are found again
  // (draw shows every drawn row anew, writing only what changed).
  if (row.folders.length) placeRows();
  findShared();
  if (chosenBefore === row && rows.length > 0) showRow(chosenRow());
  draw();
  showTotals();
  changed();
}

// While a batch runs its rows stay: their Remove buttons are unavailable.
let locked = false;
export function lockRows(lock) {
  locked = lock;
  for (const row of rows) if (row.parts) row.parts.remove.disabled = lock;
}

// A new mode (menu key, 0 for none) or rate answer: every row planned again.
export function planAgain(key, rate) {
  if (choices.key === key && choices.rate === rate) return;
  choices = { key, rate };
  planRows(rows);
  for (const row of rows) row.state = '';
  render();
}

function planRows(some) {
  for (const row of some) {
    const plan = planSource(choices.key || 2, row.file, choices.rate);
    row.output = plan.output;
    row.unsafe = unsafePathWords(row.path, row.output);
    row.plan = choices.key ? plan : null;
  }
  placeRows();
}

// A row's state as a batch goes: '' (none yet), 'waiting', 'converting',
// 'written', 'in the ZIP', 'not saved' (the ZIP removed), 'failed' or 'cancelled', with the console's text
// of a failure in `note`.
export function setRowState(row, state, note = '') {
  row.state = state;
  row.note = note;
  showRow(row);
}

// Marks the rows whose output will replace a file already in the chosen
// folder (`paths`, a Set of output paths), or none.
export function markReplaced(paths) {
  for (const row of rows) {
    const replaces = paths.has(row.target);
    if (replaces === row.replaces) continue;
    row.replaces = replaces;
    showRow(row);
  }
}

function describe(row) {
  const { plan } = row;
  if (row.unsafe) return row.unsafe;
  if (!plan) return `gives ${row.target}`;
  if (plan.refusal && !plan.fileBytes) return plan.refusal;
  const parts = [`gives ${row.target}`];
  if (plan.seconds !== null) parts.push(duration(plan.seconds));
  parts.push(size(plan.fileBytes));
  return parts.join(', ');
}

// What the row has to say beyond its plan, and whether it is a problem: a
// path that another row gives too, as it is, or in another case or Unicode
// form (the row's own first, then the others' as they are).
function stateOf(row) {
  if (row.unsafe || (row.plan?.refusal && !row.plan.fileBytes)) return { text: 'refused: left out', problem: true };
  const said = [];
  const sharing = shared.has(row.target);
  if (sharing) {
    const paths = clashes.get(row.key);
    if (paths.get(row.target) > 1) said.push(`another source also gives ${row.target}`);
    if (paths.size > 1) {
      const named = [row.target, ...[...paths.keys()].filter((path) => path !== row.target)];
      said.push(`${named.slice(0, -1).join(', ')} and ${named.at(-1)} are one file on Windows and macOS`);
    }
  }
  if (row.replaces && !row.state) said.push(`replaces ${row.target} in the folder`);
  if (row.state) said.push(row.note ? `${row.state}: ${row.note}` : row.state);
  return { text: said.join('; '), problem: sharing || row.state === 'failed' };
}

// A drawn row shown from what it holds; only what differs from what it shows
// is written into the document, so a batch's many state changes touch only
// the text and marks that change. A row out of the document is shown once
// it is drawn.
function showRow(row) {
  if (!row.parts) return;
  const { name, plan, state } = row.parts;
  const shown = row.shown;
  const pressed = String(row === chosenRow());
  const described = describe(row);
  const { text, problem } = stateOf(row);
  const place = rows.indexOf(row) + 1;
  if (shown.place !== place) row.element.setAttribute('aria-posinset', shown.place = place);
  if (shown.count !== rows.length) row.element.setAttribute('aria-setsize', shown.count = rows.length);
  if (shown.path !== row.path) name.textContent = shown.path = row.path;
  if (shown.pressed !== pressed) name.setAttribute('aria-pressed', shown.pressed = pressed);
  if (shown.described !== described) plan.textContent = shown.described = described;
  if (shown.text !== text) {
    state.textContent = shown.text = text;
    state.hidden = !text;
  }
  if (shown.problem !== problem) row.element.classList.toggle('problem', shown.problem = problem);
}

function rowElement(row) {
  const element = document.createElement('li');
  const name = document.createElement('button');
  name.type = 'button';
  name.className = 'row-name';
  const plan = document.createElement('span');
  plan.className = 'row-plan';
  const state = document.createElement('span');
  state.className = 'row-state';
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'row-remove';
  remove.textContent = 'Remove';
  remove.setAttribute('aria-label', `Remove ${row.path}`);
  remove.disabled = locked;
  element.append(name, plan, state, remove);
  row.element = element;
  row.parts = { name, plan, state, remove };
  row.shown = {};
  byElement.set(element, row);
  return element;
}

function undraw(row) {
  row.element?.remove();
  row.element = row.parts = row.shown = null;
}

const byElement = new WeakMap();

// Rows drawn beyond the list's view on either side, so that scrolling by a
// few rows or tabbing to the next one finds them there.
const overscanRows = 10;
let drawnRows = [];
let measured = { sum: 0, count: 0 };
const heightOf = (row) => row.height ?? (measured.count ? measured.sum / measured.count : 40);

// The rows in the list's view, with the overscan: [first, end). A list not
// shown yet (one row) is taken as a screen high.
function inView() {
  const top = list.scrollTop;
  const bottom = top + (list.clientHeight || 600);
  let y = 0;
  let first = 0;
  while (first < rows.length && y + heightOf(rows[first]) <= top) y += heightOf(rows[first++]);
  let end = first;
  while (end < rows.length && y < bottom) y += heightOf(rows[end++]);
  return [Math.max(0, first - overscanRows), Math.min(rows.length, end + overscanRows)];
}

// The rows in view drawn, those out of it taken out of the document, and the
// list's room above and below them set to the height of the rows it stands
// for. Rows already drawn stay where they are (a focused one keeps its focus).
function draw() {
  const [first, end] = inView();
  const wanted = new Set(rows.slice(first, end));
  for (const row of [...drawnRows]) if (!wanted.has(row)) undraw(row);
  drawnRows = [...wanted];
  let at = list.firstElementChild;
  for (const row of drawnRows) {
    if (!row.element) rowElement(row);
    showRow(row);
    if (row.element === at) at = at.nextElementSibling;
    else list.insertBefore(row.element, at);
  }
  measured = { sum: 0, count: 0 };
  for (const row of rows) {
    if (row.element) row.height = row.element.offsetHeight || row.height;
    if (row.height) measured = { sum: measured.sum + row.height, count: measured.count + 1 };
  }
  const above = rows.slice(0, first).reduce((sum, row) => sum + heightOf(row), 0);
  const below = rows.slice(end).reduce((sum, row) => sum + heightOf(row), 0);
  list.style.setProperty('--above', `${above}px`);
  list.style.setProperty('--below', `${below}px`);
}
list.addEventListener('scroll', draw, { passive: true });

// A row's Remove button, the row drawn and in the list's view: for the focus.
export function removeButton(row) {
  if (!row.element) {
    list.scrollTop = rows.slice(0, rows.indexOf(row)).reduce((sum, r) => sum + heightOf(r), 0);
    draw();
  }
  return row.parts.remove;
}

// The list drawn again for new rows or plans.
function render() {
  findShared();
  draw();
  showTotals();
  // Every row has its summary now: for whoever waits on it (benchmarks).
  list.dataset.summarised = String(rows.length);
  performance.mark('queue-summarised');
}

// The rows a batch converts, counted, their outputs' duration and size
// summed (null with no mode chosen; the duration null too for a refused
// rate), and how many rows the module refuses.
export function plannedTotals() {
  const convertible = convertibleRows();
  const planned = choices.key > 0;
  return {
    files: convertible.length,
    seconds: planned && convertible.every((row) => row.plan.seconds !== null)
      ? convertible.reduce((sum, row) => sum + row.plan.seconds, 0) : null,
    bytes: planned ? convertible.reduce((sum, row) => sum + row.plan.fileBytes, 0) : null,
    refused: rows.length - convertible.length,
  };
}

function showTotals() {
  section.hidden = rows.length < 2;
  const { files, seconds, bytes, refused } = plannedTotals();
  const parts = [`${files} ${files === 1 ? 'file' : 'files'}`];
  if (seconds !== null) parts.push(duration(seconds));
  if (bytes !== null) parts.push(size(bytes));
  if (refused) parts.push(`${refused} refused`);
  totals.textContent = parts.join(', ');
}

list.addEventListener('click', (event) => {
  const button = event.target.closest('button');
  const row = button && byElement.get(button.parentElement);
  if (!row) return;
  if (button.classList.contains('row-remove')) {
    // The focus stays in the list: on the next row's Remove, or the last's.
    const at = rows.indexOf(row);
    removeRow(row);
    const next = rows[Math.min(at, rows.length - 1)];
    if (next && !section.hidden) removeButton(next).focus();
    return;
  }
  const before = chosenRow();
  chosen = row;
  if (before) showRow(before);
  showRow(row);
  changed();
});

// Everything a drop holds, folders read whole and the folders in them too:
// { sources: [{ file, path }], unreadable: count, nothing: true when the
// drop held no file or folder at all (text, say) }. The entries must be taken
// in the drop's own task; their contents are read after it.
export function droppedSources(transfer) {
  const items = [...transfer.items].filter((item) => item.kind === 'file');
  const entries = items.map((item) => item.webkitGetAsEntry?.() ?? item.getAsFile());
  return (async () => {
    const found = { sources: [], unreadable: 0, nothing: entries.length === 0 };
    await Promise.all(entries.map((entry) => gather(entry, found)));
    found.sources.sort((a, b) => a.path.localeCompare(b.path, undefined, { numeric: true }));
    return found;
  })();
}

async function gather(entry, found) {
  if (entry instanceof File) {
    found.sources.push({ file: entry, path: entry.name });
    return;
  }
  const path = entry?.fullPath?.replace(/^\//, '') ?? '';
  try {
    if (entry?.isFile) {
      found.sources.push({ file: await new Promise((resolve, reject) => entry.file(resolve, reject)), path });
      return;
    }
    if (!entry?.isDirectory) throw new Error('neither file nor folder');
    // readEntries gives at most 100 entries a call: it is called until it
    // gives none.
    const reader = entry.createReader();
    const children = [];
    for (;;) {
      const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (some.length === 0) break;
      children.push(...some);
    }
    await Promise.all(children.map((child) => gather(child, found)));
  } catch {
    found.unreadable += 1;
  }
}

// The files of a folder chooser, with their paths inside the folder.
export function chosenFolderSources(files) {
  return [...files].map((file) => ({ file, path: file.webkitRelativePath || file.name }))
    .sort((a, b) => a.path.localeCompare(b.path, undefined, { numeric: true }));
}
