// What the page is beyond converting: nothing fetched once loaded, no
// accessibility violation, a conversion by keyboard alone, a phone-sized window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { MENU_TITLE, MODE_LABELS, RATE_LABEL, SOURCE_LABELS, until } from './lib/browsers.js';
import { convertNatively } from './lib/native.js';
import { assertNothingKept, assertSameBytes, convertAndCompare, eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';
import { violations } from './lib/axe.js';


eachEngine((session) => {
  test('no request once loaded, and none to another origin', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('QUIET.raw', ramp(70000));
    await page.load(site.url);
    await page.settled();
    const loaded = performance.now();
    const origin = new URL(site.url).origin;
    const foreign = page.requests.filter((r) => !r.url.startsWith(`${origin}/`) && !/^(data|blob):/.test(r.url));
    assert.deepEqual(foreign, [], 'requests to another origin');
    await convertAndCompare(session, { mode: 3, sources: [source], rate: '8000', name: 'QUIET.wav', fresh: false });
    const after = [...site.since(loaded).map((r) => r.path), ...page.requests.filter((r) => r.time >= loaded)
      .map((r) => r.url).filter((url) => !url.startsWith('blob:'))];
    assert.deepEqual(after, [], 'requests after the page had loaded');
  });

  test('no accessibility violation, wide and phone-sized', async () => {
    const { page, site, scratch } = session;
    const sources = [scratch.file('WIDE.raw', ramp(40000)), scratch.file('WIDE2.raw', ramp(30000, 3))];
    for (const width of [1024, 375]) {
      await page.load(site.url);
      await page.setWidth(width);
      assert.deepEqual(await violations(page), [], `at ${width} px`);
      // With the second source, the summary and the waveform shown.
      await page.chooseMode(5);
      await page.setSource(0, sources[0]);
      await page.setSource(1, sources[1]);
      await page.setRate('8000');
      await until(async () => ((await page.isVisible('button', 'Play')) ? true : undefined), 10000, 'the preview');
      assert.deepEqual(await violations(page), [], `at ${width} px, two sources and the preview`);
      // A refused rate, said once, at its field, which is brought into view
      // with its message and given the focus.
      await page.setRate('-1');
      await page.click('button', 'Convert');
      assert.equal((await page.outcome()).alert, 'Invalid sample rate.');
      // The message shows as the answer is typed; the focus comes with Convert.
      await until(async () => ((await page.focusedName()) === RATE_LABEL ? true : undefined), 5000, 'the rate field to take the focus');
      const refused = await page.run(() => {
        const field = document.activeElement;
        const message = document.getElementById(field.getAttribute('aria-errormessage'));
        const seen = (e) => e.getBoundingClientRect().top >= 0 && e.getBoundingClientRect().bottom <= window.innerHeight;
        return { label: field.labels?.[0]?.textContent, invalid: field.getAttribute('aria-invalid'), role: message.getAttribute('role'),
          seen: seen(field) && seen(message) };
      });
      assert.deepEqual(refused, { label: RATE_LABEL, invalid: 'true', role: 'alert', seen: true },
        `at ${width} px, the rate field is focused and in view with its message`);
      assert.deepEqual(await violations(page), [], `at ${width} px, a refused rate and an alert`);
      const overflow = await page.run(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.equal(overflow, 0, `the page is wider than ${width} px`);
    }
  });
}, { engines: ['chromium', 'firefox'] });

eachEngine((session) => {
  test('a whole conversion by keyboard alone', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('KEYS.raw', ramp(3000));
    const native = convertNatively(4, [source], '44100');
    await page.load(site.url);
    assert.equal(await page.isEnabled('button', 'Convert'), false, 'no mode is chosen before a key');
    await page.press('4');
    assert.ok(await page.isChecked('radio', MODE_LABELS[3]), 'the key 4 picks mode 4');
    assert.ok(await page.tabTo(SOURCE_LABELS[0]), 'Tab reaches the source');
    await page.chooseByKeyboard(' ', source);
    assert.ok(await page.tabTo(RATE_LABEL), 'Tab reaches the rate');
    await page.type('44100');
    const summary = 'KEYS.wav, stereo, 16-bit, 44100 Hz, 0.0 s, 6.0 kB';
    await until(async () => ((await page.pageText()).includes(summary) ? true : undefined), 10000, summary);
    // Play, then Stop, each taking the other's place and the focus (headless
    // Firefox, which has no sound device, says so).
    assert.ok(await page.tabTo('Play'), 'Tab reaches Play');
    await page.press('Enter');
    if (session.engine === 'chromium') {
      await until(async () => ((await page.focusedName()) === 'Stop' ? true : undefined), 5000, 'Stop to take the focus');
      await page.press('Enter');
    } else {
      await until(async () => ((await page.pageText()).includes('could not open a sound device') ? true : undefined), 5000, 'the note');
    }
    await until(async () => ((await page.focusedName()) === 'Play' ? true : undefined), 5000, 'Play to take the focus back');
    assert.ok(await page.tabTo('Convert'), 'Tab reaches Convert');
    await page.press('Enter');
    const outcome = await page.outcome();
    assert.equal(outcome.download?.name, 'KEYS.wav', outcome.alert);
    assertSameBytes(fs.readFileSync(outcome.download.file), native.wav);
    await assertNothingKept(page, { downloads: 1, handed: native.wav.length });
  });
}, { engines: ['chromium', 'firefox'] });

