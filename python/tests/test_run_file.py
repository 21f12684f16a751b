"""How CTest is told of a test file's skips (run_file.py): a file whose every
test skipped is skipped, however unittest skipped them; a file that skipped
some says how many."""

import contextlib
import io
import os
import sys
import textwrap
import unittest

import support
import run_file

HEADER = "import unittest\n\n"
CLASS_SKIPS = """
class Sample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raise unittest.SkipTest("no sample")

    def test_a(self):
        pass

    def test_b(self):
        pass
"""
RUNS = """
class Runs(unittest.TestCase):
    def test_c(self):
        pass
"""

# file body, exit status, lines printed about the skips
CASES = [
    ("class_skip", CLASS_SKIPS, 77, ["skipped: no sample"]),
    ("module_skip", "def setUpModule():\n    raise unittest.SkipTest('no data')\n" + RUNS,
     77, ["skipped: no data"]),
    ("test_skips", """
class Each(unittest.TestCase):
    def test_a(self):
        self.skipTest("one")

    @unittest.skip("two")
    def test_b(self):
        pass
""", 77, ["skipped: one", "skipped: two"]),
    ("some_skip", CLASS_SKIPS + RUNS, 0, ["skipped 2 of 3 tests: no sample"]),
    ("none_skip", RUNS, 0, []),
    ("fails", CLASS_SKIPS + """
class Fails(unittest.TestCase):
    def test_d(self):
        self.fail("wrong")
""", 1, []),
]


class RunFileTest(unittest.TestCase):
    def test_skips_reach_ctest(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        for name, body, status, told in CASES:
            module = f"test_run_file_fixture_{name}"
            with open(os.path.join(scratch.path, module + ".py"), "w") as f:
                f.write(HEADER + textwrap.dedent(body))
            with self.subTest(name):
                out = io.StringIO()
                with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
                    got = run_file.main(["run_file.py", module], here=scratch.path)
                self.assertEqual(got, status)
                self.assertEqual([line for line in out.getvalue().splitlines()
                                  if line.startswith("skipped")], told)
            sys.modules.pop(module, None)


if __name__ == "__main__":
    unittest.main()
