"""Shared code of the end-to-end tests.

The tests run the built pcm2wav (env PCM2WAV) in a fresh temporary directory
with its standard input piped, and compare what it prints, its exit status and
the files it leaves with what this module expects. The expected WAV bytes come
from a small model written here from the file format, not from the tool.

Env PCM2WAV_FAULTS names the test-only preload library that makes chosen
system calls fail; env PCM2WAV_WRAPPER, when set, is a command line that every
run of the binary is started under (a memory checker or an emulator). Env
PCM2WAV_START_LOG, when set, names a file that gets a line for every run that
wine failed to start (see ToolTest.run_tool).
"""

import os
import re
import select
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

# Absolute, since every run has its own working directory.
BINARY = os.path.abspath(os.environ["PCM2WAV"]) if os.environ.get("PCM2WAV") else ""
FAULTS = os.path.abspath(os.environ["PCM2WAV_FAULTS"]) if os.environ.get("PCM2WAV_FAULTS") else ""
WRAPPER = shlex.split(os.environ.get("PCM2WAV_WRAPPER", ""))

# A wrapper slows every run down a lot; a plain run takes milliseconds.
RUN_TIMEOUT = 300 if WRAPPER else 20
# The longest wait for the next bytes of a running tool's output, so that a
# text the tool never flushes fails its test in seconds.
READ_TIMEOUT = 60 if WRAPPER else 10

# ---------------------------------------------------------------------------
# What the tool prints

MENU = (
    b"Please Enter Your Choice For RAW To WAV File Conversion:\n\n"
    b"1..Convert Mono 12-bit To 16-bit WAV\n"
    b"2..Convert Mono 16-bit To 16-bit Stereo WAV (Duplicate)\n"
    b"3..Convert Mono 16-bit To 16-bit Stereo WAV (L-only)\n"
    b"4..Convert Mono 16-bit To 16-bit Stereo WAV (R-only)\n"
    b"5..Convert Two Mono 16-bit To 16-bit Stereo WAV (L/R)\n"
)
AFTER_KEY = b"\n  One Moment ...\n"
SOURCE_PROMPT = b"Source file name (.RAW) : "
SECOND_PROMPT = b"2nd Source file name (.RAW) : "
RATE_PROMPT = b"Sample rate : "
ABNORMAL = b"\r\nabnormal program termination\r\n"
FAILURE_STATUS = 3

INVALID_CHOICE = b"Invalid choice.\n"
END_OF_INPUT = b"Unexpected end of input.\n"
NAME_TOO_LONG = b"Name too long.\n"
INVALID_NAME = b"Invalid name.\n"
INVALID_RATE = b"Invalid sample rate.\n"
TOO_LARGE = b"error : source file too large.\n"
NO_MEMORY = b"insufficient memory.\n"
READ_FAILED = b"error : read file failed.\n"
WRITE_FAILED = b"error : write file failed.\n"


def cannot_open(name):
    return b"Can not open " + os.fsencode(name) + b".\n"


def cannot_overwrite(name):
    return b"Can not overwrite source " + os.fsencode(name) + b".\n"


STEREO_MODES = (2, 3, 4, 5)


def printed(mode, through="rate"):
    """Standard output of a dialogue in `mode` up to and including a stage:
    "key" (the texts after the key), "source" (the first prompt), "second"
    (the second prompt, mode 5) or "rate" (the rate prompt)."""
    text = MENU + AFTER_KEY
    if through == "key":
        return text
    text += SOURCE_PROMPT
    if through == "source":
        return text
    if mode == 5:
        text += SECOND_PROMPT
    if through == "second":
        return text
    return text + RATE_PROMPT


# ---------------------------------------------------------------------------
# The model of the output files

HEADER_SIZE = 44


