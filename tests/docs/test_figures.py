"""The figures that the README and docs/ state about the build, held against
the build's own sources: a figure edited by hand, or a limit changed in the
code without its prose, fails here. Each row names the file, the sentence's
pattern (its groups are the figures) and the values the sources give."""
import pathlib
import re
import unittest

REPO = pathlib.Path(__file__).resolve().parents[2]


def read(relative):
    return (REPO / relative).read_text(encoding="utf-8")


def source_value(relative, pattern):
    """The number that `pattern`'s one group finds in a source file."""
    found = re.search(pattern, read(relative), re.MULTILINE)
    if not found:
        raise AssertionError(f"{relative} no longer matches {pattern!r}: update this test's row")
    return int(found.group(1))


def kib(text):
    return int(text) * 1024


def seconds(text):
    return {"a minute": 60}[text]


# The output's name: at most name_capacity characters, and the stem at most
# that less ".wav".
NAME_CAPACITY = source_value("src/frontend/conversion_run.h", r"name_capacity = (\d+);")
STEM_CAPACITY = NAME_CAPACITY - len(".wav")
OUTPUT_LIMIT = int(re.search(r"max_field = (0x[0-9A-Fa-f]+)u;", read("src/wav/wav_header.cpp")).group(1), 16)
SITE_LIMIT = source_value("web/assemble-site.cmake", r"^set\(compressed_site_limit (\d+)\)")
FUZZ_SECONDS = source_value(".ci/fuzz", r"PCM2WAV_FUZZ_SECONDS:-(\d+)")
FUZZ_BLOCK = 2 * source_value("src/convert/converters.h", r"mono_block_samples\{(\d+)\};")
# The page's picture and notes: the places the waveform reads, the words at
# each, the source's first bytes the notes read, the excerpt's length; and
# the entries past which the archive is ZIP64.
PREVIEW_PLACES = source_value("web/page/preview.js", r"^const places = (\d+);")
PREVIEW_WORDS = source_value("web/page/preview.js", r"^const wordsPerPlace = (\d+);")
HEADER_PROBE = source_value("src/convert/inspection.h", r"header_probe_bytes = (\d+);")
EXCERPT_SECONDS = source_value("src/browser/module_exports.cpp", r"excerpt_seconds = (\d+);")
ZIP_CLASSIC_ENTRIES = int(re.search(r"full16 = (0x[0-9a-f]+);", read("src/browser/zip_records.cpp")).group(1), 16)
VERSION = re.search(r"^project\(pcm2wav VERSION ([0-9.]+)", read("CMakeLists.txt"), re.MULTILINE).group(1)

# file, pattern, the values of its groups (each through its conversion).
ROWS = [
    ("README.md", r"Names of at most (\d+) characters before the extension \((\d+) in all\)",
     [(int, STEM_CAPACITY), (int, NAME_CAPACITY)]),
    ("docs/many-files.md", r"at most (\d+) characters, and at most (\d+) before its first dot",
     [(int, NAME_CAPACITY), (int, STEM_CAPACITY)]),
    ("docs/many-files.md", r"counts in its (\d+) characters", [(int, NAME_CAPACITY)]),
    ("README.md", r"Outputs of up to (\d+) bytes, header included", [(int, OUTPUT_LIMIT)]),
    ("docs/building.md", r"at most (\d+) KiB as `gzip -9` compresses each", [(kib, SITE_LIMIT)]),
    ("docs/browser.md", r"summed, passes (\d+) KiB", [(kib, SITE_LIMIT)]),
    ("docs/browser.md", r"outputs of at most (\d+) bytes", [(int, OUTPUT_LIMIT)]),
    ("docs/browser.md", r"drawn from (\d+) words at\s+each of (\d+) evenly spaced places",
     [(int, PREVIEW_WORDS), (int, PREVIEW_PLACES)]),
    ("docs/browser.md", r"its first (\d+)\s+bytes", [(int, HEADER_PROBE)]),
    ("docs/browser.md", r"at most the first (\d+)\s+seconds", [(int, EXCERPT_SECONDS)]),
    ("docs/browser.md", r"holds (\d+)\s+entries or more", [(int, ZIP_CLASSIC_ENTRIES)]),
    ("docs/building.md", r"for (a minute) each", [(seconds, FUZZ_SECONDS)]),
    ("docs/building.md", r"built with (\d+) KiB blocks \(`PCM2WAV_SMALL_BLOCKS`\)", [(kib, FUZZ_BLOCK)]),
]

# Every file name with the version in it, in the prose and in the lines to
# paste: a stale one is a line that fails as pasted.
VERSIONED = ["README.md", "docs/building.md", "docs/browser.md", "docs/windows.md"]
VERSIONED_NAME = re.compile(r"pcm2wav[-_]([0-9]+\.[0-9]+\.[0-9]+)(?=[-_])")


class Figures(unittest.TestCase):
    def test_each_figure_is_the_builds(self):
        for relative, pattern, wanted in ROWS:
            with self.subTest(file=relative, pattern=pattern):
                matches = list(re.finditer(pattern, read(relative)))
                self.assertTrue(matches, f"{relative} no longer says {pattern!r}: "
                                         "keep the figure with its check, or drop both")
                for match in matches:
                    for text, (convert, value) in zip(match.groups(), wanted):
                        self.assertEqual(convert(text), value,
                                         f"{relative}: {match.group(0)!r} states {text}, the build {value}")

    def test_each_versioned_name_has_the_projects_version(self):
        for relative in VERSIONED:
            with self.subTest(file=relative):
                versions = VERSIONED_NAME.findall(read(relative))
                self.assertTrue(versions, f"{relative} names no versioned file any more: drop it from VERSIONED")
                self.assertEqual(set(versions), {VERSION}, f"{relative} names a version other than {VERSION}")

    def test_the_site_limit_is_one_figure(self):
        # The build and .ci/web-package each hold the site's weight limit;
        # the docs state one figure for both.
        self.assertEqual(source_value(".ci/web-package", r"^compressed_site_limit=(\d+)"), SITE_LIMIT)


if __name__ == "__main__":
    unittest.main(verbosity=2)
