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

# Dataset-side lines: list, search-list, index and span lines as the tool
# writes them or people type them.
LIST_LINES = [
    b"/data/kfall/SA06T20R01.csv,3,2\n", b"rec/a.csv\n", b"rec/a.csv,3\r\n", b"# rec/b.csv,2,2\n",
    b"\n", b"\r\n", b",4,5\n", b"\"rec/a,b.csv\",2,3\n", b"rec/a.csv,-7,2147483648\n",
    b"rec/a.csv, 3 , 2 ,extra,,,,,,\n", b"rec/\x00a.csv,2\n", b"rec/a.csv,2\rjunk,9\n",
    b"/d/" + b"p" * 4000 + b".csv,1,1\n",
]
SEARCH_LINES = [
    b"/data/kfall,*.csv\n",
    b"/data/kfall,SA06*.csv,3,2\nother,*.txt\n# skipped,*,9,9\nthird,F??_*.TXT,0,-4\n",
    b"folder\n", b"folder,\n", b",*.csv,2\n", b"\"a,b\",*.csv,2,2\r\nx,y,abc,7\r\n",
    b"d,*.csv,99999999999,2\nd,*.csv\n", b"d\x00,*.csv,2\n", b"d,*" + b"?" * 3000 + b"\n",
]
INDEX_LINES = [
    b"/data/kfall/SA06T21R01.csv,120,0,0\n", b"/data/kfall/SA06T21R02.csv,96,144000,480\r\n",
    b"c.csv,1,9,\n", b"\"a,b.csv\",3,7200,300\n", b"d.csv,x,y,z", b"e.csv,1,2,3,4,5,6,7,8,9\n",
    b"/" + b"q" * 5000 + b",1,0,0\n", b"f\x00.csv,1,2,3\n", b",,,\n", b"a,,,b\n",
]
SPAN_FILES = [
    b"SA06T20R01,20,1013,1095\n", b"# subject,task,start,end\nid,trial,start,end\n9,1,100,180\n",
    b"#c\n9,1,100,180\n9,1,5,6\n9,1,7,8\n9,1,9,10\n", b"9,1,100,180\r\n", b"9,1,100\n9,1,,\n",
    b"9,1,-2147483648,2147483647\n", b"9,1,99999999999999999999,-99999999999\n",
    b"9,1, +12 ,\t-3x\n", b"9,1,1e3,0x10\n", b"\"9,1\",100,180,7\n", b"9,1,1\x002,3\n",
    b"9,1,100,180", b"#" + b"x" * 3000 + b"\n9,1," + b"7" * 600 + b",8\n",
]
SELECTORS = [
    (b"*.csv", b"SA06T20R01.csv"), (b"*.CSV", b"a.csv"), (b"SA??T2*R0?.csv", b"SA06T20R01.csv"),
    (b"*", b""), (b"", b""), (b"?", b""), (b"*a*b*c*", b"xaxbxcx"), (b"a*a*a*a*b", b"a" * 200),
    (b"**?*", b"x"), (b"F??_*.txt", b"F01_SA01_R01.TXT"), (b"*.csv", b"a.csv.bak"),
    (b"\xc3\xa9*", b"\xc3\x89t\xc3\xa9.csv"), (b"*[*", b"a[b"), (b"*" * 40, b"z" * 300),
]
DESCRIPTION = (b'{"format": "sigprep-dataset", "format_version": 1, "tool_version": "0.2.0", '
               b'"window_size": 50, "window_shift": 5, "ytrain_threshold": 20, "parts": [')
KNOWN_PART = (b'{"command": "-r", "label_mode": "both", "file_type": 2, "acc_scale_factor": 1.0, '
              b'"gyro_scale_factor": 0.10000000149011612, "window_shift": 5, "ytrain_threshold": 20, '
              b'"file_repeat_count": 1, "block_repeat_count": 3, "first_window": 0, "window_count": 563}')
UNKNOWN_PART = b'{"unknown": true, "first_window": 0, "window_count": 12}'
DESCRIPTIONS = [
    DESCRIPTION + KNOWN_PART + b"]}\n", DESCRIPTION + UNKNOWN_PART + b", " + KNOWN_PART + b"]}",
    DESCRIPTION + b"]}", DESCRIPTION + KNOWN_PART.replace(b"563", b"18446744073709551615") + b"]}",
    DESCRIPTION + KNOWN_PART.replace(b"1.0", b"1e300") + b"]}", DESCRIPTION + b"{}]}",
    DESCRIPTION.replace(b"50", b"-1") + b"]}", b"[]", b"{", b'{"format": "sigprep-dataset"}',
    DESCRIPTION + KNOWN_PART.replace(b'"both"', b'"\xff"') + b"]}",
    # Label keys of a class build, and a value of them that is none.
    DESCRIPTION + KNOWN_PART.replace(
        b'"file_repeat_count"', b'"labels": "class", "label_rule": "majority", '
        b'"label_partial": "drop", "windows_dropped": 12, "classes": ["FALL", "ALERT"], '
        b'"file_repeat_count"') + b'], "classes": ["FALL", "ALERT"]}',
    DESCRIPTION + KNOWN_PART.replace(b'"file_repeat_count"',
                                     b'"labels": "classes", "file_repeat_count"') + b"]}",
]

