"""The sharded Dask build against one local sigprep run: standard output and
the four files byte for byte, on the examples and on a tree of hostile names;
a worker killed in the middle of a shard; a shard that fails."""

import contextlib
import io
import json
import logging
import math
import os
import re
import shutil
import subprocess
import sys
import unittest

import support
from sigprep_dataset import dask_build, dataset_paths, description_path

CONFIG = "FILE_TYPE 2\nWINDOW_SIZE 8\nWINDOW_SHIFT 3\nYTRAIN_THRESHOLD 3\n"
# About two recordings of the corpus per shard.
SHARD_MB = "0.003"

# name under corpus/, rows (None: no file but a dangling link), span
CORPUS = [
    ("a.csv", 30, (10, 20)),
    ("B.csv", 25, None),
    ("_x.csv", 20, None),
    ("Z.CSV", 22, (1, 22)),
    (".hidden.csv", 15, None),
    ("#hash.csv", 16, None),
    ('"quote.csv', 17, (3, 9)),
    ("a b.csv", 18, None),
    ("line\nbreak.csv", 19, (2, 12)),
    ("short.csv", 5, None),
    ("dangling.csv", None, None),
    ("SA01/S01T20R01.csv", 40, (12, 30)),
    ("SA01/S01T04R01.csv", 21, None),
    ("sa01/S01T05R01.csv", 23, None),
    ("run 3, 4/c,d.csv", 26, (5, 20)),
    ("run 3, 4/S02T20R01.csv", 27, None),
    ("\u00fcn\u00ef/\u00dcr\u00fcn.csv", 28, (4, 28)),
    ("dir.csv/inner.csv", 24, None),
]


def read_description(name):
    """The dataset's <name>.json as a dict."""
    with open(dataset_paths(name)["lst"][:-3] + "json", "rb") as f:
        return json.load(f)


def file_modes(name):
    """The permission bits of the dataset's five files."""
    paths = [*dataset_paths(name).values(), description_path(name)]
    return [os.stat(path).st_mode & 0o7777 for path in paths]


def make_corpus(root):
    for seed, (name, rows, span) in enumerate(CORPUS):
        path = os.path.join(root, name)
        if rows is None:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink("nowhere.csv", path)
        else:
            support.write_type2(path, support.type2_rows(rows, seed), span)
    # A link to a folder is not followed.
    os.symlink("SA01", os.path.join(root, "linked"))


class DaskBuildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from dask.distributed import LocalCluster
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                   dashboard_address=None, silence_logs=logging.ERROR)
        cls.scratch = support.Scratch()
        make_corpus(cls.scratch / "corpus")
        cls.sigprep = support.binary()

    @classmethod
    def tearDownClass(cls):
        cls.cluster.close()
        cls.scratch.remove()

    def folder(self, name):
        """A working folder with the build's sigprep.cnf."""
        path = self.scratch / name
        os.makedirs(path)
        with open(os.path.join(path, "sigprep.cnf"), "w") as f:
            f.write(CONFIG)
        return path

    def local(self, cwd, *args):
        done = subprocess.run([self.sigprep, *args], cwd=cwd, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        return done.stdout

    def dask(self, cwd, *args, sigprep=None, cluster=True, shard_mb=SHARD_MB):
        """Runs the command: in this process on the shared cluster, else as a
        command with a local cluster of its own."""
        options = ["--shard-mb", shard_mb, "--sigprep", sigprep or self.sigprep]
        if not cluster:
            return subprocess.run([sys.executable, "-m", "sigprep_dataset.dask_build",
                                   "--workers", "2", *options, *args], cwd=cwd,
                                  env=support.tool_environment(), capture_output=True,
                                  timeout=120)
        stdout, stderr = io.TextIOWrapper(io.BytesIO()), io.StringIO()
        home = os.getcwd()
        os.chdir(cwd)
        try:
            with contextlib.redirect_stdout(stdout), contextlib.redirect_stderr(stderr):
                status = dask_build.main(
                    ["--scheduler", self.cluster.scheduler_address, *options, *args])
        finally:
            os.chdir(home)
        stdout.flush()
        return subprocess.CompletedProcess(args, status, stdout.buffer.getvalue(),
                                           stderr.getvalue().encode())

    def assert_same_build(self, cwd, local_args, dask_args, local_name, dask_name, **kw):
        expected = self.local(cwd, *local_args)
        done = self.dask(cwd, *dask_args, **kw)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertEqual(done.stdout, expected)
        self.assertEqual(support.dataset_bytes(os.path.join(cwd, dask_name)),
                         support.dataset_bytes(os.path.join(cwd, local_name)))
        # Readable by whom sigprep's own files are: the same modes.
        self.assertEqual(file_modes(os.path.join(cwd, dask_name)),
                         file_modes(os.path.join(cwd, local_name)))
        # The description is the local one's, and says that the build was
        # sharded, in how many shards.
        sharded = read_description(os.path.join(cwd, dask_name))
        shards = int(re.search(rb"in (\d+) shards", done.stderr).group(1))
        self.assertEqual(sharded["parts"][0].pop("shards"), shards)
        self.assertEqual(sharded, read_description(os.path.join(cwd, local_name)))
        # The shards are gone once merged.
        self.assertFalse(os.path.exists(dataset_paths(os.path.join(cwd, dask_name))["lst"][:-3]
                                        + "shards"))
        return expected, done

    def test_folder_search_is_the_local_one(self):
        cwd = self.folder("search")
        for option, counts in (("-r", ()), ("-r0", ("2", "x3"))):
            with self.subTest(option=option):
                selector = ("*.csv",)
                expected, _ = self.assert_same_build(
                    cwd, (option, "../corpus/./", *selector, f"local{option}.lst", *counts),
                    (option, "../corpus/./", *selector, f"dask{option}.lst", *counts),
                    f"local{option}.lst", f"dask{option}.lst")
        # The run did take the hostile names, and in the folder order.
        listed = support.dataset_bytes(os.path.join(cwd, "local-r.lst"))["lst"]
        corpus = os.fsencode(self.scratch / "corpus")
        self.assertEqual(
            [path[len(corpus) + 1:] for path in listed.split(b",1,1\n")[:-1]],
            [b'"quote.csv', b"#hash.csv", b".hidden.csv", b"_x.csv", b"a b.csv", b"a.csv",
             b"B.csv", b"line\nbreak.csv", b"Z.CSV", b"dir.csv/inner.csv",
             b"run 3, 4/c,d.csv", b"run 3, 4/S02T20R01.csv", b"SA01/S01T04R01.csv",
             b"SA01/S01T20R01.csv", b"sa01/S01T05R01.csv",
             "\u00fcn\u00ef/\u00dcr\u00fcn.csv".encode()])
        self.assertIn(b"short.csv, too short.", expected)

    def test_windows_of_other_channel_counts_are_the_local_ones(self):
        # FILE_TYPE 3 with an accelerometer alone and with the orientation
        # beside the six: the shards' rows and descriptions merge by their
        # channel count.
        for columns in ("AccX,AccY,AccZ", "AccX,AccY,AccZ,GyrX,GyrY,GyrZ,EulerX,EulerY,EulerZ"):
            count = columns.count(",") + 1
            with self.subTest(channels=count):
                cwd = self.scratch / f"channels{count}"
                os.makedirs(cwd)
                with open(os.path.join(cwd, "sigprep.cnf"), "w") as f:
                    f.write(CONFIG.replace("FILE_TYPE 2", f"FILE_TYPE 3\nCOLUMNS {columns}"))
                self.assert_same_build(cwd, ("-r", "../corpus", "*.csv", "local.lst"),
                                       ("-r", "../corpus", "*.csv", "dask.lst"),
                                       "local.lst", "dask.lst")
                self.assertEqual(read_description(os.path.join(cwd, "dask.lst"))["channels"],
                                 count)

    def test_search_tree_holding_the_output_and_its_shards(self):
        # The output and the shard folder lie inside the searched tree and
        # match the selector; neither is ever taken for a recording.
        cwd = self.folder("tree")
        make_corpus(os.path.join(cwd, "rec"))
        expected = self.local(cwd, "-r", ".", "*", "set.lst")
        reference = support.dataset_bytes(os.path.join(cwd, "set.lst"))
        done = self.dask(cwd, "-r", ".", "*", "set.lst")
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertEqual(done.stdout, expected)
        self.assertEqual(support.dataset_bytes(os.path.join(cwd, "set.lst")), reference)

    def test_list_build_is_the_local_one(self):
        # The working folder's name holds a comma, so every relative path of
        # the list does too once made absolute.
        cwd = self.folder("lists, 1")
        self.local(cwd, "-r", "../corpus", "*.csv", "found.lst")
        with open(os.path.join(cwd, "found.lst"), "rb") as f:
            found = f.read()
        lines = [
            b"# recordings, with counts of every kind",
            b"../corpus/a.csv",
            b"",
            b"../corpus/SA01/S01T20R01.csv,2,3",
            b"  # not a comment: a path that begins with blanks",
            b"../corpus/B.csv,,\r",
            b"../corpus/run 3, 4/S02T20R01.csv,1,1",
            b'"../corpus/run 3, 4/c,d.csv",1,1',
            b"../corpus/short.csv",
            b"../corpus/missing.csv,4",
            b"../corpus/Z.CSV, 2 ,x",
            b"../corpus/a.csv,0",
            b"../corpus/a.csv",
            os.fsencode(self.scratch / "corpus/\u00fcn\u00ef/\u00dcr\u00fcn.csv") + b",1,2",
        ]
        with open(os.path.join(cwd, "set.lst"), "wb") as f:
            # The found list too (paths with commas and a line break), and a
            # last line without a line end.
            f.write(b"\n".join(lines) + b"\n" + found + b"../corpus/_x.csv")
        self.assert_same_build(cwd, ("-l", "set.lst"), ("-l", "set.lst", "dask.lst"),
                               "set.lst", "dask.lst")

    def test_examples_on_a_cluster_of_its_own(self):
        cwd = self.scratch / "examples"
        shutil.copytree(os.path.join(support.REPO, "examples"), cwd)
        self.assert_same_build(cwd, ("-l", "example.lst"), ("-l", "example.lst", "d.lst"),
                               "example.lst", "d.lst", shard_mb="0.05")
        self.assert_same_build(cwd, ("-r", "recordings", "*.csv", "r.lst"),
                               ("-r", "recordings", "*.csv", "dr.lst"), "r.lst", "dr.lst",
                               cluster=False, shard_mb="0.05")

    def test_description_is_named_as_the_package_names_it(self):
        # A name whose base begins with a dot names ".lst" and its
        # description by the package's rule, which the loader reads back.
        cwd = self.folder("dotted")
        done = self.dask(cwd, "-r", "../corpus", "a.csv", "./set")
        self.assertEqual(done.returncode, 0, done.stderr)
        made = {*dataset_paths("./set").values(), description_path("./set")}
        self.assertEqual(set(support.entries(cwd)),
                         {"sigprep.cnf", *(os.path.basename(p) for p in made)})
        with open(os.path.join(cwd, description_path("./set"))) as f:
            self.assertEqual(json.load(f)["parts"][0]["shards"], 1)

    def test_output_another_build_writes_is_refused_at_once(self):
        import fcntl
        cwd = self.folder("in-use")
        with open(os.path.join(cwd, "set.lst"), "w") as f:
            f.write("")
        with open(os.path.join(cwd, ".out.sigprep-lock"), "w") as held:
            held.write("4242\n")
            held.flush()
            fcntl.flock(held, fcntl.LOCK_EX)
            done = self.dask(cwd, "-l", "set.lst", "out.lst")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "sigprep-dask-build: nothing was published: "
                                               "out.lst: in use by another build (pid 4242)\n")
        self.assertFalse(os.path.exists(os.path.join(cwd, "out.shards")))

    def test_refusals(self):
        cwd = self.folder("refusals")
        cases = [
            (["-l", "set.lst"], 2, "wrong arguments for -l"),
            (["-x", "set.lst", "out.lst"], 2, "wrong arguments for -x"),
            (["--workers", "0", "-l", "set.lst", "out.lst"], 2,
             "--workers needs a whole number of 1 or more, not '0'"),
            (["-l", "missing.lst", "out.lst"], 1, "missing.lst: cannot be read"),
            (["-r", "", "*.csv", "out.lst"], 1, ", not found."),
            # A dataset in a folder that is not there, as sigprep refuses it:
            # no folder is made for it.
            (["-l", "set.lst", "nodir/out.lst"], 1,
             "nodir/out.lst: dataset file cannot be written (No such file or directory)"),
            (["-r", ".", "*.csv", "sigprep.cnf/out.lst"], 1,
             "sigprep.cnf/out.lst: dataset file cannot be written (Not a directory)"),
            # Sizes that make no shards, refused before a shard folder is made.
            (["--shard-mb", "inf", "-l", "set.lst", "out.lst"], 2,
             "--shard-mb needs a number of megabytes above 0, not 'inf'"),
            (["--shard-mb", "nan", "-l", "set.lst", "out.lst"], 2,
             "--shard-mb needs a number of megabytes above 0, not 'nan'"),
            (["--shard-mb", "-1", "-l", "set.lst", "out.lst"], 2, "not '-1'"),
            (["--shard-mb", "0", "-l", "set.lst", "out.lst"], 2, "not '0'"),
            (["--shard-mb", "1MB", "-l", "set.lst", "out.lst"], 2, "not '1MB'"),
            (["--workers", "abc", "-l", "set.lst", "out.lst"], 2,
             "--workers needs a whole number of 1 or more, not 'abc'"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                done = self.dask(cwd, *args)
                self.assertEqual(done.returncode, status)
                self.assertIn(message, done.stderr.decode())
                self.assertEqual(done.stdout, b"")
                self.assertEqual(support.entries(cwd), ["sigprep.cnf"])
                if status == 2:
                    self.assertIn("usage: sigprep-dask-build", done.stderr.decode())
        # Called as a function, the same sizes are refused as well.
        for size in (math.inf, math.nan, 0.0):
            with self.subTest(shard_mb=size):
                with self.assertRaisesRegex(dask_build.BuildError, "makes no shards"):
                    dask_build.build("-l", ["set.lst"], os.path.join(cwd, "out.lst"),
                                     self.sigprep, shard_mb=size,
                                     scheduler=self.cluster.scheduler_address)
                self.assertEqual(support.entries(cwd), ["sigprep.cnf"])

    def test_configuration_that_builds_nothing_is_told_why(self):
        cwd = self.scratch / "file type 4"
        os.makedirs(cwd)
        with open(os.path.join(cwd, "sigprep.cnf"), "w") as f:
            f.write("FILE_TYPE 4\nWINDOW_SIZE 8\n")
        local = subprocess.run([self.sigprep, "-r", "../corpus", "*.csv", "out.lst"], cwd=cwd,
                               capture_output=True, timeout=60)
        self.assertEqual(local.returncode, 1)
        done = self.dask(cwd, "-r", "../corpus", "*.csv", "out.lst")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, local.stdout)
        # sigprep's reasons, in its words; then the command's own line.
        told = local.stderr.decode().splitlines()
        self.assertIn("sigprep: error: FILE_TYPE 4 is not 1, 2 or 3: set it in sigprep.cnf; "
                      "out.lst is not built", told)
        self.assertEqual(done.stderr.decode().splitlines(),
                         ["sigprep-dask-build: " + line[len("sigprep: "):] for line in told[:-1]]
                         + ["sigprep-dask-build: sigprep -r cannot build under this "
                            "configuration (exit status 1 on an empty list)"])
        self.assertEqual(support.entries(cwd), ["sigprep.cnf"])

    def test_search_that_finds_nothing_is_told_as_sigprep_tells_it(self):
        # The driver searches the folder itself, so it warns as sigprep does
        # (its words, after the command's own name), and builds the same
        # dataset with the same exit status.
        cwd = self.folder("nothing found")
        with open(os.path.join(cwd, "plain.txt"), "w") as f:
            f.write("not a folder\n")
        cases = [
            ("no such folder", "nosuch", "*.csv"),
            ("a file named as the folder", "plain.txt", "*.csv"),
            ("a path through a file", "plain.txt/sub", "*.csv"),
            ("a selector that matches nothing", "../corpus", "*.zzz"),
            ("a folder that matches", "../corpus", "*.csv"),
        ]
        for number, (case, folder, selector) in enumerate(cases):
            with self.subTest(case):
                found = case == "a folder that matches"
                local = subprocess.run([self.sigprep, "-r", folder, selector, f"l{number}.lst"],
                                       cwd=cwd, capture_output=True, timeout=60)
                # A search that reads no recording fails and writes nothing.
                self.assertEqual(local.returncode, 0 if found else 1, local.stderr)
                told = re.findall(rb"^sigprep: warning: ((?:search folder|no file in) .*)$",
                                  local.stderr, re.M)
                self.assertEqual(len(told), not found, local.stderr)
                done = self.dask(cwd, "-r", folder, selector, f"d{number}.lst")
                self.assertEqual(done.returncode, local.returncode, done.stderr)
                self.assertEqual(
                    re.findall(rb"^sigprep-dask-build: warning: ((?:search folder|no file in) .*)$",
                               done.stderr, re.M), told)
                if found:
                    self.assertEqual(support.dataset_bytes(os.path.join(cwd, f"d{number}.lst")),
                                     support.dataset_bytes(os.path.join(cwd, f"l{number}.lst")))
                    continue
                # The configuration echo and sigprep's line, for its own name.
                echo = local.stdout[:local.stdout.index(b"sigprep : ")]
                self.assertEqual(done.stdout,
                                 echo + b"sigprep : d%d.lst, no recording read.\n" % number)
                self.assertIn(b"no recording read", done.stderr)
                for name in (f"l{number}", f"d{number}"):
                    self.assertEqual([n for n in support.entries(cwd) if n.startswith(name + ".")], [])

    def test_shard_that_reads_no_recording_is_an_empty_part(self):
        # sigprep fails a build that reads none of its recordings: in a shard
        # whose recordings are all missing that is an empty part of the
        # whole; a list whose recordings are all missing fails as sigprep's.
        cwd = self.folder("no recording read")
        with open(os.path.join(cwd, "some.lst"), "wb") as f:
            f.write(b"../corpus/a.csv\n../corpus/gone1.csv\n../corpus/gone2.csv\n")
        self.assert_same_build(cwd, ("-l", "some.lst"), ("-l", "some.lst", "dask.lst"),
                               "some.lst", "dask.lst", shard_mb="0.001")
        with open(os.path.join(cwd, "none.lst"), "wb") as f:
            f.write(b"../corpus/gone1.csv\n../corpus/gone2.csv\n")
        local = subprocess.run([self.sigprep, "-l", "none.lst"], cwd=cwd, capture_output=True,
                               timeout=60)
        self.assertEqual(local.returncode, 1, local.stderr)
        done = self.dask(cwd, "-l", "none.lst", "dnone.lst", shard_mb="0.001")
        self.assertEqual(done.returncode, 1, done.stderr)
        echo = local.stdout[:local.stdout.index(b"sigprep : ")]
        self.assertEqual(done.stdout, echo + b"sigprep : dnone.lst, no recording read.\n")
        self.assertEqual([n for n in support.entries(cwd) if n.startswith("dnone.")], [])

    def test_shards_warnings_and_summary_are_forwarded(self):
        # KFall-like recordings built without FILE_TYPE 2: sigprep warns of
        # every one, and of the unknown setting in every shard. The driver
        # says each message once with the shards that told it, adds up the
        # "and N more" lines and the summaries.
        cwd = self.scratch / "forwarded"
        os.makedirs(cwd)
        with open(os.path.join(cwd, "sigprep.cnf"), "w") as f:
            f.write("WINDOW_SIZE 8\nWINDOW_SHIFT 3\nYTRAIN_THRESHOLD 3\nBOGUS 1\n")
        # One content for all, so that all have one size: seven to a shard.
        names = [f"r{k:02d}.csv" for k in range(13)] + ["s,t.csv"]  # a name the list cannot carry
        for k, name in enumerate(names):
            support.write_type2(os.path.join(cwd, "rec", name), support.type2_rows(30, 1),
                                (4, 20) if k % 3 == 0 else None)
        size = os.path.getsize(os.path.join(cwd, "rec", names[0]))
        local = subprocess.run([self.sigprep, "-r", "rec", "*.csv", "local.lst"], cwd=cwd,
                               capture_output=True, timeout=60)
        told = local.stderr.decode().splitlines()
        decimal = ("values with a decimal point under FILE_TYPE 1 are cut to integers; set "
                   "FILE_TYPE 2 for files with decimal values")
        self.assertEqual(sum(decimal in line for line in told), 5)  # sigprep's own cap
        self.assertTrue(told[-1].startswith("sigprep: 14 recordings windowed, "), told)
        summary = re.sub(r", [0-9.]+ s$", "", told[-1][len("sigprep: "):])
        self.assertRegex(summary, r"labelled 0, [1-9]\d* labelled 1\)")
        unknown = next(line for line in told if "unknown setting 'BOGUS'" in line)
        folder = os.path.join(cwd, "rec")
        for shards, shard_mb in ((1, "1"), (2, repr((7 * size - 0.5) / 1e6))):
            with self.subTest(shards=shards):
                done = self.dask(cwd, "-r", "rec", "*.csv", f"d{shards}.lst", shard_mb=shard_mb)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(f"14 list entries in {shards} shards".encode(), done.stderr)
                said = [line[len("sigprep-dask-build: "):]
                        for line in done.stderr.decode().splitlines()]
                of = f" (from {shards} of {shards} shard{'s' if shards > 1 else ''})"
                one = f" (from 1 of {shards} shard{'s' if shards > 1 else ''})"
                expected = [unknown[len("sigprep: "):] + of]
                shown = names[:5] if shards == 1 else names[:5] + names[7:12]
                expected += [f"warning: {os.path.join(folder, n)}: {decimal}{one}" for n in shown]
                # The list the build writes cannot carry this name: told as
                # sigprep tells it.
                expected.append(f"warning: {os.path.join(folder, 's,t.csv')}: the path holds a "
                                f"comma or a line break, so its list line cannot be read back "
                                f"by -l; rename it to build the dataset again from the list{one}")
                expected.append("warning: and %d more: recording that does not fit the "
                                "configured layout%s" % (14 - len(shown), of))
                start = said.index(expected[0])
                self.assertEqual(said[start:start + len(expected)], expected)
                self.assertRegex(said[start + len(expected)],
                                 re.escape(summary) + r", [0-9]+\.[0-9]{2} s \(%d shards?\)$"
                                 % shards)
                if shards == 1:
                    # One shard tells what one sigprep run tells, line for line.
                    self.assertEqual([re.sub(r" \(from 1 of 1 shard\)$", "", line)
                                      for line in said[start:start + len(expected)]],
                                     [line[len("sigprep: "):] for line in told[:-1]])

    def wrapped_sigprep(self, name, body):
        """A sigprep that does `body` (sh) in the shard named by $shard, else
        is the real one."""
        path = self.scratch / name
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nreal='{self.sigprep}'\nmark='{self.scratch / name}.mark'\n"
                    f"case \"$(pwd -P)\" in */shard-000002.attempt-*) {body};; esac\n"
                    f"exec \"$real\" \"$@\"\n")
        os.chmod(path, 0o755)
        return path

    def test_worker_killed_in_the_middle_of_a_shard_changes_nothing(self):
        # The first time, the second shard's sigprep builds its dataset and
        # then kills the worker that runs it, before the shard is renamed into
        # place; Dask runs the task again on another worker.  On a cluster of
        # the command's own, standard error holds the command's lines only.
        for cluster in (True, False):
            with self.subTest(cluster="shared" if cluster else "its own"):
                name = f"killer-{cluster}.sh"
                killer = self.wrapped_sigprep(
                    name, 'if mkdir "$mark" 2>/dev/null; then "$real" "$@" >/dev/null; '
                          'echo $PPID > "$mark/worker"; kill -9 $PPID; sleep 30; fi')
                cwd = self.folder(f"killed-{cluster}")
                _, done = self.assert_same_build(
                    cwd, ("-r", "../corpus", "*.csv", "local.lst"),
                    ("-r", "../corpus", "*.csv", "dask.lst"), "local.lst", "dask.lst",
                    sigprep=killer, cluster=cluster)
                with open(f"{killer}.mark/worker") as f:
                    worker = int(f.read())
                self.assertFalse(os.path.exists(f"/proc/{worker}"), "the worker was not killed")
                if not cluster:
                    # (The shards' warnings name the recording with a line
                    # break in its name as it is.)
                    said = done.stderr.replace(b"line\nbreak.csv", b"line-break.csv")
                    self.assertEqual([line for line in said.splitlines()
                                      if not line.startswith(b"sigprep-dask-build: ")], [])
        # The cluster gets its worker back before the next test.
        from dask.distributed import Client
        with Client(self.cluster.scheduler_address) as client:
            client.wait_for_workers(2, timeout=60)

    def test_failing_shard_publishes_nothing_and_a_rerun_reuses_the_others(self):
        # The second shard fails the first time only: Dask does not run a task
        # that raised again, so that build fails for good; the rerun of the
        # same command goes through.
        failing = self.wrapped_sigprep(
            "failing.sh", 'if mkdir "$mark" 2>/dev/null; then echo "sigprep : cannot go on."; '
                          'exit 1; fi')
        # A dot in the working folder's name: the span file of a relative
        # name without one ("rec/e") is still found beside it, as sigprep
        # finds it.
        cwd = self.folder("failing.d")
        names = ["a.csv", "B.csv", "Z.CSV", "c.csv", "e"]
        spans = {"a.csv": (3, 12), "Z.CSV": (3, 12), "e": (5, 14)}
        for seed, name in enumerate(names):
            support.write_type2(os.path.join(cwd, "rec", name),
                                support.type2_rows(20 + seed, seed), spans.get(name))
        with open(os.path.join(cwd, "set.lst"), "w") as f:
            f.write("# one recording per shard\n" + "".join(f"rec/{n}\n" for n in names))
        with open(os.path.join(cwd, "out.lst"), "w") as f:
            f.write("an earlier dataset\n")
        before = sorted(support.entries(cwd))
        done = self.dask(cwd, "-l", "set.lst", "out.lst", sigprep=failing, shard_mb="1e-9")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, b"")
        self.assertRegex(done.stderr.decode(),
                         r"shard 2 \(first recording 'rec/B\.csv'\): .*status 1: "
                         r"sigprep : cannot go on\.")
        self.assertEqual(sorted(support.entries(cwd)), sorted(before + ["out.shards"]))
        with open(os.path.join(cwd, "out.lst")) as f:
            self.assertEqual(f.read(), "an earlier dataset\n")
        finished = sorted(n for n in os.listdir(os.path.join(cwd, "out.shards"))
                          if os.path.isdir(os.path.join(cwd, "out.shards", n))
                          and ".attempt-" not in n)
        self.assertEqual(finished, ["shard-000001", "shard-000003", "shard-000004",
                                    "shard-000005"])

        # Before the rerun the span files of three finished shards change: one
        # is edited (its size kept), one removed, one added. Those shards are
        # built again; only the untouched one is reused.
        edited = os.path.join(cwd, "rec", "a.csi")
        stamp = os.stat(edited).st_mtime_ns
        support.write_span(edited, 3, 19)
        os.utime(edited, ns=(stamp + 10**9, stamp + 10**9))
        os.remove(os.path.join(cwd, "rec", "Z.csi"))
        support.write_span(os.path.join(cwd, "rec", "c.csv"), 3, 12)
        _, rerun = self.assert_same_build(cwd, ("-l", "set.lst"), ("-l", "set.lst", "out.lst"),
                                          "set.lst", "out.lst", sigprep=failing, shard_mb="1e-9")
        self.assertIn(b"5 shards (1 reused from an earlier run)", rerun.stderr)



