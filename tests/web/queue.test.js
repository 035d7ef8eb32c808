// Many sources in the page: the queue that the chooser, a chosen folder and
// a drop fill, what each row says (the module's output name, duration and
// size, or its refusal), shared output names, removal, the row's preview,
// and the two-source mode, which stays one pair.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { until } from './lib/browsers.js';
import { eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';
import { violations } from './lib/axe.js';
import { dropTree } from './lib/drop.js';

// Runs in the page: each row of the queue as it reads, and the totals.
function readQueue() {
  const section = document.getElementById('queue');
  return {
    shown: !section.hidden,
    rows: [...section.querySelectorAll('li')].map((li) => li.innerText.replace(/\s+/g, ' ').trim()),
    totals: document.getElementById('queue-totals').textContent,
    summarised: Number(section.querySelector('ul').dataset.summarised ?? -1),
  };
}

const convertUnavailable = (page) => page.run(() => document.getElementById('convert').getAttribute('aria-disabled') === 'true');
const missingText = (page) => page.run(() => (document.getElementById('missing').hidden ? '' : document.getElementById('missing').textContent));

eachEngine((session) => {
  test('the queue: a row per source with the module\'s plan, refusals left out, shared names', async (t) => {
    const { page, site, scratch } = session;
    const sources = [
      scratch.file('TAKE.1.raw', ramp(44100 * 2)),
      scratch.file('TAKE.2.raw', ramp(1000)),
      scratch.file('other.pcm', ramp(3)),
      scratch.sparse('HUGE.raw', 2 ** 31),
    ];
    await page.load(site.url);
    await page.chooseMode(2);
    await page.setRate('44100');
    await page.setSources(sources);
    const queue = await until(async () => {
      const q = await page.run(readQueue);
      return q.summarised === 4 ? q : undefined;
    }, 10000, 'the queue\'s rows');

    await t.test('each row: the name, the output name, duration and size, or the refusal', () => {
      assert.deepEqual(queue.rows, [
        'TAKE.1.raw gives TAKE.wav, 1.0 s, 176.4 kB another source also gives TAKE.wav Remove',
        'TAKE.2.raw gives TAKE.wav, 0.0 s, 2.0 kB another source also gives TAKE.wav Remove',
        'other.pcm gives other.wav, 0.0 s, 48 bytes Remove',
        'HUGE.raw error : source file too large. refused: left out Remove',
      ]);
      assert.equal(queue.totals, '3 files, 1.0 s, 178.5 kB, 1 refused');
    });

    await t.test('no accessibility violation with a refusal and a shared name in the list', async () => {
      assert.deepEqual(await violations(page), []);
    });

    await t.test('a shared output name keeps Convert unavailable until one is removed', async () => {
      assert.ok(await convertUnavailable(page));
      assert.equal(await missingText(page), 'More than one source gives TAKE.wav: remove all but one of them to convert.');
      await page.click('button', 'Remove TAKE.2.raw');
      assert.equal(await convertUnavailable(page), false);
      assert.equal(await missingText(page), '');
      const after = await page.run(readQueue);
      assert.equal(after.rows.length, 3);
      assert.equal(after.rows[0], 'TAKE.1.raw gives TAKE.wav, 1.0 s, 176.4 kB Remove');
      assert.equal(after.totals, '2 files, 1.0 s, 176.5 kB, 1 refused');
      // The chooser says what the queue holds.
      assert.equal(await page.run(() => document.getElementById('first-source').files.length), 3);
    });

    await t.test('a chosen row shows its summary', async () => {
      assert.match(await page.run(() => document.getElementById('summary').textContent), /^TAKE\.wav, stereo/);
      await page.click('button', 'other.pcm');
      await until(async () => ((await page.run(() => document.getElementById('summary').textContent))
        === 'other.wav, stereo, 16-bit, 44100 Hz, 0.0 s, 48 bytes' ? true : undefined), 5000, 'the chosen row\'s summary');
    });

    await t.test('a new rate or mode plans every row again', async () => {
      await page.setRate('11025');
      assert.equal((await page.run(readQueue)).rows[0], 'TAKE.1.raw gives TAKE.wav, 4.0 s, 176.4 kB Remove');
      await page.chooseMode(1);
      assert.equal((await page.run(readQueue)).rows[0], 'TAKE.1.raw gives TAKE.wav, 4.0 s, 88.2 kB Remove');
    });

    await t.test('down to one source, the page is as it was for one', async () => {
      await page.click('button', 'Remove HUGE.raw');
      await page.click('button', 'Remove other.pcm');
      const one = await page.run(readQueue);
      assert.equal(one.shown, false);
      assert.equal(await page.run(() => document.getElementById('summary').textContent), 'TAKE.wav, mono, 16-bit, 11025 Hz, 4.0 s, 88.2 kB');
    });
  });

  test('a dropped folder is read whole, past 100 entries a folder and into the folders in it', async () => {
    const { page, site } = session;
    await page.load(site.url);
    await page.chooseMode(3);
    const tree = {};
    for (let i = 0; i < 230; i++) tree[`takes/day ${i % 2}/t${i}.raw`] = 2 * (i + 1);
    tree['takes/notes.raw'] = 10;
    tree['loose.raw'] = 4;
    await page.run(dropTree, { tree });
    const queue = await until(async () => {
      const q = await page.run(readQueue);
      return q.summarised === 232 ? q : undefined;
    }, 10000, 'every dropped file in the queue');
    assert.equal(queue.rows[0], 'loose.raw gives loose.wav, 0.0 s, 52 bytes Remove');
    assert.equal(queue.rows[1], 'takes/day 0/t0.raw gives day 0/t0.wav, 0.0 s, 48 bytes Remove');
    assert.equal(queue.totals.split(',')[0], '232 files');
    // A second drop adds to the queue.
    await page.run(dropTree, { tree: { 'more.raw': 8 } });
    await until(async () => ((await page.run(readQueue)).summarised === 233 ? true : undefined), 5000, 'the second drop');
  });

  // Each case: a drop, and what each of its rows says after its name: the
  // output's path, then what the row has to say, if anything.
  const clash = (a, b) => `${a} and ${b} are one file on Windows and macOS`;
  const refused = (why) => [why, 'refused: left out'];
  const placements = [
    { what: 'the same name in two folders of one folder: each output in its folder',
      tree: { 'takes/DAY1/TAKE.raw': 4, 'takes/DAY2/TAKE.raw': 4 },
      rows: { 'takes/DAY1/TAKE.raw': ['gives DAY1/TAKE.wav', ''], 'takes/DAY2/TAKE.raw': ['gives DAY2/TAKE.wav', ''] },
      missing: '' },
    { what: 'several folders dropped: each keeps its own; a loose file goes as it is',
      tree: { 'mon/TAKE.raw': 4, 'tue/TAKE.raw': 4, 'loose.raw': 4 },
      rows: { 'mon/TAKE.raw': ['gives mon/TAKE.wav', ''], 'tue/TAKE.raw': ['gives tue/TAKE.wav', ''], 'loose.raw': ['gives loose.wav', ''] },
      missing: '' },
    { what: 'names that differ in case only',
      tree: { 'take.raw': 4, 'TAKE.raw': 4 },
      rows: { 'take.raw': ['gives take.wav', clash('take.wav', 'TAKE.wav')], 'TAKE.raw': ['gives TAKE.wav', clash('TAKE.wav', 'take.wav')] },
      missing: 'More than one source gives take.wav and TAKE.wav: remove all but one of them to convert.' },
    { what: 'folders that differ in case only',
      tree: { 'takes/Day1/A.raw': 4, 'takes/DAY1/a.raw': 4 },
      rows: { 'takes/Day1/A.raw': ['gives Day1/A.wav', clash('Day1/A.wav', 'DAY1/a.wav')],
        'takes/DAY1/a.raw': ['gives DAY1/a.wav', clash('DAY1/a.wav', 'Day1/A.wav')] } },
    { what: 'the composed and decomposed forms of one name',
      tree: { 'caf\u00e9.raw': 4, 'cafe\u0301.raw': 4 },
      rows: { 'caf\u00e9.raw': ['gives caf\u00e9.wav', clash('caf\u00e9.wav', 'cafe\u0301.wav')],
        'cafe\u0301.raw': ['gives cafe\u0301.wav', clash('cafe\u0301.wav', 'caf\u00e9.wav')] } },
    { what: 'a sharp s and its capitals',
      tree: { 'FUSS.raw': 4, 'Fu\u00df.raw': 4, 'FU\u1e9e.raw': 4 },
      rows: { 'FUSS.raw': ['gives FUSS.wav', 'FUSS.wav, Fu\u00df.wav and FU\u1e9e.wav are one file on Windows and macOS'],
        'Fu\u00df.raw': ['gives Fu\u00df.wav', 'Fu\u00df.wav, FUSS.wav and FU\u1e9e.wav are one file on Windows and macOS'],
        'FU\u1e9e.raw': ['gives FU\u1e9e.wav', 'FU\u1e9e.wav, FUSS.wav and Fu\u00df.wav are one file on Windows and macOS'] } },
    { what: 'the same name, and another case of it',
      tree: { 'takes/A/TAKE.1.raw': 4, 'takes/A/TAKE.2.raw': 4, 'takes/A/take.raw': 4 },
      rows: { 'takes/A/TAKE.1.raw': ['gives A/TAKE.wav', `another source also gives A/TAKE.wav; ${clash('A/TAKE.wav', 'A/take.wav')}`],
        'takes/A/TAKE.2.raw': ['gives A/TAKE.wav', `another source also gives A/TAKE.wav; ${clash('A/TAKE.wav', 'A/take.wav')}`],
        'takes/A/take.raw': ['gives A/take.wav', clash('A/take.wav', 'A/TAKE.wav')] } },
    { what: 'paths that Windows would take elsewhere, refused on their rows',
      tree: { 'takes/a\\b/X.raw': 4, 'takes/../Y.raw': 4, 'takes/./Z.raw': 4, 'takes//W.raw': 4, 'V\\W.raw': 4, '/U.raw': 4, 'takes/OK.raw': 4 },
      rows: {
        'takes/a\\b/X.raw': refused('a\\b holds a backslash, which Windows takes for a folder break'),
        'takes/../Y.raw': refused('its path holds a folder named "..", which would put its output outside the folder'),
        'takes/./Z.raw': refused('its path holds a folder named ".", which is no folder of its own'),
        'takes//W.raw': refused('its path holds an empty folder name (two "/" in a row)'),
        'V\\W.raw': refused('V\\W.wav holds a backslash, which Windows takes for a folder break'),
        '/U.raw': refused('its path starts with "/", which would put its output outside the folder'),
        'takes/OK.raw': ['gives OK.wav', ''],
      },
      totals: '1 file, 0.0 s, 52 bytes, 6 refused', missing: '' },
  ];
  // Runs in the page: each row's name, and what it says after it.
  const rowsSaying = () => Object.fromEntries([...document.querySelectorAll('#queue li')].map((li) => [
    li.querySelector('.row-name').textContent,
    [li.querySelector('.row-plan').textContent.replace(/^(gives .*?), .*/, '$1'), li.querySelector('.row-state').textContent]]));

  test('each row gives its output\'s path; paths that Windows or macOS take for one clash, and unsafe ones are refused', async (t) => {
    const { page, site } = session;
    for (const { what, tree, rows, missing, totals } of placements) {
      await t.test(what, async () => {
        await page.load(site.url);
        await page.chooseMode(2);
        await page.setRate('44100');
        await page.run(dropTree, { tree });
        const count = Object.keys(tree).length;
        await until(async () => ((await page.run(readQueue)).summarised === count ? true : undefined), 10000, 'the drop');
        assert.deepEqual(await page.run(rowsSaying), rows);
        if (missing !== undefined) assert.equal(await missingText(page), missing);
        if (totals) assert.equal((await page.run(readQueue)).totals, totals);
      });
    }

    await t.test('a folder left alone in the list loses its own name from the paths', async () => {
      await page.load(site.url);
      await page.chooseMode(2);
      await page.run(dropTree, { tree: { 'mon/TAKE.raw': 4, 'tue/TAKE.raw': 4 } });
      await until(async () => ((await page.run(readQueue)).summarised === 2 ? true : undefined), 10000, 'the drop');
      await page.click('button', 'Remove tue/TAKE.raw');
      await page.run(dropTree, { tree: { 'one.raw': 4 } });
      await until(async () => ((await page.run(readQueue)).summarised === 2 ? true : undefined), 10000, 'the second drop');
      assert.deepEqual(await page.run(rowsSaying), { 'mon/TAKE.raw': ['gives TAKE.wav', ''], 'one.raw': ['gives one.wav', ''] });
    });
  });

  test('a long list draws the rows in view, and each one is there when scrolled or focused to', async () => {
    const { page, site } = session;
    await page.load(site.url);
    await page.chooseMode(2);
    // 'take 390.raw' and the last row, 'zz/take 390.raw', give the same name.
    const tree = { 'zz/take 390.raw': 4 };
    for (let i = 0; i < 400; i++) tree[`take ${i}.raw`] = 2;
    await page.run(dropTree, { tree });
    await until(async () => ((await page.run(readQueue)).summarised === 401 ? true : undefined), 10000, 'the drop');
    const drawn = () => page.run(() => [...document.querySelectorAll('#queue li')].map((li) => ({
      name: li.querySelector('.row-name').textContent, place: li.getAttribute('aria-posinset'), of: li.getAttribute('aria-setsize'),
      // (within a pixel: the list scrolls by whole ones)
      inView: (({ top, bottom }, box) => top >= box.top - 1 && bottom <= box.bottom + 1)(li.getBoundingClientRect(), li.parentElement.getBoundingClientRect()),
    })));
    const first = await drawn();
    assert.ok(first.length < 60, `${first.length} rows drawn`);
    assert.deepEqual(first[0], { name: 'take 0.raw', place: '1', of: '401', inView: true });
    // Tabbing on from the first row goes past the rows drawn at first: each
    // row taken into view draws the next ones.
    await page.run(() => document.querySelector('#queue .row-name').focus());
    for (let i = 0; i < 2 * first.length + 10; i++) await page.press('Tab');
    const focused = await page.run(() => document.activeElement.closest('li')?.getAttribute('aria-posinset'));
    assert.equal(Number(focused), first.length + 6);
    // Convert, unavailable, takes the focus to the first shared row's Remove, far down.
    await page.run(() => document.getElementById('convert').click());
    assert.equal(await page.run(() => document.activeElement.getAttribute('aria-label')), 'Remove take 390.raw');
    const rows = await drawn();
    assert.ok(rows.some((row) => row.name === 'take 390.raw' && row.place === '391' && row.inView), JSON.stringify(rows));
    await page.run(() => { const list = document.getElementById('queue-rows'); list.scrollTop = list.scrollHeight; });
    const last = await until(async () => (await drawn()).find((row) => row.place === '401' && row.inView), 5000, 'the last row');
    assert.equal(last.name, 'zz/take 390.raw');
    await page.run(() => document.querySelector('[aria-label="Remove zz/take 390.raw"]').click());
    assert.equal(await convertUnavailable(page), false);
    assert.ok((await drawn()).every((row) => row.of === '400'));
  });

  test('mode 5 stays one pair: a drop fills or replaces the source it lands on, and the rest is said', async () => {
    const { page, site } = session;
    await page.load(site.url);
    await page.chooseMode(5);
    const firstField = '#first-source';
    const secondField = '#second-source';
    const names = () => page.run(() => [document.getElementById('first-source').files[0]?.name ?? null,
      document.getElementById('second-source').files[0]?.name ?? null]);
    const note = () => page.run(() => (document.getElementById('drop-note').hidden ? '' : document.getElementById('drop-note').textContent));
    await page.run(dropTree, { tree: { 'L.raw': 4, 'R.raw': 4, 'X.raw': 4 } });
    await until(async () => ((await names())[1] ? true : undefined), 5000, 'both sources filled');
    assert.deepEqual(await names(), ['L.raw', 'R.raw']);
    assert.equal(await note(), 'Mode 5 converts one pair: 1 dropped file was not added (a file dropped on a source replaces it).');
    await page.run(dropTree, { tree: { 'R2.raw': 4 }, on: secondField });
    await until(async () => ((await names())[1] === 'R2.raw' ? true : undefined), 5000, 'the second source replaced');
    assert.equal(await note(), '');
    await page.run(dropTree, { tree: { 'L2.raw': 4 }, on: firstField });
    await until(async () => ((await names())[0] === 'L2.raw' ? true : undefined), 5000, 'the first source replaced');
    assert.equal(await convertUnavailable(page), false);
    // A drop that holds no file says so.
    await page.run(() => {
      const event = new Event('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: { items: [{ kind: 'string' }], files: [] } });
      document.body.dispatchEvent(event);
    });
    await until(async () => ((await note()) ? true : undefined), 5000, 'the note');
    assert.equal(await note(), 'Only files and folders can be dropped here: nothing was added.');
  });

  test('a long name without a break keeps the list, and the page, within a phone\'s width', async () => {
    const { page, site, scratch } = session;
    const long = scratch.file('A_RECORDING_NAMED_AT_LENGTH_WITHOUT_ANY_BREAK_2026-12-31_take_one.raw', ramp(100));
    await page.load(site.url);
    await page.setWidth(375);
    await page.chooseMode(2);
    await page.setSources([long, scratch.file('B.raw', ramp(100))]);
    await until(async () => ((await page.run(readQueue)).summarised === 2 ? true : undefined), 10000, 'the rows');
    const overflow = await page.run(() => [document.documentElement, document.getElementById('queue-rows')]
      .map((e) => e.scrollWidth - e.clientWidth));
    assert.deepEqual(overflow, [0, 0]);
  });

  test('several sources in mode 5 wait for all but one to be removed', async () => {
    const { page, site, scratch } = session;
    const sources = [scratch.file('P1.raw', ramp(100)), scratch.file('P2.raw', ramp(100))];
    await page.load(site.url);
    await page.chooseMode(2);
    await page.setSources(sources);
    await page.chooseMode(5);
    assert.ok(await convertUnavailable(page));
    assert.equal(await missingText(page), 'Mode 5 converts one pair: remove all sources but one from the list (2 now).');
    await page.click('button', 'Remove P2.raw');
    assert.equal(await missingText(page), 'Choose the 2nd source file to convert.');
  });
}, { engines: ['chromium', 'firefox'] });

eachEngine((session) => {
  test('a chosen folder adds its files, those in its folders too, named with their folders', async () => {
    const { page, site, scratch } = session;
    const folder = scratch.subdir('chosen/takes');
    scratch.subdir('chosen/takes/day 2');
    scratch.file('chosen/takes/a.raw', ramp(8));
    scratch.file('chosen/takes/day 2/b.raw', ramp(4));
    const loose = scratch.file('loose.raw', ramp(2));
    await page.load(site.url);
    await page.chooseMode(2);
    await page.setSources([loose]);
    await page.setFolder(folder);
    const queue = await until(async () => {
      const q = await page.run(readQueue);
      return q.summarised === 3 ? q : undefined;
    }, 10000, 'the folder\'s files in the queue');
    assert.deepEqual(queue.rows, [
      'loose.raw gives loose.wav, 0.0 s, 48 bytes Remove',
      'takes/a.raw gives a.wav, 0.0 s, 60 bytes Remove',
      'takes/day 2/b.raw gives day 2/b.wav, 0.0 s, 52 bytes Remove',
    ]);
    assert.equal(await page.run(() => document.getElementById('first-source').files.length), 3);
  });
}, { engines: ['chromium'] });
