"""The installed package: what CTest imports is the copy in its venv, the
console commands are there and work, and the version is the tool's."""

import os
import subprocess
import sys
import unittest

import support
import sigprep_dataset as sd
from test_loader import build_type2

COMMANDS = {
    "sigprep-dataset": "sigprep_dataset.__main__",
    "sigprep-kfall-labels": "sigprep_dataset.kfall_labels",
    "sigprep-sisfall-import": "sigprep_dataset.sisfall_import",
    "sigprep-plot-recording": "sigprep_dataset.plot_recording",
    "sigprep-dask-build": "sigprep_dataset.dask_build",
    "sigprep-merge": "sigprep_dataset.merge",
}


class InstalledPackageTest(unittest.TestCase):
    def setUp(self):
        if not support.INSTALLED:
            self.skipTest("runs against the installed package (SIGPREP_TEST_INSTALLED=1, "
                          "as CTest runs it)")

    def test_the_package_imported_is_the_installed_one(self):
        venv = os.path.realpath(os.environ["SIGPREP_VENV"])
        self.assertEqual(os.path.realpath(sys.prefix), venv)
        module_file = os.path.realpath(sd.__file__)
        self.assertTrue(module_file.startswith(venv + os.sep), module_file)
        self.assertNotIn(os.path.realpath(support.SOURCE_PACKAGE_ROOT) + os.sep, module_file)
        # The tools run by the tests come from there too.
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        done = subprocess.run(
            [sys.executable, "-c", "import sigprep_dataset.sisfall_import as m; print(m.__file__)"],
            cwd=scratch.path, env=support.tool_environment(), capture_output=True,
            text=True, check=True)
        self.assertTrue(os.path.realpath(done.stdout.strip()).startswith(venv + os.sep))

    def test_version_is_the_tool_version(self):
        self.assertEqual(sd.__version__, os.environ["SIGPREP_VERSION"])

    def test_console_commands(self):
        bin_dir = os.path.join(os.environ["SIGPREP_VENV"], "bin")
        for command in COMMANDS:
            with self.subTest(command):
                done = subprocess.run([os.path.join(bin_dir, command), "--help"],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("usage:", done.stdout)
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        build_type2(scratch)
        done = subprocess.run([os.path.join(bin_dir, "sigprep-dataset"), "set.lst"],
                              cwd=scratch.path, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = subprocess.run([sys.executable, "-m", "sigprep_dataset", "set.lst"],
                                  cwd=scratch.path, capture_output=True, text=True)
        self.assertEqual(done.stdout, expected.stdout)
        self.assertRegex(done.stdout, r"^X \(\d+, 8, 6\) float32, y \(\d+,\) int32: ")


class SourceTreeToolsTest(unittest.TestCase):
    """tools/*.py run the package of the source tree they sit in."""

    def test_tools_run_the_source_package(self):
        for script in ("kfall_labels.py", "sisfall_import.py", "plot_recording.py",
                       "dask_build.py"):
            with self.subTest(script):
                done = subprocess.run([sys.executable, os.path.join(support.TOOLS, script),
                                       "--help"], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("usage:", done.stdout)


if __name__ == "__main__":
    unittest.main()
