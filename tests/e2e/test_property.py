#!/usr/bin/env python3
"""Randomized end-to-end property test of pcm2wav.

Each run builds a random directory of sources (and decoys: links, a directory,
a FIFO, stale outputs), a random standard input (key, names, rate, truncated
anywhere), runs the built binary on it and compares everything the run leaves
behind with an independent model of the whole dialogue: standard output byte
for byte, standard error, the exit status, and every file of the directory.

Environment:
  PCM2WAV                 the binary under test (required)
  PCM2WAV_WRAPPER         a command prefix (valgrind, qemu-user); cuts the runs to 20
  PCM2WAV_PROPERTY_RUNS   number of runs (default 300)
  PCM2WAV_PROPERTY_SEED   master seed (default: random, printed)
  PCM2WAV_PROPERTY_CASE   run only this case number of the seed's sequence
"""

import array
import os
import random
import shlex
import stat
import struct
import subprocess
import sys
import tempfile
import time

from harness import MONO_BLOCK, STEREO_BLOCK

# --- The tool's texts ---------------------------------------------------------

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
INVALID_CHOICE = b"Invalid choice.\n"
END_OF_INPUT = b"Unexpected end of input.\n"
NAME_TOO_LONG = b"Name too long.\n"
INVALID_NAME = b"Invalid name.\n"
INVALID_RATE = b"Invalid sample rate.\n"
ABNORMAL_STOP = b"\r\nabnormal program termination\r\n"

FIELD_CHARS = 15           # a name or rate answer holds at most this many characters
STEM_CHARS = 11            # room left for ".raw" / ".wav" in a 15-character field
DEFAULT_RATE = 11025
MAX_RATE = 1073741823      # the largest rate whose stereo byte rate fits 32 bits


def can_not_open(name):
    return b"Can not open " + name + b".\n"


def can_not_overwrite(name):
    return b"Can not overwrite source " + name + b".\n"


# --- A model of the directory -------------------------------------------------

class Tree:
    """Top-level entries of the run's directory.

    An entry is ("file", inode), ("link", target name), ("dir",) or ("fifo",);
    file contents are kept per inode so hard links share them.
    """

    def __init__(self):
        self.entries = {}
        self.contents = {}

    def copy(self):
        other = Tree()
        other.entries = dict(self.entries)
        other.contents = dict(self.contents)
        return other

    def add_file(self, name, content):
        inode = len(self.contents)
        self.contents[inode] = content
        self.entries[name] = ("file", inode)
        return inode

    def resolve(self, name):
        """The entry that opening `name` reaches, following one symlink."""
        entry = self.entries.get(name)
        if entry is not None and entry[0] == "link":
            entry = self.entries.get(entry[1])
        return entry

    def open_for_reading(self, name):
        """The inode of a regular file that `name` reaches, or None."""
        entry = self.resolve(name)
        if entry is None or entry[0] != "file":
            return None
        return entry[1]

    def shape(self):
        """A comparable picture: name -> kind, target or content with its link group."""
        groups = {}
        for name, entry in self.entries.items():
            if entry[0] == "file":
                groups.setdefault(entry[1], []).append(name)
        picture = {}
        for name, entry in self.entries.items():
            if entry[0] == "file":
                picture[name] = ("file", self.contents[entry[1]], tuple(sorted(groups[entry[1]])))
            elif entry[0] == "link":
                picture[name] = ("link", entry[1])
            else:
                picture[name] = (entry[0],)
        return picture


def materialise(tree, directory):
    directory = os.fsencode(directory)
    first_path = {}
    links = []
    for name in sorted(tree.entries):
        path = os.path.join(directory, name)
        entry = tree.entries[name]
        if entry[0] == "file":
            if entry[1] in first_path:
                os.link(first_path[entry[1]], path)
            else:
                with open(path, "wb") as f:
                    f.write(tree.contents[entry[1]])
                first_path[entry[1]] = path
        elif entry[0] == "link":
            links.append((entry[1], path))
        elif entry[0] == "dir":
            os.mkdir(path)
        else:
            os.mkfifo(path)
    for target, path in links:
        os.symlink(target, path)


