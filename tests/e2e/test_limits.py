"""The size limits, with sparse sources: no output may pass 4294967295 bytes,
header included. A source too large is refused before any byte is written and
leaves an earlier output as it was; one at the limit gets a header with the
right sizes. The output of those is a FIFO that the test reads the header
from and then closes, so the run ends there by SIGPIPE instead of writing
4 GiB."""

import os
import select
import signal
import time
import unittest

from harness import (HEADER_SIZE, RUN_TIMEOUT, SIGNALS_REACH_BINARY, TOO_LARGE, ToolTest, main,
                     printed, wav_header)

MONO_LIMIT = 4294967251    # largest mono source: a file of 44 + 4294967250 bytes
STEREO_LIMIT = 2147483625  # largest stereo source: a file of 44 + 4294967248 bytes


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
            for earlier in (None, b"earlier output"):
                with self.subTest(mode=mode, first=big, second=small, earlier=earlier):
                    self.fresh_dir()
                    self.sources(big, small)
                    if earlier is not None:
                        self.put("BIG.wav", earlier)
                    outcome = self.run_tool(answers(mode))
                    self.assert_failed(outcome, printed(mode) + TOO_LARGE)

    def header_through_fifo(self, mode):
        """Runs the tool into BIG.wav, a FIFO; returns what it printed, the
        first bytes that came through, and how it ended."""
        fifo = self.path("BIG.wav")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            tool = self.start_tool(answers(mode))
            head = b""
            deadline = time.monotonic() + RUN_TIMEOUT
            while len(head) < HEADER_SIZE and time.monotonic() < deadline:
                ready, _, _ = select.select([reader], [], [], 0.5)
                if ready:
                    chunk = os.read(reader, HEADER_SIZE - len(head))
                    if not chunk and tool.poll() is not None:
                        break
                    head += chunk
        finally:
            os.close(reader)
        stdout, _ = tool.communicate(timeout=RUN_TIMEOUT)
        return stdout, head, tool.returncode

    @unittest.skipUnless(SIGNALS_REACH_BINARY, "the run is ended by SIGPIPE")
    def test_largest_source_gets_a_full_header(self):
        # (mode, first source bytes, second source bytes, header)
        rows = [
            (1, MONO_LIMIT, 0, wav_header(1, 22050, 4294967250)),
            (1, MONO_LIMIT - 1, 0, wav_header(1, 22050, 4294967250)),
            (2, STEREO_LIMIT, 0, wav_header(2, 22050, 4294967248)),
            (3, STEREO_LIMIT, 0, wav_header(2, 22050, 4294967248)),
            (4, STEREO_LIMIT - 1, 0, wav_header(2, 22050, 4294967248)),
            (5, STEREO_LIMIT, 0, wav_header(2, 22050, 4294967248)),
            (5, 0, STEREO_LIMIT, wav_header(2, 22050, 4294967248)),
            (5, 6, STEREO_LIMIT, wav_header(2, 22050, 4294967248)),
        ]
        for mode, big, small, header in rows:
            with self.subTest(mode=mode, first=big, second=small):
                self.fresh_dir()
                self.sources(big, small)
                stdout, head, status = self.header_through_fifo(mode)
                self.assertEqual(stdout, printed(mode))
                self.assertEqual(head, header)
                self.assertEqual(status, -signal.SIGPIPE)


if __name__ == "__main__":
    main()
