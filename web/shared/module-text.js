// Texts to and from the module's shared text buffer, for each of its
// instances (the worker's and the preview's).

// Puts a text into the module's shared buffer, NUL-terminated, and returns
// its length in bytes (cut short only where it cannot fit).
export function putText(exports, text) {
  const capacity = exports.text_capacity();
  const buffer = new Uint8Array(exports.memory.buffer, exports.text(), capacity);
  const { written } = new TextEncoder().encodeInto(text, buffer.subarray(0, capacity - 1));
  buffer[written] = 0;
  return written;
}

// The text at `at` in the module's memory: `length` bytes, or up to its NUL.
export function textAt(exports, at, length) {
  const bytes = new Uint8Array(exports.memory.buffer, at);
  return new TextDecoder().decode(bytes.subarray(0, length ?? bytes.indexOf(0)));
}
