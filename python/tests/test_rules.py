"""The rules the package shares with the binary, held to the cases the C++
tests read too (tests/cases/shared_rules.tsv), and the tools that follow
them."""

import math
import os
import re
import struct
import unittest

import numpy as np

import support  # noqa: F401  (puts the package on the path)
from sigprep_dataset import format as dataset_format
from sigprep_dataset import rules
from sigprep_dataset import kfall_labels, plot_recording, sisfall_import

CASES = os.path.join(support.REPO, "tests", "cases", "shared_rules.tsv")
_ESCAPE = re.compile(rb"\\(x[0-9a-fA-F]{2}|.)")
_ESCAPED = {b"t": b"\t", b"n": b"\n", b"r": b"\r", b"v": b"\v", b"f": b"\f", b"0": b"\0",
            b"\\": b"\\"}


def _unescape(field):
    def one(match):
        code = match.group(1)
        return bytes([int(code[1:], 16)]) if code[:1] == b"x" else _ESCAPED[code]
    return _ESCAPE.sub(one, field)


def read_cases():
    """{rule: [(line number, fields as bytes), ...]} of the shared table."""
    cases = {}
    with open(CASES, "rb") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip(b"\n")
            if not line or line.startswith(b"#"):
                continue
            rule, *fields = line.split(b"\t")
            cases.setdefault(rule.decode(), []).append(
                (number, [_unescape(field) for field in fields]))
    return cases


def _same_double(got, want):
    if math.isnan(want):
        return math.isnan(got)
    return struct.pack("<d", got) == struct.pack("<d", want)


def _yes(field):
    return {b"yes": True, b"no": False}[field]


class SharedRules(unittest.TestCase):
    cases = read_cases()

    def check(self, rule, case):
        """Runs ``case(*fields)`` on every case of ``rule``, each a subtest
        named by its line of the table."""
        self.assertIn(rule, self.cases, f"no {rule} case in {CASES}")
        for number, fields in self.cases[rule]:
            with self.subTest(line=number, fields=fields):
                case(*fields)

    def test_atoi(self):
        def case(text, want):
            self.assertEqual(rules.c_atoi(text), int(want))
        self.check("atoi", case)

    def test_atof(self):
        def case(text, want):
            got = rules.c_atof(text)
            self.assertTrue(_same_double(got, float(want)), f"{got!r} != {want}")
        self.check("atof", case)

    def test_extension(self):
        def case(path, extension, want):
            self.assertEqual(rules.replace_extension(path, extension), want)
            # Names as str follow the same rule.
            self.assertEqual(rules.replace_extension(path.decode(), extension.decode()),
                             want.decode())
            if extension == b"csi":
                self.assertEqual(rules.span_path(path.decode()), want.decode())
        self.check("extension", case)

    def test_dot_in_folder(self):
        def case(path, want):
            self.assertEqual(rules.extension_dot_in_folder(path), _yes(want))
            self.assertEqual(rules.extension_dot_in_folder(path.decode()), _yes(want))
        self.check("dot_in_folder", case)

    def test_selector(self):
        def case(selector, name, want):
            self.assertEqual(rules.selector_matches(selector, name), _yes(want))
        self.check("selector", case)

    def test_walk(self):
        def case(selector, files, want):
            scratch = support.Scratch()
            self.addCleanup(scratch.remove)
            root = os.fsencode(scratch.path)
            for name in files.split():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(b"0,1,2,3,4,5,6\n")
            found = [path[len(root) + 1:] for path in rules.walk(root, selector)]
            self.assertEqual(found, want.split())
        self.check("walk", case)

    def test_data_line(self):
        def case(line, want):
            self.assertEqual(rules.is_data_line(line), _yes(want))
        self.check("data_line", case)

    def test_rows(self):
        for file_type in (1, 2):
            def case(line, want):
                got = rules.parse_row(line, file_type)
                if want == b"rejected":
                    self.assertIsNone(got)
                    return
                self.assertIsNotNone(got)
                want = np.array([float(v) for v in want.split()], dtype=np.float32)
                self.assertEqual(got.dtype, np.float32)
                # Bit for bit, but any NaN is a NaN.
                same = ((got.view(np.uint32) == want.view(np.uint32))
                        | (np.isnan(got) & np.isnan(want)))
                self.assertTrue(same.all(), f"{got} != {want}")
            self.check(f"row{file_type}", case)

    def test_rows_of_named_columns_are_not_guessed(self):
        # FILE_TYPE 3 (and any type but 1 and 2) has no fixed field
        # positions: refused, not read as another layout.
        line = b"0.01,1,0.5,0.25,1.0,2.0,3.0,4.0\n"
        for file_type in (0, 3):
            for read in (rules.parse_row, rules.is_row):
                with self.subTest(file_type=file_type, read=read.__name__):
                    with self.assertRaisesRegex(ValueError, f"FILE_TYPE {file_type} is not read"):
                        read(line, file_type)

    def test_span_lines(self):
        def case(line, kind, start, end, class_name):
            got = rules.parse_span_line(line)
            if kind == b"none":
                self.assertIsNone(got)
                return
            self.assertEqual(got, rules.SpanLine(
                int(start), None if end == b"end" else int(end), class_name,
                kind == b"activity"))
        self.check("span", case)

    def test_list_lines(self):
        def case(line, takes, path, file_repeat, block_repeat):
            got = dataset_format.parse_list_line(line)
            if not _yes(takes):
                self.assertIsNone(got)
                return
            count = (lambda field: None if field == b"-" else int(field))
            self.assertEqual(got[:3], (path, count(file_repeat), count(block_repeat)))
        self.check("list", case)

    def test_index_lines(self):
        def case(line, is_one, path, windows, xtr_offset, ytr_offset):
            if not _yes(is_one):
                with self.assertRaisesRegex(ValueError, "index:1: "):
                    dataset_format.read_index(line)
                return
            [got] = dataset_format.read_index(line)
            numbers = (int(windows), int(xtr_offset), int(ytr_offset))
            self.assertEqual((got.line, got.path.encode(), got.count, got.xtr_offset,
                              got.ytr_offset), (1, path, *numbers))
            self.assertEqual(dataset_format.index_line(path, *numbers),
                             line.rstrip(b"\r\n") + b"\n")
        self.check("index", case)


