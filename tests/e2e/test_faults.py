"""Failures of the system underneath, made on purpose by the test-only
preload library: failed reads, a failed final close, failed allocations."""

from harness import (MONO_BLOCK, NO_MEMORY, READ_FAILED, STEREO_BLOCK, WRITE_FAILED, ToolTest,
                     expected_wav, main, needs_alloc_faults, needs_preload, pack_words, printed,
                     ramp)

# Several blocks of every converter.
SOURCE = pack_words(ramp(3 * MONO_BLOCK // 2 + 5))
OTHER = pack_words(ramp(2 * STEREO_BLOCK // 2 + 3, seed=9))


def answers(mode):
    return b"%dSONG\n" % mode + (b"OTHER\n" if mode == 5 else b"") + b"22050\n"


def expected(mode):
    return expected_wav(mode, 22050, [SOURCE, OTHER] if mode == 5 else [SOURCE])


@needs_preload
class Faults(ToolTest):
    def sources(self):
        self.put("SONG.raw", SOURCE)
        self.put("OTHER.raw", OTHER)

    def test_library_alone_changes_nothing(self):
        for mode in (1, 2, 5):
            with self.subTest(mode=mode):
                self.fresh_dir()
                self.sources()
                outcome = self.run_tool(answers(mode), faults={})
                self.assert_converted(outcome, printed(mode), "SONG.wav", expected(mode),
                                      1 if mode == 1 else 2, 22050)

    def test_failed_read(self):
        # (mode, file whose reads fail, bytes let through first). The header
        # is out before the first read; what follows it must be a true start
        # of the conversion, and the run must not pass for complete.
        rows = [
            (1, "SONG.raw", 0), (1, "SONG.raw", MONO_BLOCK), (1, "SONG.raw", 2 * MONO_BLOCK + 4464),
            (3, "SONG.raw", 0), (2, "SONG.raw", STEREO_BLOCK), (4, "SONG.raw", 3 * STEREO_BLOCK),
            (5, "SONG.raw", 0), (5, "OTHER.raw", 0), (5, "OTHER.raw", STEREO_BLOCK),
            (5, "SONG.raw", 2 * STEREO_BLOCK + 2),
        ]
        for mode, failing, after in rows:
            with self.subTest(mode=mode, failing=failing, after=after):
                self.fresh_dir()
                self.sources()
                outcome = self.run_tool(answers(mode), faults={
                    "PCM2WAV_FAIL_READ": failing, "PCM2WAV_FAIL_READ_AFTER": str(after)})
                written = self.read("SONG.wav")
                self.assert_failed(outcome, printed(mode) + READ_FAILED, {"SONG.wav": written})
                full = expected(mode)
                self.assertGreaterEqual(len(written), 44)
                self.assertLess(len(written), len(full))
                self.assertEqual(written, full[:len(written)])
                if after == 0:
                    self.assertEqual(written, full[:44], "nothing past the header")

    def test_failed_final_close(self):
        # The data is all written, but the close of the output reports an
        # error (as a full disk or a lost connection can): not a success.
        for mode in (1, 4, 5):
            with self.subTest(mode=mode):
                self.fresh_dir()
                self.sources()
                outcome = self.run_tool(answers(mode), faults={"PCM2WAV_FAIL_CLOSE": "SONG.wav"})
                self.assert_failed(outcome, printed(mode) + WRITE_FAILED,
                                   {"SONG.wav": expected(mode)})

    @needs_alloc_faults
    def test_failed_allocation(self):
        # Each size is one of the converter's block buffers (mono: one block;
        # stereo: one block per source, twice that out). Nothing is written then.
        rows = [(1, MONO_BLOCK), (2, STEREO_BLOCK), (2, 2 * STEREO_BLOCK), (3, 2 * STEREO_BLOCK),
                (4, STEREO_BLOCK), (5, STEREO_BLOCK), (5, 2 * STEREO_BLOCK)]
        for mode, size in rows:
            with self.subTest(mode=mode, size=size):
                self.fresh_dir()
                self.sources()
                outcome = self.run_tool(answers(mode), faults={"PCM2WAV_FAIL_ALLOC": str(size)})
                self.assert_failed(outcome, printed(mode) + NO_MEMORY, {"SONG.wav": b""})


if __name__ == "__main__":
    main()
