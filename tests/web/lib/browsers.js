// One way to drive the page in each tested engine: Chromium through
// playwright-core, Firefox through puppeteer-core over WebDriver BiDi, and
// WebKitGTK's MiniBrowser through selenium-webdriver and WebKitWebDriver.
// Every control is found by its role and its accessible name, as a person or
// a screen reader finds it.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';
import { Builder, By, Key } from 'selenium-webdriver';

export const MENU_TITLE = /^Please Enter Your Choice For RAW To WAV File Conversion:?$/;
export const MODE_LABELS = [
  '1..Convert Mono 12-bit To 16-bit WAV',
  '2..Convert Mono 16-bit To 16-bit Stereo WAV (Duplicate)',
  '3..Convert Mono 16-bit To 16-bit Stereo WAV (L-only)',
  '4..Convert Mono 16-bit To 16-bit Stereo WAV (R-only)',
  '5..Convert Two Mono 16-bit To 16-bit Stereo WAV (L/R)',
];
export const SOURCE_LABELS = ['Source file name (.RAW)', '2nd Source file name (.RAW)'];
export const RATE_LABEL = 'Sample rate';
export const FOLDER_LABEL = 'Or a folder of sources (modes 1 to 4)';

// The engines this run tests: all three unless PCM2WAV_WEB_ENGINES names some.
export const ENGINES = (process.env.PCM2WAV_WEB_ENGINES ?? 'chromium,firefox,webkit')
  .split(',').map((e) => e.trim()).filter(Boolean);

// Where each engine's binary is: the PATH's, unless a variable names another.
function executable(variable, names) {
  if (process.env[variable]) return process.env[variable];
  for (const name of names) {
    const found = (process.env.PATH ?? '').split(path.delimiter)
      .map((dir) => path.join(dir, name)).find((file) => fs.existsSync(file));
    if (found) return found;
    if (path.isAbsolute(name) && fs.existsSync(name)) return name;
  }
  throw new Error(`no ${names[0]} found (install it, or set ${variable})`);
}

const CHROMIUM_ARGS = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// A test takes the save dialog away before the page's scripts run, as a browser
// without it would be, since no test tool can answer that dialog.
function withoutSavePicker() {
  delete window.showSaveFilePicker;
}

// Runs in the page: every entry in the origin-private file system, as
// { name, size } (size null for a directory), or null where the engine
// offers none.
async function listPrivateStorage() {
  if (!navigator.storage || !navigator.storage.getDirectory) return null;
  const names = [];
  const walk = async (dir, prefix) => {
    for await (const [name, handle] of dir.entries()) {
      const size = handle.kind === 'file' ? await handle.getFile().then((f) => f.size, () => -1) : null;
      names.push({ name: prefix + name, size });
      if (handle.kind === 'directory') await walk(handle, `${prefix}${name}/`);
    }
  };
  await walk(await navigator.storage.getDirectory(), '');
  return names;
}

// Runs in the page: the progress bar's value and maximum, or null while none shows.
function readProgress(bar) {
  if (!bar) return null;
  const now = bar.hasAttribute('aria-valuenow') ? Number(bar.getAttribute('aria-valuenow')) : bar.value;
  const max = bar.hasAttribute('aria-valuemax') ? Number(bar.getAttribute('aria-valuemax')) : bar.max;
  return { now, max };
}

