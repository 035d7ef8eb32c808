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

// The signals that would end or stop the tool while the terminal is in key
// mode; each gets a handler that gives the terminal back first.
constexpr int key_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr std::size_t key_signal_count = sizeof key_signals / sizeof key_signals[0];

// The terminal read_key has changed, its settings from before, and the key
// mode it set. Written before the handlers are installed, read only by them.
struct termios saved_terminal;
struct termios key_terminal;
int saved_terminal_fd = -1;

// Both are called from signal handlers, so they use only tcsetattr.
void restore_terminal()
{
    if (saved_terminal_fd >= 0) {
        tcsetattr(saved_terminal_fd, TCSANOW, &saved_terminal);
    }
}

void enter_key_mode()
{
    if (saved_terminal_fd >= 0) {
        tcsetattr(saved_terminal_fd, TCSANOW, &key_terminal);
    }
}

void set_action(int signal_number, void (*handler)(int), struct sigaction* previous)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int blocked : key_signals) {
        sigaddset(&action.sa_mask, blocked);
    }
    // No SA_RESTART: the key's read returns EINTR and read_key retries it.
    sigaction(signal_number, &action, previous);
}

// A terminating signal: the terminal as the user had it, then the signal's
// default action, which ends the process once the handler returns.
extern "C" void on_terminating_signal(int signal_number)
{
    restore_terminal();
    set_action(signal_number, SIG_DFL, nullptr);
    static_cast<void>(raise(signal_number));
}

// Ctrl-Z: stop as the default action would, with the terminal as the user had
// it; once continued (fg), take the key mode again.
extern "C" void on_stop_signal(int signal_number)
{
    const int saved_errno = errno;
    restore_terminal();
    struct sigaction ours {};
    set_action(signal_number, SIG_DFL, &ours);
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, signal_number);
    static_cast<void>(raise(signal_number));
    // The signal is blocked inside its handler: unblocking it stops the process here.
    sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
    sigprocmask(SIG_BLOCK, &stop_signal, nullptr);
    sigaction(signal_number, &ours, nullptr);
    enter_key_mode();
    errno = saved_errno;
}

struct KeySignals {
    struct sigaction previous[key_signal_count];
    bool installed[key_signal_count];
};

// Handlers for the time the terminal is in key mode. A signal the tool was
// started with ignored stays ignored.
void install_key_signal_handlers(KeySignals& signals)
{
    for (std::size_t i = 0; i < key_signal_count; ++i) {
        signals.installed[i] = false;
        if (sigaction(key_signals[i], nullptr, &signals.previous[i]) != 0 ||
            signals.previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        set_action(key_signals[i], key_signals[i] == SIGTSTP ? on_stop_signal : on_terminating_signal,
                   nullptr);
        signals.installed[i] = true;
    }
}

void remove_key_signal_handlers(const KeySignals& signals)
{
    for (std::size_t i = 0; i < key_signal_count; ++i) {
        if (signals.installed[i]) {
            sigaction(key_signals[i], &signals.previous[i], nullptr);
        }
    }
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

bool prepare_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The descriptors below this one are open, so the null device lands on it.
        const int opened = open("/dev/null", O_RDWR | O_NOCTTY);
        if (opened != fd) {
            if (opened >= 0) {
                close(opened);
            }
            return false;
        }
    }
    return true;
}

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
    key_terminal = original;
    key_terminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    key_terminal.c_cc[VMIN] = 1;
    key_terminal.c_cc[VTIME] = 0;
    saved_terminal_fd = fd;
    KeySignals signals{};
    install_key_signal_handlers(signals);
    enter_key_mode();

    int key = std::getc(input);
    while (key == EOF && std::ferror(input) != 0 && errno == EINTR) {
        std::clearerr(input);
        key = std::getc(input);
    }

    restore_terminal();
    remove_key_signal_handlers(signals);
    saved_terminal_fd = -1;
    // Out of line mode the terminal passes its end-of-input character (Ctrl-D)
    // on as a byte; typed as the key it still means the end of input.
    const cc_t end_of_input = original.c_cc[VEOF];
    if (key != EOF && end_of_input != _POSIX_VDISABLE && key == end_of_input) {
        return EOF;
    }
    return key;
}

int line_end_of_input_byte(std::FILE* input)
{
    static_cast<void>(input);
    return EOF;
}

void write_error_and_exit(const char* text, std::size_t size, int status)
{
    const ssize_t ignored = write(STDERR_FILENO, text, size);
    static_cast<void>(ignored);
    _exit(status);
}

} // namespace platform
