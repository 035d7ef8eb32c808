#!/usr/bin/env python3
"""The inspection's verdicts on real recordings made by no one here: the
speech and noise of alsa-utils (/usr/share/sounds/alsa/*.wav, 16-bit 48 kHz)
and the desktop sounds of sound-theme-freedesktop
(/usr/share/sounds/freedesktop/stereo/*.oga, decoded by sox). Each becomes
raw 16-bit mono with sox, once little-endian and once byte-swapped, and is
read as the page's preview reads it. A correct file gets no note in modes 2
to 4, the 12-bit note in mode 1 wherever its words do not all fit 12 bits,
and a swapped one the swapped-bytes note in every mode. Random bytes, from
the fewest words judged (512) to 1 MiB, get no note in any mode. Prints every
figure.
A missing package fails the test, saying what to install (tests/install-deps)."""
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile

# The verdicts' numbers, as convert::SourceVerdict orders them.
NONE, HAS_HEADER, SILENT, LOOKS_SWAPPED, LOOKS_16_BIT = range(5)
VERDICT_NAMES = ["none", "header", "silent", "swapped", "16-bit"]

SOURCES = [
    ("/usr/share/sounds/alsa/*.wav", "alsa-utils"),
    ("/usr/share/sounds/freedesktop/stereo/*.oga", "sound-theme-freedesktop"),
]


def main():
    missing = [package for pattern, package in SOURCES if not glob.glob(pattern)]
    if shutil.which("sox") is None:
        missing.append("sox")
    if missing:
        print(f"the recordings' test needs the Debian packages {' '.join(missing)}: run tests/install-deps")
        return 1
    inspect = os.environ["PCM2WAV_INSPECT"]
    recordings = sorted(path for pattern, _ in SOURCES for path in glob.glob(pattern))
    faults = []
    counts = {"correct without a note in mode 2": 0, "correct with the 12-bit note in mode 1": 0,
              "swapped with the swapped note in both modes": 0, "fit 12 bits": 0}
    with tempfile.TemporaryDirectory() as scratch:
        raws = []
        for path in recordings:
            stem = os.path.splitext(os.path.basename(path))[0]
            for order, flag in (("le", "-L"), ("swapped", "-B")):
                raw = os.path.join(scratch, f"{stem}.{order}.raw")
                subprocess.run(["sox", "-V1", path, "-t", "raw", "-e", "signed", "-b", "16", flag, "-c", "1", raw],
                               check=True)
                raws.append((stem, order, raw))
        lines = subprocess.run([inspect] + [raw for _, _, raw in raws], check=True, capture_output=True,
                               text=True).stdout.splitlines()
        print(f"{'recording':40} {'order':8} {'words':>6} {'swapped/as-is':>13} {'outside 12 bits':>15}"
              f"  {'mode 1':8} {'mode 2':8}")
        for (stem, order, _), line in zip(raws, lines):
            _, words, roughness, wide, _silent, _header, mode_1, mode_2 = line.split()
            mode_1, mode_2, wide = int(mode_1), int(mode_2), float(wide)
            print(f"{stem:40} {order:8} {words:>6} {float(roughness):13.2f} {100 * wide:14.1f}%"
                  f"  {VERDICT_NAMES[mode_1]:8} {VERDICT_NAMES[mode_2]:8}")
            if order == "le":
                fits = wide == 0
                counts["fit 12 bits"] += fits
                if mode_2 == NONE:
                    counts["correct without a note in mode 2"] += 1
                else:
                    faults.append(f"{stem}: a note ({VERDICT_NAMES[mode_2]}) in mode 2 on the correct file")
                if mode_1 == LOOKS_16_BIT:
                    counts["correct with the 12-bit note in mode 1"] += 1
                elif not (fits and mode_1 == NONE):
                    faults.append(f"{stem}: {VERDICT_NAMES[mode_1]} in mode 1, not the 12-bit note")
            else:
                if mode_1 == LOOKS_SWAPPED and mode_2 == LOOKS_SWAPPED:
                    counts["swapped with the swapped note in both modes"] += 1
                else:
                    faults.append(f"{stem}, swapped: {VERDICT_NAMES[mode_1]} and {VERDICT_NAMES[mode_2]}")
        # Random bytes: the fewer words, the wider their roughness strays from 1.
        generator = random.Random(29)
        randoms = []
        for i, size in enumerate([1026] * 200 + [4096] * 50 + [1 << 20] * 10):
            path = os.path.join(scratch, f"random{i}.raw")
            with open(path, "wb") as out:
                out.write(generator.randbytes(size))
            randoms.append(path)
        lines = subprocess.run([inspect] + randoms, check=True, capture_output=True, text=True).stdout.splitlines()
        roughness = [float(line.split()[2]) for line in lines]
        noted = [line for line in lines if line.split()[6:8] != ["0", "0"]]
        print(f"{len(randoms)} random sources of 1 KiB to 1 MiB: swapped/as-is {min(roughness):.3f} to {max(roughness):.3f},"
              f" {len(noted)} with a note")
        faults += [f"a note on random bytes: {line}" for line in noted]
    print(f"{len(recordings)} recordings: " + "; ".join(f"{n} {what}" for what, n in counts.items()))
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
