// Windows console implementation of the platform layer.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Ctrl-Z typed as the key: the console's end of input.
constexpr int console_end_of_input = 0x1A;

// The console whose input mode read_key has changed, and the mode from
// before. Written before the control handler is installed; the handler runs
// on a thread of its own.
HANDLE key_console = nullptr;
DWORD saved_console_mode = 0;

void restore_console_mode()
{
    if (key_console != nullptr) {
        SetConsoleMode(key_console, saved_console_mode);
    }
}

// Ctrl-C, Ctrl-Break, closing the window, logoff or shutdown while the key
// is awaited: the console as the user had it, then the next handler, by
// default the system's, which ends the process.
BOOL WINAPI on_console_event(DWORD event)
{
    static_cast<void>(event);
    restore_console_mode();
    return FALSE;
}

// A standard descriptor that the process was started without.
bool is_closed(int fd)
{
    const intptr_t handle = _get_osfhandle(fd);
    return handle == -1 || handle == -2;
}

bool identity_of(int fd, FileIdentity& identity)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

bool is_regular_file(int fd)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

bool prepare_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (is_closed(fd)) {
            const int null_device = _open("NUL", _O_RDWR | _O_BINARY | _O_NOINHERIT);
            if (null_device < 0) {
                return false;
            }
            if (null_device != fd) {
                const bool moved = _dup2(null_device, fd) == 0;
                _close(null_device);
                if (!moved) {
                    return false;
                }
            }
        }
        // Text mode would turn each line feed written into CR LF and end the
        // input at a 0x1A byte.
        if (_setmode(fd, _O_BINARY) == -1) {
            return false;
        }
    }
    return true;
}

OpenResult open_source(const char* name, FileHandle& handle, FileIdentity& identity)
{
    const int fd = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        return OpenResult::failed;
    }
    if (!is_regular_file(fd) || !identity_of(fd, identity)) {
        _close(fd);
        return OpenResult::not_regular;
    }
    handle = fd;
    return OpenResult::opened;
}

bool file_length(FileHandle handle, std::uint64_t& length)
{
    const __int64 size = _filelengthi64(handle);
    if (size < 0) {
        return false;
    }
    length = static_cast<std::uint64_t>(size);
    return true;
}

namespace {

constexpr int max_pending_attempts = 100;

// The pending output file to remove when Ctrl-C, Ctrl-Break or closing the
// console ends the process. The console runs its handler on a thread of its
// own, so the file is created, renamed and removed under this lock.
SRWLOCK pending_lock = SRWLOCK_INIT;
const char* armed_pending = nullptr;

BOOL WINAPI on_console_end(DWORD)
{
    AcquireSRWLockExclusive(&pending_lock);
    if (armed_pending != nullptr) {
        // The file was opened with FILE_SHARE_DELETE: it goes when the
        // process's handle closes at its end.
        DeleteFileA(armed_pending);
        armed_pending = nullptr;
    }
    ReleaseSRWLockExclusive(&pending_lock);
    return FALSE; // the default handler then ends the process
}

bool copy_path(char (&field)[path_capacity], const char* text)
{
    const std::size_t length = std::strlen(text);
    if (length >= path_capacity) {
        return false;
    }
    std::memcpy(field, text, length + 1);
    return true;
}

// The pending file's name: hidden, beside the target, beginning with the
// target's own name, and told apart from other runs' by the process id.
bool pending_name(const char* target, unsigned long process, int attempt,
                  char (&pending)[path_capacity])
{
    int directory = 0;
    for (int i = 0; target[i] != '\0'; ++i) {
        if (target[i] == '/' || target[i] == '\\' || target[i] == ':') {
            directory = i + 1;
        }
    }
    const char* base = target + directory;
    const int length =
        attempt == 0
            ? std::snprintf(pending, sizeof pending, "%.*s.%s.part-%lu", directory, target, base,
                            process)
            : std::snprintf(pending, sizeof pending, "%.*s.%s.part-%lu-%d", directory, target,
                            base, process, attempt);
    return length > 0 && static_cast<std::size_t>(length) < path_capacity;
}

// Creates the pending file, never an existing one, registered for removal
// before the console handler can run.
HANDLE create_pending(OutputFile& output)
{
    const unsigned long process = GetCurrentProcessId();
    for (int attempt = 0; attempt < max_pending_attempts; ++attempt) {
        if (!pending_name(output.target, process, attempt, output.pending)) {
            return INVALID_HANDLE_VALUE;
        }
        AcquireSRWLockExclusive(&pending_lock);
        const HANDLE handle = CreateFileA(output.pending, GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        const DWORD error = GetLastError();
        if (handle != INVALID_HANDLE_VALUE) {
            armed_pending = output.pending;
        }
        ReleaseSRWLockExclusive(&pending_lock);
        if (handle != INVALID_HANDLE_VALUE || error != ERROR_FILE_EXISTS) {
            return handle;
        }
    }
    return INVALID_HANDLE_VALUE;
}

void remove_pending(OutputFile& output)
{
    AcquireSRWLockExclusive(&pending_lock);
    DeleteFileA(output.pending);
    armed_pending = nullptr;
    ReleaseSRWLockExclusive(&pending_lock);
    output.replacing = false;
}

// A device (NUL, CON) or a pipe is written where it is.
bool open_in_place(const char* name, OutputFile& output, FileIdentity& identity)
{
    const int fd = _open(name, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return false;
    }
    if (!identity_of(fd, identity)) {
        identity = FileIdentity{0, 0}; // no file to protect
    }
    output.handle = fd;
    output.replacing = false;
    return true;
}

} // namespace

bool prepare_output(const char* name, OutputFile& output, FileIdentity& identity)
{
    output = OutputFile{};
    if (!copy_path(output.target, name)) {
        return false;
    }
    // The earlier file must be writable, as it would have to be for an
    // overwrite; it is opened only to find that out.
    const HANDLE probe = CreateFileA(name, GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool exists = false;
    if (probe != INVALID_HANDLE_VALUE) {
        const bool disk = GetFileType(probe) == FILE_TYPE_DISK;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = disk && GetFileInformationByHandle(probe, &info) != 0;
        CloseHandle(probe);
        if (!disk) {
            return open_in_place(name, output, identity);
        }
        if (!known) {
            return false;
        }
        identity.device = info.dwVolumeSerialNumber;
        identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        exists = true;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }

    static const bool handler_installed = SetConsoleCtrlHandler(on_console_end, TRUE) != 0;
    static_cast<void>(handler_installed);
    const HANDLE handle = create_pending(output);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    output.replacing = true;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        remove_pending(output);
        return false;
    }
    output.handle = fd;
    output.replaces_earlier = exists;
    if (!exists && !identity_of(fd, identity)) {
        discard_output(output);
        return false;
    }
    return true;
}

bool commit_output(OutputFile& output)
{
    // An earlier file is replaced: the new file's data reaches the disk
    // before the move, so a crash leaves the earlier file or the new one.
    const bool flushed = !output.replaces_earlier ||
                         FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(output.handle)));
    const bool closed = _close(output.handle) == 0;
    output.handle = no_file;
    if (!output.replacing) {
        return closed;
    }
    AcquireSRWLockExclusive(&pending_lock);
    bool replaced = false;
    if (closed && flushed) {
        SetFileAttributesA(output.pending, FILE_ATTRIBUTE_NORMAL);
        replaced = MoveFileExA(output.pending, output.target, MOVEFILE_REPLACE_EXISTING) != 0;
    }
    if (!replaced) {
        DeleteFileA(output.pending);
    }
    armed_pending = nullptr;
    ReleaseSRWLockExclusive(&pending_lock);
    output.replacing = false;
    return replaced;
}