def _block_words(name):
    """A block size of the converters, in words, read from the header that
    defines it, so that the boundary cases follow the sizes the tool is built
    with."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "..", "..", "src", "convert", "converters.h")
    with open(path, encoding="utf-8") as header:
        found = re.search(r"\b%s\s*=\s*(\d+)\s*;" % name, header.read())
    if not found:
        raise RuntimeError("no plain number for %s in %s" % (name, path))
    return int(found.group(1))


# Source bytes of one block: the mono converter's, and each source's in stereo.
MONO_BLOCK = 2 * _block_words("mono_block_samples")
STEREO_BLOCK = 2 * _block_words("stereo_block_samples")


def le_words(data):
    """The whole little-endian 16-bit words of a source, as 0..65535."""
    count = len(data) // 2
    return list(struct.unpack("<%dH" % count, data[: 2 * count]))


def pack_words(words):
    return struct.pack("<%dH" % len(words), *(w & 0xFFFF for w in words))


def wav_header(channels, rate, data_size):
    block_align = 2 * channels
    return struct.pack(
        "<4sI4s4sIHHIIHH4sI",
        b"RIFF", data_size + 36, b"WAVE",
        b"fmt ", 16, 1, channels, rate, rate * block_align, block_align, 16,
        b"data", data_size,
    )


def channels_of(mode):
    return 2 if mode in STEREO_MODES else 1


def converted_words(mode, sources):
    """The sample words of the output, frame after frame, for the sources'
    bytes (one source, or two in mode 5)."""
    words = [le_words(data) for data in sources]
    if mode == 1:
        return [(w << 4) & 0xFFFF for w in words[0]]
    if mode == 5:
        left, right = words
        frames = max(len(left), len(right))
        left = left + [0] * (frames - len(left))
        right = right + [0] * (frames - len(right))
        return [w for frame in zip(left, right) for w in frame]
    pick = {2: lambda w: (w, w), 3: lambda w: (w, 0), 4: lambda w: (0, w)}[mode]
    return [w for word in words[0] for w in pick(word)]


def expected_wav(mode, rate, sources):
    data = pack_words(converted_words(mode, sources))
    return wav_header(channels_of(mode), rate, len(data)) + data


def ramp(count, seed=1):
    """`count` words that differ from their neighbours, also in their low
    12 bits, so a lost, doubled or swapped word shows in every mode."""
    return [(seed + 40503 * i) & 0xFFFF for i in range(count)]


# ---------------------------------------------------------------------------
# Running the binary


def _binary_is_sanitized():
    try:
        with open(BINARY, "rb") as binary:
            return b"__asan_init" in binary.read()
    except OSError:
        return False


SANITIZED = _binary_is_sanitized()
_WRAPPER_NAME = os.path.basename(WRAPPER[0]) if WRAPPER else ""
UNDER_VALGRIND = _WRAPPER_NAME.startswith("valgrind")
# A user-mode emulator runs the binary of another machine; a preload library
# must reach that binary's loader, not the emulator's own.
UNDER_EMULATOR = _WRAPPER_NAME.startswith("qemu-")

# A Windows build, run under a compatibility layer: no POSIX signals, devices,
# FIFOs, pseudo-terminals or file modes, and a backslash separates paths.
ON_WINDOWS = BINARY.lower().endswith(".exe")

UNDER_WINE = _WRAPPER_NAME == "wine"
START_LOG = os.environ.get("PCM2WAV_START_LOG", "")

# Both pass signals on to the binary and end the same way it ends.
SIGNALS_REACH_BINARY = not WRAPPER or UNDER_VALGRIND or UNDER_EMULATOR


def preload_skip_reason():
    """Why the fault library cannot be used here, or None."""
    if not FAULTS:
        return "no fault-injection library on this platform"
    if WRAPPER and not (UNDER_VALGRIND or UNDER_EMULATOR):
        return "no known way to preload a library through this wrapper"
    return None


def alloc_skip_reason():
    """Why the fault library cannot fail the tool's allocations, or None."""
    if preload_skip_reason():
        return preload_skip_reason()
    if SANITIZED:
        return "the sanitizer's allocator does not go through an interposed malloc"
    if UNDER_VALGRIND:
        return "the memory checker replaces the allocator"
    return None


needs_preload = unittest.skipIf(preload_skip_reason() is not None, str(preload_skip_reason()))
needs_alloc_faults = unittest.skipIf(alloc_skip_reason() is not None, str(alloc_skip_reason()))


def command(binary=None):
    return WRAPPER + [binary or BINARY]