// Runs in the page: a selector that finds `element` again in the next load
// of the same page: its id where it has one of its own, else its place among
// its parent's children, up to the body.
function placeOf(element) {
  const steps = [];
  for (let e = element; e !== document.body; e = e.parentElement) {
    if (e.id && document.querySelectorAll(`#${CSS.escape(e.id)}`).length === 1) {
      return [`#${CSS.escape(e.id)}`, ...steps].join(' > ');
    }
    steps.unshift(`:nth-child(${[...e.parentElement.children].indexOf(e) + 1})`);
  }
  return ['body', ...steps].join(' > ');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How much longer than on an idle machine a wait may take now: the more
// processes wait for a processor (a shared machine, a parallel build), the
// longer, and PCM2WAV_WEB_PATIENCE times that where it is set.
const PATIENCE = Number(process.env.PCM2WAV_WEB_PATIENCE) > 0 ? Number(process.env.PCM2WAV_WEB_PATIENCE) : 1;
function slowness() {
  return PATIENCE * Math.max(1, os.loadavg()[0] / os.availableParallelism());
}

// `ms`, an idle machine's time, as this machine needs it now.
export function patience(ms) {
  return Math.round(ms * slowness());
}

// Polls `probe` until it returns something other than undefined; fails once
// `timeout` ms have gone by as an idle machine counts them: each stretch of
// the wait counts for less the busier the machine is while it lasts.
export async function until(probe, timeout, what) {
  const start = Date.now();
  let last = start;
  let waited = 0;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    const now = Date.now();
    waited += (now - last) / slowness();
    last = now;
    if (waited > timeout) {
      throw new Error(`timed out after ${now - start} ms (${timeout} ms of an idle machine) waiting for ${what}`);
    }
    await sleep(25);
  }
}

// What the drivers wait for at most in one step of theirs (a navigation, a
// click, a file chooser), as an idle machine counts it.
const STEP_TIMEOUT = 60000;

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// What every engine's page offers the tests.
class PageBase {
  constructor(name) {
    this.engine = name;
    this.profile = tempDir(`pcm2wav-${name}-profile-`);
    this.downloads = tempDir(`pcm2wav-${name}-downloads-`);
  }

  // Converts with the page as a person would: mode, sources, rate, Convert.
  // Returns the outcome (see `outcome`).
  async convert({ mode, sources, rate = '', timeout }) {
    await this.chooseMode(mode);
    for (const [i, source] of sources.entries()) await this.setSource(i, source);
    await this.setRate(rate);
    await this.click('button', 'Convert');
    return this.outcome(timeout);
  }

  // Waits for a finished download ({ download: { name, file } }) or a shown
  // alert ({ alert: text }).
  async outcome(timeout = 60000) {
    return until(async () => {
      const download = await this.finishedDownload();
      if (download) return { download };
      const alert = await this.alertText();
      if (alert) return { alert };
      return undefined;
    }, timeout, 'a download or an alert').catch(async (error) => {
      // What the page said and what the folder holds tell a conversion that
      // never ended from a download the test missed.
      // So do what is still missing and where the focus is: a click that
      // never reached Convert leaves both as they were.
      const page = await this.run(() => ({
        status: document.getElementById('status')?.textContent,
        missing: document.getElementById('missing')?.textContent,
        focus: document.activeElement?.id || document.activeElement?.tagName,
      })).catch(() => ({}));
      throw new Error(`${error.message} (status ${JSON.stringify(page.status ?? '?')}, missing ${JSON.stringify(page.missing ?? '?')}, ` +
        `focus on ${page.focus ?? '?'}, downloads ${JSON.stringify(this.downloadedFiles())})`);
    });
  }

  // The names of everything in the downloads folder (temporary ones too).
  downloadedFiles() {
    return fs.readdirSync(this.downloads);
  }

  // Opens the page and waits until its form is there (Convert is unavailable
  // until a mode and the sources are chosen).
  // It also waits for the page to say it is ready (its modules in place), so
  // that nothing a choice shows appears late and moves a control under the
  // pointer as a click is on its way.
  async load(url) {
    await this.open(url);
    await until(async () => ((await this.isVisible('button', 'Convert').catch(() => false)) ? true : undefined),
      10000, 'the Convert button to show');
    await until(async () => ((await this.run(() => document.documentElement.dataset.ready === 'true')) ? true : undefined),
      10000, 'the page to be ready');
  }

  async chooseMode(mode) {
    await this.click('radio', MODE_LABELS[mode - 1]);
  }