SEEDS = {
    "split_fields_fuzz": [b"\x07" + r for r in ROWS] + [b"\x01a,b,c", b"\x0f,a,,b,", b"\x0f\"x,y"],
    "row_parser_fuzz": ROWS,
    # First byte: the units; the header line, then a data line.
    "column_parser_fuzz": [b"\x00time,1,ax,az,gx,5,6,7,g z\n0.1,1,2,3,4,5,6,7,8\n",
                           b"\x03\"g z\" ,ax,1,az,gx,x,y,7\r\n9.80665,-1e39,,nan,\"4\",0,0,3.14\r\n",
                           b"\x01ax;1;az;gx;7;g z\n1;2;3;4;5;6;7;8\n", b"\x02ax,az,gx\n1,2,3\n"],
    "c_number_fuzz": [b"  -35.122325399999994", b"+5", b"+-5", b"1e", b"0x1p-3", b"nan(12)",
                      b"99999999999", b"1e400", b"4.9e-324", b"\"5\"", b".5", b"12.7abc"],
    "config_line_fuzz": [b"WINDOW_SIZE 40\n", b"window_size 40 50\n", b"WINDOW_SIZE \n",
                         b"WINDOW_SIZE=40\n", b"# FILE_TYPE 2\n", b"  #FILE_TYPE 2\n",
                         b"YTRAIN_THRESHOLD 30\r\n", b"ACC_SCALE_FACTOR nan\n",
                         b"GYRO_SCALE_FACTOR -2\n", b"FILE_TYPE 3", b"BLOCK_REPEAT_COUNT\t4\n",
                         b"FILE_REPEAT_COUNT " + b"7" * 3000 + b"\n", b"LABEL_RULE majority\n",
                         b"label_partial Drop extra\r\n", b"LABELS class\n",
                         b"CLASSES FALL, ALERT ,,no event\n", b"CLASSES ,\n",
                         b"COLUMNS ax,ay,az,gx,gy,gz\n", b"ACC_UNIT M/S2\n",
                         b"FALL_TRIAL_REST class rest trailing\n", b"FALL_TRIAL_REST class\n"],
    # First two bytes: the configured file and block repeat counts.
    "list_line_fuzz": [b"\x01\x01" + line for line in LIST_LINES] + [b"\xfe\x03" + ROWS[1]],
    # First two bytes: the counts in force before the first line.
    "search_line_fuzz": [b"\x02\x00" + lines for lines in SEARCH_LINES],
    "index_line_fuzz": INDEX_LINES + [KFALL_ROW, PADDED_ROW],
    # First byte: how many spans the reader may fill (1 + byte % 4).
    "span_file_fuzz": [b"\x00" + f for f in SPAN_FILES] + [b"\x03" + SPAN_FILES[2],
                                                           b"\x00" + KFALL_HEADER + KFALL_ROW] +
                      # Class names, activity spans, spans to the end.
                      [b"\x03#s\n1,FALL,1405,1481\n1,ALERT,1373,1404\nactivity,D07,0,end\n",
                       b"\x00 activity ,T04,1, end\r\nSA06,T20,x,end\n9,1,5,end\n"],
    # First byte: the selector's length; the name follows it.
    "selector_fuzz": [bytes([len(sel)]) + sel + name for sel, name in SELECTORS],
    "description_fuzz": DESCRIPTIONS,
    # Settings (file type, window, shift, threshold, rules, span), a chunk
    # seed, then a recording's text.
    "stream_push_fuzz": [
        b"\x01\x04\x02\x03\x00\x02\x07" + KFALL_HEADER + KFALL_ROW * 9,
        b"\x00\x03\x01\x02\x05\x01\x2a" + b"".join([COUNT_ROW, PADDED_ROW, COUNT_ROW * 6]),
        b"\x01\x02\x03\x01\x06\x81\x11\xef\xbb\xbf" + KFALL_ROW * 5 + KFALL_ROW[:20],
        b"\x01\x05\x00\x04\x01\x03\x00" + b"".join(ROWS) * 2,
        # FILE_TYPE 3 by header name in m/s2 and rad/s, then by index under
        # FALL_TRIAL_REST drop.
        b"\x70\x03\x01\x02\x18\x02\x05" + b"t,gz,ax,ay,az,gx,gy\n" +
        b"0,1.5,9.80665,-2,3e-1,0.25,-7\n" * 6,
        b"\x30\x02\x01\x01\x20\x03\x09" + b"0,1,2,3,4,5,6\n1,-1,-2,-3,-4,-5,-6\n" * 4,
    ],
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
