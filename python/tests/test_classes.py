"""Class labels through the loader, the summary command and the plot tool,
on datasets that the real binary builds."""

import os
import subprocess
import sys
import unittest

import numpy as np

import support
import sigprep_dataset as sd
from sigprep_dataset import plot_recording

CONFIG = {"FILE_TYPE": 2, "WINDOW_SIZE": 8, "LABELS": "class", "LABEL_RULE": "majority"}


def build(scratch, config=CONFIG):
    """A fall with an alert phase before it, and an activity without an event."""
    support.write_type2(scratch / "SA06/S06T20R01.csv", support.type2_rows(40, 0))
    with open(scratch / "SA06/S06T20R01.csi", "w") as f:
        f.write("# subject,class,first,last\nSA06,FALL,20,30\nSA06,ALERT,10,19\n")
    support.write_type2(scratch / "SA06/S06T01R01.csv", support.type2_rows(30, 1))
    with open(scratch / "SA06/S06T01R01.csi", "w") as f:
        f.write("activity,T01,1,end\n")
    with open(scratch / "set.lst", "w") as f:
        f.write("SA06/S06T20R01.csv\nSA06/S06T01R01.csv\n")
    support.build_dataset(scratch.path, "-l", "set.lst", config=config)


class ClassLabelsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = support.Scratch()
        self.addCleanup(self.scratch.remove)

    def test_load_names_the_classes_by_id(self):
        build(self.scratch)
        loaded = sd.load(self.scratch / "set.lst")
        X, y, index = loaded  # unpacks as before
        self.assertEqual(loaded.classes, {0: "no event", 1: "ALERT", 2: "FALL", 3: "T01"})
        self.assertTrue(loaded.class_labels)
        # The activity's windows all carry its class; the fall's both phases.
        activity = index[1]
        self.assertEqual(set(y[activity.first_window:].tolist()), {3})
        self.assertEqual(set(y[:activity.first_window].tolist()), {0, 1, 2})

    def test_event_labels_and_undescribed_datasets_name_0_and_1(self):
        build(self.scratch, {"FILE_TYPE": 2, "WINDOW_SIZE": 8})
        loaded = sd.load(self.scratch / "set.lst")
        self.assertEqual(loaded.classes, {0: "no event", 1: "event"})
        self.assertFalse(loaded.class_labels)
        os.remove(self.scratch / "set.json")
        self.assertEqual(sd.load(self.scratch / "set.lst").classes, {0: "no event", 1: "event"})

    def test_summary_prints_windows_per_class(self):
        build(self.scratch)
        y = np.fromfile(self.scratch / "set.ytr", dtype="<i4")
        done = subprocess.run([sys.executable, "-m", "sigprep_dataset", "set.lst"],
                              cwd=self.scratch.path, capture_output=True, text=True,
                              env=support.tool_environment())
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        zeros = int(np.count_nonzero(y == 0))
        self.assertEqual(lines[0], f"X ({len(y)}, 8, 6) float32, y ({len(y)},) int32: "
                                   f"{zeros} windows labelled 0, {len(y) - zeros} with a class, "
                                   f"2 recordings")
        want = [f"  class {label:>3} {int(np.count_nonzero(y == label)):>9}  {name}"
                for label, name in enumerate(["no event", "ALERT", "FALL", "T01"])]
        self.assertEqual(lines[1:5], want)
        # The tables' headings are told on standard error, each once.
        self.assertEqual(done.stderr, "  class id    windows  name\n"
                                      "      first windows  not 0  subj  recording\n")

    def test_plot_names_the_classes(self):
        build(self.scratch)
        out = self.scratch / "fall.png"
        notes = []
        original = plot_recording.class_strip

        def spy(strip, last_rows, labels, classes):
            notes.append(original(strip, last_rows, labels, classes))
            return notes[-1]

        plot_recording.class_strip = spy
        self.addCleanup(setattr, plot_recording, "class_strip", original)
        code = plot_recording.main([str(self.scratch / "set.lst"), "S06T20R01", "-o", out])
        self.assertEqual(code, 0)
        self.assertTrue(os.path.getsize(out) > 0)
        y = np.fromfile(self.scratch / "set.ytr", dtype="<i4")[:33]
        self.assertEqual(notes, ["windows by class: " + ", ".join(
            f"{name} {int(np.count_nonzero(y == label))}"
            for label, name in enumerate(["no event", "ALERT", "FALL"]))])


