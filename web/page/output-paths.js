// Where each output of a batch goes, and which of them Windows and macOS
// would take for one file: the output's path from its source's folders, the
// key its path is compared by, the paths that clash, and what in a source's
// path could not be kept. Plain functions over the queue's rows.

// Names as Windows and macOS compare them: one Unicode form (NFC: macOS
// takes the composed and decomposed forms for one name), and one case. The
// case is folded by lower, upper, then lower again, close to Unicode's full
// case folding: `ß`, `ẞ` and `SS` all give `ss`, and `ς` gives `σ`, where
// lower alone keeps `ß` and `ss` apart, and upper then lower turns `ß` into
// `ss` but `ẞ` into `ß`. It can take for one name two that one of the
// systems keeps apart (NTFS keeps `ß` and `ss` apart): a clash said once too
// often costs a rename, one missed costs an output replaced without a word.
function sameFileKey(name) {
  return name.normalize('NFC').toLowerCase().toUpperCase().toLowerCase().normalize('NFC');
}

// What in a source's path could not be kept, as the row says it, or ''. The
// outputs' paths are made of `/` and the names between; on Windows a
// backslash splits a name too, and `..`, `.` and an empty name are no names
// of a folder's own: a ZIP entry or a folder call with one of those could put
// an output outside its folder, or somewhere else in it. `output` is the
// module's name for the output.
export function unsafePathWords(path, output) {
  if (path.startsWith('/')) return `its path starts with "/", which would put its output outside the folder`;
  const names = [...path.split('/').slice(0, -1), output];
  for (const name of names) {
    if (name === '') return 'its path holds an empty folder name (two "/" in a row)';
    if (name === '..') return 'its path holds a folder named "..", which would put its output outside the folder';
    if (name === '.') return 'its path holds a folder named ".", which is no folder of its own';
    if (name.includes('\\')) return `${name} holds a backslash, which Windows takes for a folder break`;
  }
  return '';
}

// Each row's output path: the folders it came from inside the folder chosen
// or dropped, then its output's name. Rows from one folder leave that folder
// out (it is the ZIP's name, or the folder picked stands for it): takes/DAY1/
// TAKE.raw gives DAY1/TAKE.wav. Rows from several keep the folder each came
// from, so that two dropped folders' same names stay apart (a row refused
// for its path counts for neither). A source picked as a file, with no
// folder, gives its output's name alone.
export function placeOutputs(rows) {
  const tops = new Set(rows.filter((row) => row.folders.length && !row.unsafe).map((row) => row.folders[0]));
  const from = tops.size === 1 ? 1 : 0;
  for (const row of rows) {
    const target = [...row.folders.slice(from), row.output].join('/');
    if (target === row.target) continue;
    row.target = target;
    row.key = sameFileKey(target);
  }
}

// The output paths that more than one of `rows` gives, as they are or as
// Windows and macOS compare them: `shared` the paths, `clashes` each key's
// paths with how many rows give each.
export function clashingPaths(rows) {
  const clashes = new Map();
  for (const row of rows) {
    const paths = clashes.get(row.key) ?? new Map();
    paths.set(row.target, (paths.get(row.target) ?? 0) + 1);
    clashes.set(row.key, paths);
  }
  const shared = new Set();
  for (const paths of clashes.values()) {
    if (paths.size > 1 || [...paths.values()][0] > 1) for (const path of paths.keys()) shared.add(path);
  }
  return { shared, clashes };
}
