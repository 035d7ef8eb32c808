// POSIX implementation of the platform layer.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int terminating_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t signal_count = sizeof terminating_signals / sizeof terminating_signals[0];

// The terminal state to put back if a signal ends the process during read_key.
// Written before the handlers are installed, read only by the handler.
struct termios saved_terminal;
int saved_terminal_fd = -1;

extern "C" void restore_terminal_and_reraise(int signal_number)
{
    if (saved_terminal_fd >= 0) {
        tcsetattr(saved_terminal_fd, TCSANOW, &saved_terminal);
    }
    static_cast<void>(std::signal(signal_number, SIG_DFL));
    static_cast<void>(std::raise(signal_number));
}

bool clear_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

FileIdentity identity_of(const struct stat& info)
{
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace

OpenResult open_source(const char* name, FileHandle& handle, FileIdentity& identity)
{
    // O_NONBLOCK keeps a FIFO without writer from hanging the open; it is
    // refused below anyway, and cleared for regular files.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return OpenResult::failed;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        close(fd);
        return OpenResult::not_regular;
    }
    if (!clear_nonblocking(fd)) {
        close(fd);
        return OpenResult::failed;
    }
    handle = fd;
    identity = identity_of(info);
    return OpenResult::opened;
}

bool file_length(FileHandle handle, std::uint64_t& length)
{
    struct stat info {};
    if (fstat(handle, &info) != 0 || info.st_size < 0) {
        return false;
    }
    length = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool open_output(const char* name, FileHandle& handle, FileIdentity& identity)
{
    // No O_TRUNC: the caller compares identities first. O_NONBLOCK makes a FIFO
    // without reader fail at once instead of waiting.
    const int fd = open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !clear_nonblocking(fd)) {
        close(fd);
        return false;
    }
    handle = fd;
    identity = identity_of(info);
    return true;
}

bool truncate_output(FileHandle handle)
{
    struct stat info {};
    if (fstat(handle, &info) != 0) {
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        return true; // devices and pipes have no length to reset
    }
    if (info.st_size == 0) {
        // Already empty (a new output). Truncating it anyway would cost: ext4
        // takes a truncation to zero for a file being replaced and flushes
        // all of its data to the disk when it is closed.
        return true;
    }
    return ftruncate(handle, 0) == 0;
}

bool identity_of_name(const char* name, FileIdentity& identity)
{
    struct stat info {};
    if (stat(name, &info) != 0) {
        return false;
    }
    identity = identity_of(info);
    return true;
}

bool same_file(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

ReadResult read_fully(FileHandle handle, unsigned char* buffer, std::size_t size,
                      std::size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = read(handle, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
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
        const ssize_t n = write(handle, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool close_file(FileHandle handle)
{
    // On Linux the descriptor is released even when close reports EINTR, so
    // it must not be retried; the error still counts.
    return close(handle) == 0;
}

int read_key(std::FILE* input)
{
    const int fd = fileno(input);
    struct termios original {};
    if (fd < 0 || isatty(fd) == 0 || tcgetattr(fd, &original) != 0) {
        return std::getc(input);
    }

    saved_terminal = original;
    saved_terminal_fd = fd;
    struct sigaction handler {};
    handler.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&handler.sa_mask);
    for (const int signal_number : terminating_signals) {
        sigaddset(&handler.sa_mask, signal_number);
    }
    struct sigaction previous[signal_count] = {};
    for (std::size_t i = 0; i < signal_count; ++i) {
        sigaction(terminating_signals[i], &handler, &previous[i]);
    }

    struct termios raw = original;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);

    int key = std::getc(input);
    while (key == EOF && std::ferror(input) != 0 && errno == EINTR) {
        std::clearerr(input);
        key = std::getc(input);
    }

    tcsetattr(fd, TCSANOW, &original);
    for (std::size_t i = 0; i < signal_count; ++i) {
        sigaction(terminating_signals[i], &previous[i], nullptr);
    }
    saved_terminal_fd = -1;
    return key;
}

void write_error_and_exit(const char* text, std::size_t size, int status)
{
    const ssize_t ignored = write(STDERR_FILENO, text, size);
    static_cast<void>(ignored);
    _exit(status);
}

} // namespace platform
