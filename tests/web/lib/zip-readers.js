// The ZIP readers people open archives with, each run on an archive of the
// page's: 7-Zip, Info-ZIP's unzip, libarchive's bsdtar and Python's zipfile.
// Each must read it without a word of complaint and find exactly the
// expected entries, names intact, and unzip must extract them under a UTF-8
// locale with the same names and bytes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const UTF8 = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8' };

function run(command, args, what) {
  const done = spawnSync(command, args, { maxBuffer: 1 << 30, env: UTF8 });
  if (done.error) throw new Error(`${command}: ${done.error.message} (${what}; tests/web/install-deps installs it)`);
  return { ...done, said: `${done.stdout}${done.stderr}` };
}

// The first of these on the PATH: 7-Zip's own build, else p7zip's.
function sevenZip() {
  for (const command of ['7zz', '7z']) {
    if (!spawnSync(command, ['i'], { stdio: 'ignore' }).error) return command;
  }
  throw new Error('7-Zip: neither 7zz nor 7z found (Debian package 7zip; tests/web/install-deps installs it)');
}

function filesUnder(folder, prefix = '') {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const name = `${prefix}${entry.name}`;
    return entry.isDirectory() ? filesUnder(path.join(folder, entry.name), `${name}/`) : [name];
  });
}

const PYTHON_CHECK = `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    print(json.dumps({"bad": archive.testzip(), "names": archive.namelist()}))
`;

// `entries`: [{ name, bytes }] in the archive's order; `count`, where the
// names are too many to list, checks that many entries instead, and the
// extraction is then left out.
export function assertReadersAgree(file, { entries, count }) {
  const names = entries?.map((e) => e.name);
  const expectedCount = count ?? names.length;

  const seven = run(sevenZip(), ['t', file], 'Debian package 7zip');
  assert.equal(seven.status, 0, `7-Zip's test failed:\n${seven.said}`);
  assert.doesNotMatch(seven.said, /Headers Error|Warnings?:|ERROR/i, `7-Zip complained:\n${seven.said}`);
  assert.match(seven.said, /Everything is Ok/, `7-Zip found a fault:\n${seven.said}`);
  // 7-Zip counts the files only where there are more than one.
  if (expectedCount > 1) assert.match(seven.said, new RegExp(`Files: ${expectedCount}\\b`), `7-Zip counted otherwise:\n${seven.said}`);

  const tested = run('unzip', ['-tq', file], 'Debian package unzip');
  assert.equal(tested.status, 0, `unzip -t: ${tested.said}`);

  const listed = run('bsdtar', ['-tf', file], 'Debian package libarchive-tools');
  assert.equal(listed.status, 0, `bsdtar -tf: ${listed.said}`);
  assert.equal(listed.stderr.length, 0, `bsdtar said: ${listed.stderr}`);
  const bsdtarNames = listed.stdout.toString().split('\n').filter(Boolean);

  const python = run('python3', ['-c', PYTHON_CHECK, file], 'Debian package python3');
  assert.equal(python.status, 0, `Python's zipfile: ${python.said}`);
  const { bad, names: pythonNames } = JSON.parse(python.stdout.toString());
  assert.equal(bad, null, `Python's zipfile finds ${bad} damaged`);

  if (!names) {
    assert.equal(bsdtarNames.length, expectedCount);
    assert.equal(pythonNames.length, expectedCount);
    return;
  }
  assert.deepEqual(bsdtarNames, names, 'the names as libarchive reads them');
  assert.deepEqual(pythonNames, names, "the names as Python's zipfile reads them");

  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'pcm2wav-unzipped-'));
  try {
    const extracted = run('unzip', ['-q', file, '-d', folder], 'Debian package unzip');
    assert.equal(extracted.status, 0, `unzip: ${extracted.said}`);
    assert.deepEqual(filesUnder(folder).sort(), [...names].sort(), 'the names as unzip extracts them');
    for (const { name, bytes } of entries) {
      assert.ok(Buffer.from(bytes).equals(fs.readFileSync(path.join(folder, name))), `${name} as unzip extracts it`);
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}