def tool_environment(faults=None):
    """The environment of a run: this one without fault settings, plus the
    fault library and `faults` (variable -> value) when given."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PCM2WAV_FAIL") and k != "LD_PRELOAD"}
    if faults is not None:
        env.update(faults)
        if UNDER_EMULATOR:
            emulated = env.get("QEMU_SET_ENV", "")
            env["QEMU_SET_ENV"] = (emulated + "," if emulated else "") + "LD_PRELOAD=" + FAULTS
        else:
            env["LD_PRELOAD"] = FAULTS
        # A sanitized binary insists on its runtime coming first otherwise.
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    return env


_WRAPPER_LINE = re.compile(rb"==\d+==[^\n]*\n")


def strip_wrapper_noise(text):
    """Drops the memory checker's own report lines (it has already turned any
    finding into its exit status)."""
    return _WRAPPER_LINE.sub(b"", text) if UNDER_VALGRIND else text


def read_until(stream, done, timeout=READ_TIMEOUT):
    """Reads a running tool's output from `stream` (a pipe or a terminal's
    side, as a file object or a descriptor) until `done(what was read)` holds
    or the stream ends. No read waits more than `timeout` seconds for its
    bytes. Returns what was read."""
    fd = stream if isinstance(stream, int) else stream.fileno()
    seen = b""
    while not done(seen):
        if not select.select([fd], [], [], timeout)[0]:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # a terminal whose other side is gone
            break
        if not chunk:
            break
        seen += chunk
    return seen


class Outcome:
    def __init__(self, stdout, stderr, status, before, after):
        self.stdout = stdout
        self.stderr = stderr
        self.status = status
        self.before = before
        self.after = after


# Files up to this size are compared byte for byte; larger (sparse) ones by
# size and modification time.
_COMPARED_BYTES = 8 << 20


def snapshot(directory):
    """What a directory holds: name -> a description of the entry."""
    state = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            state[name] = ("symlink", os.readlink(path))
        elif stat.S_ISDIR(info.st_mode):
            state[name] = ("directory", tuple(sorted(os.listdir(path))))
        elif stat.S_ISFIFO(info.st_mode):
            state[name] = ("fifo",)
        elif info.st_size > _COMPARED_BYTES:
            state[name] = ("large file", info.st_size, info.st_mtime_ns)
        else:
            with open(path, "rb") as f:
                state[name] = ("file", f.read())
    return state


class ToolTest(unittest.TestCase):
    """A test case whose every test has a fresh, empty working directory."""

    maxDiff = 4000

    def setUp(self):
        if not BINARY or not os.path.exists(BINARY):
            self.fail("env PCM2WAV must name the built pcm2wav binary")
        self.fresh_dir()

    def fresh_dir(self):
        """Moves the test to a new empty working directory (one per row of a
        table of cases)."""
        scratch = tempfile.TemporaryDirectory(prefix="pcm2wav-e2e-")
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name

    # -- fixtures ---------------------------------------------------------

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data=b""):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return data

    def put_words(self, name, words):
        return self.put(name, pack_words(words))

    def put_sparse(self, name, size):
        """A file of `size` zero bytes that occupies no disk space."""
        with open(self.path(name), "wb"):
            pass
        os.truncate(self.path(name), size)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    # -- runs -------------------------------------------------------------

    def run_tool(self, stdin, faults=None, timeout=RUN_TIMEOUT, user=None, binary=None,
                 umask=None):
        """Runs the binary (or a copy of it, `binary`) on `stdin` in the test's
        directory; `faults` turns on the fault library with those settings;
        `user` runs it as that user, `umask` with that file mode mask."""
        before = snapshot(self.dir)
        extra = {} if user is None else {"user": user, "group": user}
        if umask is not None:
            extra["umask"] = umask
        def run():
            return subprocess.run(command(binary), input=stdin, capture_output=True,
                                  cwd=self.dir, env=tool_environment(faults), timeout=timeout,
                                  **extra)
        done = run()
        if self.never_started(done, before):
            done = run()
        return Outcome(strip_wrapper_noise(done.stdout), strip_wrapper_noise(done.stderr),
                       done.returncode, before, snapshot(self.dir))

    def never_started(self, done, before):
        """Whether wine failed to start the tool at all, which it now and then
        does: the tool prints the menu first and ends with status 0 or 3, so a
        run that printed nothing, ended otherwise and left the directory as
        it was never reached the tool. Such a run is said so, in the start
        log too, and the caller starts it once more."""
        if not self.wine_failed_to_start(done.stdout, done.returncode) or \
                snapshot(self.dir) != before:
            return False
        self.note_failed_start(done.returncode, done.stderr)
        return True

    @staticmethod
    def wine_failed_to_start(stdout, status):
        """Whether a run that printed `stdout` and ended with `status` may be
        one that wine never started (the caller checks what else it can)."""
        return UNDER_WINE and not stdout and status not in (0, FAILURE_STATUS)

    def note_failed_start(self, status, stderr):
        """Says that wine did not start the tool, in the start log too; the
        caller then starts it once more."""
        note = "wine did not start %s in %s (exit status %d, standard error %r)" % (
            os.path.basename(BINARY), self.id(), status, stderr[:300])
        print(note + "; starting it once more", file=sys.stderr)
        if START_LOG:
            with open(START_LOG, "a", encoding="utf-8") as log:
                log.write(note + "\n")

    def start_tool(self, answers, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **extra):
        """Starts the binary in the test's directory with `answers` as its
        whole standard input (a file outside the directory, so the run never
        waits for more) and returns the running process."""
        stdin = tempfile.TemporaryFile()
        self.addCleanup(stdin.close)
        stdin.write(answers)
        stdin.seek(0)
        return subprocess.Popen(command(), stdin=stdin, stdout=stdout, stderr=stderr, cwd=self.dir,
                                env=tool_environment(), **extra)

    def reachable_binary(self):
        """A copy of the binary that any user can run, wherever the build
        tree lies and whatever wraps the run."""
        place = tempfile.mkdtemp(prefix="pcm2wav-bin-")
        self.addCleanup(shutil.rmtree, place, True)
        os.chmod(place, 0o755)
        copy = os.path.join(place, os.path.basename(BINARY))
        shutil.copy2(BINARY, copy)
        return copy

    # -- checks -----------------------------------------------------------

    def assert_files(self, outcome, changed):
        """Afterwards the directory holds what it held before, untouched,
        except the entries of `changed` (name -> expected bytes of a regular
        file, or a snapshot description)."""
        expected = dict(outcome.before)
        for name, content in changed.items():
            expected[name] = ("file", content) if isinstance(content, bytes) else content
        self.assertEqual(sorted(outcome.after), sorted(expected), "files afterwards")
        for name in expected:
            got, want = outcome.after[name], expected[name]
            if got[0] == want[0] == "file":
                self.assert_same_bytes(got[1], want[1], "file %r afterwards" % name)
            else:
                self.assertEqual(got, want, "entry %r afterwards" % name)

    def assert_same_bytes(self, got, want, what):
        """Compares two byte strings by size and first differing offset: a
        full diff of large values takes minutes to build."""
        if got == want:
            return
        at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        self.fail("%s: %d bytes, expected %d; first difference at byte %d: got %r, expected %r"
                  % (what, len(got), len(want), at, got[at:at + 16], want[at:at + 16]))

    def assert_failed(self, outcome, stdout, changed=None):
        """A run that stopped with a failure after printing `stdout`."""
        self.assertEqual(outcome.stdout, stdout)
        self.assertEqual(outcome.stderr, ABNORMAL)
        self.assertEqual(outcome.status, FAILURE_STATUS)
        self.assert_files(outcome, changed or {})

    def assert_converted(self, outcome, stdout, output, expected, channels, rate):
        """A completed run that wrote exactly `expected` to `output`, which
        python's own WAV reader must read with the same layout."""
        self.assertEqual(outcome.stdout, stdout)
        self.assertEqual(outcome.stderr, b"")
        self.assertEqual(outcome.status, 0)
        self.assert_files(outcome, {output: expected})
        frames = (len(expected) - HEADER_SIZE) // (2 * channels)
        self.assert_wave_reads(output, channels, rate, frames)

    def assert_wave_reads(self, output, channels, rate, frames):
        with wave.open(self.path(output), "rb") as reader:
            self.assertEqual((reader.getnchannels(), reader.getsampwidth(),
                              reader.getframerate(), reader.getnframes()),
                             (channels, 2, rate, frames), "as python's wave module reads it")
            self.assertEqual(len(reader.readframes(frames + 1)), frames * channels * 2)

    def convert(self, mode, stdin, sources, output, rate, stdout=None):
        """Runs a conversion that must complete: `sources` are the names of the
        source files in the order the tool reads them."""
        datas = [self.read(name) for name in sources]
        outcome = self.run_tool(stdin)
        self.assert_converted(outcome, printed(mode) if stdout is None else stdout, output,
                              expected_wav(mode, rate, datas), channels_of(mode), rate)
        return outcome


def main():
    unittest.main(verbosity=2)
