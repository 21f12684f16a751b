"""The loader on datasets that the real binary builds."""

import contextlib
import io
import json
import os
import shutil
import subprocess
import sys
import unittest
import warnings

import numpy as np

import support
import sigprep_dataset as sd

# KFall layout, small windows with a shift so that windows overlap partly.
TYPE2 = {"FILE_TYPE": 2, "WINDOW_SIZE": 8, "WINDOW_SHIFT": 3, "YTRAIN_THRESHOLD": 3}
# name, rows, span (None: no span file)
TYPE2_RECORDINGS = [
    ("SA06/S06T20R01.csv", 40, (12, 20)),
    ("SA07/S07T04R02.csv", 30, None),
    ("SA01/F01_SA01_R01.txt", 23, (3, 30)),
]


def build_type2(scratch, list_lines=None, option="-l", config=TYPE2):
    """Writes the TYPE2 recordings and builds set.lst from them."""
    rows = {}
    for seed, (name, count, span) in enumerate(TYPE2_RECORDINGS):
        rows[name] = support.type2_rows(count, seed)
        support.write_type2(scratch / name, rows[name], span)
    with open(scratch / "set.lst", "w") as f:
        f.write("# recordings of the test\n")
        for line in list_lines or [name for name, _, _ in TYPE2_RECORDINGS]:
            f.write(line + "\n")
    support.build_dataset(scratch.path, option, "set.lst", config=config)
    return rows


class BuiltDatasetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = support.Scratch()
        cls.rows = build_type2(cls.scratch)
        cls.base = cls.scratch / "set.lst"

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def expected(self, name):
        span = {n: s for n, _, s in TYPE2_RECORDINGS}[name]
        return support.expected_windows(self.rows[name], 1, 8, 3, span, 3)

    def test_shapes_types_and_mapping(self):
        X, y, index = sd.load(self.base)
        total = sum(len(self.expected(name)[1]) for name, _, _ in TYPE2_RECORDINGS)
        self.assertEqual(X.shape, (total, 8, 6))
        self.assertEqual((X.dtype, y.dtype), (np.float32, np.int32))
        self.assertEqual(y.shape, (total,))
        self.assertIsInstance(X, np.memmap)
        self.assertIsInstance(y, np.memmap)
        X2, y2, index2 = sd.load(self.base, window_size=8, mmap=False)
        self.assertNotIsInstance(X2, np.memmap)
        np.testing.assert_array_equal(X2, X)
        np.testing.assert_array_equal(y2, y)
        self.assertEqual(index2, index)

    def test_any_name_of_the_dataset(self):
        X, y, index = sd.load(self.base)
        for name in ("set", "set.xtr", "set.xyl", "set.anything"):
            X2, y2, index2 = sd.load(self.scratch / name)
            self.assertEqual((X2.shape, index2), (X.shape, index))

    def test_windows_hold_the_recording_rows_and_labels_follow_the_span(self):
        X, y, index = sd.load(self.base)
        self.assertEqual([r.path for r in index], [n for n, _, _ in TYPE2_RECORDINGS])
        for record in index:
            windows, labels, _ = self.expected(record.path)
            part = slice(record.first_window, record.first_window + record.window_count)
            with self.subTest(recording=record.path):
                self.assertEqual(record.window_count, len(labels))
                np.testing.assert_array_equal(X[part], windows)
                np.testing.assert_array_equal(y[part], labels)
        # Both labels occur, so the comparison above can tell them apart.
        self.assertEqual(sorted(set(np.asarray(y).tolist())), [0, 1])

    def test_index_positions_and_subjects(self):
        X, y, index = sd.load(self.base)
        firsts = [r.first_window for r in index]
        counts = [r.window_count for r in index]
        self.assertEqual(firsts, [0, counts[0], counts[0] + counts[1]])
        self.assertEqual(sum(counts), len(y))
        self.assertEqual([r.xtr_offset for r in index], [f * 8 * 24 for f in firsts])
        self.assertEqual([r.ytr_offset for r in index], [f * 4 for f in firsts])
        self.assertEqual([r.subject for r in index], ["S06", "S07", "SA01"])
        groups = sd.window_subjects(index, len(y))
        self.assertEqual(groups.tolist(),
                         ["S06"] * counts[0] + ["S07"] * counts[1] + ["SA01"] * counts[2])

    def test_subject_ids_from_file_names(self):
        cases = [
            ("/data/KFall/sensor_data/SA06/S06T20R01.csv", "S06"),
            ("S38T34R05.csv", "S38"),
            ("recordings/SA02/sa02t21r01.CSV", "SA02"),
            (r"C:\data\SA06\S06T04R01.csv", "S06"),
            ("SisFall_dataset/SE06/D07_SE06_R01.txt", "SE06"),
            ("walk_3.csv", None),
            ("S06T20R01_resample.csv", None),
        ]
        for path, subject in cases:
            self.assertEqual(sd.subject_id(path), subject, path)

    def test_subject_ids_from_an_imports_table(self):
        # Imported names of other datasets carry no subject; the import's
        # table beside them does.  A known name keeps its own.
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        os.makedirs(scratch / "U01")
        with open(scratch / "recordings.tsv", "w") as f:
            f.write("U01/walk_3.csv\tweda-fall:U01\tD01\t3\n"
                    "S06T20R01.csv\tkfall:SA06\tT20\t1\n")
        cases = [(scratch / "U01/walk_3.csv", "U01"),
                 (scratch / "S06T20R01.csv", "S06"),
                 (scratch / "U01/other.csv", None)]
        for path, subject in cases:
            self.assertEqual(sd.subject_id(str(path)), subject, path)

    def test_path_with_commas_is_kept_whole(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        for ext in ("xtr", "ytr"):
            shutil.copy(self.scratch / f"set.{ext}", scratch / f"set.{ext}")
        with open(self.scratch / "set.xyl") as src, open(scratch / "set.xyl", "w") as dst:
            for line in src:
                dst.write("/data/run 3, 4,5/" + line)
        X, y, index = sd.load(scratch / "set.xyl")
        self.assertEqual(index[0].path, "/data/run 3, 4,5/SA06/S06T20R01.csv")
        self.assertEqual(index[0].subject, "S06")
        self.assertEqual(len(index), 3)


    def test_index_with_cr_lf_line_ends(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        for ext in ("xtr", "ytr", "json"):
            shutil.copy(self.scratch / f"set.{ext}", scratch / f"set.{ext}")
        with open(self.scratch / "set.xyl", "rb") as src, open(scratch / "set.xyl", "wb") as dst:
            dst.write(src.read().replace(b"\n", b"\r\n"))
        # Changed after the build, the index no longer matches the record.
        with self.assertRaisesRegex(ValueError, r"set\.xyl holds \d+ bytes, but .*set\.json "
                                                r"records \d+; the dataset was changed"):
            sd.load(scratch / "set.lst")
        # Without the record (an earlier version's dataset) it is read as it is.
        support.drop_record(scratch / "set.json")
        with self.assertWarns(sd.DatasetFormatWarning):
            self.assertEqual(sd.load(scratch / "set.lst")[2], sd.load(self.base)[2])


class DatasetNamesTest(unittest.TestCase):
    """Every file of a dataset is named by the tool's one rule: everything
    after the last dot of the whole name is replaced."""

    def test_names_and_warnings(self):
        cases = [
            # name, its base, whether the last dot lies in a folder part
            ("set", "set.", False),
            ("set.xtr", "set.", False),
            ("set.", "set.", False),
            ("runs/v1.2/set.lst", "runs/v1.2/set.", False),
            ("runs/v1.2/set", "runs/v1.", True),
            ("./set", ".", True),
            (".lst", ".", False),
            ("runs/.lst", "runs/.", False),
            ("/data/.cache/set", "/data/.", True),
        ]
        for name, base, warns in cases:
            with self.subTest(name), warnings.catch_warnings(record=True) as told:
                warnings.simplefilter("always")
                self.assertEqual(sd.dataset_paths(name),
                                 {ext: base + ext for ext in ("lst", "xtr", "ytr", "xyl")})
                self.assertEqual(sd.description_path(name), base + "json")
                self.assertEqual([str(w.message) for w in told],
                                 [f"{name}: the name's last dot lies in its folder part, so the "
                                  f"dataset's files are named from that dot ({base}lst); write "
                                  f"{name}.lst to name them after {name.rsplit('/', 1)[1]}"] * 2
                                 if warns else [])
                self.assertTrue(all(w.category is sd.DatasetNameWarning for w in told))

    def test_dataset_named_from_a_leading_dot(self):
        # './set' builds '.lst', '.xtr', ... and '.json', which the loader
        # must find: it gives the window_size and the parts.
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        support.write_type2(scratch / "rec/S06T20R01.csv", support.type2_rows(40, 0), (12, 20))
        done = support.run_sigprep(scratch.path, "-r", "rec", "*.csv", "./set", config=TYPE2)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("the name's last dot lies in its folder part", done.stderr)
        self.assertTrue(os.path.exists(scratch / ".json"))
        with self.assertWarnsRegex(sd.DatasetNameWarning, "last dot lies in its folder part"):
            X, y, index = sd.load(os.path.join(scratch.path, ".", "set"))
        self.assertEqual(X.shape, (len(y), 8, 6))
        self.assertEqual(sd.load_description(scratch / ".lst")["parts"][0]["window_count"],
                         len(y))
        with self.assertRaisesRegex(ValueError, r"window_size 4 disagrees with .*/\.json"):
            sd.load(scratch / ".lst", window_size=4)


    def test_a_command_tells_its_own_warnings_once_and_no_others(self):
        err = io.StringIO()
        with contextlib.redirect_stderr(err), warnings.catch_warnings():
            warnings.simplefilter("ignore")  # a library's warning, as filtered outside
            with sd.tell_warnings("prog"):
                for _ in range(2):
                    warnings.warn("./set: told", sd.DatasetNameWarning)
                warnings.warn("library noise", DeprecationWarning)
        self.assertEqual(err.getvalue(), "prog: warning: ./set: told\n")


RECORDINGS_HEADING = "      first windows  not 0  subj  recording\n"


class CommandTest(unittest.TestCase):
    """The summary command: messages and exit statuses, no tracebacks."""

    def test_statuses_and_messages(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        build_type2(scratch)
        with open(scratch / "set.xyl", "a") as f:
            f.write("foo,1,0,0\n")
        for ext in ("lst", "xtr", "ytr", "json", "xyl"):
            shutil.copy(scratch / f"set.{ext}", scratch / f"damaged.{ext}")
        for ext in ("lst", "xtr", "ytr", "json"):
            shutil.copy(scratch / f"set.{ext}", scratch / f"bad.{ext}")
        os.replace(scratch / "set.xyl", scratch / "bad.xyl")
        # bad.* as an earlier version wrote it: its files are not checked
        # against a record, its index is what refuses it.
        with open(scratch / "bad.json") as f:
            description = json.load(f)
        recorded_index = description["files"]["xyl"]
        for key in ("files", "windows", "recordings"):
            del description[key]
        with open(scratch / "bad.json", "w") as f:
            json.dump(description, f)
        build_type2(scratch)
        for ext in ("lst", "xtr", "ytr", "xyl", "json"):
            shutil.copy(scratch / f"set.{ext}", scratch / f".{ext}")
        usage = "usage: sigprep-dataset falls.lst [window_size]   (or python3 -m sigprep_dataset)\n"
        cases = [
            (["set.lst", "abc"], 2, "sigprep_dataset: window_size 'abc' is not a whole number\n"
                                    + usage),
            (["set.lst", "8", "9"], 2, usage),
            (["set.lst", "0"], 1, "sigprep_dataset: window_size must be 1 or more, not 0\n"),
            (["damaged.lst"], 1, f"sigprep_dataset: damaged.xyl holds {recorded_index + 10} "
                                 f"bytes, but damaged.json records {recorded_index}; the dataset "
                                 f"was changed or damaged after it was written: build it "
                                 f"again\n"),
            (["bad.lst"], 1, "sigprep_dataset: warning: bad.json: written by an earlier version, "
                             "whose description records no file sizes; its files are read "
                             "unchecked (build it again to have them checked)\n"
                             "sigprep_dataset: bad.xyl:4: foo,1,0,0: it starts at window 0, but "
                             "the lines before it hold windows 0 to 24: index lines that "
                             "overlap or are out of order (each line starts where the one "
                             "before ends, here at window 25)\n"),
            # Told once, although every file's name is derived from it; then
            # the heading of the table of recordings.
            (["./set"], 0, "sigprep_dataset: warning: ./set: the name's last dot lies in its "
                           "folder part, so the dataset's files are named from that dot (.lst); "
                           "write ./set.lst to name them after set\n" + RECORDINGS_HEADING),
        ]
        for args, status, stderr in cases:
            with self.subTest(args=args):
                done = subprocess.run([sys.executable, "-m", "sigprep_dataset", *args],
                                      cwd=scratch.path, capture_output=True, text=True,
                                      env=support.tool_environment())
                self.assertEqual((done.returncode, done.stderr), (status, stderr))
                self.assertEqual(done.stdout.startswith("X (25, 8, 6)"), status == 0)


class FolderBuildTest(unittest.TestCase):
    def test_found_paths_with_commas_load(self):
        # A folder build lists what it finds, unquoted: the index line of a
        # recording under "run 3, 4" has more than four comma-separated fields.
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        rows = support.type2_rows(20, 0)
        support.write_type2(scratch / "run 3, 4/S06T20R01.csv", rows, (5, 12))
        support.write_type2(scratch / "run 5/S07T20R01.csv", support.type2_rows(9, 1))
        done = support.run_sigprep(scratch.path, "-r", ".", "*.csv", "set.lst", config=TYPE2)
        self.assertEqual(done.returncode, 0, done.stdout)
        X, y, index = sd.load(scratch / "set.lst")
        self.assertEqual([os.path.relpath(r.path, scratch.path) for r in index],
                         ["run 3, 4/S06T20R01.csv", "run 5/S07T20R01.csv"])
        self.assertEqual([r.subject for r in index], ["S06", "S07"])
        windows, labels, _ = support.expected_windows(rows, 1, 8, 3, (5, 12), 3)
        np.testing.assert_array_equal(X[:len(labels)], windows)
        np.testing.assert_array_equal(y[:len(labels)], labels)


    def test_found_path_with_a_line_break_loads(self):
        # The build writes the path as found, so its index line spreads over
        # two lines; the first does not end in three numbers.
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        odd = "run/S06T20R01\n9,9,9,9.csv"
        rows = support.type2_rows(20, 0)
        support.write_type2(scratch / odd, rows, (5, 12))
        support.write_type2(scratch / "run/S07T20R01.csv", support.type2_rows(9, 1))
        done = support.run_sigprep(scratch.path, "-r", "run", "*.csv", "set.lst", config=TYPE2)
        self.assertEqual(done.returncode, 0, done.stdout)
        X, y, index = sd.load(scratch / "set.lst")
        self.assertEqual([os.path.relpath(r.path, scratch.path) for r in index],
                         [odd, "run/S07T20R01.csv"])
        windows, labels, _ = support.expected_windows(rows, 1, 8, 3, (5, 12), 3)
        self.assertEqual(index[0].window_count, len(labels))
        np.testing.assert_array_equal(X[:len(labels)], windows)
        np.testing.assert_array_equal(y[:len(labels)], labels)
        # An index that ends inside such a path names the line it begins on.
        with open(scratch / "set.xyl", "rb") as f:
            first, second = f.read().split(b"\n", 1)
        with open(scratch / "set.xyl", "wb") as f:
            f.write(second + first + b"\n9,9,9.csv\n")
        os.remove(scratch / "set.json")  # its record would refuse the index first
        with self.assertRaisesRegex(ValueError, r"set\.xyl:3: not an index line .*read as one "
                                                r"path with the lines after it"):
            sd.load(scratch / "set.lst")


class TypeOneCountsTest(unittest.TestCase):
    """File type 1: counts scaled to g and deg/s, rows numbered from 0."""

    def test_values_and_labels(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        counts = support.type1_counts(30, 1)
        support.write_type1(scratch / "walk_1.csv", counts, span=(0, 12))
        with open(scratch / "t1.lst", "w") as f:
            f.write("walk_1.csv\n")
        done = support.run_sigprep(scratch.path, "-l", "t1.lst",
                                   config={"WINDOW_SIZE": 5, "YTRAIN_THRESHOLD": 4})
        self.assertEqual(done.returncode, 0, done.stdout)
        X, y, index = sd.load(scratch / "t1.lst")
        windows, labels, last_rows = support.expected_windows(
            support.type1_values(counts), 0, 5, 1, (0, 12), 4)
        np.testing.assert_array_equal(X, windows)
        np.testing.assert_array_equal(y, labels)
        # Rows from 0: the window of rows 0-4 lies inside the span 0-12 and
        # counts whole; the last label-1 window ends at row 12.
        self.assertEqual(last_rows[y == 1].tolist(), list(range(4, 13)))
        self.assertEqual(index[0].subject, None)


class RepeatsAndLabelModesTest(unittest.TestCase):
    def test_repeat_counts_write_exact_duplicates(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        name = TYPE2_RECORDINGS[0][0]
        rows = build_type2(scratch, [name + ",2,3"])
        windows, labels, _ = support.expected_windows(rows[name], 1, 8, 3, (12, 20), 3)
        X, y, index = sd.load(scratch / "set.lst")
        copies = np.where(labels == 1, 6, 2)
        self.assertEqual(index[0].window_count, int(copies.sum()))
        np.testing.assert_array_equal(X, np.repeat(windows, copies, axis=0))
        np.testing.assert_array_equal(y, np.repeat(labels, copies))

    def test_label_only_builds(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        rows = build_type2(scratch, option="-l1")
        X, y, index = sd.load(scratch / "set.lst")
        self.assertTrue(np.all(y == 1))
        # A recording without a span gives no window but keeps its index line.
        self.assertEqual([r.window_count for r in index][1], 0)
        name = TYPE2_RECORDINGS[0][0]
        windows, labels, _ = support.expected_windows(rows[name], 1, 8, 3, (12, 20), 3)
        np.testing.assert_array_equal(X[:index[0].window_count], windows[labels == 1])

    def test_empty_dataset(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        build_type2(scratch, [TYPE2_RECORDINGS[1][0]], option="-l1")
        # The description tells the window_size even of an empty dataset.
        X, y, index = sd.load(scratch / "set.lst")
        self.assertEqual((X.shape, y.shape), ((0, 8, 6), (0,)))
        self.assertEqual([(r.window_count, r.first_window) for r in index], [(0, 0)])
        os.remove(scratch / "set.json")
        X, y, index = sd.load(scratch / "set.lst")
        self.assertEqual((X.shape, y.shape), ((0, 0, 6), (0,)))
        X, y, index = sd.load(scratch / "set.lst", window_size=8)
        self.assertEqual(X.shape, (0, 8, 6))


class DescriptionTest(unittest.TestCase):
    """The .json a build writes: window_size and the settings of each part."""

    def setUp(self):
        self.scratch = support.Scratch()
        self.addCleanup(self.scratch.remove)

    def test_window_size_comes_from_the_description(self):
        build_type2(self.scratch)
        X, y, _ = sd.load(self.scratch / "set.lst")
        self.assertEqual(X.shape[1:], (8, 6))
        # 16 would fit the file sizes only for an even count; the description
        # refuses it whatever the sizes say, naming its file.
        with self.assertRaisesRegex(ValueError, r"window_size 4 disagrees with .*set\.json: "
                                                r"the dataset was built with window_size 8"):
            sd.load(self.scratch / "set.lst", window_size=4)
        X2, _, _ = sd.load(self.scratch / "set", window_size=8)
        self.assertEqual(X2.shape, X.shape)

    def test_parts_of_an_appended_dataset(self):
        build_type2(self.scratch)
        n_old = len(sd.load(self.scratch / "set.lst")[1])
        with open(self.scratch / "more.lst", "w") as f:
            f.write(TYPE2_RECORDINGS[0][0] + "\n")
        config = dict(TYPE2, ACC_SCALE_FACTOR=0.5)
        done = support.run_sigprep(self.scratch.path, "-a0", "more.lst", "set.lst", config=config)
        self.assertEqual(done.returncode, 0, done.stdout)
        X, y, index = sd.load(self.scratch / "more.lst")
        d = sd.load_description(self.scratch / "more.xtr")
        self.assertEqual([p["command"] for p in d["parts"]], ["-l", "-a0"])
        self.assertEqual(sd.part_at(d, 0)["acc_scale_factor"], 1.0)
        self.assertEqual(sd.part_at(d, n_old - 1)["acc_scale_factor"], 1.0)
        self.assertEqual(sd.part_at(d, n_old)["acc_scale_factor"], 0.5)
        self.assertEqual(sd.part_at(d, n_old)["label_mode"], "only_0")
        self.assertIsNone(sd.part_at(d, len(y)))
        self.assertEqual(sum(p["window_count"] for p in d["parts"]), len(y))
        # The new part's windows are the first recording's rows scaled by 0.5.
        part = sd.part_at(d, index[-1].first_window)
        self.assertEqual(part["first_window"], index[-1].first_window)
        first = next(r for r in index if r.path == TYPE2_RECORDINGS[0][0])
        np.testing.assert_array_equal(X[index[-1].first_window][:, :3], X[first.first_window][:, :3] * np.float32(0.5))

    def test_built_with_a_window_size_below_one(self):
        # sigprep warns of it, windows nothing and describes the empty
        # dataset with that window_size; loading and merging it blame the
        # setting, not the file.
        from sigprep_dataset.merge import merge
        for size in (0, -3):
            with self.subTest(window_size=size):
                build_type2(self.scratch, config=dict(TYPE2, WINDOW_SIZE=size))
                message = (rf"set\.json: the dataset was built with WINDOW_SIZE {size}, which "
                           rf"holds no window, so it has none: set WINDOW_SIZE to 1 or more in "
                           rf"sigprep\.cnf and build it again")
                with self.assertRaisesRegex(ValueError, message):
                    sd.load(self.scratch / "set.lst")
                with self.assertRaisesRegex(ValueError, message):
                    merge([self.scratch / "set.lst"], self.scratch / "merged.lst")

    def test_without_description(self):
        build_type2(self.scratch)
        os.remove(self.scratch / "set.json")
        self.assertIsNone(sd.load_description(self.scratch / "set.lst"))
        self.assertIsNone(sd.part_at(None, 0))
        self.assertEqual(sd.load(self.scratch / "set.lst")[0].shape[1], 8)

    def test_damaged_descriptions_are_refused(self):
        build_type2(self.scratch)
        path = self.scratch / "set.json"
        with open(path) as f:
            good = json.load(f)
        cases = [
            ("not JSON", "{", "not JSON"),
            ("a list", [], "not a JSON object"),
            ("other format", dict(good, format="other"), "format is 'other'"),
            ("other version", dict(good, format_version=2), "format_version 2"),
            ("window_size text", dict(good, window_size="8"), "window_size '8'"),
            ("window_size zero", dict(good, window_size=0), "window_size 0"),
            ("window_size true", dict(good, window_size=True), "window_size True"),
            ("part without count", dict(good, parts=[{"first_window": 0}]), "parts is not"),
            # Descriptions of other files: part_at would answer for windows
            # that are not there, and window_size would be read wrong.
            ("parts hold more windows", dict(good, parts=[dict(good["parts"][0],
                                                               window_count=9999)]),
             r"its parts hold 9999 windows, but .*set\.ytr holds 25: not the description of "
             r"this dataset; rebuild it, or remove .*set\.json"),
            ("parts hold fewer windows", dict(good, parts=[dict(good["parts"][0],
                                                                window_count=24)]),
             r"its parts hold 24 windows, but .*set\.ytr holds 25"),
            ("parts overlap", dict(good, parts=[dict(good["parts"][0], window_count=20),
                                                dict(good["parts"][0], first_window=10,
                                                     window_count=15)]),
             r"part 1 holds windows from 10 on, 15 of them, but the parts before it end at "
             r"window 19"),
            ("window_size of other files", dict(good, window_size=4),
             r"says window_size 4, but .*set\.xtr and .*set\.ytr hold 25 windows of 8 rows: "
             r"not the description of this dataset"),
            ("window_size that fits no whole window", dict(good, window_size=16),
             r"says window_size 16, but .*set\.xtr and .*set\.ytr hold 25 windows of 8 rows"),
        ]
        for label, content, message in cases:
            with self.subTest(label):
                with open(path, "w") as f:
                    f.write(content if isinstance(content, str) else json.dumps(content))
                with self.assertRaisesRegex(
                        ValueError, r"set\.json(: not a dataset description)?:? " + message):
                    sd.load(self.scratch / "set.lst")


class RefusedDatasetsTest(unittest.TestCase):
    """Datasets whose files do not fit together are refused with a message."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = support.Scratch()
        build_type2(cls.scratch)
        X, y, index = sd.load(cls.scratch / "set.lst")
        cls.n = len(y)
        # Window sizes that give no whole number of windows for this dataset.
        assert (cls.n * 8) % 9 and (cls.n * 8) % (cls.n - 1)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def broken_copy(self, change):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        content = {}
        for ext in ("xtr", "ytr", "xyl"):
            with open(self.scratch / f"set.{ext}", "rb") as f:
                content[ext] = f.read()
        change(content)
        for ext, data in content.items():
            with open(scratch / f"set.{ext}", "wb") as f:
                f.write(data)
        return scratch / "set.lst"

    def test_refusals(self):
        def last_index_line(edit):
            def change(c):
                lines = c["xyl"].decode().splitlines()
                path, count, xo, yo = lines[-1].rsplit(",", 3)
                lines[-1] = ",".join([path] + [str(v) for v in edit(int(count), int(xo), int(yo))])
                c["xyl"] = ("\n".join(lines) + "\n").encode()
            return change

        def lines(edit):
            def change(c):
                c["xyl"] = "".join(edit(c["xyl"].decode().splitlines(True))).encode()
            return change

        def grow(line, more):
            path, count, xo, yo = line.rstrip("\n").rsplit(",", 3)
            return f"{path},{int(count) + more},{xo},{yo}\n"

        def set_(ext, fn):
            def change(c):
                c[ext] = fn(c[ext])
            return change

        cases = [
            ("xtr one row short", set_("xtr", lambda b: b[:-24]), None,
             "window_size is not a whole number"),
            ("window_size given wrong", lambda c: None, 9, "window_size 9 disagrees"),
            ("window_size given smaller", lambda c: None, 4, r"len\(X\) != len\(y\)"),
            ("a label missing", set_("ytr", lambda b: b[:-4]), None,
             "window_size is not a whole number"),
            ("a label missing, window_size given", set_("ytr", lambda b: b[:-4]), 8,
             r"len\(X\) != len\(y\)"),
            ("labels but no windows", set_("xtr", lambda b: b""), None, r"len\(X\) != len\(y\)"),
            ("windows but no labels", set_("ytr", lambda b: b""), None, r"len\(X\) != len\(y\)"),
            ("ytr not whole labels", set_("ytr", lambda b: b + b"\0\0"), None,
             "not a whole number of 4-byte labels"),
            ("index line past the end", last_index_line(lambda n, x, y: (n + 1, x, y)), None,
             "lie outside the dataset"),
            ("index line after the end", last_index_line(
                lambda n, x, y: (n, x + 8 * 24 * n, y + 4 * n)), None, "lie outside the dataset"),
            ("xtr offset off a window", last_index_line(lambda n, x, y: (n, x + 24, y)), None,
             "is not window"),
            ("ytr offset off a label", last_index_line(lambda n, x, y: (n, x, y + 2)), None,
             "not on a label boundary"),
            ("negative count", last_index_line(lambda n, x, y: (-1, x, y)), None, "negative"),
            ("index line of three fields", set_("xyl", lambda b: b + b"S06T20R01.csv,3,0\n"),
             None, "not an index line"),
            ("index count not a number", set_("xyl", lambda b: b + b"a.csv,x,0,0\n"), None,
             "not an index line"),
            # Every line starts where the one before ends: lines that lie on
            # other lines' windows would give those windows the wrong subject.
            # The recordings hold windows 0-10, 11-18 and 19-24.
            ("first line runs into the second", lines(lambda ls: [grow(ls[0], 1)] + ls[1:]),
             None, r"set\.xyl:2: .*starts at window 11, but the lines before it hold windows "
                   r"0 to 11: index lines that overlap or are out of order"),
            ("first line repeated at the end", lines(lambda ls: ls + ls[:1]), None,
             r"set\.xyl:4: .*starts at window 0, but the lines before it hold windows 0 to "
             r"24: index lines that overlap"),
            ("lines swapped", lines(lambda ls: [ls[1], ls[0], ls[2]]), None,
             r"set\.xyl:1: .*starts at window 11, but it is the first line: windows 0 to 10 "
             r"belong to no recording"),
            ("middle line missing", lines(lambda ls: [ls[0], ls[2]]), None,
             r"set\.xyl:2: .*starts at window 19, .*windows 11 to 18 belong to no recording"),
            ("last line missing", lines(lambda ls: ls[:2]), None,
             r"set\.xyl: its lines hold windows 0 to 18, but .*set\.ytr holds 25: windows 19 "
             r"to 24 belong to no recording"),
            ("empty index", set_("xyl", lambda b: b""), None,
             r"set\.xyl: its lines hold no window, but .*set\.ytr holds 25: windows 0 to 24"),
        ]
        for label, change, window_size, message in cases:
            with self.subTest(label):
                base = self.broken_copy(change)
                with self.assertRaisesRegex(ValueError, message):
                    sd.load(base, window_size=window_size)

    def test_window_size_below_one(self):
        with self.assertRaisesRegex(ValueError, "1 or more"):
            sd.load(self.scratch / "set.lst", window_size=0)

    def test_missing_file(self):
        with self.assertRaises(FileNotFoundError):
            sd.load(self.scratch / "nothing.lst")


if __name__ == "__main__":
    unittest.main()


class ChannelsTest(unittest.TestCase):
    """FILE_TYPE 3 windows of as many channels as COLUMNS names: the
    description counts and names them, the loader, the merge, the split's
    statistics and the PyTorch dataset shape by it."""

    # KFall-layout recordings read by header name: an accelerometer alone,
    # the six, the six and the orientation (copied unscaled).
    CASES = [
        (["AccX", "AccY", "AccZ"], ["acc_x", "acc_y", "acc_z"]),
        (["AccX", "AccY", "AccZ", "GyrX", "GyrY", "GyrZ"], None),
        (["AccX", "AccY", "AccZ", "GyrX", "GyrY", "GyrZ", "EulerX", "EulerY", "EulerZ"],
         ["acc_x", "acc_y", "acc_z", "gyro_x", "gyro_y", "gyro_z", "EulerX", "EulerY", "EulerZ"]),
    ]
    # Rows of the recordings: the six sensor values and an orientation that
    # changes from row to row.
    RECORDINGS = [("S06T20R01.csv", 40, 0), ("S07T04R02.csv", 30, 1)]

    def setUp(self):
        self.scratch = support.Scratch()
        self.rows = {}
        for name, count, seed in self.RECORDINGS:
            six = support.type2_rows(count, seed)
            euler = np.stack([six[:, 0] * 90, -six[:, 1] * 3, six[:, 2] + 0.5], axis=1)
            self.rows[name] = np.concatenate([six, euler], axis=1)
            with open(self.scratch / name, "w", newline="\n") as f:
                f.write("TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ,"
                        "EulerX,EulerY,EulerZ\n")
                for k, row in enumerate(self.rows[name], 1):
                    f.write(f"{k / 100:.2f},{k}," + ",".join(repr(float(v)) for v in row) + "\n")
        with open(self.scratch / "set.lst", "w") as f:
            f.write("".join(name + "\n" for name, _, _ in self.RECORDINGS))

    def tearDown(self):
        self.scratch.remove()

    def build(self, columns, base="set.lst"):
        config = {"FILE_TYPE": 3, "COLUMNS": ",".join(columns), "WINDOW_SIZE": 8,
                  "WINDOW_SHIFT": 3, "ACC_SCALE_FACTOR": 2}
        support.build_dataset(self.scratch.path, "-l", base, config=config)

    def expected(self, channels):
        scale = np.ones(9)
        scale[:3] = 2  # ACC_SCALE_FACTOR: the accelerometer alone
        windows = []
        for name, count, _ in self.RECORDINGS:
            rows = (self.rows[name] * scale).astype(np.float32)[:, :channels]
            windows += [rows[k:k + 8] for k in range(0, count - 8 + 1, 3)]
        return np.array(windows, dtype=np.float32)

    def test_build_and_load_round_trip(self):
        for columns, names in self.CASES:
            with self.subTest(channels=len(columns)):
                self.build(columns)
                description = sd.load_description(self.scratch / "set.lst")
                self.assertEqual(description.get("channels"), None if names is None else len(names))
                self.assertEqual(description.get("channel_names"), names)
                self.assertEqual(sd.channel_names(description),
                                 names or ["acc_x", "acc_y", "acc_z", "gyro_x", "gyro_y", "gyro_z"])
                X, y, index = sd.load(self.scratch / "set.lst")
                want = self.expected(len(columns))
                self.assertEqual(X.shape, want.shape)
                np.testing.assert_array_equal(X, want)
                self.assertEqual([r.window_count for r in index], [11, 8])
                # The split's statistics are per channel, over the rows once.
                sd.write_split(self.scratch / "set.lst",
                               sd.split_by_subject(index, test=["S07"]))
                Xt, _, _ = sd.load(self.scratch / "set.lst", part="train", normalise=True)
                self.assertEqual(Xt.shape[2], len(columns))
                # The windows hold rows 0 to 37 of the 40 (the last starts at 30).
                rows = self.rows["S06T20R01.csv"][:38, :len(columns)].astype(np.float32)
                rows[:, :3] *= 2
                std = rows.astype(np.float64).std(axis=0)
                np.testing.assert_allclose(
                    Xt[0], (rows[:8] - rows.astype(np.float64).mean(axis=0)) /
                    np.where(std > 0, std, 1), rtol=1e-5, atol=1e-5)

    def test_merge_keeps_one_channel_count(self):
        with open(self.scratch / "other.lst", "w") as f:
            f.write(self.RECORDINGS[0][0] + "\n")
        nine, six, three = self.CASES[2][0], self.CASES[1][0], self.CASES[0][0]
        from sigprep_dataset.merge import merge
        self.build(nine)
        self.build(nine, "other.lst")
        merged = merge([self.scratch / "set.lst", self.scratch / "other.lst"],
                       self.scratch / "all.lst")
        X = sd.load(self.scratch / "all.lst")[0]
        self.assertEqual(X.shape, (merged.windows, 8, 9))
        np.testing.assert_array_equal(X[19:], self.expected(9)[:11])
        self.assertEqual(sd.load_description(self.scratch / "all.lst")["channels"], 9)
        for other, told in ((six, "6 channels"), (three, "3 channels")):
            self.build(other, "other.lst")
            with self.assertRaises(ValueError) as caught:
                merge([self.scratch / "set.lst", self.scratch / "other.lst"],
                      self.scratch / "mixed.lst")
            self.assertIn("different channel counts", str(caught.exception))
            self.assertIn("set.lst has 9 channels", str(caught.exception))
            self.assertIn("other.lst has " + told, str(caught.exception))
            self.assertFalse(os.path.exists(self.scratch / "mixed.xtr"))
