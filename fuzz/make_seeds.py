#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target under fuzz/corpus/<target>/.

Seeds are a few lines each in the shapes real input takes: KFall rows with
their header, raw-count rows padded with blanks, CRLF line ends, quotes, NUL
bytes and very long lines.  Run from anywhere; output is deterministic.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

KFALL_HEADER = b"TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ,EulerX,EulerY,EulerZ\n"
KFALL_ROW = b"0.01,1,-0.25,-0.809,-0.188,-35.122325399999994,14.9542038,4.7555514,40.65709968,-14.7823164,56.9520252\n"
COUNT_ROW = b"12,8192,-8192,4096,8192,-32768,65536\n"
PADDED_ROW = b"  -9,-257, -25,  84, 247,  27,-120,-987,  63;\n"
ROWS = [
    KFALL_HEADER, KFALL_ROW, KFALL_ROW.replace(b"\n", b"\r\n"), COUNT_ROW, PADDED_ROW,
    b"1,2,3,4,5,6,\n", b"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19\n",
    b"1,1,\"1,5\",2,3,4,5,6\n", b"1,1,1e5,-1E-3,inf,nan,0x1p3,+-4\n", b"1,1,2\x003,4,5,6,7,8\n",
    b"-1," + b"9" * 400 + b",2,3,4,5,6,7\n",
]

SEEDS = {
    "split_fields_fuzz": [b"\x07" + r for r in ROWS] + [b"\x01a,b,c", b"\x0f,a,,b,", b"\x0f\"x,y"],
    "row_parser_fuzz": ROWS,
    "c_number_fuzz": [b"  -35.122325399999994", b"+5", b"+-5", b"1e", b"0x1p-3", b"nan(12)",
                      b"99999999999", b"1e400", b"4.9e-324", b"\"5\"", b".5", b"12.7abc"],
    "config_line_fuzz": [b"WINDOW_SIZE 40\n", b"window_size 40 50\n", b"WINDOW_SIZE \n",
                         b"WINDOW_SIZE=40\n", b"# FILE_TYPE 2\n", b"  #FILE_TYPE 2\n",
                         b"YTRAIN_THRESHOLD 30\r\n", b"ACC_SCALE_FACTOR nan\n",
                         b"GYRO_SCALE_FACTOR -2\n", b"FILE_TYPE 3", b"BLOCK_REPEAT_COUNT\t4\n",
                         b"FILE_REPEAT_COUNT " + b"7" * 3000 + b"\n"],
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for i, seed in enumerate(seeds):
            with open(os.path.join(folder, "seed%02d" % i), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
