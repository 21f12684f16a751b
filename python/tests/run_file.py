"""Runs one test file as CTest's test: `run_file.py test_loader` runs
python/tests/test_loader.py verbosely and exits 0 when it passed, 1 when
anything failed, and 77 (CTest's "skipped") when every test of it was skipped,
after one line per reason, so a clone without the public samples shows which
tests did not run and why."""

import os
import sys
import unittest


def main(argv):
    if len(argv) != 2:
        print("usage: run_file.py TEST_NAME", file=sys.stderr)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    suite = unittest.defaultTestLoader.discover(here, pattern=argv[1] + ".py")
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun and len(result.skipped) == result.testsRun:
        for reason in sorted({reason for _, reason in result.skipped}):
            print(f"skipped: {reason}")
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