  // Forgets the downloads so far, for the next case.
  async resetDownloads() {
    for (const file of this.downloadedFiles()) fs.rmSync(path.join(this.downloads, file), { force: true });
    this.started = [];
    this.finished = null;
  }

  async privateStorage() {
    return this.run(listPrivateStorage);
  }

  async pageText() {
    return this.run(() => document.body.innerText);
  }

  // Waits until the service worker, if the engine has one, holds the page's files.
  async settled() {
    await this.run(async () => {
      if ('serviceWorker' in navigator) await navigator.serviceWorker.ready;
    });
  }

  // Presses Tab until the control `name` has the focus; false after `limit` presses.
  async tabTo(name, limit = 12) {
    for (let i = 0; i < limit; i++) {
      await this.press('Tab');
      if ((await this.focusedName()) === name) return true;
    }
    return false;
  }

  // The accessible name of the focused control, as its label or text gives it.
  async focusedName() {
    return this.run(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return null;
      const label = element.labels && element.labels[0];
      return (label ? label.textContent : element.textContent).trim();
    });
  }

  cleanUp() {
    for (const dir of [this.profile, this.downloads]) fs.rmSync(dir, { recursive: true, force: true });
  }
}

class ChromiumPage extends PageBase {
  // `headed`: a window on the display, with the browser's own save dialog.
  constructor({ headed = false } = {}) {
    super('chromium');
    this.headed = headed;
    this.requests = [];
    this.started = [];
  }

  async launch() {
    if (this.headed && !process.env.DISPLAY) throw new Error('a headed Chromium needs a display: run it under xvfb-run');
    this.context = await chromium.launchPersistentContext(this.profile, {
      executablePath: executable('PCM2WAV_CHROMIUM', ['chromium', 'chromium-browser']),
      headless: !this.headed,
      args: this.headed ? CHROMIUM_ARGS.filter((arg) => arg !== '--headless') : CHROMIUM_ARGS,
      acceptDownloads: true,
      downloadsPath: this.downloads,
    });
    this.context.setDefaultTimeout(patience(STEP_TIMEOUT));
    if (!this.headed) await this.context.addInitScript(withoutSavePicker);
    this.context.on('request', (request) => this.requests.push({ time: performance.now(), url: request.url() }));
    this.page = this.context.pages()[0] ?? await this.context.newPage();
    this.page.on('download', (download) => this.started.push(download));
    return this;
  }

  async open(url) {
    this.started = [];
    this.finished = null;
    await this.page.goto(url);
  }

  // Drives `page`, another window of this browser (an installed app's),
  // from now on, its downloads included.
  adopt(page) {
    this.page = page;
    page.on('download', (download) => this.started.push(download));
  }

  get keyboardDriver() { return this.page.keyboard; }

  locate(role, name) {
    return this.page.getByRole(role, { name, exact: true });
  }

  async click(role, name) { await this.locate(role, name).click(); }
  async isChecked(role, name) { return this.locate(role, name).isChecked(); }
  async isVisible(role, name) { return this.locate(role, name).isVisible(); }
  async isEnabled(role, name) { return this.locate(role, name).isEnabled(); }
  async press(key) { await this.page.keyboard.press(key); }
  async type(text) { await this.page.keyboard.type(text); }
  async setSource(index, file) { await this.page.getByLabel(SOURCE_LABELS[index], { exact: true }).setInputFiles(file); }
  // Several files picked at once in the first source's chooser.
  async setSources(files) { await this.setSource(0, files); }
  // A folder chosen in the folder chooser.
  async setFolder(dir) { await this.page.getByLabel(FOLDER_LABEL, { exact: true }).setInputFiles(dir); }
  async setRate(text) { await this.page.getByLabel(RATE_LABEL, { exact: true }).fill(text); }
  async run(fn, arg) { return this.page.evaluate(fn, arg); }
  async hasText(text) { return (await this.page.getByText(text, { exact: true }).count()) > 0; }
  async setWidth(width, height = 800) { await this.page.setViewportSize({ width, height }); }

