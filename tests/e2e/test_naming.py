"""How the answers become file names: the source opened, the output written,
which prompts appear, and the length limits of the names, which count
characters, in any script."""

import os
import unittest

from harness import (INVALID_NAME, NAME_TOO_LONG, ON_WINDOWS, ToolTest, cannot_open, main,
                     pack_words, printed)

WORDS = pack_words([0x0123, -5, 0x7FFF])


class Names(ToolTest):
    # (answer typed, source opened, output written)
    one_source = [
        (b"SONG", "SONG.raw", "SONG.wav"),
        (b"SONG.PCM", "SONG.PCM", "SONG.wav"),
        (b"A.B.C", "A.B.C", "A.wav"),
        (b".hidden", ".hidden", ".wav"),
        (b"", ".raw", ".wav"),
        (b"song", "song.raw", "song.wav"),
        (b"SONG.", "SONG.", "SONG.wav"),
        (b"A\\B", "A\\B.raw", "A\\B.wav"),                         # a backslash is no separator
        (b"ABCDEFGHIJK", "ABCDEFGHIJK.raw", "ABCDEFGHIJK.wav"),     # 11 without dot
        (b"ABCDEFGHIJK.RAW", "ABCDEFGHIJK.RAW", "ABCDEFGHIJK.wav"),  # 15, 11 before the dot
        (b"A.CDEFGHIJKLMNO", "A.CDEFGHIJKLMNO", "A.wav"),           # 15 characters
    ]

    def test_one_source_modes(self):
        # Modes 1 to 4 never ask for a second source.
        for mode in (1, 2, 3, 4):
            for answer, source, output in self.one_source:
                with self.subTest(mode=mode, answer=answer):
                    if ON_WINDOWS and source.endswith("."):
                        self.skipTest("Windows drops the trailing dots of a name")
                    if ON_WINDOWS and "\\" in source:
                        self.skipTest("a backslash in a name is a path separator on Windows")
                    self.fresh_dir()
                    self.put(source, WORDS)
                    self.convert(mode, b"%d%s\n11025\n" % (mode, answer), [source], output, 11025)

    # (first answer, second answer, first source, second source, output)
    two_sources = [
        (b"LEFT", b"RIGHT", "LEFT.raw", "RIGHT.raw", "LEFT.wav"),
        (b"L.X", b"R", "L.X", "R.raw", "L.wav"),
        (b"L", b"R.X.Y", "L.raw", "R.X.Y", "L.wav"),
        # The second answer names no output, so only its own length counts.
        (b"L", b"ABCDEFGHIJKL.R", "L.raw", "ABCDEFGHIJKL.R", "L.wav"),
        (b"L", b"ABCDEFGHIJK", "L.raw", "ABCDEFGHIJK.raw", "L.wav"),
        (b"", b"", ".raw", ".raw", ".wav"),
    ]

    def test_two_source_mode(self):
        for first, second, left, right, output in self.two_sources:
            with self.subTest(first=first, second=second):
                self.fresh_dir()
                self.put(left, WORDS)
                if right != left:
                    self.put(right, pack_words([9, 8]))
                self.convert(5, b"5%s\n%s\n11025\n" % (first, second), [left, right], output, 11025)


class NameFailures(ToolTest):
    # (mode, answers, what follows the prompts). Every file these answers
    # could name exists, so only the name rule can stop the run, before
    # anything is opened or created.
    cases = [
        (1, [b"ABCDEFGHIJKLMNOP"], NAME_TOO_LONG),              # 16 characters
        (1, [b"ABCDEFGHIJKLMNO."], NAME_TOO_LONG),              # 16 with a dot
        (1, [b"ABCDEFGHIJKL"], NAME_TOO_LONG),                  # 12 without dot
        (2, [b"ABCDEFGHIJKL.R"], NAME_TOO_LONG),                # 12 before the dot
        (3, [b"X" * 100000], NAME_TOO_LONG),                    # huge line
        (1, [b"SONG\0"], INVALID_NAME),
        (4, [b"SO\0NG.raw"], INVALID_NAME),
        (5, [b"ABCDEFGHIJKL.R"], NAME_TOO_LONG),
        (5, [b"SONG", b"ABCDEFGHIJKLMNOP"], NAME_TOO_LONG),
        (5, [b"SONG", b"ABCDEFGHIJKL"], NAME_TOO_LONG),
        (5, [b"SONG", b"SONG\0"], INVALID_NAME),
    ]
    existing = ["ABCDEFGHIJKLMNOP.raw", "ABCDEFGHIJKLMNO.", "ABCDEFGHIJKL.raw", "ABCDEFGHIJKL.R",
                "SONG", "SONG.raw", "SO", "SO.raw"]

    def test_rejected_names(self):
        for mode, answers, message in self.cases:
            with self.subTest(mode=mode, answers=[a[:20] for a in answers]):
                self.fresh_dir()
                for name in self.existing:
                    self.put(name, WORDS)
                stdin = b"%d" % mode + b"".join(a + b"\n" for a in answers) + b"11025\n"
                through = "source" if len(answers) == 1 else "second"
                self.assert_failed(self.run_tool(stdin), printed(mode, through) + message)


def utf8(name):
    return name.encode("utf-8")


