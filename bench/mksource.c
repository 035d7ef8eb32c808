/*
 * Writes benchmark input to standard output: BYTES bytes of pseudo-random
 * little-endian 16-bit words from a fixed seed, so every run times the same
 * data.
 *
 *   mksource BYTES SEED [12]
 *
 * With "12", each word is a random 12-bit sample sign-extended to 16 bits,
 * so that shifting it left by 4 and multiplying it by 16 give the same
 * value without clipping.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the buffer is written as native 16-bit words"
#endif

static uint64_t state;

static uint64_t next(void)        /* splitmix64 */
{
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: mksource BYTES SEED [12]\n");
        return 2;
    }
    unsigned long long left = strtoull(argv[1], NULL, 10);
    state = strtoull(argv[2], NULL, 10);
    int twelve = argc > 3 && strcmp(argv[3], "12") == 0;

    static uint16_t buf[1 << 15];
    while (left > 0) {
        for (size_t i = 0; i < sizeof buf / sizeof buf[0]; i += 4) {
            uint64_t r = next();
            for (int k = 0; k < 4; k++) {
                uint16_t w = (uint16_t)(r >> (16 * k));
                if (twelve)
                    w = (uint16_t)((int16_t)(w << 4) >> 4);
                buf[i + k] = w;
            }
        }
        size_t n = left < sizeof buf ? (size_t)left : sizeof buf;
        for (size_t done = 0; done < n;) {
            ssize_t w = write(1, (char *)buf + done, n - done);
            if (w < 0) {
                perror("mksource: write");
                return 3;
            }
            done += (size_t)w;
        }
        left -= n;
    }
    return 0;
}