class ClassLabelsOfShardsTest(unittest.TestCase):
    def test_sorted_class_ids_per_shard_are_refused_fixed_ones_pass(self):
        # Told from the description sigprep writes of an empty build under
        # the configuration, as the build's probe runs it.
        cases = [
            ("LABELS class\n", True),
            ("LABELS class\nCLASSES FALL,ALERT\n", False),
            ("CLASSES FALL\nLABELS class\n", False),
            ("LABELS class\nCLASSES \n", True),   # names no class
            ("LABELS class\nLABELS event\n", False),
            ("LABELS classes\n", False),          # no value of LABELS
            ("FILE_TYPE 2\n", False),
        ]
        for cnf, refused in cases:
            with self.subTest(cnf=cnf):
                status, _, told, description = dask_build.probe(support.binary(),
                                                                cnf.encode())
                self.assertEqual(status, 0, told)
                self.assertEqual(dask_build._class_ids_per_shard(description), refused)

    def test_counts_of_a_search_come_from_the_probe(self):
        status, _, told, description = dask_build.probe(
            support.binary(), b"FILE_REPEAT_COUNT 3\nBLOCK_REPEAT_COUNT 2\n")
        self.assertEqual(status, 0, told)
        settings = dask_build._settings(description)
        self.assertEqual((settings["file_repeat_count"], settings["block_repeat_count"]), (3, 2))
        with self.assertRaisesRegex(dask_build.BuildError, "no description"):
            dask_build._settings(None)


if __name__ == "__main__":
    unittest.main()
