// POSIX implementation of the platform layer.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// Signals whose default action ends the process. While a key is awaited they
// must give the terminal back first; while the output is pending they must
// remove the pending file first. Then each takes its default action.
constexpr int terminating_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The signals that would end or stop the tool while the terminal is in key
// mode; each gets a handler that gives the terminal back first.
constexpr int key_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP};
constexpr std::size_t key_signal_count = sizeof key_signals / sizeof key_signals[0];

// The terminal read_key has changed, its settings from before, and the key
// mode it set. Written before the handlers are installed, read only by them.
struct termios saved_terminal;
struct termios key_terminal;
volatile sig_atomic_t saved_terminal_fd = -1;

// The pending output file to remove if a signal ends the process.
const char* volatile armed_pending = nullptr;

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

// The handlers run with every signal of both lists held back, so one never
// interrupts another halfway.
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

// A terminating signal: the terminal as the user had it, no pending output
// left behind, then the signal's default action, which ends the process once
// the handler returns.
extern "C" void on_terminating_signal(int signal_number)
{
    restore_terminal();
    if (armed_pending != nullptr) {
        unlink(armed_pending);
    }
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

void block_terminating_signals(sigset_t& previous)
{
    sigset_t blocked {};
    sigemptyset(&blocked);
    for (const int signal_number : terminating_signals) {
        sigaddset(&blocked, signal_number);
    }
    sigprocmask(SIG_BLOCK, &blocked, &previous);
}

void restore_signal_mask(const sigset_t& previous)
{
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Registers the pending file for removal and makes every terminating signal
// that is not ignored run the handler. An ignored signal stays ignored (a run
// under nohup keeps running when the terminal goes).
void arm_pending_removal(const char* pending)
{
    armed_pending = pending;
    for (const int signal_number : terminating_signals) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            set_action(signal_number, on_terminating_signal, nullptr);
        }
    }
}

