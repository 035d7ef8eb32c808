/*
 * Test-only preload library (LD_PRELOAD) that makes chosen system calls of
 * pcm2wav fail on purpose, so the end-to-end tests can reach the tool's
 * read, close and memory failures without a special machine.
 *
 * Controlled by the environment, read once at first use:
 *   PCM2WAV_FAIL_READ=<path>         read(2) on any descriptor that refers to
 *                                    that file fails with EIO
 *   PCM2WAV_FAIL_READ_AFTER=<bytes>  ... after that many bytes were let through
 *                                    (counted over all such reads; default 0)
 *   PCM2WAV_FAIL_CLOSE=<path>        close(2) of a descriptor that refers to
 *                                    that file closes it, then returns -1/EIO
 *   PCM2WAV_FAIL_CLOSE_WRITTEN=1     close(2) of any descriptor open for writing
 *                                    on a regular file closes it, then returns
 *                                    -1/EIO (the output, whatever its name)
 *   PCM2WAV_FAIL_RENAME=1            rename(2) fails with EIO
 *   PCM2WAV_FAIL_FSYNC=file          fsync(2) or fdatasync(2) of a regular file
 *                                    fails with EIO, flushing nothing
 *   PCM2WAV_FAIL_FSYNC=directory     ... of a directory
 *   PCM2WAV_RELINK=<name>:<target>   once the first stat(2) of <name> (as
 *                                    spelled) has returned, <name> is made a
 *                                    symbolic link to <target>: the name
 *                                    changes between two looks at it
 *   PCM2WAV_TRACE=<path>             appends a line to that file for every
 *                                    fsync, fdatasync and rename, in call order:
 *                                    "fsync file NAME", "fsync directory NAME",
 *                                    "rename FROM TO" (last path components)
 *   PCM2WAV_INTERRUPT=1              the first read(2), the first write(2) and
 *                                    the first fsync(2) or fdatasync(2) on a
 *                                    regular file each fail with EINTR (an
 *                                    interrupted flush is traced all the same)
 *   PCM2WAV_FAIL_ALLOC=<bytes>       malloc, aligned_alloc or posix_memalign
 *                                    of exactly that size fails
 *   PCM2WAV_FAIL_ALLOC_SKIP=<count>  ... after that many of them succeeded
 *
 * "Refers to" compares device and inode of the descriptor (fstat) with those
 * of the path (stat, taken at first use), so every spelling of the file and
 * every descriptor on it count. Without these variables every call is passed
 * through unchanged.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* The library is preloaded into sanitized builds too, where it may itself be
 * compiled with the sanitizers. Its functions can run before the sanitizer
 * runtime has set up its shadow memory (the runtime's own start-up looks
 * symbols up and allocates), so none of them is instrumented. */
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
#define UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))
#else
#define UNINSTRUMENTED
#endif

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef int (*close_fn)(int);
typedef int (*rename_fn)(const char*, const char*);
typedef int (*fsync_fn)(int);
typedef void* (*malloc_fn)(size_t);
typedef void* (*aligned_alloc_fn)(size_t, size_t);
typedef int (*posix_memalign_fn)(void**, size_t, size_t);
typedef void (*free_fn)(void*);

typedef void (*generic_fn)(void);

/* The next definition of a libc function after this library's own. dlsym
 * returns it as an object pointer; memcpy turns it into a function pointer
 * without a cast that ISO C leaves undefined. */
UNINSTRUMENTED
static generic_fn next_function(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    generic_fn function;
    memcpy(&function, &symbol, sizeof function);
    return function;
}

/* A file named by a variable: its identity once the path could be stat'ed. */
struct target {
    int resolved;  /* the variable was looked at */
    int present;   /* the variable is set and the path exists */
    dev_t device;
    ino_t inode;
};

static struct target read_target;
static struct target close_target;
static unsigned long long read_allowance; /* bytes still let through */
static int allowance_read;

static int alloc_resolved;
static int alloc_enabled;
static size_t alloc_size;
static unsigned long long alloc_skip; /* allocations of that size still let through */

UNINSTRUMENTED
static unsigned long long parse_number(const char* text)
{
    unsigned long long value = 0;
    for (; text != NULL && *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (unsigned long long)(*text - '0');
    }
    return value;
}

