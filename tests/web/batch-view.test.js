// What the page shows around a batch: a summary of the batch with the chosen
// row's details labelled as that row's, each row's Remove in one place, the
// folder chooser showing the folder chosen, and the batch's status in view
// once it ends.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { FOLDER_LABEL, SOURCE_LABELS, until } from './lib/browsers.js';
import { eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

// Runs in the page: the summary's lines, as they read.
function summaryLines() {
  return document.getElementById('output').innerText.split('\n').map((line) => line.trim()).filter(Boolean);
}

// Runs in the page: where each drawn row's Remove sits in its row, from the
// row's top and its end.
function removePlaces() {
  return [...document.querySelectorAll('#queue li')].map((li) => {
    const row = li.getBoundingClientRect();
    const remove = [...li.querySelectorAll('button')].find((b) => b.textContent === 'Remove').getBoundingClientRect();
    return { fromTop: Math.round(remove.top - row.top), fromEnd: Math.round(row.right - remove.right) };
  });
}

// Runs in the page: whether the status line is wholly in view.
function statusInView() {
  const { top, bottom } = document.querySelector('[role=status]').getBoundingClientRect();
  return top >= 0 && bottom <= innerHeight;
}

const summarised = (page, count) => until(() => page.run((n) => (Number(document.getElementById('queue-rows').dataset.summarised) === n
  && document.getElementById('output').getAttribute('aria-busy') !== 'true' ? true : undefined), count), 10000, `${count} rows`);

eachEngine((session) => {
  test('with several sources the summary speaks of the batch, and the chosen row\'s details say whose they are', async (t) => {
    const { page, site, scratch } = session;
    const sources = [scratch.file('ONE.raw', ramp(44100 * 2)), scratch.file('TWO.take.raw', ramp(4410 * 2)), scratch.sparse('HUGE.raw', 2 ** 31)];
    // Where the outputs go: a folder where the browser offers its dialog, else one ZIP.
    const places = [
      { where: 'no folder dialog', setUp: () => delete window.showDirectoryPicker,
        into: "into one ZIP archive, ONE.zip, for the browser's downloads" },
      { where: 'a folder dialog', setUp: () => { window.showDirectoryPicker = async () => null; },
        into: 'into a folder you choose at Convert', engines: ['chromium'] },
    ];
    for (const place of places.filter((p) => !p.engines || p.engines.includes(session.engine))) {
      await t.test(place.where, async () => {
        await page.load(site.url);
        await page.run(place.setUp);
        await page.chooseMode(2);
        await page.setRate('44100');
        await page.setSources(sources);
        await summarised(page, 3);
        assert.deepEqual(await page.run(summaryLines), [
          `Outputs: 2 files, 1.1 s, 194.1 kB in all (1 refused source left out), ${place.into}.`,
          'Chosen in the list, ONE.raw: ONE.wav, stereo, 16-bit, 44100 Hz, 1.0 s, 176.4 kB',
        ]);
        await page.click('button', 'TWO.take.raw');
        await until(async () => ((await page.run(summaryLines))[1]?.startsWith('Chosen in the list, TWO.take.raw:') ? true : undefined),
          5000, 'the chosen row\'s details');
        assert.deepEqual(await page.run(summaryLines), [
          `Outputs: 2 files, 1.1 s, 194.1 kB in all (1 refused source left out), ${place.into}.`,
          'Chosen in the list, TWO.take.raw: TWO.wav, stereo, 16-bit, 44100 Hz, 0.1 s, 17.7 kB',
        ]);
      });
    }
    await t.test('down to one source, the summary is that of one output', async () => {
      await page.click('button', 'Remove HUGE.raw');
      await page.click('button', 'Remove ONE.raw');
      assert.deepEqual(await page.run(summaryLines), ['Output: TWO.wav, stereo, 16-bit, 44100 Hz, 0.1 s, 17.7 kB']);
    });
  });

  test('each row\'s Remove stays in one place, whatever its row says', async (t) => {
    const { page, site, scratch } = session;
    const sources = [
      scratch.file('A_RECORDING_NAMED_AT_LENGTH_WITHOUT_ANY_BREAK_2026-12-31_take_one.raw', ramp(100)),
      scratch.file('TAKE.1.raw', ramp(100)), scratch.file('TAKE.2.raw', ramp(200)),
      scratch.sparse('HUGE.raw', 2 ** 31), scratch.file('plain.raw', ramp(100)),
    ];
    for (const [width, height] of [[1280, 800], [375, 812]]) {
      await t.test(`${width}x${height}`, async () => {
        await page.load(site.url);
        await page.setWidth(width, height);
        await page.chooseMode(2);
        await page.setSources(sources);
        await summarised(page, 5);
        // Rows of one line and of several, with a state (a shared name, a
        // refusal) and without.
        const places = await page.run(removePlaces);
        assert.equal(places.length, 5);
        assert.deepEqual(places, places.map(() => places[0]), JSON.stringify(places));
        // A row's state goes: its Remove stays where it was.
        await page.click('button', 'Remove TAKE.2.raw');
        assert.deepEqual(await page.run(removePlaces), places.slice(0, 4));
      });
    }
  });

  test('after a batch its status is brought into view', async (t) => {
    const { page, site, scratch } = session;
    const sources = Array.from({ length: 20 }, (_, i) => scratch.file(`T${String(i).padStart(2, '0')}.raw`, ramp(2000 + 2 * i, i)));
    for (const [width, height] of [[1280, 800], [375, 812]]) {
      await t.test(`${width}x${height}`, async () => {
        await page.load(site.url);
        await page.run(() => delete window.showDirectoryPicker);
        await page.setWidth(width, height);
        await page.resetDownloads();
        await page.chooseMode(2);
        await page.setSources(sources);
        await page.setRate('8000');
        await summarised(page, 20);
        await page.click('button', 'Convert');
        const { download } = await page.outcome();
        assert.equal(download?.name, 'T00.zip');
        const said = "Handed T00.zip (20 files) to the browser's downloads.";
        await until(() => page.run((text) => (document.querySelector('[role=status]').textContent === text ? true : undefined), said),
          10000, said);
        assert.equal(await page.run(statusInView), true, 'the status in view');
      });
    }
  });
}, { engines: ['chromium', 'firefox'] });

eachEngine((session) => {
  test('the folder chooser shows the folder chosen, until none of its files is listed', async () => {
    const { page, site, scratch } = session;
    const folder = scratch.subdir('chosen/takes');
    scratch.file('chosen/takes/a.raw', ramp(8));
    scratch.file('chosen/takes/b.raw', ramp(4));
    const chooser = (label) => page.page.getByLabel(label, { exact: true })
      .evaluate((input) => [...input.files].map((file) => file.webkitRelativePath || file.name));
    await page.load(site.url);
    await page.chooseMode(2);
    await page.setFolder(folder);
    await summarised(page, 2);
    assert.deepEqual(await chooser(FOLDER_LABEL), ['takes/a.raw', 'takes/b.raw']);
    // A row removed: the folder is still the one chosen.
    await page.click('button', 'Remove takes/b.raw');
    assert.deepEqual(await chooser(FOLDER_LABEL), ['takes/a.raw', 'takes/b.raw']);
    // Files picked in its place: the list holds none of the folder's.
    await page.setSources([scratch.file('loose.raw', ramp(2)), scratch.file('other.raw', ramp(2))]);
    await summarised(page, 2);
    assert.deepEqual(await chooser(FOLDER_LABEL), []);
    assert.deepEqual(await chooser(SOURCE_LABELS[0]), ['loose.raw', 'other.raw']);
  });
}, { engines: ['chromium'] });