void disarm_pending_removal()
{
    armed_pending = nullptr;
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

namespace {

constexpr int max_link_depth = 40;      // as the kernel's own limit on a path
constexpr int max_pending_attempts = 100;
constexpr char pending_marker[] = ".part-";

// Whether `text` fits a path field with its terminator.
bool fits_path(std::size_t length)
{
    return length < path_capacity;
}

bool copy_path(char (&field)[path_capacity], const char* text)
{
    const std::size_t length = std::strlen(text);
    if (!fits_path(length)) {
        return false;
    }
    std::memcpy(field, text, length + 1);
    return true;
}

// Follows `name` through symbolic links to the file it leads to, or to the
// name a dangling link would create. `exists` tells which. False when the
// chain cannot be followed (a loop, a path too long, an unreadable directory).
bool resolve_output_name(const char* name, char (&target)[path_capacity], bool& exists)
{
    if (!copy_path(target, name)) {
        return false;
    }
    for (int depth = 0; depth < max_link_depth; ++depth) {
        struct stat info {};
        if (lstat(target, &info) != 0) {
            exists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return true;
        }
        char link[path_capacity];
        const ssize_t length = readlink(target, link, sizeof link);
        if (length < 0 || !fits_path(static_cast<std::size_t>(length))) {
            return false;
        }
        link[length] = '\0';
        // A relative link is relative to the directory that holds it.
        const char* slash = std::strrchr(target, '/');
        if (link[0] == '/' || slash == nullptr) {
            std::memcpy(target, link, static_cast<std::size_t>(length) + 1);
        } else {
            const auto directory = static_cast<std::size_t>(slash - target) + 1;
            if (!fits_path(directory + static_cast<std::size_t>(length))) {
                return false;
            }
            std::memcpy(target + directory, link, static_cast<std::size_t>(length) + 1);
        }
    }
    return false;
}

// The pending file's name: hidden, beside the target, beginning with the
// target's own name, and told apart from other runs' by the process id.
bool pending_name(const char* target, long process, int attempt, char (&pending)[path_capacity])
{
    const char* slash = std::strrchr(target, '/');
    const auto directory = slash != nullptr ? static_cast<int>(slash - target) + 1 : 0;
    const char* base = target + directory;
    const int length =
        attempt == 0
            ? std::snprintf(pending, sizeof pending, "%.*s.%s%s%ld", directory, target, base,
                            pending_marker, process)
            : std::snprintf(pending, sizeof pending, "%.*s.%s%s%ld-%d", directory, target, base,
                            pending_marker, process, attempt);
    return length > 0 && fits_path(static_cast<std::size_t>(length));
}

// Creates the pending file with O_EXCL, so it can never be another run's file
// or an existing one. Signals are held back from the create until the file is
// registered for removal, so none can slip in between and leave it behind.
int create_pending(OutputFile& output)
{
    const long process = static_cast<long>(getpid());
    for (int attempt = 0; attempt < max_pending_attempts; ++attempt) {
        if (!pending_name(output.target, process, attempt, output.pending)) {
            return -1;
        }
        sigset_t held {};
        block_terminating_signals(held);
        // 0666: the mode of any new file, less the user's umask.
        const int fd = open(output.pending, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                            0666);
        if (fd >= 0) {
            arm_pending_removal(output.pending);
        }
        const int error = errno;
        restore_signal_mask(held);
        if (fd >= 0 || error != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Opens a name that leads to something other than a regular file, where it
// is, as any file is opened for writing. O_NONBLOCK makes a FIFO without a
// reader fail at once instead of waiting; writes then block as usual.
bool open_in_place(const char* name, OutputFile& output, FileIdentity& identity)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !clear_nonblocking(fd)) {
        close(fd);
        return false;
    }
    output.handle = fd;
    output.replacing = false;
    identity = identity_of(info);
    return true;
}

// A file renamed over another reaches the disk on its own schedule, apart
// from the rename: some file systems (XFS; ext4 with noauto_da_alloc) log the
// rename first, so a crash seconds after a replace leaves the name with an
// empty file. Flushing the new file before the rename, and the directory
// after it, leaves the earlier file or the new one whole.
bool flush_to_disk(int fd)
{
    int result = 0;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Flushes the directory that holds `path`, so that a rename in it is on the
// disk. A directory the tool may not read cannot be opened for that, and some
// file systems cannot flush a directory (EINVAL): the rename then stands as
// it is.
bool flush_directory_of(const char* path)
{
    char directory[path_capacity];
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::memcpy(directory, ".", 2);
    } else {
        // The root keeps its slash; elsewhere the slash is dropped.
        const auto length = static_cast<std::size_t>(slash - path) + (slash == path ? 1 : 0);
        std::memcpy(directory, path, length);
        directory[length] = '\0';
    }
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    const bool flushed = flush_to_disk(fd) || errno == EINVAL;
    close(fd);
    return flushed;
}

} // namespace

bool prepare_output(const char* name, OutputFile& output, FileIdentity& identity)
{
    output = OutputFile{};
    bool exists = false;
    if (!resolve_output_name(name, output.target, exists)) {
        return false;
    }
    struct stat earlier {};
    if (exists) {
        if (stat(output.target, &earlier) != 0) {
            return false;
        }
        if (!S_ISREG(earlier.st_mode)) {
            return open_in_place(name, output, identity);
        }
        // The earlier file must be writable, as it would have to be for an
        // overwrite; it is opened only to find that out.
        const int probe = open(output.target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            return false;
        }
        const bool known = fstat(probe, &earlier) == 0;
        close(probe);
        if (!known || !S_ISREG(earlier.st_mode)) {
            return false;
        }
    }
    const int fd = create_pending(output);
    if (fd < 0) {
        return false;
    }
    output.handle = fd;
    output.replacing = true;
    struct stat created {};
    if (fstat(fd, &created) != 0) {
        discard_output(output);
        return false;
    }
    if (exists) {
        // The replacement keeps the earlier file's permission bits. A file
        // system without modes refuses; the new file's mode is then its own.
        static_cast<void>(fchmod(fd, earlier.st_mode & 07777));
        output.replaces_earlier = true;
        identity = identity_of(earlier);
    } else {
        identity = identity_of(created);
    }
    return true;
}

bool commit_output(OutputFile& output)
{
    // Flushed while a terminating signal still removes the pending file: the
    // flush waits for the disk.
    const bool flushed = !output.replaces_earlier || flush_to_disk(output.handle);
    const bool closed = close(output.handle) == 0;
    output.handle = no_file;
    if (!output.replacing) {
        return closed;
    }
    sigset_t held {};
    block_terminating_signals(held);
    const bool replaced = flushed && closed && rename(output.pending, output.target) == 0;
    if (!replaced) {
        unlink(output.pending);
    }
    disarm_pending_removal();
    restore_signal_mask(held);
    output.replacing = false;
    return replaced && (!output.replaces_earlier || flush_directory_of(output.target));
}

void discard_output(OutputFile& output)
{
    if (output.handle != no_file) {
        close(output.handle);
        output.handle = no_file;
    }
    if (output.replacing) {
        sigset_t held {};
        block_terminating_signals(held);
        unlink(output.pending);
        disarm_pending_removal();
        restore_signal_mask(held);
        output.replacing = false;
    }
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

int read_answer_byte(std::FILE* input)
{
    return std::getc(input);
}

void write_text(std::FILE* output, const char* text, std::size_t size)
{
    static_cast<void>(std::fwrite(text, 1, size, output));
    static_cast<void>(std::fflush(output));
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