UNINSTRUMENTED
static int flag_set(const char* variable)
{
    const char* text = getenv(variable);
    return text != NULL && *text != '\0' && *text != '0';
}

UNINSTRUMENTED
static int is_regular(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

/* One EINTR per kind of call, for the first such call on a regular file. */
static int interrupt_resolved;
static int interrupt_read_pending;
static int interrupt_write_pending;
static int interrupt_flush_pending;

UNINSTRUMENTED
static int interrupt_now(int fd, int* pending)
{
    if (!interrupt_resolved) {
        interrupt_resolved = 1;
        interrupt_read_pending = interrupt_write_pending = interrupt_flush_pending =
            flag_set("PCM2WAV_INTERRUPT");
    }
    if (*pending && is_regular(fd)) {
        *pending = 0;
        return 1;
    }
    return 0;
}

UNINSTRUMENTED
static void resolve_target(struct target* target, const char* variable)
{
    if (target->resolved) {
        return;
    }
    target->resolved = 1;
    const char* path = getenv(variable);
    struct stat info;
    if (path != NULL && *path != '\0' && stat(path, &info) == 0) {
        target->present = 1;
        target->device = info.st_dev;
        target->inode = info.st_ino;
    }
}

UNINSTRUMENTED
static int refers_to(int fd, const struct target* target)
{
    struct stat info;
    return target->present && fstat(fd, &info) == 0 && info.st_dev == target->device &&
           info.st_ino == target->inode;
}

/* ---- read ---------------------------------------------------------------- */

/* How many of `count` bytes a read on `fd` may move; -1 means fail it now. */
UNINSTRUMENTED
static ssize_t read_budget(int fd, size_t count)
{
    resolve_target(&read_target, "PCM2WAV_FAIL_READ");
    if (!refers_to(fd, &read_target)) {
        return (ssize_t)count;
    }
    if (!allowance_read) {
        allowance_read = 1;
        read_allowance = parse_number(getenv("PCM2WAV_FAIL_READ_AFTER"));
    }
    if (count == 0) {
        return 0;
    }
    if (read_allowance == 0) {
        return -1;
    }
    return (ssize_t)(count < read_allowance ? count : read_allowance);
}

UNINSTRUMENTED
static void charge_read(int fd, ssize_t got)
{
    if (got > 0 && refers_to(fd, &read_target)) {
        const unsigned long long moved = (unsigned long long)got;
        read_allowance = moved < read_allowance ? read_allowance - moved : 0;
    }
}

UNINSTRUMENTED
ssize_t read(int fd, void* buffer, size_t count)
{
    static read_fn real_read;
    if (real_read == NULL) {
        real_read = (read_fn)next_function("read");
    }
    if (interrupt_now(fd, &interrupt_read_pending)) {
        errno = EINTR;
        return -1;
    }
    const ssize_t budget = read_budget(fd, count);
    if (budget < 0) {
        errno = EIO;
        return -1;
    }
    const ssize_t got = real_read(fd, buffer, (size_t)budget);
    charge_read(fd, got);
    return got;
}

/* The fortified variant, in case a build routes read through it. */
ssize_t __read_chk(int fd, void* buffer, size_t count, size_t buffer_size);

UNINSTRUMENTED
ssize_t __read_chk(int fd, void* buffer, size_t count, size_t buffer_size)
{
    if (count > buffer_size) {
        abort();
    }
    return read(fd, buffer, count);
}

/* ---- write --------------------------------------------------------------- */

UNINSTRUMENTED
ssize_t write(int fd, const void* buffer, size_t count)
{
    static write_fn real_write;
    if (real_write == NULL) {
        real_write = (write_fn)next_function("write");
    }
    if (interrupt_now(fd, &interrupt_write_pending)) {
        errno = EINTR;
        return -1;
    }
    return real_write(fd, buffer, count);
}

/* ---- the trace ----------------------------------------------------------- */

UNINSTRUMENTED
static const char* last_component(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != NULL && slash[1] != '\0' ? slash + 1 : path;
}

/* Appends "WHAT FIRST SECOND\n" (SECOND may be NULL) to the trace file, in
 * one write so that the lines of one run never interleave. */
UNINSTRUMENTED
static void trace(const char* what, const char* first, const char* second)
{
    const char* path = getenv("PCM2WAV_TRACE");
    if (path == NULL || *path == '\0') {
        return;
    }
    char line[1024];
    size_t length = 0;
    const char* parts[] = {what, " ", first, second != NULL ? " " : "", second != NULL ? second : "",
                           "\n"};
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
        const size_t part = strlen(parts[i]);
        if (part > sizeof line - length) {
            return;
        }
        memcpy(line + length, parts[i], part);
        length += part;
    }
    static write_fn real_write;
    if (real_write == NULL) {
        real_write = (write_fn)next_function("write");
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const ssize_t ignored = real_write(fd, line, length);
        (void)ignored;
        close(fd);
    }
}

