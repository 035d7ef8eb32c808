// The module's ZIP records and CRC-32 (src/browser/zip_records.cpp,
// crc32.cpp), in an instance of the calling thread's own. A thread that has
// compiled the module already passes it, rather than having it fetched and
// compiled again.
//
//   const records = await zipRecords(compiled)
//   records.stamp(date)                 the local time every entry is given
//   records.name(text) -> bytes         the entry name's UTF-8 bytes; throws
//                                       for a name no entry may have
//   records.localBytes(name, size, at)  the room of the entry's local header
//   records.local(name, size, at, crc)  its local header, and its central
//   records.central(name, size, at, crc)  header (new arrays, the caller's)
//   records.end(entries, at, bytes)     the end records of a directory of
//                                       `bytes` bytes at `at`
//   records.crc32(crc, bytes) -> crc    the CRC-32 `crc` of the bytes so far
//                                       (0 at first) carried on over `bytes`

export async function zipRecords(compiled = null) {
  const module = compiled ?? (await WebAssembly.compileStreaming(fetch(new URL('../pcm2wav.wasm', import.meta.url))));
  // Its host calls are never made by these exports: each one fails.
  const host = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    if (from === 'host') host[name] = () => -1;
  }
  const { exports } = await WebAssembly.instantiate(module, { host });
  exports._initialize();
  const bytesAt = (at, size) => new Uint8Array(exports.memory.buffer, at, size);
  const checksumCapacity = exports.checksum_bytes();
  const checksumInput = bytesAt(exports.checksum_input(), checksumCapacity);
  const maxNameBytes = exports.zip_max_name_bytes();
  const text = bytesAt(exports.text(), maxNameBytes);
  const encoder = new TextEncoder();
  // Each record is built from the name in the module's text buffer.
  const withName = (name, build) => {
    text.set(name);
    return build(name.byteLength);
  };
  const record = (length) => {
    if (length === 0) throw new Error('not a name an archive entry may have');
    return bytesAt(exports.zip_record(), length).slice();
  };

  return {
    stamp(date) {
      exports.zip_stamp(date.getFullYear(), date.getMonth() + 1, date.getDate(),
        date.getHours(), date.getMinutes(), date.getSeconds());
    },
    name(textName) {
      const name = encoder.encode(textName);
      if (name.byteLength > maxNameBytes || withName(name, (n) => exports.zip_local_bytes(n, 0, 0)) === 0) {
        throw new Error(`not a name an archive entry may have: ${textName}`);
      }
      return name;
    },
    localBytes: (name, size, at) => withName(name, (n) => exports.zip_local_bytes(n, size, at)),
    local: (name, size, at, crc) => record(withName(name, (n) => exports.zip_local_header(n, size, at, crc))),
    central: (name, size, at, crc) => record(withName(name, (n) => exports.zip_central_header(n, size, at, crc))),
    end: (entries, at, bytes) => record(exports.zip_end_records(entries, at, bytes)),
    crc32(crc, bytes) {
      for (let at = 0; at < bytes.byteLength; at += checksumCapacity) {
        const piece = bytes.subarray(at, at + checksumCapacity);
        checksumInput.set(piece);
        crc = exports.crc32(crc, piece.byteLength);
      }
      return crc >>> 0;
    },
  };
}
