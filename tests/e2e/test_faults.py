"""Failures of the system underneath, made on purpose by the test-only
preload library: failed reads, a failed final close, flush or replace, failed
allocations, and interrupted calls. A failed run leaves an earlier output as
it was and no file of its own. The library's trace shows which files are
flushed to the disk, and when."""

import os
import re
import tempfile

from harness import (MONO_BLOCK, NO_MEMORY, READ_FAILED, STEREO_BLOCK, WRITE_FAILED, ToolTest,
                     expected_wav, main, needs_alloc_faults, needs_preload, pack_words, printed,
                     ramp)

# Several blocks of every converter.
SOURCE = pack_words(ramp(3 * MONO_BLOCK // 2 + 5))
OTHER = pack_words(ramp(2 * STEREO_BLOCK // 2 + 3, seed=9))


def answers(mode):
    return b"%dSONG\n" % mode + (b"OTHER\n" if mode == 5 else b"") + b"22050\n"


EARLIER = b"an earlier output"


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

    def assert_nothing_lost(self, mode, faults, message, earlier):
        """A run with `faults` fails with `message`; an earlier SONG.wav (when
        `earlier`) is unchanged and no other file is left behind."""
        self.fresh_dir()
        self.sources()
        if earlier:
            self.put("SONG.wav", EARLIER)
        outcome = self.run_tool(answers(mode), faults=faults)
        self.assert_failed(outcome, printed(mode) + message)

    def test_failed_read(self):
        # (mode, file whose reads fail, bytes let through first)
        rows = [
            (1, "SONG.raw", 0), (1, "SONG.raw", MONO_BLOCK), (1, "SONG.raw", 2 * MONO_BLOCK + 4464),
            (3, "SONG.raw", 0), (2, "SONG.raw", STEREO_BLOCK), (4, "SONG.raw", 3 * STEREO_BLOCK),
            (5, "SONG.raw", 0), (5, "OTHER.raw", 0), (5, "OTHER.raw", STEREO_BLOCK),
            (5, "SONG.raw", 2 * STEREO_BLOCK + 2),
        ]
        for mode, failing, after in rows:
            for earlier in (False, True):
                with self.subTest(mode=mode, failing=failing, after=after, earlier=earlier):
                    self.assert_nothing_lost(mode, {"PCM2WAV_FAIL_READ": failing,
                                                    "PCM2WAV_FAIL_READ_AFTER": str(after)},
                                             READ_FAILED, earlier)

    def test_failed_final_close_or_replace(self):
        # The data is all written, but the close of the output reports an
        # error (as a full disk or a lost connection can), or the new file
        # cannot take the output's name: not a success.
        for fault in ("PCM2WAV_FAIL_CLOSE_WRITTEN", "PCM2WAV_FAIL_RENAME"):
            for mode in (1, 4, 5):
                for earlier in (False, True):
                    with self.subTest(fault=fault, mode=mode, earlier=earlier):
                        self.assert_nothing_lost(mode, {fault: "1"}, WRITE_FAILED, earlier)

    def traced_run(self, faults=None):
        """A mode 1 run with the library's trace on: the outcome and the
        traced calls, each a tuple of words."""
        place = tempfile.mkdtemp(prefix="pcm2wav-trace-")
        trace = os.path.join(place, "trace")
        self.addCleanup(lambda: (os.path.exists(trace) and os.remove(trace), os.rmdir(place)))
        outcome = self.run_tool(answers(1), faults=dict(faults or {}, PCM2WAV_TRACE=trace))
        calls = []
        if os.path.exists(trace):
            with open(trace, encoding="utf-8") as lines:
                calls = [tuple(line.split()) for line in lines]
        # The pending file's name holds the process id: a pattern stands for it.
        return outcome, [tuple(re.sub(r"\.part-\d+$", ".part-PID", w) for w in c) for c in calls]

    def test_flushes_only_what_replaces_an_earlier_file(self):
        # (earlier output, what the name leads to, the calls). The new file
        # reaches the disk before it replaces the earlier one, the directory
        # that holds them after it; a new name is not flushed at all.
        rows = [
            ("SONG.wav", None, [("fsync", "file", ".SONG.wav.part-PID"),
                                ("rename", ".SONG.wav.part-PID", "SONG.wav"),
                                ("fsync", "directory", "DIR")]),
            ("takes/song.wav", "takes/song.wav", [("fsync", "file", ".song.wav.part-PID"),
                                                  ("rename", ".song.wav.part-PID", "song.wav"),
                                                  ("fsync", "directory", "takes")]),
            (None, None, [("rename", ".SONG.wav.part-PID", "SONG.wav")]),
            (None, "takes/song.wav", [("rename", ".song.wav.part-PID", "song.wav")]),
        ]
        for earlier, link, calls in rows:
            with self.subTest(earlier=earlier, link=link):
                self.fresh_dir()
                self.sources()
                os.mkdir(self.path("takes"))
                if link is not None:
                    os.symlink(link, self.path("SONG.wav"))
                if earlier is not None:
                    self.put(earlier, EARLIER)
                outcome, traced = self.traced_run()
                self.assertEqual((outcome.stdout, outcome.stderr, outcome.status),
                                 (printed(1), b"", 0))
                self.assertEqual(self.read(link or "SONG.wav"), expected(1))
                want = [tuple(os.path.basename(self.dir) if w == "DIR" else w for w in c)
                        for c in calls]
                self.assertEqual(traced, want)

    def test_failed_flush(self):
        # A failed flush of the new file is a write failure before the
        # replace; one of the directory comes after it, so the name holds the
        # new file. A new name is never flushed, so nothing can fail there.
        for failing in ("file", "directory"):
            with self.subTest(failing=failing, earlier=True):
                self.fresh_dir()
                self.sources()
                self.put("SONG.wav", EARLIER)
                outcome, _ = self.traced_run({"PCM2WAV_FAIL_FSYNC": failing})
                self.assert_failed(outcome, printed(1) + WRITE_FAILED,
                                   {} if failing == "file" else {"SONG.wav": expected(1)})
            with self.subTest(failing=failing, earlier=False):
                self.fresh_dir()
                self.sources()
                outcome, _ = self.traced_run({"PCM2WAV_FAIL_FSYNC": failing})
                self.assert_converted(outcome, printed(1), "SONG.wav", expected(1), 1, 22050)

    @needs_alloc_faults
    def test_failed_allocation(self):
        # (mode, buffer size, buffers of that size obtained first). Mono: one
        # block; stereo: one block per source, twice that out, obtained first
        # input, output, second input. Nothing is written then.
        rows = [(1, MONO_BLOCK, 0), (2, STEREO_BLOCK, 0), (2, 2 * STEREO_BLOCK, 0),
                (3, 2 * STEREO_BLOCK, 0), (4, STEREO_BLOCK, 0), (5, STEREO_BLOCK, 0),
                (5, 2 * STEREO_BLOCK, 0), (5, STEREO_BLOCK, 1)]
        for mode, size, skip in rows:
            for earlier in (False, True):
                with self.subTest(mode=mode, size=size, skip=skip, earlier=earlier):
                    self.assert_nothing_lost(mode, {"PCM2WAV_FAIL_ALLOC": str(size),
                                                    "PCM2WAV_FAIL_ALLOC_SKIP": str(skip)},
                                             NO_MEMORY, earlier)

    def test_interrupted_calls_are_retried(self):
        # A signal handled during a read, a write or a flush interrupts it
        # before anything moved; the call is made again and nothing is lost.
        # Only a replace of an earlier output flushes.
        for mode in (1, 2, 5):
            for earlier in (False, True):
                with self.subTest(mode=mode, earlier=earlier):
                    self.fresh_dir()
                    self.sources()
                    if earlier:
                        self.put("SONG.wav", EARLIER)
                    outcome = self.run_tool(answers(mode), faults={"PCM2WAV_INTERRUPT": "1"})
                    self.assert_converted(outcome, printed(mode), "SONG.wav", expected(mode),
                                          1 if mode == 1 else 2, 22050)
        with self.subTest("the interrupted flush is made again"):
            self.fresh_dir()
            self.sources()
            self.put("SONG.wav", EARLIER)
            outcome, traced = self.traced_run({"PCM2WAV_INTERRUPT": "1"})
            self.assert_converted(outcome, printed(1), "SONG.wav", expected(1), 1, 22050)
            self.assertEqual(traced[:3], [("fsync", "file", ".SONG.wav.part-PID")] * 2 +
                             [("rename", ".SONG.wav.part-PID", "SONG.wav")])


if __name__ == "__main__":
    main()