/* ---- rename -------------------------------------------------------------- */

UNINSTRUMENTED
int rename(const char* from, const char* to)
{
    static rename_fn real_rename;
    if (real_rename == NULL) {
        real_rename = (rename_fn)next_function("rename");
    }
    trace("rename", last_component(from), last_component(to));
    if (flag_set("PCM2WAV_FAIL_RENAME")) {
        errno = EIO;
        return -1;
    }
    return real_rename(from, to);
}

/* ---- stat ---------------------------------------------------------------- */

/* Built with 64-bit file offsets, the C library's headers turn this
 * definition of stat into one of stat64, the name the tool calls. */
#if defined(_FILE_OFFSET_BITS) && _FILE_OFFSET_BITS == 64
#define STAT_SYMBOL "stat64"
#else
#define STAT_SYMBOL "stat"
#endif

typedef int (*stat_fn)(const char*, struct stat*);

static int relinked;

UNINSTRUMENTED
static void relink_after_look(const char* path)
{
    const char* setting = getenv("PCM2WAV_RELINK");
    const char* colon = setting != NULL ? strchr(setting, ':') : NULL;
    if (relinked || colon == NULL) {
        return;
    }
    const size_t length = (size_t)(colon - setting);
    char name[4096];
    if (length >= sizeof name || strncmp(path, setting, length) != 0 || path[length] != '\0') {
        return;
    }
    relinked = 1;
    memcpy(name, setting, length);
    name[length] = '\0';
    unlink(name);
    if (symlink(colon + 1, name) != 0) {
        abort(); /* the test could not set up what it asked for */
    }
}

UNINSTRUMENTED
int stat(const char* path, struct stat* info)
{
    static stat_fn real_stat;
    if (real_stat == NULL) {
        real_stat = (stat_fn)next_function(STAT_SYMBOL);
    }
    const int result = real_stat(path, info);
    const int saved_errno = errno;
    relink_after_look(path);
    errno = saved_errno;
    return result;
}

/* ---- fsync --------------------------------------------------------------- */

/* Traces and perhaps fails a flush of `fd`; -1 when it must fail. */
UNINSTRUMENTED
static int flush_allowed(int fd, const char* call)
{
    struct stat info;
    const char* kind = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? "directory" : "file";
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    target[length > 0 ? length : 0] = '\0';
    char what[32];
    snprintf(what, sizeof what, "%s %s", call, kind);
    trace(what, last_component(target), NULL);
    const char* failing = getenv("PCM2WAV_FAIL_FSYNC");
    return failing != NULL && strcmp(failing, kind) == 0 ? -1 : 0;
}

UNINSTRUMENTED
int fsync(int fd)
{
    static fsync_fn real_fsync;
    if (real_fsync == NULL) {
        real_fsync = (fsync_fn)next_function("fsync");
    }
    if (flush_allowed(fd, "fsync") != 0) {
        errno = EIO;
        return -1;
    }
    if (interrupt_now(fd, &interrupt_flush_pending)) {
        errno = EINTR;
        return -1;
    }
    return real_fsync(fd);
}

UNINSTRUMENTED
int fdatasync(int fd)
{
    static fsync_fn real_fdatasync;
    if (real_fdatasync == NULL) {
        real_fdatasync = (fsync_fn)next_function("fdatasync");
    }
    if (flush_allowed(fd, "fdatasync") != 0) {
        errno = EIO;
        return -1;
    }
    if (interrupt_now(fd, &interrupt_flush_pending)) {
        errno = EINTR;
        return -1;
    }
    return real_fdatasync(fd);
}

/* ---- close --------------------------------------------------------------- */

