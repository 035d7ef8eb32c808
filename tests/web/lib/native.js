// The native tool as the oracle: every expectation of the browser tests is
// what ./build/pcm2wav makes of the same sources and the same answers.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const BINARY = path.resolve(process.env.PCM2WAV ?? path.join(REPO, 'build', 'pcm2wav'));

const RATE_PROMPT = 'Sample rate : ';

// Converts `sources` (paths; two in mode 5) with the rate answer `rate`.
// Returns { wav: Buffer } or { message: 'the one line it printed' }.
export function convertNatively(mode, sources, rate) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcm2wav-native-'));
  try {
    const outcome = convertNativelyIn(dir, mode, sources, rate);
    return outcome.file ? { wav: fs.readFileSync(outcome.file) } : outcome;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The same in `dir`, where it leaves the output: { file } or { message }. The
// sources are linked under short names, since the console's name fields are
// short and a picked file's name is not.
export function convertNativelyIn(dir, mode, sources, rate) {
  if (!fs.existsSync(BINARY)) {
    throw new Error(`no native tool at ${BINARY}: build it (cmake --preset release && cmake --build --preset release) or set PCM2WAV`);
  }
  const names = sources.map((source, i) => {
    fs.symlinkSync(path.resolve(source), path.join(dir, `S${i + 1}.raw`));
    return `S${i + 1}\n`;
  });
  const run = spawnSync(BINARY, [], { cwd: dir, input: `${mode}${names.join('')}${rate}\n`, encoding: 'latin1' });
  if (run.status === 0) return { file: path.join(dir, 'S1.wav') };
  const after = run.stdout.slice(run.stdout.lastIndexOf(RATE_PROMPT) + RATE_PROMPT.length);
  if (run.status !== 3 || !after.endsWith('\n')) {
    throw new Error(`native tool: status ${run.status}, printed ${JSON.stringify(run.stdout)}`);
  }
  return { message: after.slice(0, -1) };
}
