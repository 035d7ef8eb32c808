"""Sources and outputs that are not plain new files: sources that cannot be
read as samples, outputs that cannot be created, outputs that are a source
under another name, and a full disk."""

import os

import unittest

from harness import (ON_WINDOWS, WRITE_FAILED, ToolTest, cannot_open, cannot_overwrite, main,
                     needs_preload, pack_words, printed)

WORDS = pack_words([0x0102, -3, 0x7FFF])
UNPRIVILEGED = 65534  # the conventional "nobody" user and group
NO_LINKS_ON_WINDOWS = "no symbolic links on Windows"


def answers(mode, first=b"SONG", second=b"OTHER"):
    return b"%d" % mode + first + b"\n" + (second + b"\n" if mode == 5 else b"") + b"22050\n"


class Sources(ToolTest):
    def make_source(self, kind, name):
        path = self.path(name)
        if kind == "directory":
            os.mkdir(path)
            self.put(os.path.join(name, "inner.raw"), WORDS)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "device":
            os.symlink("/dev/zero", path)
        elif kind == "dangling symlink":
            os.symlink("nowhere.raw", path)

    def test_not_a_regular_file(self):
        # A FIFO must be refused without waiting for a writer; the timeout
        # turns a hang into a failure.
        for kind in ["directory", "fifo", "device", "dangling symlink"]:
            if ON_WINDOWS and kind != "directory":
                with self.subTest(kind=kind):
                    self.skipTest("no FIFOs, POSIX devices or symbolic links on Windows")
                continue
            for mode, bad, through in [(1, "SONG.raw", "source"), (5, "SONG.raw", "source"),
                                       (5, "OTHER.raw", "second")]:
                with self.subTest(kind=kind, mode=mode, bad=bad):
                    self.fresh_dir()
                    for name in ("SONG.raw", "OTHER.raw"):
                        if name == bad:
                            self.make_source(kind, name)
                        else:
                            self.put(name, WORDS)
                    outcome = self.run_tool(answers(mode), timeout=20)
                    self.assert_failed(outcome, printed(mode, through) + cannot_open(bad))

    @unittest.skipIf(ON_WINDOWS, NO_LINKS_ON_WINDOWS)
    def test_source_by_symlink_converts(self):
        os.mkdir(self.path("takes"))
        self.put("takes/one.pcm", WORDS)
        os.symlink("takes/one.pcm", self.path("SONG.raw"))
        self.convert(3, answers(3), ["SONG.raw"], "SONG.wav", 22050)


