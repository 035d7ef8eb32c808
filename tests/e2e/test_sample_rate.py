"""The sample-rate answer: the rate that lands in the header, and the answers
that are refused."""

from harness import (INVALID_RATE, ToolTest, main, pack_words, printed)

WORDS = pack_words([1, -2])


class SampleRate(ToolTest):
    # (answer, rate in the header). Mode 2 writes a stereo header, so the
    # largest rate also checks that its byte rate (rate x 4) fits 32 bits.
    accepted = [
        (b"", 11025),
        (b"22050", 22050),
        (b"  44100", 44100),
        (b"\t8000", 8000),
        (b" \t 8000", 8000),
        (b"8000Hz", 8000),
        (b"22,050", 22),
        (b"abc", 11025),
        (b"+8000", 8000),
        (b"0", 11025),
        (b"-0", 11025),
        (b"+", 11025),
        (b"-", 11025),
        (b"1", 1),
        (b"65536", 65536),
        (b"70000", 70000),
        (b"96000", 96000),
        (b"1073741823", 1073741823),
        (b"000000000008000", 8000),   # 15 characters
    ]

    def test_accepted(self):
        for answer, rate in self.accepted:
            with self.subTest(answer=answer):
                self.fresh_dir()
                self.put("SONG.raw", WORDS)
                self.convert(2, b"2SONG\n" + answer + b"\n", ["SONG.raw"], "SONG.wav", rate)

    refused = [
        b"1073741824",
        b"10737418230",               # 11 digits: 10 x the largest rate
        b"4294967296",
        b"-1",
        b"-44100",
        b"99999999999999999999",
        b"0000000000008000",          # 16 characters
        b"8000" + b" " * 100,
    ]

    def test_refused(self):
        # The output was prepared before the rate was asked; a refused rate
        # leaves an earlier output as it was, and no new file.
        for mode in (1, 5):
            for earlier in (None, b"earlier output"):
                for answer in self.refused:
                    with self.subTest(mode=mode, earlier=earlier, answer=answer[:20]):
                        self.fresh_dir()
                        self.put("SONG.raw", WORDS)
                        if earlier is not None:
                            self.put("SONG.wav", earlier)
                        names = b"SONG\n" * (2 if mode == 5 else 1)
                        outcome = self.run_tool(b"%d" % mode + names + answer + b"\n")
                        self.assert_failed(outcome, printed(mode) + INVALID_RATE)


if __name__ == "__main__":
    main()
