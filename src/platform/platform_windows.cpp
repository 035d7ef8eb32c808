// Windows console implementation of the platform layer.
#include "platform/platform.h"

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>
#include <cstdlib>

namespace platform {
namespace {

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

bool open_output(const char* name, FileHandle& handle, FileIdentity& identity)
{
    const int fd = _open(name, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return false;
    }
    if (!identity_of(fd, identity)) {
        identity = FileIdentity{0, 0}; // a device such as NUL: no file to protect
    }
    handle = fd;
    return true;
}

bool truncate_output(FileHandle handle)
{
    if (!is_regular_file(handle)) {
        return true;
    }
    return _chsize_s(handle, 0) == 0;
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
    // The console delivers the key without echo and without Enter; there is no
    // terminal state to restore afterwards.
    const int fd = _fileno(input);
    if (fd >= 0 && _isatty(fd)) {
        return _getch();
    }
    return std::getc(input);
}

void write_error_and_exit(const char* text, std::size_t size, int status)
{
    const int ignored = _write(2, text, static_cast<unsigned>(size));
    static_cast<void>(ignored);
    std::_Exit(status);
}

} // namespace platform
