// The output's name: the first source's name cut at its first dot, plus .wav,
// shown before converting; no length limit for a picked file.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { convertAndCompare, eachEngine } from './lib/suite.js';
import { ramp } from './lib/sources.js';

const NAMES = [
  ['A.B.C', 'A.wav'],
  ['SONG', 'SONG.wav'],
  ['a recording longer than fifteen characters.raw', 'a recording longer than fifteen characters.wav'],
];

eachEngine((session) => {
  test('the output is named by the first source, and shown first', async (t) => {
    for (const [source, output] of NAMES) {
      await t.test(source, async () => {
        session.scratch.subdir(output);
        const first = session.scratch.file(`${output}/${source}`, ramp(6));
        const second = session.scratch.file(`${output}/second.raw`, ramp(4, 9));
        const { page, site } = session;
        await page.load(site.url);
        await page.chooseMode(5);
        await page.setSource(0, first);
        await page.setSource(1, second);
        const shown = await page.pageText();
        assert.ok(shown.includes(output), `${output} not shown before converting:\n${shown}`);
        await convertAndCompare(session, { mode: 5, sources: [first, second], rate: '8000', name: output, fresh: false });
      });
    }
  });
});
