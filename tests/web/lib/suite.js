// The set-up every browser test file shares: the site served on 127.0.0.1,
// one browser per engine on a fresh profile, a scratch directory.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe } from 'node:test';
import { ENGINES, launch, until } from './browsers.js';
import { convertNatively, REPO } from './native.js';
import { Site } from './site.js';
import { ramp, Scratch } from './sources.js';

export const SITE_ROOT = path.resolve(process.env.PCM2WAV_SITE ?? path.join(REPO, 'build-web', 'site'));

// Runs `body(session)` as one suite per engine of this run (or of `engines`),
// each browser launched with `options` (see launch), the site served with
// `siteOptions` (see Site).
// `session` holds { site, page, scratch } once the suite has started. With
// `skip` (the reason), the suites are skipped whole and no browser starts.
export function eachEngine(body, { engines = ENGINES, options, siteOptions, skip = false } = {}) {
  for (const engine of ENGINES.filter((e) => engines.includes(e))) {
    describe(engine, { skip }, () => {
      const session = { engine };
      before(async () => {
        session.scratch = new Scratch();
        session.site = await new Site(SITE_ROOT, siteOptions).start();
        session.page = await launch(engine, options);
      });
      after(async () => {
        await session.page?.close();
        await session.site?.stop();
        session.scratch?.remove();
      });
      body(session);
    });
  }
}

// Converts on a freshly loaded page and checks the outcome against the native
// tool: the same bytes in a download named `name`, or the same message as an
// alert with nothing saved. Leaves nothing in the page's private storage.
// With `fresh: false` it converts again on the page as the last case left it;
// `query` is added to the page's address.
export async function convertAndCompare(session, { mode, sources, rate = '', name, fresh = true, query = '' }) {
  const { page, site } = session;
  const native = convertNatively(mode, sources, rate);
  if (fresh) await page.load(site.url + query);
  const outcome = await page.convert({ mode, sources, rate });
  if (native.wav) {
    assert.equal(outcome.alert, undefined, `the page refused: ${outcome.alert}`);
    assert.equal(outcome.download.name, name);
    assertSameBytes(fs.readFileSync(outcome.download.file), native.wav);
    await assertNothingKept(page, { downloads: 1, handed: native.wav.length });
  } else {
    assert.equal(outcome.alert, native.message);
    await assertNothingKept(page, { downloads: 0 });
  }
  await page.resetDownloads();
}

export function assertSameBytes(got, want) {
  if (Buffer.compare(got, want) === 0) return;
  let at = 0;
  while (at < got.length && at < want.length && got[at] === want[at]) at++;
  assert.fail(`${got.length} bytes where the native tool wrote ${want.length}; first difference at byte ${at}`);
}

// After a conversion ends: no part of an output in the private storage, and
// no download besides the `downloads` expected. An output handed to the
// downloads (`handed`, its size in bytes) may stay there whole, alone, until
// the next conversion or load.
export async function assertNothingKept(page, { downloads, handed = null }) {
  const allowed = (entries) => entries === null || entries.length === 0 ||
    (handed !== null && entries.length === 1 && entries[0].size === handed);
  const stored = await until(async () => {
    const entries = await page.privateStorage();
    return allowed(entries) ? entries : undefined;
  }, 10000, 'the private storage to be emptied').catch(async () => page.privateStorage());
  assert.ok(allowed(stored), `left in the private storage: ${JSON.stringify(stored)}`);
  assert.equal(page.startedDownloads(), downloads, `downloads: ${page.downloadedFiles()}`);
}

// A conversion into a private storage held to 1 MiB (Chromium only: the
// others offer no such limit) fails with the console's write failure and
// leaves nothing; `name` is the source's, in the session's scratch folder,
// and `query` is added to the page's address.
export async function assertFullStorageFails(session, name, query = '') {
  const { page, site, scratch } = session;
  const source = scratch.file(name, ramp(4 << 20));
  await page.load(site.url + query);
  await page.limitStorage(new URL(site.url).origin, 1 << 20);
  await page.chooseMode(2);
  await page.setSource(0, source);
  await page.click('button', 'Convert');
  assert.equal((await page.outcome()).alert, 'error : write file failed.');
  await assertNothingKept(page, { downloads: 0 });
}
