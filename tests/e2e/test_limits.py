"""The 32-bit size limits of the WAV header, with sparse sources: a source
too large is refused before any byte is written; one at the limit gets a
header with the right sizes (the first read is made to fail so the run stops
right after the header instead of converting gigabytes)."""

from harness import (READ_FAILED, TOO_LARGE, ToolTest, main, needs_preload, printed, wav_header)

MONO_LIMIT = 4294967259    # largest mono source: data 4294967258, RIFF size 4294967294
STEREO_LIMIT = 2147483629  # largest stereo source: data 4294967256, RIFF size 4294967292


def answers(mode):
    return b"%dBIG\n" % mode + (b"SMALL\n" if mode == 5 else b"") + b"22050\n"


class SizeLimits(ToolTest):
    def sources(self, big_size, small_size):
        self.put_sparse("BIG.raw", big_size)
        self.put_sparse("SMALL.raw", small_size)

    def test_too_large_is_refused_before_writing(self):
        # (mode, first source bytes, second source bytes)
        rows = [
            (1, MONO_LIMIT + 1, 0),
            (1, 2 ** 32 + 4, 0),          # would wrap to 4 bytes in 32 bits
            (2, STEREO_LIMIT + 1, 0),
            (3, STEREO_LIMIT + 1, 0),
            (4, 2 ** 31 + 4, 0),          # stereo data would wrap to 8 bytes
            (5, STEREO_LIMIT + 1, 0),
            (5, 0, STEREO_LIMIT + 1),
            (5, STEREO_LIMIT + 1, STEREO_LIMIT + 1),
            (5, 2 ** 31 + 4, 2 ** 31 + 4),
        ]
        for mode, big, small in rows:
            with self.subTest(mode=mode, first=big, second=small):
                self.fresh_dir()
                self.sources(big, small)
                outcome = self.run_tool(answers(mode))
                self.assert_failed(outcome, printed(mode) + TOO_LARGE, {"BIG.wav": b""})

    @needs_preload
    def test_largest_source_gets_a_full_header(self):
        # (mode, first source bytes, second source bytes, the one that fails, header)
        rows = [
            (1, MONO_LIMIT, 0, "BIG.raw", wav_header(1, 22050, 4294967258)),
            (1, MONO_LIMIT - 1, 0, "BIG.raw", wav_header(1, 22050, 4294967258)),
            (2, STEREO_LIMIT, 0, "BIG.raw", wav_header(2, 22050, 4294967256)),
            (3, STEREO_LIMIT, 0, "BIG.raw", wav_header(2, 22050, 4294967256)),
            (4, STEREO_LIMIT - 1, 0, "BIG.raw", wav_header(2, 22050, 4294967256)),
            (5, STEREO_LIMIT, 0, "BIG.raw", wav_header(2, 22050, 4294967256)),
            (5, 0, STEREO_LIMIT, "SMALL.raw", wav_header(2, 22050, 4294967256)),
            (5, 6, STEREO_LIMIT, "SMALL.raw", wav_header(2, 22050, 4294967256)),
        ]
        for mode, big, small, failing, header in rows:
            with self.subTest(mode=mode, first=big, second=small):
                self.fresh_dir()
                self.sources(big, small)
                outcome = self.run_tool(answers(mode), faults={"PCM2WAV_FAIL_READ": failing})
                self.assert_failed(outcome, printed(mode) + READ_FAILED, {"BIG.wav": header})


if __name__ == "__main__":
    main()
