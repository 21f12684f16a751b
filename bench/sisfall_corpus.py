#!/usr/bin/env python3
"""Makes a corpus shaped like the whole SisFall from the real sample files,
for timing the SisFall importer where the whole dataset is not at hand.

    bench/sisfall_corpus.py SAMPLE_DIR OUT_DIR

SAMPLE_DIR holds SisFall_dataset/SA01/{F01,D07}_SA01_R01.txt and
SisFall_enhanced/SA01/F01_SA01_R01.txt.  OUT_DIR gets SisFall's layout:
SisFall_dataset/<subject>/<activity>_<subject>_R<trial>.txt and the
per-sample labels under SisFall_enhanced/ with the same paths.

Subjects SA01 to SA23 did every activity, SE01 to SE11 the ADLs only; D01 to
D04 have one trial of 100 s, every other activity five trials.  That is 4,411
recordings, about as many as SisFall's 4,396.  The fall trials are copies of
the F01 sample (15 s), the 100 s ADLs the D07 sample repeated to 20,000 lines,
the other ADLs copies of D07 (12 s).  Every ADL gets a label file of zeros,
every fall the sample's labels, except two that are one label short, as
F05_SA01_R05 and F06_SA01_R01 are in SisFall_enhanced.
"""

import os
import sys


def main():
    sample, out = sys.argv[1:3]
    raw = os.path.join(sample, "SisFall_dataset", "SA01")
    with open(os.path.join(raw, "F01_SA01_R01.txt"), "rb") as f:
        fall = f.read()
    with open(os.path.join(raw, "D07_SA01_R01.txt"), "rb") as f:
        adl = f.read()
    with open(os.path.join(sample, "SisFall_enhanced", "SA01", "F01_SA01_R01.txt"), "rb") as f:
        fall_labels = f.read()
    adl_lines = adl.splitlines(keepends=True)
    long_adl = b"".join(adl_lines[k % len(adl_lines)] for k in range(20000))
    short = {("F05", "SA01", 5), ("F06", "SA01", 1)}
    subjects = [f"SA{n:02d}" for n in range(1, 24)] + [f"SE{n:02d}" for n in range(1, 12)]
    count = 0
    for subject in subjects:
        activities = [f"D{n:02d}" for n in range(1, 20)]
        if subject.startswith("SA"):
            activities += [f"F{n:02d}" for n in range(1, 16)]
        for activity in activities:
            trials = 1 if activity in ("D01", "D02", "D03", "D04") else 5
            for trial in range(1, trials + 1):
                name = f"{activity}_{subject}_R{trial:02d}.txt"
                if activity.startswith("F"):
                    data, labels = fall, fall_labels
                    if (activity, subject, trial) in short:
                        labels = labels[:-2]
                else:
                    data = long_adl if trials == 1 else adl
                    labels = b"0\n" * data.count(b"\n")
                for folder, content in (("SisFall_dataset", data), ("SisFall_enhanced", labels)):
                    os.makedirs(os.path.join(out, folder, subject), exist_ok=True)
                    with open(os.path.join(out, folder, subject, name), "wb") as f:
                        f.write(content)
                count += 1
    print(f"{count} recordings in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