if __name__ == "__main__":
    unittest.main()


class ClassDescriptionsTest(unittest.TestCase):
    """The descriptions an importer writes in classes.tsv, above the
    recordings, shown wherever the class names are."""

    def setUp(self):
        self.scratch = support.Scratch()
        self.addCleanup(self.scratch.remove)
        # the import's destination imp/, the dataset beside it
        support.write_type2(self.scratch / "imp/SA06/S06T20R01.csv", support.type2_rows(40, 0))
        with open(self.scratch / "imp/SA06/S06T20R01.csi", "w") as f:
            f.write("SA06,FALL,20,30\nSA06,ALERT,10,19\n")
        support.write_type2(self.scratch / "imp/SA06/S06T01R01.csv", support.type2_rows(30, 1))
        with open(self.scratch / "imp/SA06/S06T01R01.csi", "w") as f:
            f.write("activity,T01,1,end\n")
        with open(self.scratch / "imp/classes.tsv", "w", encoding="utf-8") as f:
            f.write("\ufeffFALL\tforward fall when trying to sit down\n"
                    "no tab on this line\n"
                    "T01\twalking, 2 min\r\n"
                    "T99\ta class the dataset does not have\n")
        with open(self.scratch / "set.lst", "w") as f:
            f.write("imp/SA06/S06T20R01.csv\nimp/SA06/S06T01R01.csv\n")
        support.build_dataset(self.scratch.path, "-l", "set.lst", config=CONFIG)

    def test_descriptions_reach_the_loader_summary_split_and_evaluation(self):
        loaded = sd.load(self.scratch / "set.lst")
        self.assertEqual(loaded.classes, {0: "no event", 1: "ALERT", 2: "FALL", 3: "T01"})
        self.assertEqual(loaded.descriptions, {2: "forward fall when trying to sit down",
                                               3: "walking, 2 min"})

        done = support.run_tool("__main__.py", "set.lst", cwd=self.scratch.path)
        self.assertEqual(done.returncode, 0, done.stderr)
        counts = sd.class_counts(loaded.y)
        self.assertIn(f"  class   2 {counts[2]:>9}  FALL  (forward fall when trying to sit down)\n"
                      f"  class   3 {counts[3]:>9}  T01  (walking, 2 min)\n", done.stdout)
        self.assertIn(f"  class   1 {counts[1]:>9}  ALERT\n", done.stdout)

        # evaluation: the report carries them and the printed report shows them
        from sigprep_dataset import evaluate as ev
        report = ev.evaluate(self.scratch / "set.lst", np.asarray(loaded.y), rate=100)
        self.assertEqual(report["classes"]["2"],
                         {"name": "FALL", "description": "forward fall when trying to sit down"})
        self.assertIsNone(report["classes"]["1"]["description"])
        self.assertIn("classes: FALL: forward fall when trying to sit down; T01: walking, 2 min",
                      ev.format_report(report))
        # under event labels the task codes are the classes shown: described too
        build_config = {k: v for k, v in CONFIG.items() if k != "LABELS"}
        support.build_dataset(self.scratch.path, "-l", "set.lst", config=build_config)
        y = sd.load(self.scratch / "set.lst").y
        report = ev.evaluate(self.scratch / "set.lst", np.asarray(y), rate=100)
        self.assertEqual(report["descriptions"], {"T01": "walking, 2 min"})
        self.assertIn("classes: T01: walking, 2 min", ev.format_report(report))

    def test_without_a_file_there_are_none(self):
        os.remove(self.scratch / "imp/classes.tsv")
        loaded = sd.load(self.scratch / "set.lst")
        self.assertEqual(loaded.descriptions, {})
        done = support.run_tool("__main__.py", "set.lst", cwd=self.scratch.path)
        self.assertRegex(done.stdout, r"  class   2 +\d+  FALL\n")