  // Opens the source's file chooser with the key `key` (the focus is on it)
  // and picks `file` in it.
  async chooseByKeyboard(key, file) {
    const [chooser] = await Promise.all([
      this.page.waitForEvent('filechooser', { timeout: patience(STEP_TIMEOUT) }), this.press(key)]);
    await chooser.setFiles(file);
  }

  // The page as a screen reader is given it: every node of Chromium's
  // accessibility tree that is not ignored, with its role, name,
  // description, the states that matter here, and its own id and that of
  // its nearest ancestor that is not ignored.
  async accessibilityTree() {
    const session = await this.context.newCDPSession(this.page);
    const { nodes } = await session.send('Accessibility.getFullAXTree');
    await session.detach();
    const property = (node, name) => node.properties?.find((p) => p.name === name)?.value.value;
    const byId = new Map(nodes.map((node) => [node.nodeId, node]));
    const shownParent = (node) => {
      let at = byId.get(node.parentId);
      while (at?.ignored) at = byId.get(at.parentId);
      return at?.nodeId ?? null;
    };
    return nodes.filter((node) => !node.ignored).map((node) => ({
      id: node.nodeId,
      parent: shownParent(node),
      role: node.role?.value,
      name: node.name?.value ?? '',
      description: node.description?.value ?? '',
      disabled: property(node, 'disabled') === true,
      invalid: property(node, 'invalid') ?? 'false',
      focused: property(node, 'focused') === true,
      live: property(node, 'live') ?? null,
    }));
  }

  // Gives the site's origin `bytes` of storage at most.
  async limitStorage(origin, bytes) {
    const session = await this.context.newCDPSession(this.page);
    await session.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: bytes });
  }

  async alertText() {
    const texts = await this.page.getByRole('alert').allTextContents();
    return texts.map((t) => t.trim()).filter(Boolean).join('\n') || null;
  }

  async progress() {
    const bar = this.page.getByRole('progressbar');
    if (!(await bar.count()) || !(await bar.first().isVisible())) return null;
    // The bar may go between the look and the reading: then there is none.
    return bar.first().evaluate(readProgress, null, { timeout: patience(1000) }).catch(() => null);
  }

  // Null until the download is complete: its path is not waited for here,
  // so that a caller polling meanwhile (the benchmark's samples) goes on.
  async finishedDownload() {
    if (this.finished || !this.started.length) return this.finished ?? null;
    const { started } = this;
    const [download] = started;
    // A download of the downloads forgotten since is not this one.
    if (this.completing?.started !== started) {
      this.completing = download.path().then((file) => {
        if (this.started === started) this.finished = { name: download.suggestedFilename(), file };
      });
      this.completing.started = started;
    }
    await Promise.race([this.completing, sleep(20)]);
    return this.finished ?? null;
  }

  // Counts downloads the page started, finished or not.
  startedDownloads() { return this.started.length; }

  async close() {
    await this.context?.close();
    this.cleanUp();
  }
}

// A new Firefox profile spends some 1.5 s of its first start on caches of
// the browser's own code and add-ons, and more on its first close. So each
// profile here starts with those of an earlier run of the same Firefox
// binary, kept in the system's temporary directory. They hold nothing of a
// page or a site, and Firefox drops them itself where they are of another
// version (compatibility.ini says which).
const FIREFOX_CACHES = ['startupCache', 'addonStartup.json.lz4', 'extensions.json', 'compatibility.ini'];

function firefoxCaches(binary) {
  const file = fs.realpathSync(binary);
  const { size, mtimeMs } = fs.statSync(file);
  const key = crypto.createHash('sha256').update(`${file}\n${size}\n${mtimeMs}`).digest('hex').slice(0, 16);
  return path.join(os.tmpdir(), `pcm2wav-firefox-caches-${key}`);
}

class FirefoxPage extends PageBase {
  constructor() {
    super('firefox');
    this.requests = [];
    this.places = new Map(); // where each query of the tree found its element
  }

