// Engines free the small objects that each read, write or message leaves
// only in a full collection, which starts once the heap or the memory held
// outside it has grown enough (tens of MiB, bench/history.md). A new zeroed
// buffer counts as held but takes no resident memory until written, so one
// made every 16 MiB moved brings that collection early.
const everyBytes = 16 * 1024 * 1024;
const unwrittenBytes = 64 * 1024 * 1024;

// A counter for one thread: call it with the bytes each step moved.
export function lightener() {
  let moved = 0;
  let unwritten = null; // kept, so that no engine can leave it out as unused
  return (bytes) => {
    moved += bytes;
    if (moved < everyBytes) return;
    moved = 0;
    try {
      unwritten = new ArrayBuffer(unwrittenBytes);
    } catch {
      unwritten = null;
    }
  };
}