def observe(directory):
    """The same picture as Tree.shape, taken from the real directory."""
    groups = {}
    picture = {}
    for name in os.listdir(os.fsencode(directory)):
        path = os.path.join(os.fsencode(directory), name)
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            picture[name] = ("link", os.readlink(path))
        elif stat.S_ISDIR(info.st_mode):
            inside = os.listdir(path)
            picture[name] = ("dir",) if not inside else ("dir", tuple(sorted(inside)))
        elif stat.S_ISFIFO(info.st_mode):
            picture[name] = ("fifo",)
        elif stat.S_ISREG(info.st_mode):
            with open(path, "rb") as f:
                picture[name] = ["file", f.read(), info.st_ino]
            groups.setdefault(info.st_ino, []).append(name)
        else:
            picture[name] = ("other", info.st_mode)
    for name, item in picture.items():
        if isinstance(item, list):
            picture[name] = ("file", item[1], tuple(sorted(groups[item[2]])))
    return picture


# --- A model of the run ---------------------------------------------------------

class Input:
    """Standard input as the dialogue consumes it: one key byte, then lines."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def key(self):
        if self.pos >= len(self.data):
            return None
        self.pos += 1
        return self.data[self.pos - 1]

    def line(self):
        """The next answer, or None at the end of input with nothing read."""
        if self.pos >= len(self.data):
            return None
        end = self.data.find(b"\n", self.pos)
        if end < 0:
            answer = self.data[self.pos:]
            self.pos = len(self.data)
            return answer
        answer = self.data[self.pos:end]
        self.pos = end + 1
        return answer[:-1] if answer.endswith(b"\r") else answer


def characters(answer):
    """The characters of an answer as the limits count them: each run of bytes
    that Python's strict decoder takes as one character is one, and every
    other byte is one on its own."""
    count = pos = 0
    while pos < len(answer):
        step = 1
        if answer[pos] >= 0x80:
            for size in (2, 3, 4):
                piece = answer[pos:pos + size]
                try:
                    if len(piece) == size and len(piece.decode("utf-8")) == 1:
                        step = size
                        break
                except UnicodeDecodeError:
                    pass
        count += 1
        pos += step
    return count


def name_refusal(answer, first):
    """The message that refuses a name answer, or None when it is acceptable."""
    # An answer that overflows the field is refused before its content is
    # looked at; a NUL is refused before the limits of the derived names.
    if characters(answer) > FIELD_CHARS:
        return NAME_TOO_LONG
    if b"\0" in answer:
        return INVALID_NAME
    if b"." not in answer and characters(answer) > STEM_CHARS:
        return NAME_TOO_LONG
    if first and characters(answer.split(b".", 1)[0]) > STEM_CHARS:
        return NAME_TOO_LONG
    return None


def source_name(answer):
    return answer if b"." in answer else answer + b".raw"


def expected_rate(answer):
    """The rate an answer gives, or None when it is refused."""
    if characters(answer) > FIELD_CHARS:
        return None
    pos = 0
    while pos < len(answer) and answer[pos] in b" \t":
        pos += 1
    negative = False
    if pos < len(answer) and answer[pos] in b"+-":
        negative = answer[pos] == ord("-")
        pos += 1
    start = pos
    while pos < len(answer) and answer[pos] in b"0123456789":
        pos += 1
    if pos == start:
        return DEFAULT_RATE
    value = int(answer[start:pos])
    if value == 0:
        return DEFAULT_RATE
    if negative or value > MAX_RATE:
        return None
    return value


def words_of(content):
    """The whole little-endian 16-bit words of a source; an odd last byte is no word."""
    words = array.array("H")
    words.frombytes(content[: len(content) // 2 * 2])
    if sys.byteorder == "big":
        words.byteswap()
    return words


def bytes_of(words):
    out = array.array("H", words)
    if sys.byteorder == "big":
        out.byteswap()
    return out.tobytes()


def expected_wav(mode, rate, first, second):
    if mode == 1:
        channels = 1
        data = bytes_of([(w << 4) & 0xFFFF for w in words_of(first)])
    else:
        channels = 2
        if mode == 5:
            left, right = words_of(first), words_of(second)
            count = max(len(left), len(right))
            left.extend([0] * (count - len(left)))
            right.extend([0] * (count - len(right)))
        else:
            mono = words_of(first)
            silence = array.array("H", [0]) * len(mono)
            left = mono if mode in (2, 3) else silence
            right = mono if mode in (2, 4) else silence
        frames = array.array("H", [0]) * (2 * len(left))
        frames[0::2] = left
        frames[1::2] = right
        data = bytes_of(frames)
    block_align = 2 * channels
    header = struct.pack(
        "<4sI4s4sIHHIIHH4sI",
        b"RIFF", len(data) + 36, b"WAVE", b"fmt ", 16, 1, channels,
        rate, rate * block_align, block_align, 16, b"data", len(data))
    return header + data


def expected_run(stdin, tree):
    """(stdout, stderr, exit status, directory picture) that the run must give."""
    tree = tree.copy()
    shown = bytearray(MENU)
    given = Input(stdin)

    def stop(message):
        return bytes(shown + message), ABNORMAL_STOP, 3, tree.shape()

    key = given.key()
    shown += AFTER_KEY
    if key is None:
        return stop(END_OF_INPUT)
    if key not in b"12345":
        return stop(INVALID_CHOICE)
    mode = key - ord("0")

    opened = []
    typed_first = None
    for prompt in (SOURCE_PROMPT, SECOND_PROMPT) if mode == 5 else (SOURCE_PROMPT,):
        shown += prompt
        answer = given.line()
        if answer is None:
            return stop(END_OF_INPUT)
        refusal = name_refusal(answer, first=typed_first is None)
        if refusal:
            return stop(refusal)
        if typed_first is None:
            typed_first = answer
        name = source_name(answer)
        inode = tree.open_for_reading(name)
        if inode is None:
            return stop(can_not_open(name))
        opened.append(inode)

    output = typed_first.split(b".", 1)[0] + b".wav"
    target = tree.resolve(output)
    if target is not None and target[0] == "file" and target[1] in opened:
        return stop(can_not_overwrite(output))
    if target is not None and target[0] != "file":
        return stop(can_not_open(output))
    # Until the conversion is complete nothing changes; then a new file takes
    # the name that the output name leads to (through a symlink, the link's
    # target), so other hard links keep the earlier content.
    shown += RATE_PROMPT
    answer = given.line()
    rate = expected_rate(b"" if answer is None else answer)
    if rate is None:
        return stop(INVALID_RATE)

    sources = [tree.contents[i] for i in opened]
    second = sources[1] if mode == 5 else None
    entry = tree.entries.get(output)
    replaced = entry[1] if entry is not None and entry[0] == "link" else output
    tree.add_file(replaced, expected_wav(mode, rate, sources[0], second))
    return bytes(shown), b"", 0, tree.shape()


# --- Random cases ---------------------------------------------------------------

SOURCE_POOL = [b"S.raw", b"A.raw", b"B.raw", b"SONG.raw", b"T.PCM", b"A.B.C", b".raw",
               b".x", b"ABCDEFGHIJK.raw", b"ABCDEFGHIJKL.RW", b"x1", b"s.raw"]
OUTPUT_POOL = [b"S.wav", b"A.wav", b"B.wav", b"SONG.wav", b"T.wav", b".wav",
               b"ABCDEFGHIJK.wav", b"ABCDEFGHIJKL.wav"]
NAME_BYTES = b"ABCSTXabcsz019_-. "
# Lengths around the block sizes (one source's bytes per block in stereo and in
# mono, and three stereo blocks) and odd ones.
EDGE_LENGTHS = [0, 1, 2, 3, 4, 5] + [
    block + delta for block in (STEREO_BLOCK, MONO_BLOCK, 3 * STEREO_BLOCK)
    for delta in (-2, -1, 0, 1, 2)]


def random_length(rng):
    pick = rng.random()
    if pick < 0.45:
        return rng.choice(EDGE_LENGTHS)
    if pick < 0.8:
        return rng.randrange(0, 300)
    return rng.randrange(0, 3 * STEREO_BLOCK + 3)


def random_tree(rng):
    tree = Tree()
    for name in SOURCE_POOL:
        if rng.random() < 0.7:
            tree.add_file(name, rng.randbytes(random_length(rng)))
    if rng.random() < 0.3:
        tree.add_file(b"J.dat", rng.randbytes(rng.randrange(0, 40)))
    if rng.random() < 0.25:
        tree.entries[b"D.raw"] = ("dir",)
    if rng.random() < 0.2:
        tree.entries[b"F.raw"] = ("fifo",)
    for name in OUTPUT_POOL:
        files = [n for n, e in tree.entries.items() if e[0] == "file"]
        pick = rng.random()
        if pick < 0.15:
            tree.add_file(name, rng.randbytes(rng.randrange(0, 60)))
        elif pick < 0.22 and files:
            tree.entries[name] = tree.entries[rng.choice(files)]
        elif pick < 0.29 and files:
            tree.entries[name] = ("link", rng.choice(files))
        elif pick < 0.31:
            tree.entries[name] = ("dir",)
        elif pick < 0.33 and b"D.raw" in tree.entries:
            tree.entries[name] = ("link", b"D.raw")
    return tree


LETTERS = [bytes([c]) for c in b"ABCDEFGHIJKL"]
WIDE_LETTERS = [c.encode() for c in "éЛ音\U0001F3B5"]
# A lone lead byte, a continuation byte, an overlong "/", a surrogate, and a
# four-byte sequence cut short.
BROKEN_BYTES = [b"\xc3", b"\x80", b"\xc0\xaf", b"\xed\xa0\x80", b"\xf0\x9f\x8e"]


def random_name(rng, tree):
    present = sorted(n for n, e in tree.entries.items() if e[0] != "fifo" or rng.random() < 0.5)
    pick = rng.random()
    if pick < 0.5:
        raws = [n[:-4] for n in present if n.endswith(b".raw")]
        if raws:
            return rng.choice(raws)
    if pick < 0.7 and present:
        return rng.choice(present)
    if pick < 0.75:
        return rng.choice([b"", b".", b"..", b"D", b"F", b"S.", b"S..raw"])
    if pick < 0.83:
        # Around the length limits: 11/12 without a dot, 15/16 overall, stems
        # of 11/12, in letters of one to four bytes and in bytes that are no
        # UTF-8.
        stem = rng.choice([11, 12, 13, 15, 16, rng.randrange(12, 40)])
        alphabet = rng.choice([LETTERS, LETTERS + WIDE_LETTERS + BROKEN_BYTES])
        body = b"".join(rng.choice(alphabet) for _ in range(stem))
        if rng.random() < 0.5:
            return body
        return body[: rng.randrange(0, len(body) + 1)] + b"." + rng.choice([b"RW", b"raw", b"r"])
    if pick < 0.85:
        return b"L" * rng.choice([100, 5000, 70000])
    if pick < 0.89:
        base = random_name(rng, tree)
        at = rng.randrange(0, len(base) + 1)
        return base[:at] + b"\0" + base[at:]
    if pick < 0.93:
        junk = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(0, 14)))
        return junk.replace(b"/", b"").replace(b"\n", b"")
    return bytes(rng.choice(NAME_BYTES) for _ in range(rng.randrange(0, 16)))


def random_rate(rng):
    pick = rng.random()
    if pick < 0.35:
        return str(rng.randrange(1, MAX_RATE + 1)).encode()
    if pick < 0.55:
        return rng.choice([b"", b"   ", b"\t", b"0", b"-0", b"+0", b"000", b"+", b"-", b"- 5",
                           b"--5", b"+-5", b"abc", b"8000Hz", b"22,050", b"  44100", b"\t 8000",
                           b"+8000", b"-8000", b"-1", b"65535", b"65536", b"70000", b"96000",
                           b"\v8000", b"4294967296", b"4294967297", b"18446744073709551617",
                           b"1073741823", b"1073741824", b"+1073741823", b"-1073741823",
                           b"999999999999999", b"000000000044100", b"0000000000044100",
                           b"  1073741823   ", b"  1073741823    ", b"12\x0034", b"\x0044100"])
    if pick < 0.65:
        value = rng.choice([MAX_RATE - 1, MAX_RATE, MAX_RATE + 1, 2**31, 2**32 - 1, 2**32,
                            2**63, 2**64, 2**64 + 44100, 65536 * rng.randrange(1, 9)])
        return rng.choice([b"", b" ", b"+", b"-", b"\t"]) + str(value).encode()
    if pick < 0.72:
        return rng.choice(b"123456789").to_bytes(1, "little") + \
            bytes(rng.choice(b"0123456789") for _ in range(rng.randrange(5, 40)))
    if pick < 0.85:
        digits = str(rng.randrange(0, 200000)).encode()
        pad = b" " * rng.randrange(0, 12)
        return pad + digits + bytes(rng.choice(b"xHz ,.\t9") for _ in range(rng.randrange(0, 6)))
    return bytes(rng.randrange(1, 256) for _ in range(rng.randrange(0, 20))).replace(b"\n", b"")


def line_end(rng):
    return rng.choices([b"\n", b"\r\n", b"\r\r\n", b"\n\r"], weights=[80, 15, 3, 2])[0]


def random_stdin(rng, tree):
    pick = rng.random()
    if pick < 0.95:
        key = rng.choice(b"12345").to_bytes(1, "little")
    elif pick < 0.99:
        key = rng.choice([b"0", b"6", b"\n", b"\r", b" ", b"\0", b"a", b"\xff", b"9"])
    else:
        key = b""
    pieces = [key]
    names = 2 if key == b"5" else 1
    if rng.random() < 0.05:
        names = 3 - names
    first = random_name(rng, tree)
    pieces.append(first + line_end(rng))
    if names == 2:
        if rng.random() < 0.2:
            # The output's own name, or a link to it, as the second source.
            output = first.split(b".", 1)[0] + b".wav"
            reached = tree.resolve(output)
            twins = [n for n in tree.entries
                     if reached is not None and n != output and tree.resolve(n) == reached]
            second = rng.choice([output] + twins)
        else:
            second = random_name(rng, tree)
        pieces.append(second + line_end(rng))
    pieces.append(random_rate(rng) + line_end(rng))
    if rng.random() < 0.15:
        pieces.append(rng.randbytes(rng.randrange(1, 20)))
    stdin = b"".join(pieces)
    pick = rng.random()
    if pick < 0.12:
        stdin = stdin[: rng.randrange(0, len(stdin) + 1)]
    elif pick < 0.18 and b"\r" in stdin:
        # End of input right after a carriage return that no line feed follows.
        returns = [i for i, c in enumerate(stdin) if c == ord("\r")]
        stdin = stdin[: rng.choice(returns) + 1]
    elif pick < 0.25:
        stdin = stdin.rstrip(b"\n")
    return stdin


# --- Running and comparing ------------------------------------------------------

def describe_tree(tree):
    lines = []
    for name in sorted(tree.entries):
        entry = tree.entries[name]
        if entry[0] == "file":
            content = tree.contents[entry[1]]
            twins = sorted(n for n, e in tree.entries.items() if e == entry and n != name)
            extra = f" (hard link of {', '.join(map(repr, twins))})" if twins else ""
            lines.append(f"    {name!r}: file of {len(content)} bytes, "
                         f"starting {content[:8].hex()}{extra}")
        elif entry[0] == "link":
            lines.append(f"    {name!r}: symlink to {entry[1]!r}")
        else:
            lines.append(f"    {name!r}: {entry[0]}")
    return "\n".join(lines) or "    (empty)"


def describe_picture_difference(want, got):
    lines = []
    for name in sorted(set(want) | set(got)):
        a, b = want.get(name), got.get(name)
        if a == b:
            continue
        lines.append(f"    {name!r}: expected {summarise(a)}, got {summarise(b)}")
        if a is not None and b is not None and a[0] == b[0] == "file" and a[1] != b[1]:
            at = next((i for i, (x, y) in enumerate(zip(a[1], b[1])) if x != y),
                      min(len(a[1]), len(b[1])))
            lines.append(f"      first difference at byte {at}: expected "
                         f"{a[1][at:at + 16].hex()}, got {b[1][at:at + 16].hex()}")
    return "\n".join(lines)


def summarise(item):
    if item is None:
        return "absent"
    if item[0] != "file":
        return repr(item)
    content = item[1]
    text = f"file of {len(content)} bytes"
    if len(content) >= 44:
        text += f", header {content[:44].hex()}"
    else:
        text += f" {content.hex()}"
    if len(item[2]) > 1:
        text += f", linked with {item[2]}"
    return text


def run_case(command, seed, number, timeout):
    rng = random.Random(f"{seed}:{number}")
    tree = random_tree(rng)
    stdin = random_stdin(rng, tree)
    want_out, want_err, want_status, want_files = expected_run(stdin, tree)
    with tempfile.TemporaryDirectory(prefix="pcm2wav-property-") as directory:
        materialise(tree, directory)
        try:
            done = subprocess.run(command, input=stdin, cwd=directory,
                                  capture_output=True, timeout=timeout)
            got = (done.stdout, done.stderr, done.returncode)
        except subprocess.TimeoutExpired as late:
            got = (late.stdout or b"", late.stderr or b"", f"killed after {timeout} s")
        got_files = observe(directory)
    problems = []
    for what, want, have in (("standard output", want_out, got[0]),
                             ("standard error", want_err, got[1]),
                             ("exit status", want_status, got[2])):
        if want != have:
            problems.append(f"  {what}:\n    expected {want!r}\n    got      {have!r}")
    if want_files != got_files:
        problems.append("  files afterwards:\n" +
                        describe_picture_difference(want_files, got_files))
    if not problems:
        return None
    return (f"case {number} of seed {seed} "
            f"(replay: PCM2WAV_PROPERTY_SEED={seed} PCM2WAV_PROPERTY_CASE={number})\n"
            f"  standard input ({len(stdin)} bytes): {stdin!r}\n"
            f"  files before:\n{describe_tree(tree)}\n" + "\n".join(problems))


SKIPPED = 77  # the exit status ctest counts as a skipped test


def main():
    binary = os.environ.get("PCM2WAV")
    if not binary:
        print("PCM2WAV must name the pcm2wav binary", file=sys.stderr)
        return 2
    binary = os.path.abspath(binary)
    if binary.lower().endswith(".exe"):
        print("skipped: the model knows POSIX names and files only (Windows names ignore case, "
              "drop trailing dots and reserve characters such as the backslash; no FIFOs or "
              "symbolic links there)")
        return SKIPPED
    wrapper = shlex.split(os.environ.get("PCM2WAV_WRAPPER", ""))
    runs = int(os.environ.get("PCM2WAV_PROPERTY_RUNS", "300"))
    timeout = 20
    if wrapper:
        runs = min(runs, 20)
        timeout = 300
    seed_text = os.environ.get("PCM2WAV_PROPERTY_SEED")
    seed = int(seed_text) if seed_text else random.SystemRandom().randrange(2**32)
    only = os.environ.get("PCM2WAV_PROPERTY_CASE")
    numbers = [int(only)] if only else range(runs)

    started = time.monotonic()
    failures = []
    for number in numbers:
        try:
            report = run_case(wrapper + [binary], seed, number, timeout)
        except Exception:
            print(f"case {number} of seed {seed} raised (replay: PCM2WAV_PROPERTY_SEED={seed} "
                  f"PCM2WAV_PROPERTY_CASE={number})", flush=True)
            raise
        if report:
            failures.append(report)
    elapsed = time.monotonic() - started
    for report in failures[:5]:
        print(report, end="\n\n")
    if len(failures) > 5:
        print(f"... and {len(failures) - 5} more failing cases")
    print(f"seed {seed}: {len(numbers)} runs, {len(failures)} disagreeing with the model, "
          f"{elapsed:.1f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
