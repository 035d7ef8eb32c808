// Windows console implementation of the platform layer. Names and texts are
// UTF-8 inside the tool; every file call gets a name's UTF-16 form, a console
// is read and written in UTF-16, and pipes and files carry the UTF-8 bytes.
#include "platform/platform.h"
#include "platform/utf16.h"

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

// A name as the file calls take it.
using WideName = wchar_t[path_capacity];

// The UTF-16 form of a UTF-8 name. Bytes that are not UTF-8 name no file, so
// they give false rather than a guess in some code page or a replacement
// character that could name another file.
bool wide_name(const char* name, WideName& wide)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide,
                               static_cast<int>(path_capacity)) > 0;
}

// The console behind a stream, or INVALID_HANDLE_VALUE for a pipe, a file or a
// device.
HANDLE console_of(std::FILE* stream)
{
    const int fd = _fileno(stream);
    const HANDLE handle = fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd))
                                  : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) {
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// ---- UTF-16 from the console, UTF-8 for the tool ----------------------------

// Reads up to `room` units off the console and returns their number; 0 when
// the console gives none or fails. A Ctrl-C aborts a read while the control
// handler ends the process; the read is then simply made again.
DWORD read_console_units(HANDLE console, wchar_t* units, DWORD room)
{
    DWORD got = 0;
    while (ReadConsoleW(console, units, room, &got, nullptr) == 0) {
        if (GetLastError() != ERROR_OPERATION_ABORTED) {
            return 0;
        }
    }
    return got;
}

// What has been read of the current answer lines and not yet taken, as UTF-8.
constexpr DWORD console_read_units = 256;

struct ConsoleInput {
    unsigned char bytes[max_utf8_bytes_per_unit * (console_read_units + 1)];
    std::size_t next = 0;
    std::size_t end = 0;
    wchar_t carried = 0; // a high surrogate whose low partner is still to come
};

ConsoleInput console_input;

// Reads the next piece of the typed lines; false at the end of the input.
bool fill_console_input(HANDLE console)
{
    wchar_t units[console_read_units + 1];
    std::size_t count = 0;
    if (console_input.carried != 0) {
        units[count++] = console_input.carried;
    }
    const DWORD got = read_console_units(console, units + count, console_read_units);
    count += got;
    console_input.next = 0;
    console_input.end =
        utf8_of_units(units, count, got > 0, console_input.bytes, console_input.carried);
    return console_input.end > 0;
}

// ---- UTF-8 from the tool, UTF-16 to the console -----------------------------

constexpr std::size_t console_write_bytes = 512;

bool is_continuation_byte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Shows a UTF-8 text on a console, piece by piece, each piece cut before a
// character's first byte. Bytes that are no UTF-8 show as the replacement
// character: the console can show them no other way.
void write_to_console(HANDLE console, const char* text, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        std::size_t piece = size - done < console_write_bytes ? size - done : console_write_bytes;
        for (std::size_t back = 0; back < 3 && done + piece < size && piece > 1 &&
                                   is_continuation_byte(text[done + piece]);
             ++back) {
            --piece;
        }
        wchar_t units[console_write_bytes];
        const int count = MultiByteToWideChar(CP_UTF8, 0, text + done, static_cast<int>(piece),
                                              units, static_cast<int>(console_write_bytes));
        for (int shown = 0; shown < count;) {
            DWORD wrote = 0;
            if (WriteConsoleW(console, units + shown, static_cast<DWORD>(count - shown), &wrote,
                              nullptr) == 0 ||
                wrote == 0) {
                return;
            }
            shown += static_cast<int>(wrote);
        }
        done += piece;
    }
}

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
            const int null_device = _wopen(L"NUL", _O_RDWR | _O_BINARY | _O_NOINHERIT);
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
    WideName wide{};
    if (!wide_name(name, wide)) {
        return OpenResult::failed;
    }
    const int fd = _wopen(wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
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
    WideName pending{};
    if (armed_pending != nullptr && wide_name(armed_pending, pending)) {
        // The file was opened with FILE_SHARE_DELETE: it goes when the
        // process's handle closes at its end.
        DeleteFileW(pending);
    }
    armed_pending = nullptr;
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
        WideName pending{};
        if (!pending_name(output.target, process, attempt, output.pending) ||
            !wide_name(output.pending, pending)) {
            return INVALID_HANDLE_VALUE;
        }
        AcquireSRWLockExclusive(&pending_lock);
        const HANDLE handle = CreateFileW(pending, GENERIC_WRITE,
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

// Removes the pending file, whose name was converted once already.
void delete_pending(const OutputFile& output)
{
    WideName pending{};
    if (wide_name(output.pending, pending)) {
        DeleteFileW(pending);
    }
}

void remove_pending(OutputFile& output)
{
    AcquireSRWLockExclusive(&pending_lock);
    delete_pending(output);
    armed_pending = nullptr;
    ReleaseSRWLockExclusive(&pending_lock);
    output.replacing = false;
}

// A device (NUL, CON) or a pipe is written where it is.
bool open_in_place(const wchar_t* name, OutputFile& output, FileIdentity& identity)
{
    const int fd = _wopen(name, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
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

// Another program that has the name open for a moment (another run checking
// it or replacing it too, a virus scanner, a search indexer) makes a move over
// the name fail with a sharing violation or access denied until it lets go.
// Such a move is made again after short waits that grow, for up to about
// three seconds in all: long enough for any such glance at the file, short
// enough that a name held open for good fails soon.
constexpr DWORD first_replace_wait_ms = 1;
constexpr DWORD longest_replace_wait_ms = 250;
constexpr DWORD replace_waits_total_ms = 3000;

// Whether a move refused with `error` may succeed once others let go of the
// name: not when the name is a directory or a read-only file, for which
// access is denied for good.
bool refused_for_a_moment(DWORD error, const wchar_t* target)
{
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(target);
    return attributes == INVALID_FILE_ATTRIBUTES ||
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// Moves the whole new file over the name. Each try runs under the lock, so
// the console handler never removes the file while it is being moved; it may
// run between tries, and then the file is gone and there is nothing to move.
bool move_over_name(const wchar_t* pending, const wchar_t* target)
{
    DWORD wait = first_replace_wait_ms;
    DWORD waited = 0;
    for (;;) {
        AcquireSRWLockExclusive(&pending_lock);
        const bool armed = armed_pending != nullptr;
        const bool moved = armed && MoveFileExW(pending, target, MOVEFILE_REPLACE_EXISTING) != 0;
        const DWORD error = GetLastError();
        ReleaseSRWLockExclusive(&pending_lock);
        if (moved || !armed || waited >= replace_waits_total_ms ||
            !refused_for_a_moment(error, target)) {
            return moved;
        }
        Sleep(wait);
        waited += wait;
        wait = wait * 2 < longest_replace_wait_ms ? wait * 2 : longest_replace_wait_ms;
    }
}

} // namespace

bool prepare_output(const char* name, OutputFile& output, FileIdentity& identity)
{
    output = OutputFile{};
    WideName wide{};
    if (!copy_path(output.target, name) || !wide_name(name, wide)) {
        return false;
    }
    // The earlier file must be writable, as it would have to be for an
    // overwrite; it is opened only to find that out.
    const HANDLE probe = CreateFileW(wide, GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool exists = false;
    if (probe != INVALID_HANDLE_VALUE) {
        const bool disk = GetFileType(probe) == FILE_TYPE_DISK;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = disk && GetFileInformationByHandle(probe, &info) != 0;
        CloseHandle(probe);
        if (!disk) {
            return open_in_place(wide, output, identity);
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
    WideName pending{};
    WideName target{};
    const bool named = wide_name(output.pending, pending) && wide_name(output.target, target);
    bool replaced = false;
    if (closed && flushed && named) {
        SetFileAttributesW(pending, FILE_ATTRIBUTE_NORMAL);
        replaced = move_over_name(pending, target);
    }
    AcquireSRWLockExclusive(&pending_lock);
    if (!replaced) {
        delete_pending(output);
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
    WideName wide{};
    if (!wide_name(name, wide)) {
        return false;
    }
    // No access rights are asked for: the identity is all that is wanted.
    const HANDLE handle = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
    const HANDLE console = console_of(input);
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

    // One character: one unit, or two for a surrogate pair, whose second
    // half must not be left to start the first answer.
    int key = EOF;
    wchar_t units[2] = {};
    DWORD got = 0;
    for (;;) {
        if (ReadConsoleW(console, units, 1, &got, nullptr) != 0) {
            if (got == 1) {
                break;
            }
            continue;
        }
        if (GetLastError() != ERROR_OPERATION_ABORTED) {
            break;
        }
    }
    if (got == 1) {
        if (is_high_surrogate(units[0]) && read_console_units(console, units + 1, 1) == 1) {
            got = 2;
        }
        unsigned char bytes[2 * max_utf8_bytes_per_unit];
        wchar_t carried = 0;
        utf8_of_units(units, got, false, bytes, carried);
        key = bytes[0];
    }

    restore_console_mode();
    SetConsoleCtrlHandler(on_console_event, FALSE);
    key_console = nullptr;
    return key == console_end_of_input ? EOF : key;
}

int read_answer_byte(std::FILE* input)
{
    const HANDLE console = console_of(input);
    if (console == INVALID_HANDLE_VALUE) {
        return std::getc(input);
    }
    if (console_input.next == console_input.end && !fill_console_input(console)) {
        return EOF;
    }
    return console_input.bytes[console_input.next++];
}

void write_text(std::FILE* output, const char* text, std::size_t size)
{
    const HANDLE console = console_of(output);
    if (console != INVALID_HANDLE_VALUE) {
        write_to_console(console, text, size);
        return;
    }
    static_cast<void>(std::fwrite(text, 1, size, output));
    static_cast<void>(std::fflush(output));
}

int line_end_of_input_byte(std::FILE* input)
{
    // A console line "Ctrl-Z, Enter" arrives as those characters; the
    // console's convention makes it the end of input.
    return console_of(input) != INVALID_HANDLE_VALUE ? console_end_of_input : EOF;
}

void write_error_and_exit(const char* text, std::size_t size, int status)
{
    const int ignored = _write(2, text, static_cast<unsigned>(size));
    static_cast<void>(ignored);
    std::_Exit(status);
}

} // namespace platform
