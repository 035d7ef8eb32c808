"""The dialogue on a pseudo-terminal: the menu key is taken at once, without
Enter and without echo, every text shows before its answer is typed, and the
terminal's settings are back afterwards, also when a signal ends the tool
while it waits for the key; the terminal's end-of-input key ends the input,
and a stop by Ctrl-Z at the key gives the terminal back until `fg`."""

import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import termios
import time
import tty
import unittest

from harness import (ABNORMAL, AFTER_KEY, END_OF_INPUT, FAILURE_STATUS, INVALID_CHOICE, MENU,
                     ON_WINDOWS, RATE_PROMPT, READ_TIMEOUT, RUN_TIMEOUT, SECOND_PROMPT,
                     SIGNALS_REACH_BINARY, SOURCE_PROMPT, UNDER_EMULATOR, UNDER_VALGRIND,
                     ToolTest, command, expected_wav, main, pack_words, printed, ramp,
                     read_until, strip_wrapper_noise, tool_environment)

WAIT = READ_TIMEOUT  # seconds for any one expected event
LFLAG = 3  # index of c_lflag in a termios.tcgetattr list
CC = 6  # index of the control characters


class Terminal:
    """The tool started with its standard streams on a new pseudo-terminal."""

    def __init__(self, test, cwd, end_of_input=None, ignored=()):
        """`ignored`: signals the tool is started with ignored, as `nohup`
        and a shell's `&` start a program."""
        self.test = test
        self.master, self.slave = pty.openpty()
        test.addCleanup(os.close, self.master)
        test.addCleanup(os.close, self.slave)
        if end_of_input is not None:
            settings = termios.tcgetattr(self.slave)
            settings[CC][termios.VEOF] = end_of_input
            termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        self.settings = termios.tcgetattr(self.slave)
        self.process = subprocess.Popen(command(), stdin=self.slave, stdout=self.slave,
                                        stderr=self.slave, cwd=cwd, env=tool_environment(),
                                        start_new_session=True,
                                        preexec_fn=lambda: [signal.signal(number, signal.SIG_IGN)
                                                            for number in ignored])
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
        seen = read_until(self.master, lambda seen: len(strip_wrapper_noise(seen)) >= len(want))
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


def take_controlling_terminal():
    """In the child, after its new session: its standard input becomes the
    session's controlling terminal, as a login shell's would."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Shell(Terminal):
    """An interactive shell with job control on a new pseudo-terminal, in
    which the tool is started as a job."""

    PROMPT = b"ready$ "

    def __init__(self, test, cwd, shell):
        self.test = test
        self.master, self.slave = pty.openpty()
        test.addCleanup(os.close, self.master)
        test.addCleanup(os.close, self.slave)
        self.settings = termios.tcgetattr(self.slave)
        env = dict(tool_environment(), PS1=self.PROMPT.decode(), ENV="/dev/null")
        self.process = subprocess.Popen(shell, stdin=self.slave, stdout=self.slave,
                                        stderr=self.slave, cwd=cwd, env=env,
                                        start_new_session=True,
                                        preexec_fn=take_controlling_terminal)
        test.addCleanup(self.stop)
        self.seen = b""

    def wait_for_job_to_read(self):
        """Waits until the shell's job sleeps (in the tool: waits for input)."""
        children = "/proc/%d/task/%d/children" % (self.process.pid, self.process.pid)
        if not os.path.exists(children):
            time.sleep(0.5)
            return
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            with open(children, encoding="ascii") as listing:
                jobs = listing.read().split()
            try:
                with open("/proc/%s/stat" % jobs[0], encoding="ascii") as info:
                    if info.read().rpartition(")")[2].split()[0] == "S":
                        return
            except (IndexError, FileNotFoundError):
                pass
            time.sleep(0.005)
        self.test.fail("the job never waited for input")

    def expect_after(self, text):
        """Reads on until the terminal has shown `text`; returns what came
        before it and drops both."""
        earlier = self.seen
        self.seen += read_until(self.master, lambda seen: text in earlier + seen)
        if text not in self.seen:
            self.test.fail("never shown: %r; shown: %r" % (text, self.seen))
        before, _, self.seen = self.seen.partition(text)
        return before


# Shells that restore the terminal themselves when a job stops (bash), and
# that leave it as the job left it (dash).
SHELLS = [name for name in ("bash", "dash") if shutil.which(name)]
SHELL_COMMANDS = {"bash": ["bash", "--norc", "--noprofile", "--noediting", "-i"],
                  "dash": ["dash", "-i"]}


