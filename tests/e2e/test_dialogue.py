"""The dialogue's input: the menu key, end of input at every step, lines
without line feed and CRLF line endings."""

import subprocess
import time

from harness import (AFTER_KEY, END_OF_INPUT, INVALID_CHOICE, MENU, RATE_PROMPT, READ_TIMEOUT,
                     RUN_TIMEOUT, SECOND_PROMPT, SOURCE_PROMPT, ToolTest, command, expected_wav,
                     main, pack_words, printed, read_until, strip_wrapper_noise, tool_environment)

WORDS = pack_words([1, -2, 0x0FFF])


class Key(ToolTest):
    def test_invalid_key_stops_before_any_prompt(self):
        # The rest of the input would make a valid run, and the files exist.
        # Off a terminal, Ctrl-D and Ctrl-Z are bytes like any other.
        for key in [b"0", b"6", b"a", b" ", b"\n", b"\r", b"\0", b"\xff", b"\x1b", b"\x04",
                    b"\x1a"]:
            with self.subTest(key=key):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                outcome = self.run_tool(key + b"SONG\nSONG\n22050\n")
                self.assert_failed(outcome, printed(1, "key") + INVALID_CHOICE)

    def test_only_the_first_byte_is_the_key(self):
        # "12" is key 1 and then a name answer "2".
        self.put("2.raw", WORDS)
        self.convert(1, b"12\n8000\n", ["2.raw"], "2.wav", 8000)


class EndOfInput(ToolTest):
    # (mode, input up to where it ends, what is printed by then)
    cases = [
        (1, b"", "key"),
        (1, b"1", "source"),
        (3, b"3", "source"),
        (5, b"5SONG\n", "second"),
    ]

    def test_end_of_input_before_an_answer(self):
        for mode, stdin, through in self.cases:
            with self.subTest(stdin=stdin):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                self.assert_failed(self.run_tool(stdin), printed(mode, through) + END_OF_INPUT)

    def test_end_of_input_at_the_rate_prompt_is_the_default_rate(self):
        for mode, stdin, sources in [(1, b"1SONG\n", ["SONG.raw"]),
                                     (5, b"5SONG\nSONG\n", ["SONG.raw", "SONG.raw"])]:
            with self.subTest(mode=mode):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                self.convert(mode, stdin, sources, "SONG.wav", 11025)

    def test_last_line_without_line_feed_is_an_answer(self):
        rows = [
            (1, b"1SONG\n22050", ["SONG.raw"], 22050),
            (2, b"2SONG", ["SONG.raw"], 11025),
            (5, b"5SONG\nOTHER", ["SONG.raw", "OTHER.raw"], 11025),
        ]
        for mode, stdin, sources, rate in rows:
            with self.subTest(stdin=stdin):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                self.put("OTHER.raw", pack_words([3]))
                self.convert(mode, stdin, sources, "SONG.wav", rate)


class LineEndings(ToolTest):
    def test_crlf_lines(self):
        # A CR right before the line feed is dropped from the answer.
        rows = [
            (1, b"1SONG\r\n22050\r\n", ["SONG.raw"], "SONG.wav", 22050),
            (5, b"5SONG\r\nOTHER\r\n8000\r\n", ["SONG.raw", "OTHER.raw"], "SONG.wav", 8000),
            # 15 characters and the CR: still within the field.
            (2, b"2ABCDEFGHIJK.RAW\r\n\r\n", ["ABCDEFGHIJK.RAW"], "ABCDEFGHIJK.wav", 11025),
        ]
        for mode, stdin, sources, output, rate in rows:
            with self.subTest(stdin=stdin):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                self.put("OTHER.raw", pack_words([3, 4]))
                self.put("ABCDEFGHIJK.RAW", WORDS)
                self.convert(mode, stdin, sources, output, rate)


class TextsShowAtOnce(ToolTest):
    """Every text is out before the tool waits for the next answer, also
    when standard output is a pipe or a file, so a program that drives the
    dialogue (or a log) sees each prompt in time."""

    def start(self, stdout):
        process = subprocess.Popen(command(), stdin=subprocess.PIPE, stdout=stdout,
                                   stderr=subprocess.PIPE, cwd=self.dir,
                                   env=tool_environment())
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.stdin.close)

        def stop():
            if process.poll() is None:
                process.kill()
                process.wait()
        self.addCleanup(stop)
        return process

    def expect_from(self, stream, want):
        self.assertEqual(read_until(stream, lambda seen: len(seen) >= len(want)), want)

    def test_pipe(self):
        left = self.put("L.raw", WORDS)
        right = self.put("R.raw", pack_words([7]))
        process = self.start(subprocess.PIPE)
        self.addCleanup(process.stdout.close)
        for answer, shown in [(b"", MENU), (b"5", AFTER_KEY + SOURCE_PROMPT),
                              (b"L\n", SECOND_PROMPT), (b"R\n", RATE_PROMPT)]:
            process.stdin.write(answer)
            process.stdin.flush()
            self.expect_from(process.stdout, shown)
        process.stdin.write(b"8000\n")
        process.stdin.close()
        self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0)
        self.assertEqual(process.stdout.read(), b"")
        self.assertEqual(strip_wrapper_noise(process.stderr.read()), b"")
        self.assert_same_bytes(self.read("L.wav"), expected_wav(5, 8000, [left, right]), "L.wav")
        self.assert_wave_reads("L.wav", 2, 8000, 3)

    def test_file(self):
        # The tool waits at the rate prompt with all the texts in the file.
        self.put("SONG.raw", WORDS)
        with open(self.path("log"), "wb") as log:
            process = self.start(log)
            process.stdin.write(b"1SONG\n")
            process.stdin.flush()
            deadline = time.monotonic() + READ_TIMEOUT
            while self.read("log") != printed(1) and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual(self.read("log"), printed(1))
            self.assertIsNone(process.poll(), "still waiting for the rate")


if __name__ == "__main__":
    main()