class Outputs(ToolTest):
    def test_output_that_cannot_be_created(self):
        # Refused once the sources are open, before the rate is asked.
        for how in ["directory", "dangling symlink into a missing directory"]:
            for mode in (1, 5):
                with self.subTest(how=how, mode=mode):
                    if ON_WINDOWS and how != "directory":
                        self.skipTest(NO_LINKS_ON_WINDOWS)
                    self.fresh_dir()
                    self.put("SONG.raw", WORDS)
                    self.put("OTHER.raw", WORDS)
                    if how == "directory":
                        os.mkdir(self.path("SONG.wav"))
                    else:
                        os.symlink("missing/SONG.wav", self.path("SONG.wav"))
                    outcome = self.run_tool(answers(mode))
                    through = "second" if mode == 5 else "source"
                    self.assert_failed(outcome, printed(mode, through) + cannot_open("SONG.wav"))

    def test_output_naming_a_source(self):
        # (mode, first answer, second answer, how SONG.wav comes to be a source)
        rows = [
            (1, b"SONG.wav", b"", "same name"),
            (2, b"SONG.wav", b"", "same name"),
            (1, b"SONG", b"", "hard link to SONG.raw"),
            (4, b"SONG", b"", "symlink to SONG.raw"),
            (5, b"SONG.wav", b"OTHER", "same name"),
            (5, b"SONG", b"SONG.wav", "same name"),
            (5, b"SONG", b"OTHER", "hard link to SONG.raw"),
            (5, b"SONG", b"OTHER", "hard link to OTHER.raw"),
            (5, b"SONG", b"OTHER", "symlink to SONG.raw"),
            (5, b"SONG", b"OTHER", "symlink to OTHER.raw"),
        ]
        for mode, first, second, how in rows:
            with self.subTest(mode=mode, first=first, second=second, how=how):
                if ON_WINDOWS and how.startswith("symlink"):
                    self.skipTest(NO_LINKS_ON_WINDOWS)
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                self.put("OTHER.raw", pack_words([4, 5, 6, 7]))
                target = how.rsplit(" ", 1)[-1]
                if how == "same name":
                    self.put("SONG.wav", pack_words([8, 9]))
                elif how.startswith("hard link"):
                    os.link(self.path(target), self.path("SONG.wav"))
                else:
                    os.symlink(target, self.path("SONG.wav"))
                outcome = self.run_tool(answers(mode, first, second))
                through = "second" if mode == 5 else "source"
                # The snapshot comparison shows every source untouched.
                self.assert_failed(outcome, printed(mode, through) + cannot_overwrite("SONG.wav"))

    @needs_preload
    def test_output_that_becomes_a_source_after_the_first_look(self):
        # SONG.wav is made a link to a source between the tool's look at the
        # name and the preparing of the output: the file it then leads to is
        # checked again, and nothing is written. (mode, earlier SONG.wav,
        # the source it becomes a link to)
        for mode, earlier, source in [(1, None, "SONG.raw"), (2, b"earlier", "SONG.raw"),
                                      (5, None, "OTHER.raw"), (5, b"earlier", "SONG.raw")]:
            with self.subTest(mode=mode, earlier=earlier, source=source):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                self.put("OTHER.raw", pack_words([4, 5, 6, 7]))
                if earlier is not None:
                    self.put("SONG.wav", earlier)
                outcome = self.run_tool(answers(mode),
                                        faults={"PCM2WAV_RELINK": "SONG.wav:" + source})
                through = "second" if mode == 5 else "source"
                self.assert_failed(outcome, printed(mode, through) + cannot_overwrite("SONG.wav"),
                                   {"SONG.wav": ("symlink", source)})

    def test_output_naming_a_source_by_another_spelling(self):
        # (mode, first answer, second answer, output named): a source that is
        # SONG.wav under another spelling of its name, and an output that is a
        # source under another spelling. Windows names ignore case, and a
        # backslash separates its paths.
        rows = [(5, b"SONG", b"./SONG.wav", "SONG.wav")]
        if ON_WINDOWS:
            rows += [(5, b"SONG", b"song.WAV", "SONG.wav"), (5, b"SONG", b".\\SONG.wav", "SONG.wav"),
                     (1, b"song.WAV", b"", "song.wav"), (5, b"Song", b"OTHER", "Song.wav")]
        for mode, first, second, output in rows:
            with self.subTest(mode=mode, first=first, second=second):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                self.put("OTHER.raw", pack_words([4, 5, 6, 7]))
                if second == b"OTHER":
                    os.link(self.path("SONG.raw"), self.path("SONG.wav"))
                else:
                    self.put("SONG.wav", pack_words([8, 9]))
                outcome = self.run_tool(answers(mode, first, second))
                through = "second" if mode == 5 else "source"
                self.assert_failed(outcome, printed(mode, through) + cannot_overwrite(output))

    @unittest.skipIf(ON_WINDOWS, "runs the tool as another user, with POSIX file modes")
    def test_read_only_source_named_by_the_output(self):
        # The output must be refused as a source by its identity, also when
        # the source could not be opened for writing anyway. Root may write
        # any file, so the tool runs as an unprivileged user then.
        rows = [
            (1, b"SONG.wav", b"", "same name"),
            (2, b"SONG", b"", "hard link to SONG.raw"),
            (4, b"SONG", b"", "symlink to SONG.raw"),
            (5, b"SONG", b"SONG.wav", "same name"),
        ]
        for mode, first, second, how in rows:
            with self.subTest(mode=mode, first=first, second=second, how=how):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                if how == "same name":
                    self.put("SONG.wav", pack_words([8, 9]))
                elif how.startswith("symlink"):
                    os.symlink("SONG.raw", self.path("SONG.wav"))
                else:
                    os.link(self.path("SONG.raw"), self.path("SONG.wav"))
                os.chmod(self.path("SONG.wav"), 0o444)
                os.chmod(self.dir, 0o777)
                try:
                    outcome = self.run_tool(answers(mode, first, second),
                                            user=UNPRIVILEGED if os.geteuid() == 0 else None,
                                            binary=self.reachable_binary())
                except PermissionError:
                    self.skipTest("the binary cannot be run by an unprivileged user here")
                through = "second" if mode == 5 else "source"
                self.assert_failed(outcome, printed(mode, through) + cannot_overwrite("SONG.wav"))


@unittest.skipIf(ON_WINDOWS, "no always-full device on Windows")
class FullDisk(ToolTest):
    def test_write_to_a_full_device(self):
        # A source smaller than any buffer, and one of many blocks.
        for mode in (1, 2, 5):
            for size in (4, 200 * 1024):
                with self.subTest(mode=mode, size=size):
                    self.fresh_dir()
                    self.put("SONG.raw", bytes(range(256)) * (size // 256) + b"\x01" * (size % 256))
                    self.put("OTHER.raw", WORDS)
                    os.symlink("/dev/full", self.path("SONG.wav"))
                    outcome = self.run_tool(answers(mode))
                    self.assert_failed(outcome, printed(mode) + WRITE_FAILED)


if __name__ == "__main__":
    main()