@unittest.skipIf(ON_WINDOWS, "a Windows console is no pseudo-terminal")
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

    @unittest.skipUnless(SIGNALS_REACH_BINARY,
                         "the wrapper may stand between the signal and the tool")
    @unittest.skipIf(UNDER_EMULATOR,
                     "the emulator breaks off a read for a signal that its guest ignores")
    def test_signals_ignored_at_start_stay_ignored(self):
        # Started with SIGINT and SIGHUP ignored, the tool keeps them so
        # while it waits for the key and while its new file is pending.
        words = self.put("SONG.raw", pack_words(ramp(300)))
        term = Terminal(self, self.dir, ignored=(signal.SIGINT, signal.SIGHUP))
        term.expect(MENU)
        term.wait_for_key_mode()
        for signal_number in (signal.SIGINT, signal.SIGHUP):
            os.kill(term.process.pid, signal_number)
        term.send(b"1")
        term.expect(AFTER_KEY + SOURCE_PROMPT)
        term.send(b"SONG\n")
        term.expect(b"SONG\n" + RATE_PROMPT)
        for signal_number in (signal.SIGINT, signal.SIGHUP):
            os.kill(term.process.pid, signal_number)
        term.send(b"8000\n")
        term.expect(b"8000\n")
        self.assertEqual(term.wait(), 0)
        self.assertEqual(self.read("SONG.wav"), expected_wav(1, 8000, [words]))

    def test_end_of_input_key_at_the_key(self):
        # The terminal's end-of-input character (Ctrl-D unless changed) is no
        # key; a terminal set to another one passes Ctrl-D on as a byte.
        for veof, typed, ends in [(b"\x04", b"\x04", True), (b"\x01", b"\x01", True),
                                  (b"\x01", b"\x04", False)]:
            with self.subTest(veof=veof, typed=typed):
                self.fresh_dir()
                term = Terminal(self, self.dir, end_of_input=veof)
                term.expect(MENU)
                term.wait_for_key_mode()
                term.send(typed)
                term.expect(printed(1, "key")[len(MENU):] +
                            (END_OF_INPUT if ends else INVALID_CHOICE) + ABNORMAL)
                self.assertEqual(term.wait(), FAILURE_STATUS)
                term.expect_quiet()
                term.assert_settings_restored()
                self.assertEqual(os.listdir(self.dir), [])

    def start_in_shell(self, shell):
        """The tool started as a job of `shell`, its menu shown and its key
        awaited."""
        term = Shell(self, self.dir, SHELL_COMMANDS[shell])
        term.expect_after(Shell.PROMPT)
        term.send(shlex.join(command()).encode() + b"\n")
        term.expect_after(MENU.replace(b"\n", b"\r\n"))
        term.wait_for_key_mode()
        return term

    @unittest.skipUnless(SIGNALS_REACH_BINARY,
                         "the wrapper may stand between the signal and the tool")
    @unittest.skipIf(UNDER_VALGRIND, "the memory checker never stops a process on SIGTSTP")
    def test_stop_and_continue_at_a_prompt(self):
        # Past the key the tool stops and continues as any program does:
        # after `fg` the answer typed at the prompt is read.
        for shell in SHELLS:
            with self.subTest(shell=shell):
                self.fresh_dir()
                words = self.put("SONG.raw", pack_words(ramp(300)))
                term = self.start_in_shell(shell)
                term.send(b"2")
                term.expect_after((AFTER_KEY + SOURCE_PROMPT).replace(b"\n", b"\r\n"))
                term.wait_for_job_to_read()
                term.send(b"\x1a")
                term.expect_after(Shell.PROMPT)
                term.send(b"fg\n")
                # The shell names the job it continues; then the answer.
                term.expect_after(shlex.join(command()).encode() + b"\r\n")
                term.send(b"SONG\n")
                term.expect_after(b"SONG\r\n" + RATE_PROMPT)
                term.send(b"8000\n")
                term.expect_after(b"8000\r\n")
                term.expect_after(Shell.PROMPT)
                self.assertEqual(self.read("SONG.wav"), expected_wav(2, 8000, [words]))
                term.send(b"exit\n")
                self.assertEqual(term.wait(), 0)

    @unittest.skipUnless(SIGNALS_REACH_BINARY,
                         "the wrapper may stand between the signal and the tool")
    @unittest.skipIf(UNDER_VALGRIND, "the memory checker never stops a process on SIGTSTP")
    def test_stop_and_continue_at_the_key(self):
        # Ctrl-Z while the key is awaited stops the tool with the terminal as
        # it was; after `fg` the key is again taken at once, without echo.
        for shell in SHELLS:
            with self.subTest(shell=shell):
                self.fresh_dir()
                words = self.put("SONG.raw", pack_words(ramp(300)))
                term = self.start_in_shell(shell)
                term.send(b"\x1a")
                # The shell's prompt shows once its job has stopped.
                term.expect_after(Shell.PROMPT)
                term.assert_settings_restored()
                term.send(b"fg\n")
                term.wait_for_key_mode()
                term.send(b"2")
                shown = AFTER_KEY + SOURCE_PROMPT
                before = term.expect_after(shown.replace(b"\n", b"\r\n"))
                self.assertFalse(before.endswith(b"2"), "the key is not echoed")
                term.send(b"SONG\n")
                term.expect_after(b"SONG\r\n" + RATE_PROMPT)
                term.send(b"8000\n")
                term.expect_after(b"8000\r\n")
                term.expect_after(Shell.PROMPT)
                self.assertEqual(self.read("SONG.wav"), expected_wav(2, 8000, [words]))
                term.send(b"exit\n")
                self.assertEqual(term.wait(), 0)