void discard_output(OutputFile& output)
{
    if (output.handle != no_file) {
        _close(output.handle);
        output.handle = no_file;
    }
    if (output.replacing) {
        remove_pending(output);
    }
}

bool identity_of_name(const char* name, FileIdentity& identity)
{
    // No access rights are asked for: the identity is all that is wanted.
    const HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) {
        return false;
    }
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

bool same_file(const FileIdentity& a, const FileIdentity& b)
{
    return (a.device != 0 || a.inode != 0) && a.device == b.device && a.inode == b.inode;
}

ReadResult read_fully(FileHandle handle, unsigned char* buffer, std::size_t size,
                      std::size_t& got)
{
    got = 0;
    while (got < size) {
        const std::size_t want = size - got < INT_MAX ? size - got : INT_MAX;
        const int n = _read(handle, buffer + got, static_cast<unsigned>(want));
        if (n < 0) {
            return ReadResult::failed;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return ReadResult::ok;
}

bool write_fully(FileHandle handle, const unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = size - done < INT_MAX ? size - done : INT_MAX;
        const int n = _write(handle, buffer + done, static_cast<unsigned>(want));
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool close_file(FileHandle handle)
{
    return _close(handle) == 0;
}

int read_key(std::FILE* input)
{
    const int fd = _fileno(input);
    const HANDLE console = fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd))
                                   : INVALID_HANDLE_VALUE;
    DWORD original = 0;
    if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &original) == 0) {
        return std::getc(input);
    }

    saved_console_mode = original;
    key_console = console;
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // No line editing and no echo: the key comes at once and is not shown.
    // Processed input stays on, so Ctrl-C and Ctrl-Break still end the tool.
    SetConsoleMode(console,
                   (original & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                       ENABLE_PROCESSED_INPUT);

    int key = EOF;
    char c = 0;
    DWORD got = 0;
    for (;;) {
        if (ReadConsoleA(console, &c, 1, &got, nullptr) != 0) {
            if (got == 1) {
                key = static_cast<unsigned char>(c);
                break;
            }
            continue;
        }
        // A Ctrl-C aborts the read; the control handler is ending the process.
        if (GetLastError() != ERROR_OPERATION_ABORTED) {
            break;
        }
    }

    restore_console_mode();
    SetConsoleCtrlHandler(on_console_event, FALSE);
    key_console = nullptr;
    return key == console_end_of_input ? EOF : key;
}

int line_end_of_input_byte(std::FILE* input)
{
    // The streams are binary, so a console line "Ctrl-Z, Enter" arrives as
    // those bytes; the console's convention makes it the end of input.
    const int fd = _fileno(input);
    const HANDLE console = fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd))
                                   : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) {
        return EOF;
    }
    return console_end_of_input;
}

void write_error_and_exit(const char* text, std::size_t size, int status)
{
    const int ignored = _write(2, text, static_cast<unsigned>(size));
    static_cast<void>(ignored);
    std::_Exit(status);
}

} // namespace platform
