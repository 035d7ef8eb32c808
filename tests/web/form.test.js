// The form as a person meets it on the way: a refusal said once and gone
// once mended, an unavailable Convert that looks so, the words that explain
// the terms, and what a choice changes brought into view on a phone without
// moving anything on a large screen.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { MODE_LABELS, RATE_LABEL, until } from './lib/browsers.js';
import { eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

const RATE_REFUSAL = 'Invalid sample rate.';

// Runs in the page: the rate field's state as a screen reader gives it, and
// the text of the message it names as its error.
function rateField() {
  const field = document.getElementById('rate');
  const message = document.getElementById(field.getAttribute('aria-errormessage'));
  return {
    invalid: field.getAttribute('aria-invalid') === 'true',
    error: message && !message.closest('[hidden]') ? message.textContent : '',
  };
}

// Runs in the page: the box of the element that `id` names, against the
// window: whether it shows whole, and how far the page is scrolled.
function inView(id) {
  const { top, bottom, height } = document.getElementById(id).getBoundingClientRect();
  return { seen: height > 0 && top >= 0 && bottom <= window.innerHeight, scrolled: window.scrollY };
}

const times = (text, part) => text.split(part).length - 1;

eachEngine((session) => {
  test('a refusal is said once, where it belongs, and goes once the answer is mended', async (t) => {
    const { page, site, scratch } = session;
    const small = scratch.file('MENDED.raw', ramp(8000));
    const huge = scratch.sparse('HUGE.raw', 2147483626);
    const cases = [
      { what: 'a refused rate', source: small, rate: '-8000', alert: RATE_REFUSAL, atRate: true,
        mend: () => page.setRate('44100'), mended: 'MENDED.wav, stereo, 16-bit, 44100 Hz, 0.1 s, 16.0 kB' },
      { what: 'a source too large', source: huge, rate: '8000', alert: 'error : source file too large.', atRate: false,
        mend: () => page.setSource(0, small), mended: 'MENDED.wav, stereo, 16-bit, 8000 Hz, 0.5 s, 16.0 kB' },
    ];
    for (const c of cases) {
      await t.test(c.what, async () => {
        await page.load(site.url);
        await page.chooseMode(2);
        await page.setSource(0, c.source);
        await page.setRate(c.rate);
        await page.click('button', 'Convert');
        assert.equal((await page.outcome()).alert, c.alert);
        // A refused rate shows as it is typed; Convert then gives its field the focus.
        if (c.atRate) await until(async () => ((await page.focusedName()) === RATE_LABEL ? true : undefined), 5000, 'the rate field focused');
        const field = await page.run(rateField);
        assert.deepEqual(field, { invalid: c.atRate, error: c.atRate ? c.alert : '' }, 'the rate field');
        if (c.atRate) assert.equal(times(await page.pageText(), c.alert), 1, 'said once');
        await c.mend();
        await until(async () => ((await page.pageText()).includes(c.mended) ? true : undefined), 10000, c.mended);
        assert.equal(await page.alertText(), null, 'the refusal stays after it was mended');
        assert.equal(times(await page.pageText(), c.alert), 0);
        assert.deepEqual(await page.run(rateField), { invalid: false, error: '' });
      });
    }
  });

  test('Convert looks unavailable while it is, and stays in reach of Tab', async () => {
    const { page, site, scratch } = session;
    const look = () => page.run(() => {
      const style = getComputedStyle(document.getElementById('convert'));
      return [style.opacity, style.borderStyle, style.color, style.backgroundColor].join(' ');
    });
    await page.load(site.url);
    const unavailable = await look();
    assert.ok(await page.tabTo('Convert'), 'Tab reaches the unavailable Convert');
    await page.chooseMode(2);
    await page.setSource(0, scratch.file('LOOK.raw', ramp(100)));
    assert.ok(await page.isEnabled('button', 'Convert'));
    assert.notEqual(await look(), unavailable, 'Convert looks the same either way');
  });

  test('the words for a newcomer: what the page is for, L-only and R-only, which row is which', async () => {
    const { page, site, scratch } = session;
    await page.load(site.url);
    const words = await page.run(() => {
      const first = document.querySelector('h1').nextElementSibling;
      const hint = (radio) => {
        const hints = (radio.getAttribute('aria-describedby') ?? '').split(' ').map((id) => document.getElementById(id));
        return hints.filter((e) => e && e.closest('fieldset') === radio.closest('fieldset') && e.checkVisibility())
          .map((e) => e.textContent).join(' ');
      };
      const radios = [...document.querySelectorAll('input[type=radio]')];
      return { first: first.textContent, left: hint(radios[2]), right: hint(radios[3]) };
    });
    assert.match(words.first, /WAV file/);
    assert.match(words.first, /raw recording/);
    for (const [term, side] of [['left', words.left], ['right', words.right]]) {
      assert.match(side, /L-only/, `the ${term} radio's hint`);
      assert.match(side, /R-only/, `the ${term} radio's hint`);
      assert.match(side, /silent/, `the ${term} radio's hint`);
    }
    // Each row's name beside its own row of the picture.
    for (const [mode, names] of [[3, ['left', 'right']], [1, ['mono']]]) {
      await page.chooseMode(mode);
      await page.setSource(0, scratch.file('ROWS.raw', ramp(20000)));
      await until(async () => ((await page.isVisible('button', 'Play')) ? true : undefined), 10000, 'the preview');
      const rows = await page.run(() => {
        const picture = document.getElementById('waveform').getBoundingClientRect();
        return [...document.getElementById('rows').children].filter((e) => e.checkVisibility()).map((e) => {
          const box = e.getBoundingClientRect();
          const middle = (box.top + box.bottom) / 2;
          return { name: e.textContent, row: Math.floor((middle - picture.top) / (picture.height / document.getElementById('rows').children.length)),
            beside: box.right <= picture.left + 1 };
        });
      });
      assert.deepEqual(rows, names.map((name, row) => ({ name, row, beside: true })), MODE_LABELS[mode - 1]);
    }
  });

  test('on a phone, what a pick or Convert changed comes into view; on a large screen nothing moves', async (t) => {
    const { page, site, scratch } = session;
    const sources = [scratch.file('PHONE.raw', ramp(200000)), scratch.file('PHONE2.raw', ramp(200000, 3))];
    await t.test('375 x 812: the summary after a pick, the progress after Convert', async () => {
      await page.load(site.url);
      await page.setWidth(375, 812);
      await page.chooseMode(2);
      await page.setSource(0, scratch.sparse('PHONE-LONG.raw', 2 ** 30));
      await until(async () => ((await page.run(inView, 'output')).seen ? true : undefined), 5000, 'the summary in view');
      // The person scrolls on just enough to see Convert at the bottom edge.
      await page.run(() => document.getElementById('convert').scrollIntoView({ block: 'end' }));
      await page.click('button', 'Convert');
      await until(async () => ((await page.progress()) ? true : undefined), 20000, 'the progress bar');
      assert.equal((await page.run(inView, 'progress-box')).seen, true, 'the progress bar in view');
      assert.equal((await page.run(inView, 'status')).seen, true, '"Converting ..." in view');
      await page.click('button', 'Cancel');
      await until(async () => ((await page.isEnabled('button', 'Convert')) ? true : undefined), 20000, 'the end');
    });
    // The page keeps room for each new source's note while its words are
    // read (as high as the longest note), so a screen of 768 pixels shows
    // Convert only once scrolled; one of 1024 shows it all.
    await t.test('1280 x 1024: two sources and their waveform, Convert in view, nothing scrolled', async () => {
      await page.load(site.url);
      await page.setWidth(1280, 1024);
      await page.chooseMode(5);
      // A rate given and sources of one length: no note under the summary,
      // whose notes take room of their own.
      await page.setRate('44100');
      await page.setSource(0, sources[0]);
      await page.setSource(1, sources[1]);
      await until(async () => ((await page.isVisible('button', 'Play')) ? true : undefined), 10000, 'the preview');
      assert.deepEqual(await page.run(inView, 'convert'), { seen: true, scrolled: 0 });
      assert.deepEqual(await page.run(inView, 'output'), { seen: true, scrolled: 0 });
    });
  });
}, { engines: ['chromium', 'firefox'] });