# Cursor and erase sequences of a console drawn on a terminal; it may draw a
# blank as "erase, move right".
CONSOLE_DRAWING = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]| |\r")


def drawn(text):
    return CONSOLE_DRAWING.sub(b"", text)


@unittest.skipUnless(ON_WINDOWS, "the console of the Windows build, on a raw pseudo-terminal")
class OnAWindowsConsole(ToolTest):
    """The Windows build in a console, which the compatibility layer draws on
    a raw pseudo-terminal: the key without Enter and without echo, Ctrl-Z as
    the end of input, as the key or at the start of an answer, and names
    typed beyond ASCII."""

    def start(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        tty.setraw(slave)
        process = subprocess.Popen(command(), stdin=slave, stdout=slave, stderr=slave,
                                   cwd=self.dir, env=tool_environment(), start_new_session=True)

        def stop():
            if process.poll() is None:
                process.kill()
                process.wait()
        self.addCleanup(stop)
        self.master = master
        self.shown = b""
        return process

    def expect(self, text):
        """The console shows `text` next, as drawn (blanks and line ends
        aside); returns what it showed before."""
        want = drawn(text)
        earlier = self.shown
        self.shown += read_until(self.master, lambda seen: want in drawn(earlier + seen))
        if want not in drawn(self.shown):
            self.fail("never shown: %r; shown: %r" % (text, drawn(self.shown)))
        before, _, self.shown = drawn(self.shown).partition(want)
        return before

    def test_key_without_enter_or_echo(self):
        words = self.put("SONG.raw", pack_words(ramp(50)))
        process = self.start()
        self.expect(MENU)
        self.master_send(b"2")
        self.assertEqual(self.expect(AFTER_KEY + SOURCE_PROMPT), b"", "the key is not echoed")
        self.master_send(b"SONG\r")
        self.expect(b"SONG\n" + RATE_PROMPT)
        self.master_send(b"8000\r")
        self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0)
        self.assertEqual(self.read("SONG.wav"), expected_wav(2, 8000, [words]))

    def test_ctrl_z_ends_the_input(self):
        # (what is typed after the menu, what the tool shows before its message)
        rows = [(b"\x1a", AFTER_KEY), (b"1\x1a\r", AFTER_KEY + SOURCE_PROMPT),
                (b"5SONG\r\x1a\r", AFTER_KEY + SOURCE_PROMPT + b"SONG\n" + SECOND_PROMPT)]
        for typed, through in rows:
            with self.subTest(typed=typed):
                self.fresh_dir()
                self.put("SONG.raw", WORDS_ON_CONSOLE)
                process = self.start()
                self.expect(MENU)
                self.master_send(typed)
                self.expect(through)
                self.expect(END_OF_INPUT + ABNORMAL)
                self.assertEqual(process.wait(timeout=RUN_TIMEOUT), FAILURE_STATUS)
                self.assertEqual(sorted(os.listdir(self.dir)), ["SONG.raw"])

    def test_names_typed_beyond_ascii(self):
        # The console hands the typed characters over in UTF-16, the emoji as
        # a surrogate pair; the sources are found by them and the output
        # takes the first name.
        left = self.put("Лето.raw", pack_words(ramp(40)))
        right = self.put("🎵.raw", pack_words(ramp(30, seed=7)))
        process = self.start()
        self.expect(MENU)
        self.master_send(b"5")
        self.expect(AFTER_KEY + SOURCE_PROMPT)
        self.master_send("Лето\r".encode())
        self.expect(SECOND_PROMPT)
        self.master_send("🎵\r".encode())
        self.expect(RATE_PROMPT)
        self.master_send(b"8000\r")
        self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0)
        self.assertEqual(self.read("Лето.wav"), expected_wav(5, 8000, [left, right]))

    def test_key_beyond_ascii_is_no_choice(self):
        process = self.start()
        self.expect(MENU)
        self.master_send("é".encode())
        self.expect(AFTER_KEY + INVALID_CHOICE + ABNORMAL)
        self.assertEqual(process.wait(timeout=RUN_TIMEOUT), FAILURE_STATUS)
        self.assertEqual(os.listdir(self.dir), [])

    def master_send(self, data):
        os.write(self.master, data)


WORDS_ON_CONSOLE = pack_words([1, 2, 3])


if __name__ == "__main__":
    main()
