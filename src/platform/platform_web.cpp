// The platform layer of the browser edition. The page owns the files: the
// module imports one host call per file operation and refers to files by the
// handles the page gave them, so the core reads, writes and commits as it
// does on a console. Only the calls that the converters make exist here; the
// console's key, names and signals have no meaning in a page.
#include "platform/platform.h"

// A function the page supplies under the module "host".
#define PCM2WAV_HOST_CALL(name) __attribute__((import_module("host"), import_name(name)))

extern "C" {
// The length of a file in bytes (exact up to 2^53), or a negative value when
// it cannot be measured.
PCM2WAV_HOST_CALL("length") double host_length(int handle);
// Reads up to `size` bytes into the buffer: the bytes read (0 at the end of
// the file; fewer than asked is no end), or a negative value on failure.
PCM2WAV_HOST_CALL("read") int host_read(int handle, unsigned char* buffer, std::size_t size);
// Writes all `size` bytes: 1, or 0 when they could not all be written, or 2
// when the page finishes the write later: host_wait then gives its outcome.
PCM2WAV_HOST_CALL("write") int host_write(int handle, const unsigned char* buffer, std::size_t size);
// The outcome of the write that the page finishes later, once it has. Only
// this call may wait for the page, so a write that needs no wait costs no
// more than a plain call.
PCM2WAV_HOST_CALL("wait") int host_wait();
// Releases a source: 1, or 0 on an error.
PCM2WAV_HOST_CALL("close") int host_close(int handle);
// Completes the output, which only now becomes the saved file: 1, or 0 when
// it could not be completed (and is then gone).
PCM2WAV_HOST_CALL("commit") int host_commit(int handle);
// Drops the output and every byte written to it; a file saved before stays.
PCM2WAV_HOST_CALL("discard") void host_discard(int handle);
}

namespace platform {

bool file_length(FileHandle handle, std::uint64_t& length)
{
    const double reported = host_length(handle);
    if (!(reported >= 0)) {
        return false;
    }
    length = static_cast<std::uint64_t>(reported);
    return true;
}

ReadResult read_fully(FileHandle handle, unsigned char* buffer, std::size_t size,
                      std::size_t& got)
{
    got = 0;
    while (got < size) {
        const int count = host_read(handle, buffer + got, size - got);
        if (count < 0 || static_cast<std::size_t>(count) > size - got) {
            return ReadResult::failed;
        }
        if (count == 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    return ReadResult::ok;
}

bool write_fully(FileHandle handle, const unsigned char* buffer, std::size_t size)
{
    constexpr int later{2};
    const int written = host_write(handle, buffer, size);
    return (written == later ? host_wait() : written) == 1;
}

bool close_file(FileHandle handle)
{
    return host_close(handle) == 1;
}

bool commit_output(OutputFile& output)
{
    const bool committed = host_commit(output.handle) == 1;
    output.handle = no_file;
    return committed;
}

void discard_output(OutputFile& output)
{
    if (output.handle != no_file) {
        host_discard(output.handle);
        output.handle = no_file;
    }
}

} // namespace platform
