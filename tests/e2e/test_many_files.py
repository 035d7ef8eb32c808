"""Many files with the tool as it is: the sh loops, the xargs line and the
Command Prompt batch file that docs/many-files.md shows, run as they are
written there with `pcm2wav` the binary under test, and the man page showing
the same commands."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from harness import (BINARY, RUN_TIMEOUT, UNDER_WINE, WRAPPER, ToolTest, command, expected_wav,
                     main, pack_words, ramp, tool_environment)

DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "many-files.md")


def shown_command(starting):
    """The doc's sh block that starts with `starting`."""
    with open(DOC, encoding="utf-8") as doc:
        blocks = re.findall(r"```sh\n(.*?)```", doc.read(), re.S)
    found = [block for block in blocks if block.startswith(starting)]
    if len(found) != 1:
        raise RuntimeError("%d sh blocks of %s start with %r" % (len(found), DOC, starting))
    return found[0]


LOOP = shown_command("for f in *.raw;")
AT_ONCE = shown_command("printf '%s\\0' *.raw | xargs")
PAIRS = shown_command("for left in *_L.raw;")


def shown_batch_file():
    """The doc's Command Prompt batch file, with the line ends it has on Windows."""
    with open(DOC, encoding="utf-8") as doc:
        found = re.findall(r"```bat\n(.*?)```", doc.read(), re.S)
    if len(found) != 1:
        raise RuntimeError("%d bat blocks in %s" % (len(found), DOC))
    return found[0].replace("\n", "\r\n").encode()


MAN_PAGE = os.path.join(os.path.dirname(DOC), "..", "man", "pcm2wav.1")


def man_page_examples():
    """The man page's examples (its .EX blocks), with the escapes they use
    read as the characters they stand for."""
    with open(MAN_PAGE, encoding="utf-8") as page:
        blocks = re.findall(r"^\.EX\n(.*?)^\.EE\n", page.read(), re.S | re.M)
    return [block.replace("\\(aq", "'").replace("\\-", "-").replace("\\e", "\\") for block in blocks]