UNINSTRUMENTED
static int open_for_writing(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && is_regular(fd);
}

UNINSTRUMENTED
int close(int fd)
{
    static close_fn real_close;
    if (real_close == NULL) {
        real_close = (close_fn)next_function("close");
    }
    resolve_target(&close_target, "PCM2WAV_FAIL_CLOSE");
    const int fail = refers_to(fd, &close_target) ||
                     (flag_set("PCM2WAV_FAIL_CLOSE_WRITTEN") && open_for_writing(fd));
    const int result = real_close(fd);
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

/* ---- malloc -------------------------------------------------------------- */

/* dlsym may itself allocate while the real malloc is being looked up. Those
 * few early blocks come from this arena and are never given back. */
static unsigned char early_arena[16384] __attribute__((aligned(16)));
static size_t early_used;
/* Volatile: the compiler must not assume that dlsym cannot call back into
 * malloc or free here and drop the stores around the call. */
static volatile int looking_up;

UNINSTRUMENTED
static void* early_alloc(size_t size)
{
    const size_t rounded = (size + 15u) & ~(size_t)15u;
    if (rounded < size || rounded > sizeof early_arena - early_used) {
        return NULL;
    }
    void* block = early_arena + early_used;
    early_used += rounded;
    return block;
}

UNINSTRUMENTED
static int in_early_arena(const void* block)
{
    const unsigned char* at = block;
    return at >= early_arena && at < early_arena + sizeof early_arena;
}

UNINSTRUMENTED
static generic_fn look_up(const char* name)
{
    looking_up = 1;
    const generic_fn function = next_function(name);
    looking_up = 0;
    return function;
}

UNINSTRUMENTED
static int alloc_fails(size_t size)
{
    if (!alloc_resolved) {
        alloc_resolved = 1;
        const char* text = getenv("PCM2WAV_FAIL_ALLOC");
        alloc_enabled = text != NULL && *text != '\0';
        alloc_size = (size_t)parse_number(text);
        alloc_skip = parse_number(getenv("PCM2WAV_FAIL_ALLOC_SKIP"));
    }
    if (!alloc_enabled || size != alloc_size) {
        return 0;
    }
    if (alloc_skip > 0) {
        --alloc_skip;
        return 0;
    }
    return 1;
}

UNINSTRUMENTED
void* malloc(size_t size)
{
    static malloc_fn real_malloc;
    if (real_malloc == NULL) {
        if (looking_up) {
            return early_alloc(size);
        }
        real_malloc = (malloc_fn)look_up("malloc");
        if (real_malloc == NULL) {
            return early_alloc(size);
        }
    }
    if (alloc_fails(size)) {
        errno = ENOMEM;
        return NULL;
    }
    return real_malloc(size);
}

/* Where aligned operator new comes from: aligned_alloc in GCC 12's
 * libstdc++ (Debian 12), posix_memalign in GCC 14's (Debian 13). */
UNINSTRUMENTED
void* aligned_alloc(size_t alignment, size_t size)
{
    static aligned_alloc_fn real_aligned_alloc;
    if (real_aligned_alloc == NULL) {
        real_aligned_alloc = (aligned_alloc_fn)look_up("aligned_alloc");
        if (real_aligned_alloc == NULL) {
            errno = ENOMEM;
            return NULL;
        }
    }
    if (alloc_fails(size)) {
        errno = ENOMEM;
        return NULL;
    }
    return real_aligned_alloc(alignment, size);
}

UNINSTRUMENTED
int posix_memalign(void** block, size_t alignment, size_t size)
{
    static posix_memalign_fn real_posix_memalign;
    if (real_posix_memalign == NULL) {
        real_posix_memalign = (posix_memalign_fn)look_up("posix_memalign");
        if (real_posix_memalign == NULL) {
            return ENOMEM;
        }
    }
    if (alloc_fails(size)) {
        return ENOMEM;
    }
    return real_posix_memalign(block, alignment, size);
}

UNINSTRUMENTED
void free(void* block)
{
    static free_fn real_free;
    if (block == NULL || in_early_arena(block)) {
        return;
    }
    if (real_free == NULL) {
        if (looking_up) {
            return; /* freed while dlsym runs: leaked, which is harmless */
        }
        real_free = (free_fn)look_up("free");
    }
    real_free(block);
}
