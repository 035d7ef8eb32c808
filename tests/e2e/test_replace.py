"""How the output takes its name: a new file beside it, renamed over the name
only when it is whole, so a failed or interrupted run leaves an earlier output
byte for byte as it was and no file of its own. Permission bits, symbolic and
hard links, devices and pipes behind the name, a real full disk, a crash of
the machine right after a replace, and terminating signals."""

import os
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from harness import (ON_WINDOWS, RATE_PROMPT, RUN_TIMEOUT, SIGNALS_REACH_BINARY, SOURCE_PROMPT,
                     WRITE_FAILED, ToolTest, cannot_open, command, expected_wav, main, pack_words,
                     printed, ramp, read_until, snapshot, strip_wrapper_noise,
                     tool_environment)

WORDS = pack_words(ramp(3000))
EARLIER = b"an earlier output, not a WAV file"
UNPRIVILEGED = 65534  # the conventional "nobody" user and group
MONO_LIMIT = 4294967251  # the largest mono source: minutes of writing


def answers(mode=1, name=b"SONG", rate=b"22050"):
    return b"%d" % mode + name + b"\n" + (b"OTHER\n" if mode == 5 else b"") + rate + b"\n"


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def mode_bits(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class Replacing(ToolTest):
    def sources(self):
        self.put("SONG.raw", WORDS)
        self.put("OTHER.raw", WORDS[:100])

    def expected(self, mode=1):
        datas = [WORDS] + ([WORDS[:100]] if mode == 5 else [])
        return expected_wav(mode, 22050, datas)

    def test_earlier_output_replaced_whole(self):
        for mode in (1, 5):
            with self.subTest(mode=mode):
                self.fresh_dir()
                self.sources()
                self.put("SONG.wav", EARLIER)
                outcome = self.run_tool(answers(mode))
                self.assert_converted(outcome, printed(mode), "SONG.wav", self.expected(mode),
                                      1 if mode == 1 else 2, 22050)

    def test_runs_at_once_leave_one_whole_result(self):
        # Four runs write the same name at once, three times over, the first
        # time with no earlier file: while one replaces the name, others are
        # checking it or replacing it too. Every run completes, and the name
        # holds one run's output whole, with no file of any run beside it.
        runs = 4
        datas = [self.put("SONG.r%d" % i, pack_words(ramp(30000, seed=i + 1)))
                 for i in range(runs)]
        results = [expected_wav(2, 22050, [data]) for data in datas]
        files = sorted(os.listdir(self.dir) + ["SONG.wav"])
        for round_number in range(3):
            with self.subTest(round=round_number):
                ended = self.run_at_once([answers(2, b"SONG.r%d" % i) for i in range(runs)])
                self.assertEqual(ended, [(printed(2), b"", 0)] * runs)
                self.assertEqual(sorted(os.listdir(self.dir)), files)
                got = self.read("SONG.wav")
                self.assertIn(True, [got == result for result in results],
                              "SONG.wav (%d bytes) is one run's output" % len(got))

    def run_at_once(self, stdins):
        """Starts one run for each standard input, all at once, and returns
        (standard output, standard error, exit status) of each. Should wine
        fail to start one of them, all start once more."""
        for attempt in (1, 2):
            tools = [self.start_tool(stdin, stderr=subprocess.PIPE) for stdin in stdins]
            ended = []
            for tool in tools:
                stdout, stderr = tool.communicate(timeout=RUN_TIMEOUT)
                ended.append((strip_wrapper_noise(stdout), strip_wrapper_noise(stderr),
                              tool.returncode))
            unstarted = [(status, stderr) for stdout, stderr, status in ended
                         if self.wine_failed_to_start(stdout, status)]
            if not unstarted or attempt == 2:
                return ended
            for status, stderr in unstarted:
                self.note_failed_start(status, stderr)
        return ended

    @unittest.skipIf(ON_WINDOWS, "POSIX file modes")
    def test_permission_bits(self):
        # (earlier file's mode or None for a new file, umask, mode afterwards)
        rows = [(0o640, 0o022, 0o640), (0o604, 0o077, 0o604), (0o666, 0o022, 0o666),
                (None, 0o022, 0o644), (None, 0o000, 0o666), (None, 0o077, 0o600)]
        for earlier, umask, after in rows:
            with self.subTest(earlier=oct(earlier or 0), umask=oct(umask)):
                self.fresh_dir()
                self.sources()
                if earlier is not None:
                    self.put("SONG.wav", EARLIER)
                    os.chmod(self.path("SONG.wav"), earlier)
                outcome = self.run_tool(answers(), umask=umask)
                self.assert_converted(outcome, printed(1), "SONG.wav", self.expected(), 1, 22050)
                self.assertEqual(oct(mode_bits(self.path("SONG.wav"))), oct(after))

    @unittest.skipIf(ON_WINDOWS, "no symbolic links on Windows")
    def test_symbolic_link_to_a_file(self):
        # The file the link leads to is replaced, in its own directory, and
        # the link stays; a dangling link creates the file it names. A
        # relative link is read from the directory that holds it.
        for where, earlier in (("", EARLIER), ("", None), ("d/", EARLIER), ("d/", None)):
            with self.subTest(where=where, earlier=earlier):
                self.fresh_dir()
                if where:
                    os.mkdir(self.path(where))
                self.put(where + "SONG.raw", WORDS)
                os.mkdir(self.path(where + "takes"))
                if earlier is not None:
                    self.put(where + "takes/song.wav", earlier)
                os.symlink("takes/song.wav", self.path(where + "SONG.wav"))
                outcome = self.run_tool(answers(name=where.encode() + b"SONG"))
                self.assertEqual((outcome.stdout, outcome.stderr, outcome.status),
                                 (printed(1), b"", 0))
                self.assert_files(outcome, {} if where else
                                  {"takes": ("directory", ("song.wav",))})
                self.assertEqual(os.listdir(self.path(where + "takes")), ["song.wav"])
                self.assert_same_bytes(self.read(where + "takes/song.wav"), self.expected(),
                                       "the target")

    @unittest.skipIf(ON_WINDOWS, "runs the tool as another user, with POSIX file modes")
    def test_directory_that_cannot_be_read(self):
        # It cannot be opened to be flushed after the replace; the replace
        # stands all the same, as it did before anything was flushed.
        self.sources()
        self.put("SONG.wav", EARLIER)
        os.chmod(self.path("SONG.wav"), 0o666)
        os.chmod(self.dir, 0o333)
        self.addCleanup(os.chmod, self.dir, 0o700)
        try:
            outcome = self.run_tool(answers(), user=UNPRIVILEGED if os.geteuid() == 0 else None,
                                    binary=self.reachable_binary())
        except PermissionError:
            self.skipTest("the binary cannot be run by an unprivileged user here")
        os.chmod(self.dir, 0o700)
        self.assertEqual((outcome.stdout, outcome.stderr, outcome.status), (printed(1), b"", 0))
        self.assertEqual(sorted(os.listdir(self.dir)), ["OTHER.raw", "SONG.raw", "SONG.wav"])
        self.assert_same_bytes(self.read("SONG.wav"), self.expected(), "SONG.wav")

    def test_other_hard_links_keep_the_earlier_content(self):
        self.sources()
        self.put("SONG.wav", EARLIER)
        os.link(self.path("SONG.wav"), self.path("KEEP.wav"))
        outcome = self.run_tool(answers())
        self.assert_converted(outcome, printed(1), "SONG.wav", self.expected(), 1, 22050)
        self.assertEqual(self.read("KEEP.wav"), EARLIER)

    @unittest.skipIf(ON_WINDOWS or not SIGNALS_REACH_BINARY,
                     "the test must know the process id that names the tool's new file")
    def test_new_file_name_taken_by_another_file(self):
        # Another file already has the name the new file would take: it is
        # left alone and the new file takes another name.
        self.sources()
        self.put("SONG.wav", EARLIER)
        tool = subprocess.Popen(command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.dir, env=tool_environment())
        tool.stdin.write(b"1")
        tool.stdin.flush()
        shown = read_until(tool.stdout, lambda seen: seen.endswith(SOURCE_PROMPT))
        taken = ".SONG.wav.part-%d" % tool.pid
        self.put(taken, b"another file's bytes")
        stdout, stderr = tool.communicate(b"SONG\n22050\n", timeout=RUN_TIMEOUT)
        self.assertEqual((shown + stdout, strip_wrapper_noise(stderr), tool.returncode),
                         (printed(1), b"", 0))
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["OTHER.raw", "SONG.raw", "SONG.wav",
                                                               taken]))
        self.assertEqual(self.read(taken), b"another file's bytes")
        self.assert_same_bytes(self.read("SONG.wav"), self.expected(), "SONG.wav")

    @unittest.skipIf(ON_WINDOWS, "no such devices on Windows")
    def test_devices_are_written_in_place(self):
        self.sources()
        os.symlink("/dev/null", self.path("SONG.wav"))
        outcome = self.run_tool(answers())
        self.assertEqual((outcome.stdout, outcome.stderr, outcome.status), (printed(1), b"", 0))
        self.assert_files(outcome, {})
        os.remove(self.path("SONG.wav"))
        os.symlink("/dev/full", self.path("SONG.wav"))
        self.assert_failed(self.run_tool(answers()), printed(1) + WRITE_FAILED)

    @unittest.skipIf(ON_WINDOWS, "no FIFOs on Windows")
    def test_fifo_reader_that_starts_late_gets_every_byte(self):
        # Far more than a pipe holds, so the tool's writes must wait.
        many = pack_words(ramp(50000))
        self.put("SONG.raw", many)
        os.mkfifo(self.path("SONG.wav"))
        reader = os.open(self.path("SONG.wav"), os.O_RDONLY | os.O_NONBLOCK)
        try:
            tool = self.start_tool(answers(2), stderr=subprocess.PIPE)
            # The rate prompt comes once the tool has the FIFO open; then the
            # pipe fills up and the tool's writes wait.
            shown = read_until(tool.stdout, lambda seen: seen.endswith(RATE_PROMPT))
            self.assertTrue(shown.endswith(RATE_PROMPT), "never shown: %r" % shown)
            time.sleep(0.3)
            os.set_blocking(reader, True)
            received = bytearray()
            while True:
                chunk = os.read(reader, 1 << 16)
                if not chunk:
                    break
                received += chunk
        finally:
            os.close(reader)
        stdout, stderr = tool.communicate(timeout=RUN_TIMEOUT)
        self.assertEqual((shown + stdout, tool.returncode), (printed(2), 0), stderr)
        self.assert_same_bytes(bytes(received), expected_wav(2, 22050, [many]),
                               "bytes through the FIFO")


