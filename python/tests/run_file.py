"""Runs one test file as CTest's test: `run_file.py test_loader` runs
python/tests/test_loader.py verbosely and exits 0 when it passed, 1 when
anything failed, and 77 (CTest's "skipped") when every test of it was skipped,
after one line per reason, so a clone without the public samples shows which
tests did not run and why. Tests skipped together (a class or module whose
set-up skips) count one by one, and a file that skipped some of its tests
says how many."""

import collections
import os
import re
import sys
import unittest

SKIPPED = 77


def tests_of(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from tests_of(item)
        else:
            yield item


def skipped_tests(skipped, groups):
    """{reason: tests} of the skips of a run; ``groups`` counts the tests of
    every class and module, for the skips of a whole class or module (whose
    set-up skipped them all), which unittest reports once."""
    counted = collections.Counter()
    for test, reason in skipped:
        if isinstance(test, unittest.TestCase):
            counted[reason] += 1
            continue
        # "setUpClass (module.Class)" or "setUpModule (module)"
        match = re.search(r"\((.*)\)$", str(test))
        counted[reason] += groups.get(match.group(1), 1) if match else 1
    return counted


def main(argv, here=None):
    """Runs the test file argv[1] of the folder ``here`` (default: this
    file's); returns the exit status."""
    if len(argv) != 2:
        print("usage: run_file.py TEST_NAME", file=sys.stderr)
        return 2
    here = here or os.path.dirname(os.path.abspath(__file__))
    suite = unittest.TestLoader().discover(here, pattern=argv[1] + ".py")
    groups = collections.Counter()
    for test in tests_of(suite):
        groups[type(test).__module__] += 1
        groups[f"{type(test).__module__}.{type(test).__qualname__}"] += 1
    total = suite.countTestCases()  # before the run, which lets go of the tests
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    skipped = skipped_tests(result.skipped, groups)
    count = sum(skipped.values())
    if total and count >= total:
        for reason in sorted(skipped):
            print(f"skipped: {reason}")
        return SKIPPED
    for reason, tests in sorted(skipped.items()):
        print(f"skipped {tests} of {total} tests: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
