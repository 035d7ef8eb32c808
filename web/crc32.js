// The module's CRC-32 (src/browser/crc32.cpp), for the entries of a ZIP
// archive, in an instance of the calling thread's own: any bytes are copied
// into its buffer a piece at a time. Resolves with crc32(crc, bytes), which
// carries the CRC-32 `crc` of the bytes so far (0 at first) on over `bytes`.
// A thread that has compiled the module already passes it, rather than
// having it fetched and compiled again.
export async function moduleCrc32(compiled = null) {
  const module = compiled ?? (await WebAssembly.compileStreaming(fetch('pcm2wav.wasm')));
  // Its host calls are never made by the CRC: each one fails.
  const host = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    if (from === 'host') host[name] = () => -1;
  }
  const { exports } = await WebAssembly.instantiate(module, { host });
  exports._initialize();
  const capacity = exports.checksum_bytes();
  const buffer = new Uint8Array(exports.memory.buffer, exports.checksum_input(), capacity);
  return (crc, bytes) => {
    for (let at = 0; at < bytes.byteLength; at += capacity) {
      const piece = bytes.subarray(at, at + capacity);
      buffer.set(piece);
      crc = exports.crc32(crc, piece.byteLength);
    }
    return crc >>> 0;
  };
}
