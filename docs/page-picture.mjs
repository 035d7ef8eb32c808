// The README's picture of the browser page, and the record of the controls
// that the picture shows (docs/browser-page.controls), taken together from
// the built site in headless Chromium; or, with `check`, the page brought to
// the picture's state again and its controls compared with that record, so
// that a page whose controls changed fails until the picture is remade.
//
//   node docs/page-picture.mjs take    writes docs/browser-page.png and .controls
//   node docs/page-picture.mjs check   compares today's page with the record
//
// Run from the source tree with the browser tests' npm packages on NODE_PATH
// (docs/make-screenshot and the `web.chromium.picture` test do so). The site
// is build-web/site unless PCM2WAV_SITE names another.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Site } from '../tests/web/lib/site.js';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const PICTURE = path.join(REPO, 'docs', 'browser-page.png');
const RECORD = path.join(REPO, 'docs', 'browser-page.controls');
const REMAKE = 'docs/make-screenshot';

// Roles that a person acts on; the rest of the accessibility tree is text.
const CONTROL_ROLES = new Set(['button', 'checkbox', 'combobox', 'link', 'listbox', 'menuitem', 'option',
  'radio', 'searchbox', 'slider', 'spinbutton', 'switch', 'tab', 'textbox']);

// A tone that fades in and out, as 16-bit little-endian words: two seconds
// at 22050 Hz, so that the summary and the waveform have something to show.
function tone() {
  const rate = 22050;
  const count = rate * 2;
  const words = Buffer.alloc(count * 2);
  for (let i = 0; i < count; i++) {
    const fade = Math.sin((2 * Math.PI * 3 * i) / count) ** 2;
    words.writeInt16LE(Math.trunc(20000 * fade * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  }
  return words;
}

// One line per control, in the page's order: its role, its accessible name
// and its state as Chromium's accessibility tree gives them; for a file
// chooser also whether it takes several files or a folder, which its button
// shows ("Choose File", "Choose Files") but its name does not.
async function controls(page) {
  const tree = await page.locator('body').ariaSnapshot();
  const lines = [];
  for (const line of tree.split('\n')) {
    const match = /^\s*- (\w+)( "(?:[^"\\]|\\.)*")?( \[[^\]]*\])*/.exec(line);
    if (match && CONTROL_ROLES.has(match[1])) lines.push(match[0].trim().replace(/^- /, ''));
  }
  const choosers = await page.locator('input[type=file]').evaluateAll((inputs) => inputs.map((input) => ({
    label: input.labels?.[0]?.textContent.trim() ?? input.getAttribute('aria-label') ?? input.id,
    takes: input.webkitdirectory ? 'a folder' : input.multiple ? 'several files' : 'one file',
  })));
  // Only the choosers on view, whose buttons the tree holds: the second
  // source's shows in mode 5 alone.
  const shown = choosers.filter(({ label }) => lines.includes(`button "${label}"`));
  return [...lines, ...shown.map(({ label, takes }) => `file chooser "${label}" takes ${takes}`)];
}

async function atPicturesState(body) {
  const { chromium } = createRequire(path.join(REPO, 'tests', 'web', 'package.json'))('playwright-core');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pcm2wav-picture-'));
  const site = await new Site(process.env.PCM2WAV_SITE ?? path.join(REPO, 'build-web', 'site')).start();
  // Chromium refuses to start as root without --no-sandbox.
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])];
  const browser = await chromium.launch({ executablePath: process.env.PCM2WAV_CHROMIUM ?? '/usr/bin/chromium', args });
  try {
    const page = await browser.newPage({ viewport: { width: 760, height: 900 } });
    await page.goto(site.url);
    const source = path.join(work, 'TAKE.raw');
    fs.writeFileSync(source, tone());
    await page.getByLabel(/Duplicate/).check();
    await page.getByLabel('Source file name (.RAW)', { exact: true }).setInputFiles(source);
    await page.getByLabel('Sample rate', { exact: true }).fill('22050');
    await page.locator('#waveform[data-rows]').waitFor({ state: 'attached' });
    await page.waitForTimeout(300);
    await body(page);
  } finally {
    await browser.close();
    await site.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

const what = process.argv[2];
if (what === 'take') {
  await atPicturesState(async (page) => {
    await page.screenshot({ path: PICTURE, fullPage: true });
    fs.writeFileSync(RECORD, `${(await controls(page)).join('\n')}\n`);
  });
  console.log(`${path.relative(REPO, PICTURE)} and ${path.relative(REPO, RECORD)} taken`);
} else if (what === 'check') {
  const recorded = fs.existsSync(RECORD) ? fs.readFileSync(RECORD, 'utf8').split('\n').filter(Boolean) : [];
  let today = [];
  await atPicturesState(async (page) => { today = await controls(page); });
  const gone = recorded.filter((line) => !today.includes(line));
  const added = today.filter((line) => !recorded.includes(line));
  const reordered = !gone.length && !added.length && recorded.join('\n') !== today.join('\n');
  if (gone.length || added.length || reordered) {
    console.log(`The page's controls are no longer those of the README's picture (${path.relative(REPO, RECORD)}):`);
    for (const line of gone) console.log(`  only in the picture: ${line}`);
    for (const line of added) console.log(`  only on the page:    ${line}`);
    if (reordered) console.log('  the same controls in another order');
    console.log(`Remake the picture and its record from the built site: ${REMAKE}`);
    process.exit(1);
  }
  console.log(`the page's ${today.length} controls are those of the picture`);
} else {
  console.error('usage: node docs/page-picture.mjs take|check');
  process.exit(2);
}
