// The last step of a conversion without a save dialog: the output handed to
// the browser's downloads as it lies in the private storage (or as the Blob
// of an engine that converts in memory), with no copy made by the page; and
// the progress said in words.

// A download opens a private file at a moment after the click that no event
// tells the page, and fails if the file is gone by then, at delays that
// succeed in other runs (bench/history.md has the figures). So the handed
// file stays until the next conversion starts or the page next loads (which
// clears the whole private storage), and the page says it was handed over,
// not saved: when the download ends, only the browser knows.
let handed = null; // { directory, privateName, address }

// An earlier page may have closed mid-conversion: its incomplete output is
// removed. A file open in another tab's conversion is locked and stays.
export async function removeLeftovers() {
  try {
    const directory = await navigator.storage.getDirectory();
    for await (const name of directory.keys()) {
      await directory.removeEntry(name).catch(() => {});
    }
  } catch {
    // No origin-private storage here: nothing can be left in it.
  }
}

export async function removeHanded() {
  const last = handed;
  handed = null;
  if (!last) return;
  URL.revokeObjectURL(last.address);
  if (last.privateName) await last.directory.removeEntry(last.privateName).catch(() => {});
}

function click(address, name) {
  const link = document.createElement('a');
  link.href = address;
  link.download = name;
  link.click();
}

// The output in the private storage, as a File that reads the stored file
// itself, becomes a download. `stillWanted()` is asked once the file is
// ready, just before the click: false (Cancel) removes it instead. Returns
// whether it was handed over; a failure removes the file and throws.
export async function handPrivateFile(privateName, name, stillWanted) {
  const directory = await navigator.storage.getDirectory();
  let address = null;
  try {
    const file = await (await directory.getFileHandle(privateName)).getFile();
    if (!stillWanted()) {
      await directory.removeEntry(privateName);
      return false;
    }
    address = URL.createObjectURL(file);
  } catch (error) {
    await directory.removeEntry(privateName).catch(() => {});
    throw error;
  }
  handed = { directory, privateName, address };
  click(address, name);
  return true;
}

// The output of an engine that converts in memory.
export function handBlob(blob, name) {
  const address = URL.createObjectURL(blob);
  handed = { directory: null, privateName: null, address };
  click(address, name);
}

const units = [
  [1e9, 'GB'],
  [1e6, 'MB'],
  [1e3, 'kB'],
];

// "41 % (212 of 512 MB)": the share done and both amounts in the unit of
// the whole, so that the two numbers compare at a glance.
export function progressWords(done, whole) {
  const percent = whole > 0 ? Math.floor((100 * done) / whole) : 0;
  const [size, unit] = units.find(([limit]) => whole >= limit) ?? [1, 'bytes'];
  const digits = size > 1 && whole < 10 * size ? 1 : 0;
  const amount = (bytes) => (bytes / size).toFixed(digits);
  return `${percent} % (${amount(done)} of ${amount(whole)} ${unit})`;
}