  async launch() {
    const binary = executable('PCM2WAV_FIREFOX', ['firefox-esr', 'firefox']);
    this.caches = firefoxCaches(binary);
    this.cachesFound = FIREFOX_CACHES.every((name) => fs.existsSync(path.join(this.caches, name)));
    if (this.cachesFound) {
      for (const name of FIREFOX_CACHES) {
        fs.cpSync(path.join(this.caches, name), path.join(this.profile, name), { recursive: true });
      }
    }
    this.browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: binary,
      headless: true,
      timeout: patience(STEP_TIMEOUT),
      userDataDir: this.profile,
      // Firefox keeps a copy of a Blob being downloaded in its temporary
      // directory, and may leave it there: here it goes with the profile.
      env: { ...process.env, TMPDIR: this.profile },
    });
    // Only a browsing context made with a download behaviour saves downloads
    // where a test finds them; it lives in the profile above, so the
    // origin-private storage is on the disk.
    this.context = await this.browser.createBrowserContext({
      downloadBehavior: { policy: 'allow', downloadPath: this.downloads },
    });
    this.page = await this.context.newPage();
    this.page.setDefaultTimeout(patience(STEP_TIMEOUT));
    await this.page.evaluateOnNewDocument(withoutSavePicker);
    // Firefox says when a download has ended and where its file is; where it
    // does not (an older Firefox), the downloads folder tells.
    this.ended = [];
    const connection = this.browser.connection;
    this.downloadEvents = await connection.send('session.subscribe', { events: ['browsingContext.downloadEnd'] })
      .then(() => true, () => false);
    connection.on('browsingContext.downloadEnd', (event) => this.ended.push({ ...event, since: performance.now() }));
    this.page.on('request', (request) => this.requests.push({ time: performance.now(), url: request.url() }));
    return this;
  }

  async open(url) {
    this.found = new Map();
    await this.page.goto(url);
  }

  // Every element in `root` and under it with the role and the name asked
  // (either may be left out), as Firefox's accessibility tree has them. It
  // goes through the element handle's own query, one command: puppeteer's
  // `::-p-aria` selector goes through a binding in the page that it installs
  // again on every load without removing the last, so that the nth load's
  // queries each run n times. The selector stays as the way where a later
  // puppeteer has no such query.
  async inTree(root, { role, name }) {
    if (typeof root.queryAXTree !== 'function') {
      const attributes = [name === undefined ? '' : `[name=${JSON.stringify(name)}]`, role ? `[role="${role}"]` : ''];
      return root.$$(`::-p-aria(${attributes.join('')})`);
    }
    const found = [];
    for await (const handle of root.queryAXTree(name, role)) found.push(handle);
    return found;
  }

  // The first element with the role and the name asked that `pick` takes
  // (it returns the handle to use, or null), or null. A query of the body
  // takes Firefox some 100 to 300 ms, since each element it passes that has
  // no accessible (the hidden ones) costs it two refreshes; one of a single
  // element takes a few. So the tree is asked first from where the same
  // query found its element in the last load, and only when nothing there
  // has that role and name, from the body. Whatever is returned has them.
  async findInTree(query, pick = async (handle) => handle) {
    const key = JSON.stringify(query);
    const place = this.places.get(key);
    const roots = [() => this.page.evaluateHandle(() => document.body)];
    if (place) roots.unshift(() => this.page.evaluateHandle((selector) => document.querySelector(selector), place));
    for (const find of roots) {
      const root = (await find()).asElement();
      for (const handle of root ? await this.inTree(root, query) : []) {
        const picked = await pick(handle);
        if (!picked) continue;
        this.places.set(key, await handle.evaluate(placeOf));
        return picked;
      }
    }
    return null;
  }

  // Each control found is kept until the next load.
  async cached(key, find) {
    let handle = this.found.get(key);
    if (!handle || !(await handle.evaluate((e) => e.isConnected).catch(() => false))) {
      handle = await find();
      this.found.set(key, handle);
    }
    return handle;
  }

  async element(role, name) {
    return this.cached(`${role}:${name}`, async () => {
      const handle = await this.findInTree({ role, name });
      if (!handle) throw new Error(`no ${role} named ${JSON.stringify(name)}`);
      return handle;
    });
  }

  // The control a label names, as a label gives it: Firefox's tree names the
  // label, not the file input it labels.
  async labelled(name) {
    return this.cached(`label:${name}`, async () => {
      const control = await this.findInTree({ name }, async (handle) => {
        const labelled = await handle.evaluateHandle((e) => e.control ?? (e.labels ? e : null));
        return (await labelled.evaluate((e) => e !== null)) ? labelled : null;
      });
      if (!control) throw new Error(`no control labelled ${JSON.stringify(name)}`);
      return control;
    });
  }

  async click(role, name) { await (await this.element(role, name)).click(); }
  async isChecked(role, name) { return (await this.element(role, name)).evaluate((e) => e.checked); }
  async isVisible(role, name) {
    const handle = await this.findInTree({ role, name });
    return !!handle && handle.isVisible();
  }
  async isEnabled(role, name) {
    return (await this.element(role, name)).evaluate((e) => !e.disabled && e.getAttribute('aria-disabled') !== 'true');
  }
  async press(key) { await this.page.keyboard.press(key); }
  async type(text) { await this.page.keyboard.type(text); }
  async setSource(index, file) { await (await this.labelled(SOURCE_LABELS[index])).uploadFile(file); }
  async setSources(files) { await (await this.labelled(SOURCE_LABELS[0])).uploadFile(...files); }
  async setRate(text) {
    const field = await this.labelled(RATE_LABEL);
    // Typed as a value, not as keys: a tab in an answer would move the focus.
    await field.evaluate((e, value) => {
      e.value = value;
      e.dispatchEvent(new Event('input', { bubbles: true }));
      e.dispatchEvent(new Event('change', { bubbles: true }));
    }, text);
  }
  async run(fn, arg) { return this.page.evaluate(fn, arg); }

  async setWidth(width, height = 800) { await this.page.setViewport({ width, height }); }

  async chooseByKeyboard(key, file) {
    const [chooser] = await Promise.all([
      this.page.waitForFileChooser({ timeout: patience(STEP_TIMEOUT) }), this.press(key)]);
    await chooser.accept([file]);
  }

  async alertText() {
    // No element has the role alert without a role attribute that says so,
    // and none shows an alert without a text: a page without such an element
    // has no alert, which it tells without a query of the tree.
    const candidates = await this.page.evaluate(() => [...document.querySelectorAll('[role~="alert" i]')]
      .some((e) => e.textContent.trim()));
    if (!candidates) return null;
    const body = (await this.page.evaluateHandle(() => document.body)).asElement();
    const alerts = await this.inTree(body, { role: 'alert' });
    const texts = await Promise.all(alerts.map((a) => a.evaluate((e) => e.textContent.trim())));
    return texts.filter(Boolean).join('\n') || null;
  }

  async progress() {
    const bar = await this.findInTree({ role: 'progressbar' });
    if (!bar || !(await bar.isVisible())) return null;
    return bar.evaluate(readProgress);
  }

  async finishedDownload() {
    if (!this.downloadEvents) return this.settledDownload();
    const [ended] = this.ended;
    if (!ended) return null;
    if (ended.status !== 'complete') throw new Error(`the download of ${ended.url} was ${ended.status}`);
    return { name: path.basename(ended.filepath), file: ended.filepath, since: ended.since };
  }

  // Firefox writes NAME.part beside the file and renames it when done; a
  // file of a temporary name may show for a moment before that. Without the
  // browser's word, a download is finished when the folder holds one file,
  // no .part, and has stayed so for 100 ms; `since` is when it first showed so.
  async settledDownload() {
    const files = this.downloadedFiles();
    const listing = files.map((f) => `${f}:${fs.statSync(path.join(this.downloads, f), { throwIfNoEntry: false })?.size}`).join('/');
    const now = performance.now();
    if (listing !== this.listing) {
      this.listing = listing;
      this.listingSince = now;
      return null;
    }
    if (files.length !== 1 || files[0].endsWith('.part') || now - this.listingSince < 100) return null;
    return { name: files[0], file: path.join(this.downloads, files[0]), since: this.listingSince };
  }

  startedDownloads() { return this.downloadedFiles().length; }

  async resetDownloads() {
    await super.resetDownloads();
    this.ended = [];
  }

  async close() {
    if (this.browser) {
      await this.browser.close();
      if (!this.cachesFound) this.keepCaches();
    }
    this.cleanUp();
  }

  // Keeps the caches of this profile, closed without a fault, for the next
  // ones, unless another run has kept some first.
  keepCaches() {
    const copy = `${this.caches}-${process.pid}`;
    try {
      if (!FIREFOX_CACHES.every((name) => fs.existsSync(path.join(this.profile, name)))) return;
      for (const name of FIREFOX_CACHES) {
        fs.cpSync(path.join(this.profile, name), path.join(copy, name), { recursive: true });
      }
      fs.renameSync(copy, this.caches);
    } catch {
      // The next profile starts without them, only more slowly.
    } finally {
      fs.rmSync(copy, { recursive: true, force: true });
    }
  }
}

