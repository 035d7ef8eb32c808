// The rate field gives every answer the console's rate or the console's refusal.
import { test } from 'node:test';
import { convertAndCompare, eachEngine } from './lib/suite.js';

const ANSWERS = [
  '', '22050', '  44100', '\t8000', ' \t 8000', '8000Hz', '22,050', 'abc', '+8000', '0', '-0', '+', '-',
  '+-5', '1', '65536', '96000', '1073741823', '000000000008000',
  // refused: above the largest rate, negative, past the console's 15 characters
  '1073741824', '10737418230', '4294967296', '-1', '-44100', '99999999999999999999',
  '0000000000008000', `8000${' '.repeat(100)}`,
];

eachEngine((session) => {
  test('every rate answer as the console takes it', async (t) => {
    const source = session.scratch.file('RATE.raw', Buffer.from([1, 0, 0xfe, 0xff]));
    let fresh = true;
    for (const rate of ANSWERS) {
      await t.test(JSON.stringify(rate.length > 20 ? `${rate.slice(0, 20)}...` : rate), async () => {
        await convertAndCompare(session, { mode: 2, sources: [source], rate, name: 'RATE.wav', fresh });
        fresh = false;
      });
    }
  });
}, { engines: ['chromium', 'firefox'] });