class NamesInAnyScript(ToolTest):
    """Names typed in UTF-8, through the whole tool: opened, written and
    echoed as typed, their limits counted in characters, not bytes."""

    # (mode, answers, sources read, output written)
    converted = [
        (2, ["Музыка"], ["Музыка.raw"], "Музыка.wav"),
        (3, ["Müller.PCM"], ["Müller.PCM"], "Müller.wav"),
        (1, ["我的歌曲"], ["我的歌曲.raw"], "我的歌曲.wav"),
        (4, ["🎵"], ["🎵.raw"], "🎵.wav"),
        (2, ["Ёжик" * 2 + "Ёжи"], ["Ёжик" * 2 + "Ёжи.raw"], "Ёжик" * 2 + "Ёжи.wav"),  # 11
        (1, ["音" * 11 + ".PCM"], ["音" * 11 + ".PCM"], "音" * 11 + ".wav"),  # 15, 37 bytes
        (5, ["Лето", "🎵" * 11], ["Лето.raw", "🎵" * 11 + ".raw"], "Лето.wav"),
    ]

    def test_converted(self):
        for mode, answers, sources, output in self.converted:
            with self.subTest(mode=mode, answers=answers):
                self.fresh_dir()
                for number, source in enumerate(sources):
                    self.put(source, pack_words([number, 0x1234, -7]))
                stdin = b"%d" % mode + b"".join(utf8(a) + b"\n" for a in answers) + b"8000\n"
                self.convert(mode, stdin, sources, output, 8000)

    # (mode, answers, the message after the last prompt). Every file an
    # answer could name exists, except the ones said to be missing.
    refused = [
        (2, ["Ёжик" * 3], NAME_TOO_LONG),                       # 12 characters, 24 bytes
        (1, ["音" * 12 + ".raw"], NAME_TOO_LONG),               # 16 characters
        (3, ["音" * 12 + ".R"], NAME_TOO_LONG),                 # 12 before the dot
        (5, ["Лето", "🎵" * 12], NAME_TOO_LONG),
        (4, ["Ёж"], cannot_open("Ёж.raw")),                     # missing, echoed as typed
        (5, ["Лето", "Ёж.snd"], cannot_open("Ёж.snd")),
    ]
    existing = ["Ёжик" * 3 + ".raw", "音" * 12 + ".raw", "音" * 12 + ".R", "Лето.raw",
                "🎵" * 12 + ".raw"]

    def test_refused(self):
        for mode, answers, message in self.refused:
            with self.subTest(mode=mode, answers=answers):
                self.fresh_dir()
                for name in self.existing:
                    self.put(name, pack_words([1, 2]))
                stdin = b"%d" % mode + b"".join(utf8(a) + b"\n" for a in answers) + b"8000\n"
                through = "source" if len(answers) == 1 else "second"
                self.assert_failed(self.run_tool(stdin), printed(mode, through) + message)

    @unittest.skipIf(ON_WINDOWS, "Windows names are UTF-16: bytes that are no UTF-8 name no file")
    def test_bytes_that_are_no_utf8(self):
        # Each such byte is one character, and the name is opened as its bytes.
        converted = [(b"\x80" * 11, b"\x80" * 11 + b".raw", b"\x80" * 11 + b".wav"),
                     (b"\xc3" + b"ABCDEFGHIJ", b"\xc3ABCDEFGHIJ.raw", b"\xc3ABCDEFGHIJ.wav"),
                     (b"\xe6\x88" + b".PCM", b"\xe6\x88.PCM", b"\xe6\x88.wav")]
        for answer, source, output in converted:
            with self.subTest(answer=answer):
                self.fresh_dir()
                self.put(os.fsdecode(source), WORDS)
                self.convert(2, b"2%s\n8000\n" % answer, [os.fsdecode(source)],
                             os.fsdecode(output), 8000)
        for answer in (b"\x80" * 12, b"\xc3" + b"ABCDEFGHIJK"):  # twelve characters
            with self.subTest(answer=answer):
                self.fresh_dir()
                self.put(os.fsdecode(answer + b".raw"), WORDS)
                self.assert_failed(self.run_tool(b"1%s\n8000\n" % answer),
                                   printed(1, "source") + NAME_TOO_LONG)

    @unittest.skipUnless(ON_WINDOWS, "on POSIX these bytes are a name like any other")
    def test_bytes_that_are_no_utf8_name_no_file(self):
        # Never read in some code page, nor with the byte replaced: the file
        # whose name holds the replacement character is not opened either.
        self.put("A\ufffdB.raw", WORDS)
        self.put("A\u0081B.raw", WORDS)
        self.put("A\u00fcB.raw", WORDS)
        self.assert_failed(self.run_tool(b"3A\x81B\n8000\n"),
                           printed(3, "source") + b"Can not open A\x81B.raw.\n")


class MissingSources(ToolTest):
    def test_second_source_that_cannot_be_opened_is_named(self):
        self.put("LEFT.raw", WORDS)
        outcome = self.run_tool(b"5LEFT\nRIGHT\n11025\n")
        self.assert_failed(outcome, printed(5, "second") + cannot_open("RIGHT.raw"))

    def test_first_source_missing_stops_before_any_other_prompt(self):
        for mode in (1, 5):
            with self.subTest(mode=mode):
                self.fresh_dir()
                self.put("RIGHT.raw", WORDS)
                outcome = self.run_tool(b"%dLEFT\nRIGHT\n11025\n" % mode)
                self.assert_failed(outcome, printed(mode, "source") + cannot_open("LEFT.raw"))


if __name__ == "__main__":
    main()