class RecordingFiles(unittest.TestCase):
    def test_tools_take_the_rows_the_binary_takes(self):
        # The KFall labeller counted lines with 7 commas and missed a first
        # row behind a byte-order mark; it now numbers the rows the binary
        # numbers, and the plotter reads the same rows.
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        path = scratch / "S06T20R01.csv"
        with open(path, "wb") as f:
            f.write(rules.BYTE_ORDER_MARK + b"0,0,1.5,-2,0.1,0,0,1\n"
                    b"1,1,1,2,3,4,5\n"            # 7 fields: no row
                    b' 2,2,1,2,3,4,5,6\n'         # not a data line
                    b"+2,2,1,2,3,4,5,6\n"         # not a data line
                    b'3,3,"1,5",2,3,4,5,6\n'      # the quoted field is one value
                    b'6,6,"1,2,3",4,5,6\n'        # 7 commas, 6 fields: no row
                    b'6,6,1,"2,3",4,5,6\n'        # 7 commas, 7 fields: no row
                    b"4,4,1,2,3,4,5,\n"           # the line end is the 8th field
                    b"5,5,1,2,3,4,5,6")            # the last line needs no line end
        self.assertEqual(kfall_labels.count_rows(path), 4)
        np.testing.assert_array_equal(
            plot_recording.read_rows(path, 2),
            np.array([[1.5, -2, 0.1, 0, 0, 1], [0, 2, 3, 4, 5, 6], [1, 2, 3, 4, 5, 0],
                      [1, 2, 3, 4, 5, 6]], dtype=np.float32))


class SpanFileNames(unittest.TestCase):
    def test_every_tool_names_span_files_as_the_binary_reads_them(self):
        # The SisFall importer named them with os.path.splitext, which ignores
        # a dot in a folder name or at the start of a file name; the binary
        # replaces from the last dot of the whole path.
        for recording in ("imported.v2/SA01/D01_SA01_R01", "out/.D01", "out/D01.csv"):
            self.assertEqual(sisfall_import.span_path(recording),
                             rules.replace_extension(recording, "csi"))
        self.assertEqual(sisfall_import.span_path("imported.v2/SA01/D01_SA01_R01"),
                         "imported.csi")


if __name__ == "__main__":
    unittest.main()
