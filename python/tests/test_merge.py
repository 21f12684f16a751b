"""Merging datasets built by the real binary, against one build of them all."""

import json
import os
import subprocess
import sys
import unittest

import support
from sigprep_dataset import DatasetNameWarning, dataset_paths
from sigprep_dataset.merge import merge

CONFIG = {"WINDOW_SIZE": 8, "WINDOW_SHIFT": 3, "YTRAIN_THRESHOLD": 3}
EXTENSIONS = ("lst", "xtr", "ytr", "xyl")


def read_description(name):
    try:
        with open(dataset_paths(name)["lst"][:-3] + "json", "rb") as f:
            return json.load(f)
    except FileNotFoundError:
        return None


class MergeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = s = support.Scratch()
        # Three folders; the second holds only a recording that is too short,
        # the first one whose path has commas and blanks, the last one whose
        # name holds a line break.
        support.write_type1(s / "a/run 3, 4/r1.csv", support.type1_counts(30, 0), span=(9, 20))
        support.write_type1(s / "a/r2.csv", support.type1_counts(17, 1))
        support.write_type1(s / "b/short.csv", support.type1_counts(5, 2))
        support.write_type1(s / "c/r3.csv", support.type1_counts(25, 3), span=(0, 24))
        # An index line whose path holds a line break.
        support.write_type1(s / "c/r4\n9,9,9,9.csv", support.type1_counts(12, 4))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def build(self, *args, config=CONFIG):
        done = support.run_sigprep(self.scratch.path, *args, config=config)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_merged_folder_builds_equal_one_build_of_all_folders(self):
        # -r per folder, merged in order, is what -r2 over the same folders writes.
        for k, folder in enumerate("abc"):
            self.build("-r", folder, "*.csv", f"part{k}.lst", "2", "3")
        with open(self.scratch / "search.txt", "w") as f:
            f.write("a,*.csv,2,3\nb,*.csv\nc,*.csv\n")
        self.build("-r2", "search.txt", "all.lst")
        merged = merge([self.scratch / f"part{k}.lst" for k in range(3)], self.scratch / "m.lst")
        self.assertEqual(support.dataset_bytes(self.scratch / "m.lst"), support.dataset_bytes(self.scratch / "all.lst"))
        self.assertEqual(merged.window_size, 8)
        sizes = [(os.path.getsize(self.scratch / f"part{k}.xtr"),
                  os.path.getsize(self.scratch / f"part{k}.ytr")) for k in range(3)]
        self.assertEqual(merged.bases, [(0, 0), sizes[0], (sizes[0][0] + sizes[1][0],
                                                           sizes[0][1] + sizes[1][1])])
        self.assertEqual(sizes[1], (0, 0))  # the empty dataset in the middle

    def test_descriptions_are_merged_part_by_part(self):
        for k, folder in enumerate("abc"):
            self.build("-r", folder, "*.csv", f"desc{k}.lst", "2", "3")
        sources = [read_description(self.scratch / f"desc{k}.lst") for k in range(3)]
        merge([self.scratch / f"desc{k}.lst" for k in range(3)], self.scratch / "dm.lst")
        merged = read_description(self.scratch / "dm.lst")
        counts = [s["parts"][0]["window_count"] for s in sources]
        self.assertEqual(merged["window_size"], 8)
        self.assertEqual(merged["parts"], [
            dict(sources[0]["parts"][0], first_window=0),
            dict(sources[1]["parts"][0], first_window=counts[0]),
            dict(sources[2]["parts"][0], first_window=counts[0] + counts[1])])
        # The record of the files is the merged dataset's own.
        record = ("parts", "files", "windows", "recordings")
        self.assertEqual({k: v for k, v in merged.items() if k not in record},
                         {k: v for k, v in sources[0].items() if k not in record})
        # A dataset without a description becomes a part that knows only
        # where its windows are; with none at all the merge writes none, and
        # never leaves an earlier one behind.
        os.remove(self.scratch / "desc1.json")
        merge([self.scratch / f"desc{k}.lst" for k in range(3)], self.scratch / "dm.lst")
        self.assertEqual(read_description(self.scratch / "dm.lst")["parts"][1],
                         {"unknown": True, "first_window": counts[0], "window_count": counts[1]})
        merge([self.scratch / "desc1.lst"], self.scratch / "dm.lst")
        self.assertIsNone(read_description(self.scratch / "dm.lst"))

    def test_class_datasets_merge_when_their_ids_agree(self):
        s = self.scratch
        support.write_type1(s / "k1/r.csv", support.type1_counts(30, 5))
        with open(s / "k1/r.csi", "w") as f:
            f.write("x,FALL,9,20\n")
        support.write_type1(s / "k2/r.csv", support.type1_counts(30, 6))
        with open(s / "k2/r.csi", "w") as f:
            f.write("x,ALERT,9,20\n")
        for k, classes in enumerate(["FALL", "FALL,ALERT", "ALERT"]):
            self.build("-r", "k1" if k == 0 else "k2", "*.csv", f"cls{k}.lst",
                       config=dict(CONFIG, LABELS="class", CLASSES=classes))
        merge([s / "cls0.lst", s / "cls1.lst"], s / "cm.lst")
        self.assertEqual(read_description(s / "cm.lst")["classes"], ["FALL", "ALERT"])
        # cls2 gives ALERT the id 1, which is FALL's in cls0.
        with self.assertRaisesRegex(ValueError, "the same label would be another class"):
            merge([s / "cls0.lst", s / "cls2.lst"], s / "cm2.lst")
        self.assertFalse(os.path.exists(s / "cm2.lst"))

    def test_settings_the_parts_differ_in_are_null_at_the_top(self):
        # As sigprep's own appends state them: the top never gives one value
        # for windows cut or labelled under two.
        for k, shift in enumerate((3, 5)):
            self.build("-r", "a", "*.csv", f"shift{k}.lst",
                       config=dict(CONFIG, WINDOW_SHIFT=shift))
        merge([self.scratch / "shift0.lst", self.scratch / "shift1.lst"], self.scratch / "sm.lst")
        merged = read_description(self.scratch / "sm.lst")
        self.assertIsNone(merged["window_shift"])
        self.assertEqual([p["window_shift"] for p in merged["parts"]], [3, 5])
        self.assertEqual(merged["ytrain_threshold"],
                         read_description(self.scratch / "shift0.lst")["ytrain_threshold"])

    def test_list_without_a_last_line_end_stays_two_lines(self):
        with open(self.scratch / "one.lst", "w") as f:
            f.write("# first\na/r2.csv,1,2")
        with open(self.scratch / "two.lst", "w") as f:
            f.write("c/r3.csv\n")
        with open(self.scratch / "both.lst", "w") as f:
            f.write("# first\na/r2.csv,1,2\nc/r3.csv\n")
        for name in ("one.lst", "two.lst", "both.lst"):
            self.build("-l", name)
        merge([self.scratch / "one.lst", self.scratch / "two"], self.scratch / "m2.xyl")
        self.assertEqual(support.dataset_bytes(self.scratch / "m2"), support.dataset_bytes(self.scratch / "both"))

    def test_refused_sources_leave_the_target_as_it_was(self):
        with open(self.scratch / "w.lst", "w") as f:
            f.write("c/r3.csv\n")
        self.build("-l", "w.lst", config=dict(CONFIG, WINDOW_SIZE=10))
        os.rename(self.scratch / "w.xtr", self.scratch / "w10.xtr")
        for ext in ("lst", "ytr", "xyl"):
            os.rename(self.scratch / f"w.{ext}", self.scratch / f"w10.{ext}")
        with open(self.scratch / "w.lst", "w") as f:
            f.write("c/r3.csv\n")
        self.build("-l", "w.lst")
        # A dataset whose windows and labels do not fit together.
        for ext in EXTENSIONS:
            with open(self.scratch / f"w.{ext}", "rb") as src, \
                    open(self.scratch / f"cut.{ext}", "wb") as dst:
                data = src.read()
                dst.write(data[:-24] if ext == "xtr" else data)
        # Sources whose index or description does not fit their files: the
        # merged dataset would not load.
        with open(self.scratch / "w.xyl", "rb") as f:
            index = f.read()
        broken = {
            "outside": {"xyl": b"c/x.csv,999,99999999,88888888\n"},
            "twice": {"xyl": index + index},
            "cut-index": {"xyl": index + b"c/x.csv,1\n"},
            "parts": {"json": lambda d: dict(d, parts=[dict(d["parts"][0], window_count=999)])},
            "recorded": {"xyl": index + index},
        }
        for name, change in broken.items():
            for ext in EXTENSIONS + ("json",):
                with open(self.scratch / f"w.{ext}", "rb") as f:
                    data = f.read()
                if ext == "json" and name != "recorded":
                    # Read as a dataset of an earlier version, whose files are
                    # not checked against a record: the index and parts checks
                    # are what refuses these.
                    description = json.loads(data)
                    for key in ("files", "windows", "recordings"):
                        description.pop(key)
                    data = json.dumps(change.get(ext, lambda d: d)(description)).encode()
                elif ext in change:
                    data = change[ext]
                with open(self.scratch / f"{name}.{ext}", "wb") as f:
                    f.write(data)
        with open(self.scratch / "target.lst", "wb") as f:
            f.write(b"old\n")
        cases = [
            (["w", "w10"], None, "different window sizes"),
            (["w"], 10, "different window sizes"),
            (["w", "cut"], None, "whole rows"),
            ([], None, "no dataset"),
            (["w", "outside"], None, r"outside\.xyl:1: c/x\.csv,999,99999999,88888888: xtr "
                                     r"offset 99999999 is not window 22222222"),
            (["w", "twice"], None, r"twice\.xyl:2: .*index lines that overlap"),
            (["w", "cut-index"], None, r"cut-index\.xyl:2: not an index line"),
            (["w", "parts"], None, r"parts\.json: its parts hold 999 windows, but "
                                   r".*parts\.ytr holds \d+"),
            (["w", "recorded"], None, r"recorded\.xyl holds 30 bytes, but .*recorded\.json "
                                      r"records 15; the dataset was changed or damaged"),
        ]
        for sources, window_size, message in cases:
            with self.subTest(sources=sources, window_size=window_size):
                with self.assertRaisesRegex(ValueError, message):
                    merge([self.scratch / s for s in sources], self.scratch / "target",
                          window_size)
                with open(self.scratch / "target.lst", "rb") as f:
                    self.assertEqual(f.read(), b"old\n")
                self.assertEqual(sorted(n for n in support.entries(self.scratch.path)
                                        if n.startswith("target") or n.startswith(".target")),
                                 ["target.lst"])

    def test_command(self):
        with open(self.scratch / "x.lst", "w") as f:
            f.write("a/r2.csv\nc/r3.csv\n")
        self.build("-l", "x.lst")
        command = [sys.executable, "-m", "sigprep_dataset.merge"]
        env = support.tool_environment()
        done = subprocess.run(command + ["xx", "x.lst", "x.xyl"], cwd=self.scratch.path,
                              capture_output=True, text=True, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "")
        x, xx = support.dataset_bytes(self.scratch / "x"), support.dataset_bytes(self.scratch / "xx")
        self.assertEqual(xx["xtr"], x["xtr"] * 2)
        self.assertEqual(xx["lst"], x["lst"] * 2)
        moved = b"".join(b"%s,%s,%d,%d\n" % (path, count, int(xo) + len(x["xtr"]),
                                              int(yo) + len(x["ytr"]))
                         for path, count, xo, yo in
                         (line.rsplit(b",", 3) for line in x["xyl"].splitlines()))
        self.assertEqual(xx["xyl"], x["xyl"] + moved)
        done = subprocess.run(command + ["--window-size", "9", "xx", "x.lst"],
                              cwd=self.scratch.path, capture_output=True, text=True, env=env)
        self.assertEqual(done.returncode, 1)
        self.assertIn("different window sizes", done.stderr)
        # A source whose index points outside its files publishes nothing.
        for ext in EXTENSIONS:
            with open(self.scratch / f"x.{ext}", "rb") as src, \
                    open(self.scratch / f"xbad.{ext}", "wb") as dst:
                dst.write(b"a/r2.csv,1,0,4000\n" if ext == "xyl" else src.read())
        done = subprocess.run(command + ["xy", "x.lst", "xbad.lst"], cwd=self.scratch.path,
                              capture_output=True, text=True, env=env)
        self.assertEqual((done.returncode, done.stderr),
                         (1, "sigprep-merge: warning: xbad.lst: no description (xbad.json): "
                             "written by an earlier version or by a build that did not finish; "
                             "its files are read unchecked\n"
                             "sigprep-merge: xbad.xyl:1: a/r2.csv,1,0,4000: xtr offset 0 is not "
                             "window 1000 (byte 192000 at window_size 8)\n"))
        self.assertFalse([n for n in support.entries(self.scratch.path) if "xy." in n])

    def test_published_files_have_the_modes_sigprep_gives(self):
        # Under each umask, a new merged dataset's five files get the modes
        # sigprep gives the files of its own build (0666 less the umask), and
        # those of a dataset merged over keep theirs, as sigprep keeps them
        # when it builds over one.
        def modes(name):
            paths = dict(dataset_paths(self.scratch / name), json=self.scratch / f"{name}.json")
            return {ext: oct(os.stat(path).st_mode & 0o7777) for ext, path in paths.items()}

        def with_umask(mask, command):
            done = subprocess.run(command, cwd=self.scratch.path, capture_output=True,
                                  text=True, env=support.tool_environment(),
                                  preexec_fn=lambda: os.umask(mask))
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

        with open(self.scratch / "sigprep.cnf", "w") as f:
            f.write("".join(f"{k} {v}\n" for k, v in CONFIG.items()))
        merge_command = [sys.executable, "-m", "sigprep_dataset.merge"]
        for mask, expected in ((0o022, 0o644), (0o002, 0o664), (0o077, 0o600)):
            with self.subTest(umask=oct(mask)):
                built, merged = f"mode{mask:o}", f"merged{mask:o}"
                with_umask(mask, [support.binary(), "-r", "c", "*.csv", f"{built}.lst"])
                with_umask(mask, merge_command + [merged, built, built])
                self.assertEqual(modes(built), dict.fromkeys(modes(built), oct(expected)))
                self.assertEqual(modes(merged), modes(built))
                # Merged over: each file keeps the mode it had.
                kept = {"lst": 0o640, "xtr": 0o600, "ytr": 0o664, "xyl": 0o644, "json": 0o604}
                for ext, mode in kept.items():
                    os.chmod(self.scratch / f"{merged}.{ext}", mode)
                with_umask(mask, merge_command + [merged, built])
                self.assertEqual(modes(merged), {ext: oct(m) for ext, m in kept.items()})

    def test_names_from_a_leading_dot(self):
        # 'dot/.lst' names 'dot/.json': the merged dataset's description is
        # read from there and written there, as the tool does.
        os.makedirs(self.scratch / "dot", exist_ok=True)
        self.build("-r", "a", "*.csv", "dot/.lst")
        source = read_description(self.scratch / "dot/.lst")
        self.assertIsNotNone(source)
        with self.assertWarnsRegex(DatasetNameWarning, r"dot/\./week: the name's last dot lies "
                                                       r"in its folder part.*\(\S*/dot/\.lst\)"):
            merge([self.scratch / "dot/.lst"], os.path.join(self.scratch.path, "dot", ".", "week"))
        os.makedirs(self.scratch / "out", exist_ok=True)
        merge([self.scratch / "dot/.lst", self.scratch / "dot/.xtr"], self.scratch / "out/.lst")
        self.assertEqual(sorted(support.entries(self.scratch / "out")),
                         [".json", ".lst", ".xtr", ".xyl", ".ytr"])
        count = source["parts"][0]["window_count"]
        self.assertEqual(read_description(self.scratch / "out/.lst")["parts"],
                         [source["parts"][0], dict(source["parts"][0], first_window=count)])
        done = subprocess.run([sys.executable, "-m", "sigprep_dataset.merge", "./all",
                               "out/.lst"], cwd=self.scratch.path, capture_output=True,
                              text=True, env=support.tool_environment())
        self.assertEqual((done.returncode, done.stderr.splitlines()), (0, [
            "sigprep-merge: warning: ./all: the name's last dot lies in its folder part, so "
            "the dataset's files are named from that dot (.lst); write ./all.lst to name them "
            "after all",
            f"sigprep-merge: 1 datasets, {2 * count} windows of 8 rows -> .lst"]))
        self.assertEqual(read_description(self.scratch / ".lst"),
                         read_description(self.scratch / "out/.lst"))


if __name__ == "__main__":
    unittest.main()
