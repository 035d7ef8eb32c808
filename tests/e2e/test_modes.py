"""Every menu key converts end to end: the exact output bytes, the texts, the
exit status and the files left, for small examples, odd and empty sources
and sources of several blocks."""

from harness import (MONO_BLOCK, STEREO_BLOCK, ToolTest, expected_wav, main, pack_words, printed,
                     ramp, wav_header)


def ramp_bytes(size, seed=1):
    """`size` bytes of ramp words (a last odd byte when size is odd)."""
    data = pack_words(ramp(size // 2 + 1, seed))
    return data[:size]


class OneSourceModes(ToolTest):
    # (mode, source bytes, the output's sample words)
    examples = [
        (1, pack_words([0x07FF, 0x0800, 0xFFFF, 0x0FFF]), [0x7FF0, 0x8000, 0xFFF0, 0xFFF0]),
        (2, pack_words([1, -2]), [1, 1, -2, -2]),
        (3, pack_words([1, -2]), [1, 0, -2, 0]),
        (4, pack_words([1, -2]), [0, 1, 0, -2]),
    ]

    def test_examples(self):
        for mode, source, words in self.examples:
            with self.subTest(mode=mode):
                self.fresh_dir()
                self.put("SONG.raw", source)
                channels = 1 if mode == 1 else 2
                expected = wav_header(channels, 22050, 2 * len(words)) + pack_words(words)
                outcome = self.run_tool(b"%dSONG\n22050\n" % mode)
                self.assert_converted(outcome, printed(mode), "SONG.wav", expected, channels, 22050)

    def test_lengths(self):
        # Empty, odd, and across block boundaries: only whole words count, and
        # every word arrives once, in order.
        sizes = {
            1: [0, 1, 3, MONO_BLOCK - 2, MONO_BLOCK, MONO_BLOCK + 2, 3 * MONO_BLOCK + 7],
            2: [0, 1, 3, STEREO_BLOCK, 2 * STEREO_BLOCK + 3],
            3: [0, 3, STEREO_BLOCK + 2],
            4: [0, 3, STEREO_BLOCK - 2, 3 * STEREO_BLOCK + 2],
        }
        for mode, lengths in sizes.items():
            for size in lengths:
                with self.subTest(mode=mode, size=size):
                    self.fresh_dir()
                    self.put("SONG.raw", ramp_bytes(size, seed=size))
                    self.convert(mode, b"%dSONG\n44100\n" % mode, ["SONG.raw"], "SONG.wav", 44100)

    def test_three_byte_source_declares_one_word(self):
        self.put("SONG.raw", b"\x01\x02\x03")
        self.convert(1, b"1SONG\n\n", ["SONG.raw"], "SONG.wav", 11025)
        header = self.read("SONG.wav")[:44]
        self.assertEqual(int.from_bytes(header[4:8], "little"), 38, "RIFF size")
        self.assertEqual(int.from_bytes(header[40:44], "little"), 2, "data size")

    def test_existing_output_is_replaced(self):
        # An older, longer output must not leave bytes behind the new data.
        self.put("SONG.raw", pack_words([5, 6]))
        self.put("SONG.wav", b"x" * 5000)
        for mode in (1, 2):
            with self.subTest(mode=mode):
                self.convert(mode, b"%dSONG\n8000\n" % mode, ["SONG.raw"], "SONG.wav", 8000)


class TwoSourceMode(ToolTest):
    # (left words, right words, the output's frames)
    examples = [
        ([1, 2], [3, 4, 5], [(1, 3), (2, 4), (0, 5)]),
        ([1, 2, 3], [4], [(1, 4), (2, 0), (3, 0)]),
        ([], [], []),
        ([], [7, -7], [(0, 7), (0, -7)]),
        ([-1, 0x7FFF], [], [(-1, 0), (0x7FFF, 0)]),
    ]

    def test_examples(self):
        for left, right, frames in self.examples:
            with self.subTest(left=left, right=right):
                self.fresh_dir()
                self.put_words("LEFT.raw", left)
                self.put_words("RIGHT.raw", right)
                words = [w for frame in frames for w in frame]
                expected = wav_header(2, 22050, 4 * len(frames)) + pack_words(words)
                outcome = self.run_tool(b"5LEFT\nRIGHT\n22050\n")
                self.assert_converted(outcome, printed(5), "LEFT.wav", expected, 2, 22050)

    def test_lengths(self):
        # (left bytes, right bytes): odd lengths, and lengths on either side of
        # a block boundary, where one channel runs out inside a later block.
        sizes = [
            (3, 5), (5, 3), (1, 1),
            (STEREO_BLOCK, STEREO_BLOCK + 6), (STEREO_BLOCK + 6, STEREO_BLOCK),
            (STEREO_BLOCK - 2, 3 * STEREO_BLOCK + 2), (2 * STEREO_BLOCK + 1, 0),
            (2 * STEREO_BLOCK, 2 * STEREO_BLOCK),
        ]
        for left, right in sizes:
            with self.subTest(left=left, right=right):
                self.fresh_dir()
                self.put("L.raw", ramp_bytes(left, seed=1))
                self.put("R.raw", ramp_bytes(right, seed=2))
                self.convert(5, b"5L\nR\n96000\n", ["L.raw", "R.raw"], "L.wav", 96000)

    def test_same_source_twice(self):
        # Both channels from one file: two independent reads of it.
        data = self.put("SONG.raw", ramp_bytes(STEREO_BLOCK + 10))
        outcome = self.run_tool(b"5SONG\nSONG\n8000\n")
        self.assert_converted(outcome, printed(5), "SONG.wav",
                              expected_wav(5, 8000, [data, data]), 2, 8000)


if __name__ == "__main__":
    main()