class ManyFiles(ToolTest):
    def run_shell(self, script):
        """Runs `script` in sh in the test's directory, with `pcm2wav` on the
        PATH the binary under test (under its wrapper, if any); returns
        (exit status, standard error)."""
        if not hasattr(self, "tool_dir"):
            self.tool_dir = tempfile.mkdtemp(prefix="pcm2wav-path-")
            self.addCleanup(shutil.rmtree, self.tool_dir, True)
            tool = os.path.join(self.tool_dir, "pcm2wav")
            with open(tool, "w", encoding="utf-8") as script_file:
                script_file.write("#!/bin/sh\nexec %s \"$@\"\n" % shlex.join(command()))
            os.chmod(tool, 0o755)
        env = tool_environment()
        env["PATH"] = self.tool_dir + os.pathsep + env.get("PATH", "")
        done = subprocess.run(["sh", "-c", script], cwd=self.dir, capture_output=True, env=env,
                              timeout=4 * RUN_TIMEOUT)
        return done.returncode, done.stderr

    def run_batch_file(self):
        """Runs many.bat in the test directory in wine's Command Prompt;
        returns (exit status, standard output with Unix line ends)."""
        done = subprocess.run(WRAPPER + ["cmd", "/c", "many.bat"], cwd=self.dir, capture_output=True,
                              env=tool_environment(), timeout=4 * RUN_TIMEOUT)
        return done.returncode, done.stdout.replace(b"\r\n", b"\n")

    def assert_shown_runs(self, run, want=(0, b"")):
        """`run()` ends as `want` says ((exit status, what it printed)). Under
        wine a start of the tool that wine failed makes a run fail as any
        failure does: a command that ends otherwise is run once more, as
        ToolTest.run_tool does for one run, and its outputs are replaced
        whole."""
        outcome = run()
        if UNDER_WINE and outcome != want:
            self.note_failed_start(*outcome)
            outcome = run()
        self.assertEqual(outcome, want)

    def test_loop_gives_the_outputs_of_single_runs(self):
        # Blanks in names are kept, and each output is named up to the first dot.
        sources = {"take one.raw": "take one.wav", "take  two.raw": "take  two.wav",
                   "A.B.raw": "A.wav"}
        datas = {name: pack_words(ramp(5000 + 777 * i, seed=i + 1))
                 for i, name in enumerate(sources)}
        single = {}
        for name, output in sources.items():
            self.fresh_dir()
            self.put(name, datas[name])
            single[output] = self.convert(2, b"2%s\n22050\n" % name.encode(), [name], output,
                                          22050).after[output][1]
        self.fresh_dir()
        for name, data in datas.items():
            self.put(name, data)
        self.assert_shown_runs(lambda: self.run_shell(LOOP))
        for output, wav in single.items():
            self.assert_same_bytes(self.read(output), wav, output)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted([*sources, *sources.values()]))

    @unittest.skipUnless(UNDER_WINE, "Command Prompt runs only under wine here")
    def test_command_prompt_batch_file(self):
        # As on Windows, the tool beside the sources; one name is too long.
        sources = {"take one.raw": "take one.wav", "A.B.raw": "A.wav", "A NAME TOO LONG.raw": None}
        datas = {name: self.put(name, pack_words(ramp(4000 + i, seed=i + 1)))
                 for i, name in enumerate(sources)}
        self.put("many.bat", shown_batch_file())
        shutil.copy(BINARY, self.path(os.path.basename(BINARY)))
        self.assert_shown_runs(self.run_batch_file, (0, b"failed: A NAME TOO LONG.raw\n"))
        for name, output in sources.items():
            if output:
                self.assert_same_bytes(self.read(output), expected_wav(2, 22050, [datas[name]]),
                                       output)

    def test_loop_says_which_file_failed_and_goes_on(self):
        self.put("A NAME TOO LONG.raw", pack_words(ramp(10)))
        self.put("SHORT.raw", pack_words(ramp(10)))
        self.assert_shown_runs(lambda: self.run_shell(LOOP), (0, b"failed: A NAME TOO LONG.raw\n"))
        self.assert_same_bytes(self.read("SHORT.wav"), expected_wav(2, 22050, [pack_words(ramp(10))]),
                               "SHORT.wav")

    def test_pairs_in_mode_5(self):
        pairs = {"one_L.raw": "one_R.raw", "two two_L.raw": "two two_R.raw"}
        datas = {}
        for i, (left, right) in enumerate(pairs.items()):
            datas[left] = [self.put(left, pack_words(ramp(3000 + i, seed=2 * i + 1))),
                           self.put(right, pack_words(ramp(2000, seed=2 * i + 2)))]
        self.assert_shown_runs(lambda: self.run_shell(PAIRS))
        for left, data in datas.items():
            output = left.replace(".raw", ".wav")
            self.assert_same_bytes(self.read(output), expected_wav(5, 44100, data), output)

    def test_four_at_once_all_complete(self):
        # Sources of a few MiB, so that the four runs overlap.
        datas = {"TAKE%d.raw" % i: pack_words(ramp(600000, seed=i)) for i in range(1, 5)}
        for name, data in datas.items():
            self.put(name, data)
        self.assert_shown_runs(lambda: self.run_shell(AT_ONCE))
        for name, data in datas.items():
            output = name.replace(".raw", ".wav")
            self.assert_same_bytes(self.read(output), expected_wav(2, 22050, [data]), output)
        self.assertEqual(len(os.listdir(self.dir)), 8, "no file left beside the outputs")

    def test_the_man_page_shows_the_same_commands(self):
        shown = man_page_examples()
        for script in (LOOP, AT_ONCE):
            self.assertIn(script, shown)


if __name__ == "__main__":
    main()
