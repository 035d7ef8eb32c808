// The one place that talks to the operating system: files by handle, file
// identity, the output's life (prepare, commit, discard), the console key,
// answers and texts, terminating signals, and the abnormal exit. Names are
// UTF-8 on Windows (the bytes as typed on POSIX). Everything above it is
// portable C++; a Windows console build swaps in its own implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Call first: puts the null device on standard input, output or error where
// one is closed, so no file the tool opens can take descriptor 0, 1 or 2 and
// receive texts meant for the console. On Windows it also sets the three to
// binary mode, so every text is written byte for byte as on POSIX and a 0x1A
// byte of piped input is a byte like any other. False when a closed one could
// not be replaced.
bool prepare_standard_streams();

// An open file of the tool. Negative means "not open".
using FileHandle = int;
inline constexpr FileHandle no_file = -1;

// Which file an open handle refers to, independent of the name it was opened by.
struct FileIdentity {
    std::uint64_t device;
    std::uint64_t inode;
};

enum class OpenResult { opened, failed, not_regular };

// Opens an existing regular file for binary reading. Never blocks: a FIFO, a
// device or a directory is closed again and reported as not regular.
OpenResult open_source(const char* name, FileHandle& handle, FileIdentity& identity);

// The length in bytes of an open file, as the file system reports it.
bool file_length(FileHandle handle, std::uint64_t& length);

// The output while it is written. A name that leads to a regular file, or to
// no file yet, gets a new file beside that file, which takes the name only at
// commit_output, so an earlier file stays as it was until the new one is
// whole. A name that leads to anything else (a device, a pipe) is written in
// place.
inline constexpr std::size_t path_capacity = 4096;

struct OutputFile {
    FileHandle handle = no_file;
    bool replacing = false;          // the pending file takes the target's name at commit
    bool replaces_earlier = false;   // ... over an earlier regular file: flushed first
    char target[path_capacity] = {}; // the file the output name leads to
    char pending[path_capacity] = {}; // the new file, until commit or discard
};

// Prepares the output for writing. `identity` is that of the existing file the
// name leads to (which the caller compares with the sources), else that of the
// new file. False when the name cannot be written: a directory, an existing
// file that cannot be opened for writing, no file can be created beside it, or
// a pipe without reader. From here until commit or discard, a terminating
// signal removes the pending file before it takes its default action.
bool prepare_output(const char* name, OutputFile& output, FileIdentity& identity);

// Closes the output and, for a pending file, gives it the target's name in one
// step. When that replaces an earlier regular file, the new file is first
// flushed to the disk, and (POSIX) the directory after the rename, so that
// after a crash the name holds the earlier file or the new one whole; a new
// name is not flushed. False when the flush, the close or the replace fails;
// the pending file is then removed and an earlier file untouched. Only a
// failed flush of the directory comes after the rename: the name then holds
// the new file. (Windows) A replace refused while another program has the
// name open is made again for a few seconds; any other refusal fails at once.
bool commit_output(OutputFile& output);

// Closes the output and removes a pending file; an earlier file is untouched.
void discard_output(OutputFile& output);

// The identity of the file a name leads to (following symbolic links); false
// when no file can be reached by that name.
bool identity_of_name(const char* name, FileIdentity& identity);

bool same_file(const FileIdentity& a, const FileIdentity& b);

enum class ReadResult { ok, failed };

// Reads up to `size` bytes, retrying interrupted and partial reads until the
// buffer is full or the file ends; `got` counts the bytes read.
ReadResult read_fully(FileHandle handle, unsigned char* buffer, std::size_t size,
                      std::size_t& got);

// Writes all `size` bytes or reports failure (disk full, I/O error).
bool write_fully(FileHandle handle, const unsigned char* buffer, std::size_t size);

// Closes the handle; false when the system reports an error on close.
bool close_file(FileHandle handle);

// Returns one byte of `input` as an unsigned char value, or EOF. On a terminal
// (a Windows console) it turns off echo and line mode for that one key and
// restores the settings right after, also when a terminating signal (console
// event) arrives while it waits; a stop by Ctrl-Z gives the terminal back for
// the time the tool is stopped. The terminal's end-of-input key (Ctrl-D; on a
// Windows console Ctrl-Z) typed as the key gives EOF. A key outside ASCII on a
// Windows console gives the first byte of its UTF-8 form, which is no menu key.
int read_key(std::FILE* input);

// Returns the next byte of an answer line on `input`, or EOF. Typed at a
// Windows console, the characters arrive as their UTF-8 bytes (a pair of
// UTF-16 surrogates as one character); piped input arrives as it is.
int read_answer_byte(std::FILE* input);

// Writes `size` bytes of a text (UTF-8) to `output` and flushes them, so they
// show at once and survive an abnormal stop. A Windows console is given the
// text's characters; anywhere else the bytes go out unchanged.
void write_text(std::FILE* output, const char* text, std::size_t size);

// The byte that, typed at the start of an answer line, ends the input (Ctrl-Z
// on a Windows console, where the line still arrives), or EOF where the
// terminal itself ends the input, as a POSIX terminal does at Ctrl-D.
int line_end_of_input_byte(std::FILE* input);

// Writes `size` bytes to standard error in one call and ends the process at
// once with `status`, flushing and closing nothing.
[[noreturn]] void write_error_and_exit(const char* text, std::size_t size, int status);

} // namespace platform
