// Every mode against the native tool, byte for byte, at the sizes where a
// block loop goes wrong: nothing, a lone byte, an odd byte after a word, one
// block of words and one word more.
import { test } from 'node:test';
import { convertAndCompare, eachEngine } from './lib/suite.js';
import { MONO_BLOCK, ramp, STEREO_BLOCK } from './lib/sources.js';

const SIZES = (block) => [0, 1, 3, block, block + 2];

eachEngine((session) => {
  test('one source, every mode, at the block boundaries', async (t) => {
    for (const mode of [1, 2, 3, 4]) {
      for (const size of SIZES(mode === 1 ? MONO_BLOCK : STEREO_BLOCK)) {
        await t.test(`mode ${mode}, ${size} bytes`, async () => {
          const source = session.scratch.file(`SONG${mode}-${size}.raw`, ramp(size, mode));
          await convertAndCompare(session, { mode, sources: [source], rate: '22050', name: `SONG${mode}-${size}.wav` });
        });
      }
    }
  });

  test('two sources of unequal length, and empty ones', async (t) => {
    const pairs = [[STEREO_BLOCK + 2, 3], [3, STEREO_BLOCK + 2], [0, 5], [5, 0], [0, 0], [STEREO_BLOCK, STEREO_BLOCK + 1]];
    for (const [left, right] of pairs) {
      await t.test(`${left} and ${right} bytes`, async () => {
        const sources = [
          session.scratch.file(`L${left}-${right}.raw`, ramp(left, 3)),
          session.scratch.file(`R${left}-${right}.raw`, ramp(right, 7)),
        ];
        await convertAndCompare(session, { mode: 5, sources, rate: '44100', name: `L${left}-${right}.wav` });
      });
    }
  });
});

