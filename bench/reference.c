/*
 * Copy-limit reference for the benchmark: does the same reads and writes as
 * pcm2wav for each mode (same block sizes, same 44-byte header, read(2) and
 * write(2) only), with nothing else in the way.  Its time is what the work
 * costs when only the copying and the per-sample transform are paid for.
 *
 *   reference [-m WORDS] [-s WORDS] MODE RATE OUT.wav IN.raw [IN2.raw]
 *
 *   -m WORDS   words per block in mode 1 (default: the tool's block)
 *   -s WORDS   words per source per block in modes 2-5 (default: the tool's)
 *
 * bench/run builds it with the tool's block sizes; bench/sweep varies them.
 *
 *   1  mono 12-bit -> mono 16-bit, each word shifted left by 4 (in place)
 *   2  mono -> stereo, L = R = sample
 *   3  mono -> stereo, L = sample, R = 0
 *   4  mono -> stereo, L = 0, R = sample
 *   5  IN (left) + IN2 (right) -> stereo, the shorter padded with silence
 *
 * The transform loops always run over a whole block and are built with -O3,
 * as the tool's release build is, so the compiler vectorises them; a short
 * last block is zero-filled first and only its real length is written.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the sample loops treat the file bytes as native 16-bit words"
#endif

/* Block sizes in words when no option gives them; bench/run builds it with
 * the tool's (-DDEFAULT_MONO_WORDS=... -DDEFAULT_STEREO_WORDS=...). */
#ifndef DEFAULT_MONO_WORDS
#define DEFAULT_MONO_WORDS 262144
#endif
#ifndef DEFAULT_STEREO_WORDS
#define DEFAULT_STEREO_WORDS 131072
#endif

static size_t widen_words = DEFAULT_MONO_WORDS;   /* mode 1: words per block */
static size_t mono_words = DEFAULT_STEREO_WORDS;  /* modes 2-5: words per source */
static uint16_t *inbuf, *inbuf2, *outbuf;

static void die(const char *what, const char *name)
{
    fprintf(stderr, "reference: %s %s: %s\n", what, name, strerror(errno));
    exit(3);
}

/* Reads up to len bytes, retrying short reads; returns the count (0 at end). */
static size_t read_block(int fd, void *buf, size_t len, const char *name)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = read(fd, (char *)buf + got, len - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            die("cannot read", name);
        }
        if (n == 0)
            break;
        got += (size_t)n;
    }
    return got;
}

static void write_all(int fd, const void *buf, size_t len, const char *name)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, (const char *)buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            die("cannot write", name);
        }
        done += (size_t)n;
    }
}