eachEngine((session) => {
  test('a round as a screen reader is given it: names, descriptions, the summary and the alert', async () => {
    const { page, site, scratch } = session;
    const source = scratch.file('HEARD.raw', ramp(88200));
    await page.load(site.url);
    const node = (tree, role, name) => tree.find((n) => n.role === role && n.name === name);
    const controls = (tree) => ({
      group: !!tree.find((n) => n.role === 'group' && MENU_TITLE.test(n.name)),
      modes: MODE_LABELS.every((label) => node(tree, 'radio', label)),
      source: !!node(tree, 'button', SOURCE_LABELS[0]),
      rate: node(tree, 'textbox', RATE_LABEL),
      convert: node(tree, 'button', 'Convert'),
    });

    let tree = await page.accessibilityTree();
    let seen = controls(tree);
    assert.ok(seen.group && seen.modes && seen.source, JSON.stringify(seen));
    assert.match(seen.rate.description, /empty means 11025/);
    assert.deepEqual([seen.convert.disabled, seen.convert.description],
      [true, 'Choose a mode and a source file to convert.'], 'Convert says why it is unavailable');

    await page.chooseMode(2);
    await page.setSource(0, source);
    await page.setRate('-1');
    const summary = 'HEARD.wav, stereo, 16-bit, 176.4 kB';
    await until(async () => (node(await page.accessibilityTree(), 'StaticText', summary) ? true : undefined), 10000, summary);
    tree = await page.accessibilityTree();
    seen = controls(tree);
    assert.equal(seen.convert.disabled, false);
    assert.equal(seen.rate.invalid, 'true', 'the refused rate is marked');
    assert.match(seen.rate.description, /Invalid sample rate\.$/);
    assert.ok(tree.some((n) => n.live === 'polite' && n.role === 'paragraph'), 'the summary is in a live region');

    await page.setRate('22050');
    await until(async () => (node(await page.accessibilityTree(), 'StaticText', 'HEARD.wav, stereo, 16-bit, 22050 Hz, 2.0 s, 176.4 kB')
      ? true : undefined), 10000, 'the summary with the rate');
    await until(async () => ((await page.accessibilityTree()).some((n) => /^(img|image)$/.test(n.role)
      && n.name === 'Waveform of the output, left and right channels') ? true : undefined), 10000, 'the waveform, named');

    // The refusal at Convert: announced (a live region of its own) once, at
    // the field, which is focused to be mended.
    await page.setRate('1073741824');
    await page.click('button', 'Convert');
    await page.outcome();
    await until(async () => ((await page.focusedName()) === RATE_LABEL ? true : undefined), 5000, 'the rate field to take the focus');
    tree = await page.accessibilityTree();
    const alerts = tree.filter((n) => n.role === 'alert');
    assert.ok(alerts.length === 1 && alerts[0].live === 'assertive', JSON.stringify(alerts));
    assert.ok(controls(tree).rate.focused && controls(tree).rate.invalid === 'true', JSON.stringify(controls(tree).rate));
    assert.equal(tree.filter((n) => n.role === 'StaticText' && n.name === 'Invalid sample rate.').length, 1);
  });
}, { engines: ['chromium'] });
