"""Standard input, output or error closed when the tool starts: no file the
tool opens may take their place, or the texts meant for the console would
land in a source or in the output."""

import os
import subprocess
import unittest

from harness import (FAILURE_STATUS, ON_WINDOWS, RUN_TIMEOUT, ToolTest, command, main,
                     pack_words, snapshot, tool_environment)

WORDS = pack_words([0x0102, -3, 0x7FFF])
OLD_OUTPUT = b"an earlier output"


@unittest.skipIf(ON_WINDOWS, "descriptors closed before the compatibility layer starts are its "
                             "own, not the Windows program's standard handles")
class ClosedAtStart(ToolTest):
    def run_closed(self, closed, stdin):
        """Runs the tool with the descriptors `closed` closed (standard input,
        when closed, gets no bytes); returns the exit status."""
        def close_them():
            for fd in closed:
                os.close(fd)
        process = subprocess.Popen(command(), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, cwd=self.dir,
                                   env=tool_environment(), preexec_fn=close_them)
        try:
            process.communicate(b"" if 0 in closed else stdin, timeout=RUN_TIMEOUT)
        except BrokenPipeError:
            process.wait(timeout=RUN_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return process.returncode

    def test_failing_runs_leave_the_files_alone(self):
        # The runs with input fail after the sources are open and the output
        # created (an invalid rate), so their last texts, the failure message
        # and the abnormal-termination notice, are written while those files
        # are open: had the output taken descriptor 2, it would hold the notice.
        rows = [((1, 2), b"1SONG\n-1\n"), ((1, 2), b"5SONG\nOTHER\n-1\n"), ((0, 1, 2), b"")]
        for closed, stdin in rows:
            with self.subTest(closed=closed, stdin=stdin):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                self.put("OTHER.raw", WORDS[:4])
                self.put("SONG.wav", OLD_OUTPUT)
                before = snapshot(self.dir)
                self.assertEqual(self.run_closed(closed, stdin), FAILURE_STATUS)
                after = snapshot(self.dir)
                self.assertEqual(sorted(after), sorted(before), "files afterwards")
                self.assertEqual(after["SONG.raw"], before["SONG.raw"])
                self.assertEqual(after["OTHER.raw"], before["OTHER.raw"])
                # Emptied when created, or left as it was: never a text of the tool.
                self.assertIn(after["SONG.wav"], [("file", b""), ("file", OLD_OUTPUT)])


if __name__ == "__main__":
    main()