static void put16(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void put32(unsigned char *p, uint32_t v)
{
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

static void write_header(int fd, const char *name, unsigned channels,
                         uint32_t rate, uint64_t data_bytes)
{
    unsigned char h[44];
    if (data_bytes > 0xffffffffu - 36) {
        errno = EFBIG;
        die("too much data for", name);
    }
    memcpy(h, "RIFF", 4);
    put32(h + 4, (uint32_t)(36 + data_bytes));
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);                      /* fmt chunk size */
    put16(h + 20, 1);                       /* integer PCM */
    put16(h + 22, channels);
    put32(h + 24, rate);
    put32(h + 28, rate * channels * 2);     /* bytes per second */
    put16(h + 32, channels * 2);            /* bytes per frame */
    put16(h + 34, 16);                      /* bits per sample */
    memcpy(h + 36, "data", 4);
    put32(h + 40, (uint32_t)data_bytes);
    write_all(fd, h, sizeof h, name);
}

static int open_in(const char *name, uint64_t *size)
{
    struct stat st;
    int fd = open(name, O_RDONLY);
    if (fd < 0)
        die("cannot open", name);
    if (fstat(fd, &st) != 0)
        die("cannot stat", name);
    *size = (uint64_t)st.st_size & ~(uint64_t)1;   /* whole samples only */
    return fd;
}

static void widen(int in, int out, const char *iname, const char *oname)
{
    const size_t block = widen_words * 2;
    size_t n;
    while ((n = read_block(in, inbuf, block, iname)) > 0) {
        if (n < block)
            memset((char *)inbuf + n, 0, block - n);
        for (size_t i = 0; i < widen_words; i++)
            inbuf[i] = (uint16_t)(inbuf[i] << 4);
        write_all(out, inbuf, n & ~(size_t)1, oname);
    }
}

static void spread(int mode, int in, int out, const char *iname,
                   const char *oname)
{
    const size_t block = mono_words * 2;
    size_t n;
    while ((n = read_block(in, inbuf, block, iname)) > 0) {
        if (n < block)
            memset((char *)inbuf + n, 0, block - n);
        switch (mode) {
        case 2:
            for (size_t i = 0; i < mono_words; i++) {
                outbuf[2 * i] = inbuf[i];
                outbuf[2 * i + 1] = inbuf[i];
            }
            break;
        case 3:
            for (size_t i = 0; i < mono_words; i++) {
                outbuf[2 * i] = inbuf[i];
                outbuf[2 * i + 1] = 0;
            }
            break;
        default:
            for (size_t i = 0; i < mono_words; i++) {
                outbuf[2 * i] = 0;
                outbuf[2 * i + 1] = inbuf[i];
            }
            break;
        }
        write_all(out, outbuf, 2 * (n & ~(size_t)1), oname);
    }
}

static void merge(int left, int right, int out, const char *lname,
                  const char *rname, const char *oname)
{
    const size_t block = mono_words * 2;
    for (;;) {
        size_t nl = read_block(left, inbuf, block, lname);
        size_t nr = read_block(right, inbuf2, block, rname);
        size_t n = nl > nr ? nl : nr;
        if (n == 0)
            break;
        if (nl < block)
            memset((char *)inbuf + nl, 0, block - nl);
        if (nr < block)
            memset((char *)inbuf2 + nr, 0, block - nr);
        for (size_t i = 0; i < mono_words; i++) {
            outbuf[2 * i] = inbuf[i];
            outbuf[2 * i + 1] = inbuf2[i];
        }
        write_all(out, outbuf, 2 * (n & ~(size_t)1), oname);
    }
}

/* Parses a positive word count; 0 when it is not one. */
static size_t words_arg(const char *text)
{
    char *end;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v == 0 || v > (1ull << 26))
        return 0;
    return (size_t)v;
}

/* Buffers for the block sizes of the run, aligned for the vector loops. */
static uint16_t *obtain(size_t words)
{
    size_t bytes = (words * 2 + 63) & ~(size_t)63;
    uint16_t *p = aligned_alloc(64, bytes);
    if (p == NULL)
        die("cannot allocate", "a block buffer");
    return p;
}

int main(int argc, char **argv)
{
    int opt;
    while ((opt = getopt(argc, argv, "m:s:")) != -1) {
        size_t *target = opt == 'm' ? &widen_words : opt == 's' ? &mono_words : NULL;
        if (target == NULL || (*target = words_arg(optarg)) == 0) {
            fprintf(stderr, "reference: -m and -s take a positive word count\n");
            return 2;
        }
    }
    argc -= optind - 1;
    argv += optind - 1;
    if (argc < 5) {
        fprintf(stderr, "usage: reference [-m WORDS] [-s WORDS] MODE RATE OUT.wav IN.raw [IN2.raw]\n");
        return 2;
    }
    int mode = atoi(argv[1]);
    uint32_t rate = (uint32_t)strtoul(argv[2], NULL, 10);
    const char *oname = argv[3], *iname = argv[4];
    if (mode < 1 || mode > 5 || rate == 0 || (mode == 5) != (argc == 6)) {
        fprintf(stderr, "reference: bad arguments\n");
        return 2;
    }
    /* The tool's buffers: mode 1 converts in place; the others read a block
     * per source and write twice its words. */
    if (mode == 1) {
        inbuf = obtain(widen_words);
    } else {
        inbuf = obtain(mono_words);
        outbuf = obtain(2 * mono_words);
        if (mode == 5)
            inbuf2 = obtain(mono_words);
    }

    uint64_t size, size2 = 0;
    int in = open_in(iname, &size), in2 = -1;
    if (mode == 5)
        in2 = open_in(argv[5], &size2);
    int out = open(oname, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        die("cannot create", oname);

    if (mode == 1) {
        write_header(out, oname, 1, rate, size);
        widen(in, out, iname, oname);
    } else if (mode == 5) {
        write_header(out, oname, 2, rate, 2 * (size > size2 ? size : size2));
        merge(in, in2, out, iname, argv[5], oname);
    } else {
        write_header(out, oname, 2, rate, 2 * size);
        spread(mode, in, out, iname, oname);
    }
    if (close(out) != 0)
        die("cannot close", oname);
    return 0;
}
