"""KFall label sheets to span files, and the KFall workflow of the README on
the real sample: labels -> span files -> folder build with FILE_TYPE 2 ->
loader.  The expected frames and counts are those listed with the sample
(taken from SA06_label.xlsx, and worked out by hand with the labelling rule
for window_size 25, shift 1, threshold 10)."""

import os
import re
import shutil
import stat
import unittest
import zipfile

import numpy as np
import openpyxl
from numpy.lib.stride_tricks import sliding_window_view

import support
import sigprep_dataset as sd

# recording: (task id, trial, onset, impact, data rows, windows, label-1 windows,
#             first and last label-1 window's last row)
SAMPLE = {
    "S06T20R01": (20, 1, 130, 208, 536, 512, 70, 139, 208),
    "S06T21R01": (21, 1, 122, 161, 470, 446, 31, 131, 161),
    "S06T27R05": (27, 5, 12, 53, 473, 449, 29, 25, 53),
    "S06T28R01": (28, 1, 337, 394, 677, 653, 49, 346, 394),
    "S06T32R01": (32, 1, 344, 393, 651, 627, 41, 353, 393),
    "S06T04R01": (None, None, None, None, 288, 264, 0, None, None),
}

SHEET = "label_data/SA06_label.xlsx"
MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def copy_sample(target):
    source = support.realdata_kfall()
    if not os.path.isdir(source):
        raise unittest.SkipTest(f"real KFall sample not found at {source}")
    shutil.copytree(source, target)
    for folder, dirs, files in os.walk(target):
        for name in dirs + files:
            path = os.path.join(folder, name)
            os.chmod(path, os.stat(path).st_mode | stat.S_IWUSR)
    return target


def with_shared_strings(source, target):
    """Copies an inline-string xlsx, storing its text as shared strings."""
    with zipfile.ZipFile(source) as zin:
        parts = {info.filename: zin.read(info.filename) for info in zin.infolist()}
    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    strings = []

    def shared(match):
        if match.group(2) not in strings:
            strings.append(match.group(2))
        return f'{match.group(1)} t="s"><v>{strings.index(match.group(2))}</v></c>'

    cell = r'(<c r="[A-Z]+[0-9]+"(?: s="[0-9]+")?)'
    sheet = re.sub(cell + r' t="inlineStr"><is><t(?: [^>]*)?>([^<]*)</t></is></c>', shared, sheet)
    sheet = re.sub(cell + r' t="inlineStr" */>', r"\1 />", sheet)
    assert "inlineStr" not in sheet and strings
    parts["xl/worksheets/sheet1.xml"] = sheet.encode()
    parts["xl/sharedStrings.xml"] = (
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="{MAIN_NS}" '
        f'count="{len(strings)}" uniqueCount="{len(strings)}">'
        + "".join(f"<si><t>{s}</t></si>" for s in strings) + "</sst>").encode()
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"</Types>",
        b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        b"</Relationships>",
        b'<Relationship Id="rIdShared" Target="sharedStrings.xml" Type="http://schemas.'
        b'openxmlformats.org/officeDocument/2006/relationships/sharedStrings"/></Relationships>')
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for name, data in parts.items():
            zout.writestr(name, data)


def span_files(folder):
    spans = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".csi"):
            with open(os.path.join(folder, name), "rb") as f:
                spans[name[:-4]] = f.read()
    return spans


class KFallLabelsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = support.Scratch()
        cls.root = copy_sample(cls.scratch / "kfall")
        cls.done = support.run_tool("kfall_labels.py", cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def test_span_files_carry_onset_and_impact_in_fields_2_and_3(self):
        self.assertEqual(self.done.returncode, 0, self.done.stdout + self.done.stderr)
        # The summary is for the user, on standard error: nothing to parse.
        self.assertEqual((self.done.stdout, self.done.stderr),
                         ("", "SA06_label.xlsx: 5 span files written, "
                              "66 rows without a recording, 0 rows refused\n"))
        spans = span_files(os.path.join(self.root, "sensor_data", "SA06"))
        expected = {name: v for name, v in SAMPLE.items() if v[0] is not None}
        self.assertEqual(sorted(spans), sorted(expected))
        for name, (task, trial, onset, impact, *_) in expected.items():
            lines = spans[name].decode().splitlines()
            with self.subTest(name):
                self.assertEqual(len(lines), 2)
                self.assertTrue(lines[0].startswith("#"))
                # Field 1 is the event's class: the task as the file name has it.
                self.assertEqual(lines[1], f"{trial},T{task},{onset},{impact}")

    def test_shared_string_sheet_gives_the_same_span_files(self):
        with zipfile.ZipFile(os.path.join(self.root, SHEET)) as z:
            self.assertNotIn("xl/sharedStrings.xml", z.namelist())  # the real one is inline
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        root = copy_sample(scratch / "kfall")
        sheet = os.path.join(root, SHEET)
        with_shared_strings(os.path.join(self.root, SHEET), sheet + ".new")
        os.replace(sheet + ".new", sheet)
        with zipfile.ZipFile(sheet) as z:
            self.assertIn("xl/sharedStrings.xml", z.namelist())
            self.assertIn(b' t="s"', z.read("xl/worksheets/sheet1.xml"))
        done = support.run_tool("kfall_labels.py", "--sensor-dir",
                                os.path.join(root, "sensor_data"), sheet)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, "", self.done.stderr))
        self.assertEqual(span_files(os.path.join(root, "sensor_data", "SA06")),
                         span_files(os.path.join(self.root, "sensor_data", "SA06")))

    def test_rows_that_cannot_be_used_are_refused(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        for name in ("S06T20R01", "S06T21R01", "S06T22R01", "S06T23R01"):
            support.write_type2(scratch / f"SA06/{name}.csv", support.type2_rows(50, 0))
        # Span files of an earlier run, when the rows were good: those of the
        # recordings that refused rows name must go, or a build takes them.
        for name in ("S06T20R01", "S06T23R01"):
            support.write_span(scratch / f"SA06/{name}.csv", 5, 9)
        book = openpyxl.Workbook()
        sheet = book.active
        for row in [
            ("Task Code (Task ID)", "Description", "Trial ID", "Fall_onset_frame",
             "Fall_impact_frame"),
            (None, None, 1, 10, 20),              # no task code above
            ("F01 (20)", "fall", 1, 30, 60),      # impact after the last row
            ("X01", None, 2, 10, 20),             # not a fall task code
            (None, None, 3, 10, 20),              # below a refused code
            ("F02 (21)", "fall", 1, 12.0, "45"),  # numbers as float and text
            ("F03 (23)", "fall", 1, 10, 20),      # code and id disagree
            ("F04 (23)", "fall", 1, 20, 10),      # onset after impact
            ("F05", "fall", None, 10, 20),        # no trial
        ]:
            sheet.append(row)
        book.save(scratch / "SA06_label.xlsx")
        done = support.run_tool("kfall_labels.py", "--sensor-dir", scratch.path,
                                scratch / "SA06_label.xlsx")
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        refused = re.findall(r"SA06_label\.xlsx row (\d+): (?!removed)", done.stderr)
        self.assertEqual([int(m) for m in refused], [2, 3, 4, 5, 7, 8, 9], done.stderr)
        self.assertIn("1 span files written, 0 rows without a recording, 7 rows refused",
                      done.stderr)
        for row, name in ((3, "S06T20R01"), (8, "S06T23R01")):
            self.assertIn(f"SA06_label.xlsx row {row}: removed {scratch / 'SA06'}/{name}.csi "
                          f"from an earlier run; {name}.csv has no span until the row is fixed",
                          done.stderr)
        spans = span_files(scratch / "SA06")
        self.assertEqual(sorted(spans), ["S06T21R01"])
        self.assertEqual(spans["S06T21R01"].decode().splitlines()[1], "1,T21,12,45")


    def test_activity_spans_for_the_adls_only(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        root = copy_sample(scratch / "kfall")
        folder = os.path.join(root, "sensor_data", "SA06")
        # Another subject's ADL, and a fall trial missing from the sheet (F06 R01), get
        # none.
        for name in ("S07T01R01.csv", "S06T25R01.csv", "S06T35R02.csv"):
            support.write_type2(os.path.join(folder, name), support.type2_rows(30, 0))
        done = support.run_tool("kfall_labels.py", "--activity-spans", root)
        self.assertEqual((done.returncode, done.stdout), (0, ""), done.stderr)
        self.assertEqual(done.stderr, "SA06_label.xlsx: 5 span files written, 66 rows without "
                                      "a recording, 0 rows refused, 2 activity spans written\n")
        spans = span_files(folder)
        self.assertEqual(sorted(spans), sorted([name for name, v in SAMPLE.items() if v[0]]
                                               + ["S06T04R01", "S06T35R02"]))
        for name, task in (("S06T04R01", "T04"), ("S06T35R02", "T35")):
            lines = spans[name].decode().splitlines()
            with self.subTest(name):
                self.assertTrue(lines[0].startswith("#"))
                self.assertEqual(lines[1:], [f"activity,{task},1,end"])
        # A run without the option takes its activity spans away, and no
        # other span file.
        done = support.run_tool("kfall_labels.py", root)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(span_files(folder)),
                         sorted(name for name, v in SAMPLE.items() if v[0]))

    def test_sheets_that_cannot_be_read_are_reported_on_stderr(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        os.makedirs(scratch / "kfall/label_data")
        os.makedirs(scratch / "kfall/sensor_data/SA06")
        os.makedirs(scratch / "broken")
        with open(scratch / "broken/SA06_label.xlsx", "w") as f:
            f.write("Task Code,Trial ID\n")
        book = openpyxl.Workbook()
        book.active.append(("Task Code (Task ID)", "Description", "Trial ID"))
        os.makedirs(scratch / "headless")
        book.save(scratch / "headless/SA06_label.xlsx")
        sensors = ("--sensor-dir", scratch / "kfall/sensor_data")
        cases = [
            ("no sheet", (scratch / "kfall",), "no label sheet in "),
            ("not xlsx", (*sensors, scratch / "broken/SA06_label.xlsx"), "not readable as xlsx"),
            ("no header", (*sensors, scratch / "headless/SA06_label.xlsx"),
             "row 1 is no header with the columns task code, trial id, onset frame and "
             "impact frame"),
        ]
        for label, args, message in cases:
            with self.subTest(label):
                done = support.run_tool("kfall_labels.py", *args)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertTrue(done.stderr.startswith("kfall_labels: "), done.stderr)


class KFallWorkflowTest(unittest.TestCase):
    """The README's KFall workflow, command for command, on the real sample."""

    def test_labels_span_files_folder_build_loader(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        root = copy_sample(scratch / "kfall")
        done = support.run_tool("kfall_labels.py", root)
        self.assertEqual(done.returncode, 0, done.stdout)
        done = support.run_sigprep(root, "-r", "sensor_data", "*.csv", "kfall.lst",
                                   config={"FILE_TYPE": 2})
        self.assertEqual(done.returncode, 0, done.stdout)

        X, y, index = sd.load(os.path.join(root, "kfall.lst"))
        self.assertEqual(X.shape, (sum(v[5] for v in SAMPLE.values()), 25, 6))
        by_name = {os.path.splitext(os.path.basename(r.path))[0]: r for r in index}
        self.assertEqual(sorted(by_name), sorted(SAMPLE))
        for name, (*_, rows, windows, ones, first_one, last_one) in SAMPLE.items():
            record = by_name[name]
            part = slice(record.first_window, record.first_window + record.window_count)
            labels = np.asarray(y[part])
            last_rows = np.arange(windows) + 25  # KFall rows count from 1
            with self.subTest(name):
                self.assertEqual(record.subject, "S06")
                self.assertEqual(record.window_count, windows)
                self.assertEqual(int(labels.sum()), ones)
                if ones:
                    self.assertEqual(last_rows[labels == 1].tolist(),
                                     list(range(first_one, last_one + 1)))
                recording = np.loadtxt(record.path, delimiter=",", skiprows=1,
                                       usecols=range(2, 8)).astype(np.float32)
                self.assertEqual(len(recording), rows)
                expected = sliding_window_view(recording, (25, 6))[:, 0]
                np.testing.assert_array_equal(X[part], expected)


if __name__ == "__main__":
    unittest.main()
