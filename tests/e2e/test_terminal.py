"""The dialogue on a pseudo-terminal: the menu key is taken at once, without
Enter and without echo, every text shows before its answer is typed, and the
terminal's settings are back afterwards, also when a signal ends the tool
while it waits for the key."""

import os
import pty
import select
import signal
import subprocess
import termios
import time
import unittest

from harness import (AFTER_KEY, MENU, RATE_PROMPT, RUN_TIMEOUT, SECOND_PROMPT,
                     SIGNALS_REACH_BINARY, SOURCE_PROMPT, WRAPPER, ToolTest, command,
                     expected_wav, main, pack_words, ramp, strip_wrapper_noise,
                     tool_environment)

WAIT = 10 if not WRAPPER else 120  # seconds for any one expected event
LFLAG = 3  # index of c_lflag in a termios.tcgetattr list


class Terminal:
    """The tool started with its standard streams on a new pseudo-terminal."""

    def __init__(self, test, cwd):
        self.test = test
        self.master, self.slave = pty.openpty()
        test.addCleanup(os.close, self.master)
        test.addCleanup(os.close, self.slave)
        self.settings = termios.tcgetattr(self.slave)
        self.process = subprocess.Popen(command(), stdin=self.slave, stdout=self.slave,
                                        stderr=self.slave, cwd=cwd, env=tool_environment(),
                                        start_new_session=True)
        test.addCleanup(self.stop)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def send(self, data):
        os.write(self.master, data)

    def expect(self, text):
        """The terminal shows exactly `text` next (its line feeds as the
        terminal shows them), within the time limit."""
        want = text.replace(b"\n", b"\r\n")
        seen = b""
        deadline = time.monotonic() + WAIT
        while len(strip_wrapper_noise(seen)) < len(want):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                break
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # the other side is gone
                break
            if not chunk:
                break
            seen += chunk
        self.test.assertEqual(strip_wrapper_noise(seen), want)

    def expect_quiet(self):
        """Nothing more is shown (the tool has ended)."""
        seen = b""
        while select.select([self.master], [], [], 0.2)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        self.test.assertEqual(strip_wrapper_noise(seen), b"")

    def wait_for_key_mode(self):
        """Waits until the tool has turned off line mode and echo, as it must
        before it reads the key; sending earlier would have the terminal echo
        the key itself."""
        deadline = time.monotonic() + WAIT
        while termios.tcgetattr(self.slave)[LFLAG] & (termios.ICANON | termios.ECHO):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.test.fail("line mode and echo never turned off for the key")
            time.sleep(0.005)

    def wait(self):
        return self.process.wait(timeout=RUN_TIMEOUT)

    def assert_settings_restored(self):
        self.test.assertEqual(termios.tcgetattr(self.slave), self.settings)


class OnATerminal(ToolTest):
    def test_dialogue(self):
        left = self.put("L.raw", pack_words(ramp(20000)))
        right = self.put("R.raw", pack_words([1, -1, 2]))
        term = Terminal(self, self.dir)
        term.expect(MENU)
        term.wait_for_key_mode()
        term.send(b"5")
        # No Enter needed, the key not echoed, the settings back at once.
        term.expect(AFTER_KEY + SOURCE_PROMPT)
        term.assert_settings_restored()
        # The answers are echoed by the terminal (line mode is back on).
        term.send(b"L\n")
        term.expect(b"L\n" + SECOND_PROMPT)
        term.send(b"R\n")
        term.expect(b"R\n" + RATE_PROMPT)
        term.send(b"8000\n")
        term.expect(b"8000\n")
        self.assertEqual(term.wait(), 0)
        term.expect_quiet()
        term.assert_settings_restored()
        self.assertEqual(self.read("L.wav"), expected_wav(5, 8000, [left, right]))
        self.assert_wave_reads("L.wav", 2, 8000, 20000)

    @unittest.skipUnless(SIGNALS_REACH_BINARY,
                         "the wrapper may stand between the signal and the tool")
    def test_signal_while_waiting_for_the_key(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                self.fresh_dir()
                term = Terminal(self, self.dir)
                term.expect(MENU)
                term.wait_for_key_mode()
                os.kill(term.process.pid, signal_number)
                self.assertEqual(term.wait(), -signal_number, "ended by the signal")
                term.assert_settings_restored()
                self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    main()