class NothingLost(ToolTest):
    """Failures that no fault library is needed for."""

    @unittest.skipIf(ON_WINDOWS, "runs the tool as another user, with POSIX file modes")
    def test_output_that_cannot_be_written(self):
        # (directory's mode, earlier output's mode or None). An earlier output
        # that is writable itself, in a directory where no new file can be
        # made, could not be replaced whole: it is refused like the others.
        rows = [(0o555, None), (0o555, 0o666), (0o777, 0o444)]
        for directory, earlier in rows:
            with self.subTest(directory=oct(directory), earlier=earlier and oct(earlier)):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                if earlier is not None:
                    self.put("SONG.wav", EARLIER)
                    os.chmod(self.path("SONG.wav"), earlier)
                os.chmod(self.dir, directory)
                self.addCleanup(os.chmod, self.dir, 0o700)
                try:
                    outcome = self.run_tool(answers(),
                                            user=UNPRIVILEGED if os.geteuid() == 0 else None,
                                            binary=self.reachable_binary())
                except PermissionError:
                    self.skipTest("the binary cannot be run by an unprivileged user here")
                self.assert_failed(outcome, printed(1, "source") + cannot_open("SONG.wav"))

    def mount_small_disk(self, size):
        """Makes the test's directory a new tmpfs of `size` bytes."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        place = tempfile.mkdtemp(prefix="pcm2wav-disk-")
        self.addCleanup(os.rmdir, place)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", place],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % mounted.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", place], check=True)
        self.dir = place

    def test_full_disk_keeps_the_earlier_output(self):
        elsewhere = self.dir
        self.mount_small_disk(256 * 1024)
        with open(os.path.join(elsewhere, "big.raw"), "wb") as source:
            source.write(pack_words(ramp(300 * 1024)))  # 600 KiB of samples
        os.symlink(os.path.join(elsewhere, "big.raw"), self.path("SONG.raw"))
        self.put("SONG.wav", EARLIER)
        for mode in (1, 2):
            with self.subTest(mode=mode):
                self.assert_failed(self.run_tool(answers(mode)), printed(mode) + WRITE_FAILED)


SYSTEM_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])


@unittest.skipIf(ON_WINDOWS, "mounts a POSIX file system")
class PowerCut(ToolTest):
    """A crash of the machine seconds after a replace, made as file-system
    test suites make one: the shutdown ioctl stops an XFS file system at once
    with what its log holds, as a power cut would, and mounting it again
    replays the log. XFS logs a rename apart from the data of the file
    renamed, so unless that data was flushed first, the name is left with an
    empty file."""

    def system(self, *argv):
        """Runs a system command; the test is skipped where it cannot run."""
        if shutil.which(argv[0], path=SYSTEM_PATH) is None:
            self.skipTest("%s is not installed" % argv[0])
        done = subprocess.run([shutil.which(argv[0], path=SYSTEM_PATH), *argv[1:]],
                              capture_output=True, timeout=60)
        if done.returncode != 0:
            self.skipTest("%s fails here: %s" % (" ".join(argv), done.stderr.decode().strip()))

    def mount(self, image, place):
        self.system("mount", "-o", "loop", image, place)
        self.addCleanup(subprocess.run, ["umount", place], capture_output=True)

    def test_replaced_output_survives_a_crash(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a file system image needs root")
        place = tempfile.mkdtemp(prefix="pcm2wav-crash-")
        self.addCleanup(shutil.rmtree, place, True)
        image, mounted = os.path.join(place, "xfs.img"), os.path.join(place, "mnt")
        os.mkdir(mounted)
        with open(image, "wb") as f:
            f.truncate(300 << 20)  # the smallest XFS; sparse, so it takes no room
        self.system("mkfs.xfs", "-q", "-f", image)
        self.mount(image, mounted)
        self.dir = mounted
        words = self.put("SONG.raw", pack_words(ramp(1 << 19)))
        self.put("SONG.wav", EARLIER)
        self.system("sync", "-f", mounted)  # the earlier output is on the disk
        outcome = self.run_tool(answers())
        self.assertEqual((outcome.stdout, outcome.stderr, outcome.status), (printed(1), b"", 0))
        # Any file flushed afterwards takes the rename to the disk with it.
        with open(self.path("other"), "wb") as other:
            other.write(b"x")
            os.fsync(other.fileno())
        self.system("xfs_io", "-x", "-c", "shutdown", mounted)
        subprocess.run(["umount", mounted], check=True, capture_output=True, timeout=60)
        self.mount(image, mounted)
        self.assert_same_bytes(self.read("SONG.wav"), expected_wav(1, 22050, [words]),
                               "SONG.wav after the crash")


@unittest.skipUnless(SIGNALS_REACH_BINARY, "the signal would reach the wrapper, not the tool")
class Signals(ToolTest):
    def start(self):
        """The tool with its standard input and output as pipes of the test."""
        return subprocess.Popen(command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, cwd=self.dir, env=tool_environment(),
                                preexec_fn=no_core_dump)

    def pending_files(self):
        return [name for name in os.listdir(self.dir) if name.startswith(".SONG.wav")]

    def read_until(self, stream, ending):
        return read_until(stream, lambda seen: seen.endswith(ending))

    def assert_ended_by(self, tool, signal_number, before):
        tool.wait(timeout=RUN_TIMEOUT)
        self.assertEqual(tool.returncode, -signal_number)
        self.assertEqual(snapshot(self.dir), before, "the directory afterwards")

    def test_at_the_rate_prompt(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=signal_number):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                self.put("SONG.wav", EARLIER)
                before = snapshot(self.dir)
                tool = self.start()
                tool.stdin.write(b"1SONG\n")
                tool.stdin.flush()
                self.assertTrue(self.read_until(tool.stdout, RATE_PROMPT).endswith(RATE_PROMPT))
                self.assertEqual(len(self.pending_files()), 1, "the new file exists by now")
                tool.send_signal(signal_number)
                self.assert_ended_by(tool, signal_number, before)
                tool.stdin.close()
                tool.stdout.close()

    def test_in_the_middle_of_a_conversion(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number):
                self.fresh_dir()
                self.put_sparse("SONG.raw", MONO_LIMIT)
                self.put("SONG.wav", EARLIER)
                before = snapshot(self.dir)
                tool = self.start_tool(answers(), stdout=subprocess.DEVNULL,
                                       preexec_fn=no_core_dump)
                deadline = time.monotonic() + RUN_TIMEOUT
                written = 0
                while written < (1 << 20) and time.monotonic() < deadline:
                    pending = self.pending_files()
                    if pending:
                        try:
                            written = os.stat(self.path(pending[0])).st_size
                        except FileNotFoundError:
                            pass
                    time.sleep(0.005)
                self.assertGreaterEqual(written, 1 << 20, "the conversion is under way")
                tool.send_signal(signal_number)
                self.assert_ended_by(tool, signal_number, before)

    def test_output_pipe_closed_early(self):
        # A script that stops reading after the source prompt: the next
        # prompt raises SIGPIPE once the new file exists.
        self.put("SONG.raw", WORDS)
        self.put("SONG.wav", EARLIER)
        before = snapshot(self.dir)
        tool = self.start()
        tool.stdin.write(b"1")
        tool.stdin.flush()
        self.assertTrue(self.read_until(tool.stdout, SOURCE_PROMPT).endswith(SOURCE_PROMPT))
        tool.stdout.close()
        tool.stdin.write(b"SONG\n")
        tool.stdin.flush()
        self.assert_ended_by(tool, signal.SIGPIPE, before)
        tool.stdin.close()


if __name__ == "__main__":
    main()