async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Runs in the page before Convert: keeps every Blob the page makes a URL for,
// and takes the file a download link would save instead of saving it, since
// WebDriver gives no access to MiniBrowser's downloads.
function captureDownloads() {
  const blobs = new Map();
  const makeUrl = URL.createObjectURL;
  URL.createObjectURL = (object) => {
    const url = makeUrl.call(URL, object);
    blobs.set(url, object);
    return url;
  };
  window.pcm2wavTestSaved = null;
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (!this.hasAttribute('download') || !blobs.has(this.href)) return click.call(this);
    const saved = { name: this.download, data: null };
    blobs.get(this.href).arrayBuffer().then((buffer) => {
      const bytes = new Uint8Array(buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      saved.data = btoa(text);
      window.pcm2wavTestSaved = saved;
    });
    return undefined;
  };
}

class WebKitPage extends PageBase {
  constructor() {
    super('webkit');
    this.requests = [];
  }

  async launch() {
    if (!process.env.DISPLAY) throw new Error('MiniBrowser needs a display: run the WebKit tests under xvfb-run');
    const port = await freePort();
    const driverBinary = executable('PCM2WAV_WEBKIT_DRIVER', ['WebKitWebDriver']);
    this.driverProcess = spawn(driverBinary, [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'ignore', 'pipe'] });
    let driverErrors = '';
    this.driverProcess.stderr.on('data', (chunk) => { driverErrors += chunk; });
    const exited = new Promise((resolve) => this.driverProcess.once('exit', resolve));
    await until(async () => {
      if (this.driverProcess.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${driverErrors}`);
      return await new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
        socket.on('error', () => resolve(undefined));
      });
    }, 10000, 'WebKitWebDriver to listen');
    this.exited = exited;
    const browser = executable('PCM2WAV_MINIBROWSER', ['MiniBrowser',
      '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.0/MiniBrowser']);
    this.driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: browser, args: ['--automation'] },
      })
      .build();
    await this.driver.manage().setTimeouts({ script: patience(STEP_TIMEOUT) });
    return this;
  }

  async open(url) {
    this.controls = null;
    await this.driver.get(url);
  }

  // Every element with its computed role and accessible name, as WebKit's
  // accessibility tree has them; read again when a control was not there.
  async scan() {
    const elements = await this.driver.findElements(By.xpath('//body//*'));
    // A hidden element has no role or name: WebKit answers with an error.
    this.controls = await Promise.all(elements.map(async (element) => ({
      element,
      role: await element.getAriaRole().catch(() => null),
      name: (await element.getAccessibleName().catch(() => '')).trim(),
    })));
  }

  async element(role, name) {
    for (const fresh of [false, true]) {
      if (fresh || !this.controls) await this.scan();
      const found = this.controls.find((c) => (role === null || c.role === role) && c.name === name);
      if (found) {
        try {
          await found.element.isDisplayed();
          return found.element;
        } catch {
          // a stale element: scan again
        }
      }
    }
    throw new Error(`no ${role ?? 'control'} named ${JSON.stringify(name)}`);
  }

  async click(role, name) { await (await this.element(role, name)).click(); }
  async isChecked(role, name) { return (await this.element(role, name)).isSelected(); }
  async isVisible(role, name) {
    try { return await (await this.element(role, name)).isDisplayed(); } catch { return false; }
  }
  async isEnabled(role, name) {
    const element = await this.element(role, name);
    return (await element.isEnabled()) && (await element.getAttribute('aria-disabled')) !== 'true';
  }
  async press(key) { await this.driver.actions().sendKeys(key === 'Enter' ? Key.ENTER : key).perform(); }
  // WebDriver adds the files sent to a chooser that takes several; a person's
  // pick replaces what it held, so the chooser is cleared first.
  async setSource(index, file) {
    const chooser = await this.element(null, SOURCE_LABELS[index]);
    await chooser.clear().catch(() => {});
    await chooser.sendKeys(file);
  }
  // Several files picked at once: WebDriver takes their paths one a line.
  async setSources(files) { await this.setSource(0, files.join('\n')); }
  async setRate(text) {
    const field = await this.element('textbox', RATE_LABEL);
    await field.clear();
    if (text) await field.sendKeys(text);
  }
  async run(fn, arg) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve((${fn.toString()})(arguments[0])).then(done, (e) => done({ error: String(e) }));`, arg);
  }

  async convert(options) {
    await this.driver.executeScript(`(${captureDownloads.toString()})()`);
    return super.convert(options);
  }

  // A test that clicks Convert itself (a batch) takes the page's download
  // from here on too.
  async resetDownloads() {
    await super.resetDownloads();
    await this.driver.executeScript(`(${captureDownloads.toString()})()`);
  }

  async alertText() {
    const texts = await this.driver.executeScript(
      'return [...document.querySelectorAll("[role=alert]")].map((e) => e.textContent.trim())');
    return texts.filter(Boolean).join('\n') || null;
  }

  async progress() {
    return this.driver.executeScript(`return (${readProgress.toString()})(
      [...document.querySelectorAll('progress, [role=progressbar]')].find((e) => e.getClientRects().length))`);
  }

  async finishedDownload() {
    const saved = await this.driver.executeScript('return window.pcm2wavTestSaved');
    if (!saved || saved.data === null) return null;
    const file = path.join(this.downloads, saved.name || 'unnamed');
    if (!fs.existsSync(file)) fs.writeFileSync(file, Buffer.from(saved.data, 'base64'));
    return { name: saved.name, file };
  }

  startedDownloads() { return this.downloadedFiles().length; }

  async close() {
    await this.driver?.quit().catch(() => {});
    if (this.driverProcess && this.driverProcess.exitCode === null) {
      this.driverProcess.kill();
      await this.exited;
    }
    this.cleanUp();
  }
}

const PAGES = { chromium: ChromiumPage, firefox: FirefoxPage, webkit: WebKitPage };

// Starts `engine` on a fresh profile. A browser that cannot start throws,
// with the reason, and so fails the test that asked for it.
export async function launch(engine, options) {
  const Page = PAGES[engine];
  if (!Page) throw new Error(`unknown engine ${engine} (chromium, firefox or webkit)`);
  const page = new Page(options);
  try {
    return await page.launch();
  } catch (error) {
    await page.close().catch(() => {});
    throw new Error(`${engine} did not start: ${error.message}`);
  }
}
