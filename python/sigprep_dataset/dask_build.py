"""A sigprep build sharded over a Dask cluster, merged into one dataset.

    sigprep-dask-build [--scheduler ADDRESS | --workers N] [--shard-mb M]
                       [--sigprep PATH] -l LIST OUT_LST
    sigprep-dask-build [...] -r SEARCH_DIR SELECTOR OUT_LST [FILE_REPEAT [BLOCK_REPEAT]]

(-l0, -l1, -r0 and -r1 keep one label, as with sigprep.)

The recordings (the list's lines, or those a folder search of sigprep would
take, in its order) are cut into shards of contiguous recordings of about M
megabytes of input each. Every shard is one Dask task that runs the native
``sigprep -l`` on its own list, under the ``sigprep.cnf`` of the working
folder, into a shard dataset in ``<OUT>.shards/`` beside the output, on
storage the workers share. The shard datasets are then merged in order, so
that standard output and the four files are byte for byte those of one
``sigprep`` run on one machine.

A shard task writes into a folder of its own attempt and renames it into
place when it is complete, so a worker killed in the middle of a shard (and
the task run again elsewhere by Dask) leaves nothing half-written behind.
After a shard failed for good nothing is published and the finished shards
are kept: the same command run again reuses them.

What the shards' sigprep runs tell on standard error is told once the
shards are built, on this command's standard error: each distinct message
once, with "(from N of M shards)", the "and N more" lines of each kind added
up, and one summary line of the whole build (its counts added up over the
shards, the time the shards took).
"""

import errno
import hashlib
import inspect
import json
import logging
import math
import os
import pickle
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

from sigprep_dataset.format import (DatasetWrite, dataset_paths, description_path, index_line,
                                    list_line, lock_path, parse_list_line, read_description,
                                    rewrite_record)
from sigprep_dataset.merge import merge, rebase
from sigprep_dataset.report import tell_warnings
from sigprep_dataset.rules import c_atoi, file_identity, replace_extension, walk

__all__ = ["main", "build", "BuildError", "list_entries", "search_entries", "run_shard"]

USAGE = """\
usage: sigprep-dask-build [--scheduler ADDRESS | --workers N] [--shard-mb M] [--sigprep PATH]
                          -l|-l0|-l1 LIST OUT_LST
       sigprep-dask-build [options] -r|-r0|-r1 SEARCH_DIR SELECTOR OUT_LST [FILE_REPEAT [BLOCK_REPEAT]]

  --workers N      start a local cluster of N worker processes (default: one per CPU)
  --scheduler ADDR join a running Dask scheduler (tcp://host:8786) instead
  --shard-mb M     megabytes of recordings per shard task (default 256)
  --sigprep PATH   the sigprep binary, at the same path on every worker
                   (default: sigprep on PATH)
"""

DEFAULT_SHARD_MB = 256.0


class BuildError(Exception):
    """A build that cannot go on; the message says why."""


def _say(text):
    # Everything the command has to tell, besides the build's own output.
    print(f"sigprep-dask-build: {text}", file=sys.stderr, flush=True)


def _warn(text):
    # What sigprep warns of in the same case, in its words; the run goes on.
    _say(f"warning: {text}")


# --- What a folder search takes ---------------------------------------------

def absolute_folder(folder):
    """The folder as sigprep's folder search makes it absolute: joined to the
    working folder, '.' and '..' folded by the text alone (links are not
    resolved), no separator at the end but for the root."""
    folder = os.fsencode(folder)
    try:
        if not folder:
            raise FileNotFoundError
        if not folder.startswith(b"/"):
            folder = os.getcwdb() + b"/" + folder
    except FileNotFoundError:  # no name, or the working folder was removed
        raise BuildError(f"{os.fsdecode(folder)}, not found.") from None
    parts = []
    for part in folder.split(b"/"):
        if part in (b"", b"."):
            continue
        if part == b"..":
            if parts:
                parts.pop()
            continue
        parts.append(part)
    return b"/" + b"/".join(parts)


def _stat(path):
    """os.stat of ``path``, None when there is no such file to examine."""
    try:
        return os.stat(path)
    except OSError:
        return None


def _lines(data):
    """The lines of ``data``, each with its '\\n' (sigprep's only line end)."""
    start = 0
    while start < len(data):
        end = data.find(b"\n", start)
        end = len(data) if end < 0 else end + 1
        yield data[start:end]
        start = end


# An entry is (raw list line, path as printed, path to open, rest of the line),
# or (raw line, None, None, None) for a line sigprep passes over.

# What sigprep prints (after its configuration echo) for a build that was
# given recordings and read none; its dataset is then left as it was.
NO_RECORDING_READ = b"sigprep : %s, no recording read.\n"


def _no_recording_read(stdout, echo, out_lst, why):
    """Ends the build as sigprep ends one that reads none of its recordings:
    nothing is published."""
    stdout.write(echo + NO_RECORDING_READ % os.fsencode(out_lst))
    stdout.flush()
    raise BuildError(f"{out_lst}: no recording read: {why}; no file of the dataset was "
                     f"created or changed")


def list_entries(list_path):
    """The entries of a list file, in order, every line kept byte for byte."""
    with open(list_path, "rb") as f:
        data = f.read()
    cwd = os.getcwdb()
    entries = []
    for raw in _lines(data):
        listed = parse_list_line(raw)
        if listed is None:
            entries.append((raw, None, None, None))
            continue
        path, rest = listed.path, listed.rest
        opened = path if path.startswith(b"/") else cwd + b"/" + path
        entries.append((raw, path, opened, rest))
    return entries


def search_entries(search_dir, selector, file_repeat, block_repeat, skip=()):
    """The entries a folder search of sigprep takes, with the list lines it
    writes for them."""
    folder = absolute_folder(search_dir)
    # Told as sigprep tells them: a typo in the folder or the selector
    # otherwise gives an empty dataset without a word.
    try:
        is_folder = stat.S_ISDIR(os.stat(folder).st_mode)
    except OSError as error:
        _warn(f"search folder {os.fsdecode(folder)} not found ({os.strerror(error.errno)}); "
              f"nothing is searched there")
        return []
    if not is_folder:
        _warn(f"search folder {os.fsdecode(folder)} is not a folder; nothing is searched there")
        return []
    found = walk(folder, os.fsencode(selector), set(skip))
    if not found:
        _warn(f"no file in {os.fsdecode(folder)} or its sub-folders matches "
              f"'{os.fsdecode(selector)}'; check the selector (quote it so that the shell "
              f"does not expand it)")
    entries = []
    for path in found:
        # Written as sigprep writes it, the path as found: one holding a
        # line break or a comma cannot be read back from it.
        line = list_line(path, file_repeat, block_repeat)
        entries.append((line, path, path, line[len(path):-1]))
    return entries


# --- One shard ---------------------------------------------------------------

# A path sigprep reads back from a list line exactly as written.
def _listable(path):
    return path.startswith(b"/") and not any(c in path for c in (b",", b"\r", b"\n"))


def span_file(path, opened):
    """The span file sigprep reads for a recording listed as ``path`` and
    opened as ``opened``: the listed name with its extension replaced by csi
    (from its last dot, even one in a folder part), under the folder the
    recording is opened from."""
    return opened[:len(opened) - len(path)] + replace_extension(path, b"csi")


_SUMMARY = re.compile(rb"sigprep : (.*) \((-?\d+), (-?\d+)\) -> (\d+),(-?\d+),(-?\d+)\n\Z", re.S)
_TOO_SHORT = re.compile(rb"sigprep : (.*), too short\.\n\Z", re.S)


def _die_with_parent():
    # The shard's sigprep ends with the worker that started it, so a killed
    # worker leaves no build running on.
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except Exception:
        pass


def run_shard(job_path):
    """The task of one shard: builds the shard's dataset with sigprep -l in a
    fresh attempt folder, puts back the paths as listed, and renames the
    folder to its final name. Returns the final folder."""
    with open(job_path, "rb") as f:
        job = pickle.load(f)
    final = job["folder"]
    if _shard_done(final, job["key"]):
        return final
    attempt = tempfile.mkdtemp(prefix=os.path.basename(final) + ".attempt-",
                               dir=os.path.dirname(final))
    try:
        _build_shard(job, attempt)
        try:
            os.rename(attempt, final)
        except OSError:
            # An earlier attempt of the same shard finished first: keep it.
            if not _shard_done(final, job["key"]):
                raise
        return final
    finally:
        shutil.rmtree(attempt, ignore_errors=True)


def _shard_done(folder, key):
    try:
        with open(os.path.join(folder, "done.json")) as f:
            return json.load(f)["key"] == key
    except (OSError, ValueError, KeyError):
        return False


def _build_shard(job, attempt):
    where = f"shard {job['number']} (first recording {job['first']!r})"
    if job["cnf"] is not None:
        with open(os.path.join(attempt, "sigprep.cnf"), "wb") as f:
            f.write(job["cnf"])
    aliases = _write_run_list(job["entries"], attempt)
    run = subprocess.run([job["sigprep"], job["option"], "run.lst"], cwd=attempt,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         preexec_fn=_die_with_parent)
    out = run.stdout
    read_none = run.returncode == 1 and out.startswith(job["echo"] + NO_RECORDING_READ % b"run.lst")
    if read_none:
        # sigprep leaves its dataset unwritten when it reads none of its
        # recordings; in a shard that is an empty part of the whole: built
        # from a list that names nothing, with its description.
        with open(os.path.join(attempt, "run.lst"), "wb") as f:
            f.write(b"# no recording of this shard could be opened\n")
        run = subprocess.run([job["sigprep"], job["option"], "run.lst"], cwd=attempt,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=_die_with_parent)
        out = run.stdout
    if run.returncode != 0:
        # Its reason, for the message only: the last line it wrote on
        # standard error, else on standard output.
        said = (run.stderr.strip() or out.strip()).rsplit(b"\n", 1)[-1][-300:]
        raise BuildError(f"{where}: sigprep {job['option']} ended with status "
                         f"{run.returncode}: {said.decode(errors='replace')}")
    if not out.startswith(job["echo"]):
        raise BuildError(f"{where}: sigprep on this worker does not echo the build's "
                         f"configuration (another sigprep.cnf beside its binary?)")
    with open(os.path.join(attempt, "run.xyl"), "rb") as f:
        index_lines = list(_lines(f.read()))
    printed, index, windowed = _restore_names(job["entries"], aliases,
                                              out[len(job["echo"]):], index_lines, where)
    listed = ([job["entries"][k][0] for k in windowed] if job["windowed_only"]
              else [raw for raw, _, _, _ in job["entries"]])

    for ext in ("xtr", "ytr", "json"):
        if ext != "json" or os.path.exists(os.path.join(attempt, "run.json")):
            os.rename(os.path.join(attempt, "run." + ext), os.path.join(attempt, "part." + ext))
    for name, parts in (("part.xyl", index[0]), ("part.lst", listed), ("stdout", printed[0])):
        with open(os.path.join(attempt, name), "wb") as f:
            f.writelines(parts)
    # The description records the files as sigprep wrote them; the index
    # and list now name the recordings as listed.
    rewrite_record(os.path.join(attempt, "part.lst"))
    for name in ("run.lst", "run.xyl", "sigprep.cnf", ".run.sigprep-lock"):
        if os.path.exists(os.path.join(attempt, name)):
            os.remove(os.path.join(attempt, name))
    shutil.rmtree(os.path.join(attempt, "links"), ignore_errors=True)
    with open(os.path.join(attempt, "done.json"), "w") as f:
        json.dump({"key": job["key"], "stdout_spans": printed[1], "index_spans": index[1],
                   "read_none": read_none,
                   # latin-1 keeps every byte of a path through JSON.
                   "stderr": [line.decode("latin-1") for line in _told_by_shard(
                       job, aliases, run.stderr, windowed)]}, f)


def _told_by_shard(job, aliases, told, windowed):
    """The lines the shard tells: sigprep's, with the recordings named as
    listed; for a folder search, also its warning of each path that a list
    line cannot carry, which sigprep would give for the list it writes (the
    shard's own list reaches such a path through a link)."""
    lines = _restore_told_names(job["entries"], aliases, told)
    if not job["windowed_only"]:
        return lines
    unlistable = [job["entries"][k][1] for k in windowed
                  if any(c in job["entries"][k][1] for c in (b",", b"\r", b"\n"))]
    if not unlistable:
        return lines
    # In sigprep's words and under its cap, before its closing lines.
    added = [b"sigprep: warning: %s: the path holds a comma or a line break, so its list line "
             b"cannot be read back by -l; rename it to build the dataset again from the list"
             % path for path in unlistable[:_MESSAGES_PER_KIND]]
    if len(unlistable) > _MESSAGES_PER_KIND:
        added.append(b"sigprep: warning: and %d more: path in the list"
                     % (len(unlistable) - _MESSAGES_PER_KIND))
    end = next((n for n, line in enumerate(lines)
                if _MORE.fullmatch(line) or _BUILD_SUMMARY.match(line)), len(lines))
    return lines[:end] + added + lines[end:]


def _write_run_list(entries, attempt):
    """Writes the shard's list for sigprep, run.lst in ``attempt``; returns
    (name in that list, entry number) per recording.

    A path that a list line cannot carry (a comma or a line break in it: a
    folder search lists such names as they are) reaches sigprep through a
    link of a plain name, and one for its span file; the output is given the
    name as listed back afterwards."""
    aliases, lines = [], []
    folder = os.fsencode(attempt)
    for k, (raw, path, opened, rest) in enumerate(entries):
        if path is None:
            continue
        alias = opened
        # The span file is found from the name as listed: a relative name
        # without a dot made absolute under a folder with one would lead
        # sigprep to another span file, so it goes through a link as well.
        span = span_file(path, opened)
        if not _listable(opened) or replace_extension(opened, b"csi") != span:
            os.makedirs(os.path.join(folder, b"links"), exist_ok=True)
            alias = b"links/%d.r" % k
            try:
                os.symlink(opened, os.path.join(folder, alias))
                os.symlink(span,
                           os.path.join(folder, replace_extension(alias, b"csi")))
            except OSError as error:
                # A name too long to open is as unopenable through no link.
                if error.errno != errno.ENAMETOOLONG:
                    raise
        aliases.append((alias, k))
        lines.append(alias + rest + b"\n")
    with open(os.path.join(folder, b"run.lst"), "wb") as f:
        f.writelines(lines)
    return aliases


def _restore_told_names(entries, aliases, told):
    """The lines sigprep wrote on standard error, each recording (and its
    span file) named as listed rather than as the shard's list names it."""
    names = {}
    for alias, k in aliases:
        listed = entries[k][1]
        if alias != listed:
            names[alias] = listed
            names[replace_extension(alias, b"csi")] = replace_extension(listed, b"csi")
    lines = []
    for line in told.replace(b"\r", b"\n").split(b"\n"):
        if not line.strip():
            continue  # the end of the last line, or a blanked progress line
        found = [name for name in names if name in line]
        if found:
            found.sort(key=len, reverse=True)
            line = re.sub(b"|".join(re.escape(name) for name in found),
                          lambda m: names[m.group()], line)
        lines.append(line)
    return lines


# The end-of-build summary of sigprep, and its line for the messages of one
# kind past the first few: both are added up over the shards.
_BUILD_SUMMARY = re.compile(rb"sigprep: \d+ recordings? windowed, ")
_MORE = re.compile(rb"sigprep: (warning|error): and (\d+) more: (.*)")
_NUMBER = re.compile(rb"\d+(?:\.\d+)?")
# sigprep tells this many messages of one kind, then how many more.
_MESSAGES_PER_KIND = 5


def _added_summary(lines, seconds):
    """One summary line for the shards' summaries: every count (a number
    before a word) added up, the time the shards took, the plurals as the
    counts make them. None when the shards' lines do not have the same
    figures."""
    figures = [_NUMBER.findall(line) for line in lines]
    if len({len(f) for f in figures}) != 1:
        return None
    pieces = _NUMBER.split(lines[0])
    text = pieces[0]
    for k, piece in enumerate(pieces[1:]):
        column = [f[k] for f in figures]
        if k == len(pieces) - 2 and piece.strip() == b"s":
            value = b"%.2f" % seconds  # the build's time, as sigprep ends its line
        elif re.match(rb" [a-z]", piece) and all(c.isdigit() for c in column):
            value = b"%d" % sum(int(c) for c in column)  # a count: "12 windows"
        elif len(set(column)) == 1:
            value = column[0]  # a name: "labelled 1"
        else:
            return None
        text += value + piece
    return re.sub(rb"\b(\d+) (recording|window)s?\b",
                  lambda m: m.group(1) + b" " + m.group(2) + (b"" if m.group(1) == b"1" else b"s"),
                  text)


def forward_diagnostics(told, seconds):
    """What the shards' sigprep runs told on standard error, as lines to say:
    each distinct message once, in the order the shards told them, with the
    count of shards that told it; the "and N more" lines of each kind added
    up; then the summary of the whole build. `told` holds the lines of
    every shard, in shard order."""
    shards = len(told)
    counts, more, summaries = {}, {}, []
    for lines in told:
        for line in dict.fromkeys(lines):  # a line told twice by one shard counts once
            beyond = _MORE.fullmatch(line)
            if beyond:
                key = (beyond.group(1), beyond.group(3))
                total, given = more.get(key, (0, 0))
                more[key] = (total + int(beyond.group(2)), given + 1)
            elif _BUILD_SUMMARY.match(line):
                summaries.append(line)
            else:
                counts[line] = counts.get(line, 0) + 1
    said = []

    def of(given):
        return f" (from {given} of {shards} shard{'' if shards == 1 else 's'})"

    for line, given in counts.items():
        said.append(os.fsdecode(line[len(b"sigprep: "):] if line.startswith(b"sigprep: ")
                                else line) + of(given))
    for (severity, kind), (total, given) in more.items():
        said.append(f"{severity.decode()}: and {total} more: {os.fsdecode(kind)}{of(given)}")
    if summaries:
        added = _added_summary(summaries, seconds)
        if added is None:
            said.extend(os.fsdecode(line[len(b"sigprep: "):]) + of(1) for line in summaries)
        else:
            said.append(os.fsdecode(added[len(b"sigprep: "):])
                        + f" ({len(summaries)} shard{'' if len(summaries) == 1 else 's'})")
    return said


def _restore_names(entries, aliases, out, index_lines, where):
    """The shard's standard output (without the configuration echo) and
    index with every recording named as listed, each as (lines, spans of
    their offset fields); and the numbers of the entries that were windowed.

    Each summary line and each too-short line names the next recording that
    prints; summary lines and index lines correspond one for one, in order.
    """
    printed, printed_spans, size = [], [], 0
    index, index_spans, index_size = [], [], 0
    windowed = []
    pending = 0  # the first recording that may still print
    for line in _lines(out):
        summary = _SUMMARY.match(line)
        named = summary or _TOO_SHORT.match(line)
        if named:
            name = named.group(1)
            while pending < len(aliases) and aliases[pending][0] != name:
                pending += 1
            if pending == len(aliases):
                raise BuildError(f"{where}: sigprep printed a recording not in its list: {line!r}")
            k = aliases[pending][1]
            pending += 1
            real = entries[k][1]
            if not summary:
                line = b"sigprep : %s, too short.\n" % real
            else:
                start, end, count = summary.group(2), summary.group(3), summary.group(4)
                xo, yo = int(summary.group(5)), int(summary.group(6))
                n = len(index)
                if n >= len(index_lines) or index_lines[n] != index_line(name, int(count),
                                                                         xo, yo):
                    raise BuildError(f"{where}: index line {n + 1} does not match the "
                                     f"summary line {line!r}")
                head = b"sigprep : %s (%s, %s) -> %s," % (real, start, end, count)
                line = head + b"%d,%d\n" % (xo, yo)
                printed_spans.append((size + len(head), size + len(line) - 1, xo, yo))
                index.append(index_line(real, int(count), xo, yo))
                offsets = len(b"%d,%d\n" % (xo, yo))
                index_spans.append((index_size + len(index[-1]) - offsets,
                                    index_size + len(index[-1]) - 1, xo, yo))
                index_size += len(index[-1])
                windowed.append(k)
        printed.append(line)
        size += len(line)
    if len(index) != len(index_lines):
        raise BuildError(f"{where}: {len(index_lines)} index lines for {len(index)} "
                         f"summary lines")
    return (printed, printed_spans), (index, index_spans), windowed


def probe(sigprep, cnf):
    """sigprep -l on an empty list under the build's configuration: returns
    (exit status, standard output, standard error, description): the
    configuration echo of the build, what sigprep tells of the configuration,
    and the description of the empty dataset it wrote (None when it wrote
    none), whose one part states the build's settings."""
    with tempfile.TemporaryDirectory(prefix="sigprep-probe-") as folder:
        if cnf is not None:
            with open(os.path.join(folder, "sigprep.cnf"), "wb") as f:
                f.write(cnf)
        open(os.path.join(folder, "probe.lst"), "wb").close()
        run = subprocess.run([sigprep, "-l", "probe.lst"], cwd=folder,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        description = None
        if run.returncode == 0:
            try:
                description = read_description(os.path.join(folder, "probe.json"))
            except ValueError as error:  # the settings describe no dataset
                said = str(error).replace(os.path.join(folder, "probe.json") + ": ", "")
                raise BuildError(f"nothing was built: sigprep describes an empty build under "
                                 f"this configuration so: {said}") from None
    return run.returncode, run.stdout, run.stderr, description


def _settings(description):
    """The build's settings, as the probe's description states them."""
    if description is None or len(description["parts"]) != 1:
        raise BuildError("sigprep wrote no description of its build (a sigprep older than "
                         "this tool?): the shards' settings cannot be known")
    return description["parts"][0]


def _class_ids_per_shard(description):
    """Whether the build labels with class ids numbered by the sorted names of
    the span files it reads (LABELS class, no CLASSES): each shard would
    number its own. The probe reads no span file, so its classes are those
    CLASSES names."""
    return (_settings(description).get("labels") == "class"
            and not description.get("classes"))


# --- The driver ----------------------------------------------------------------

def _stamp(path):
    """(size, modification time) of a file, None when there is none."""
    st = _stat(path)
    return (st.st_size, st.st_mtime_ns) if st else None


def shards_of(entries, shard_bytes):
    """Contiguous runs of entries of about ``shard_bytes`` of recordings each
    (at least one recording per shard, and at least one shard), each with the
    sizes and modification times of its recordings and of their span files
    (None for a file that is not there): the labels come from both."""
    shards, current, stamps, size = [], [], [], 0
    for entry in entries:
        current.append(entry)
        if entry[2] is not None:
            recording = _stamp(entry[2])
            if recording is not None:
                size += recording[0]
            stamps.append((recording, _stamp(span_file(entry[1], entry[2]))))
            if size >= shard_bytes:
                shards.append((current, stamps))
                current, stamps, size = [], [], 0
    if current or not shards:
        shards.append((current, stamps))
    return shards


def _lost_worker_noise(record):
    from distributed.comm.core import CommClosedError
    error = record.exc_info[1] if isinstance(record.exc_info, tuple) else None
    return not isinstance(error, CommClosedError)


class _QuietLostPeers:
    """Set up in every worker process of the build's own cluster, those that
    replace a lost one too: a worker whose peer was killed meets the same
    closed connection, and would say so to the same standard error."""

    name = "sigprep-quiet-lost-peers"

    def setup(self, worker):
        logging.getLogger("asyncio").addFilter(_lost_worker_noise)


def _client(scheduler, workers):
    from dask.distributed import Client, LocalCluster
    if scheduler:
        return Client(scheduler), None
    quiet = {}
    from distributed import Worker
    if "extensions" in inspect.signature(Worker).parameters:
        # The build uses none of the workers' extensions, and the shuffle
        # one fails an assertion when a worker that replaced a lost one is
        # closed, which prints two tracebacks over a build that went through.
        quiet["extensions"] = {}
    # A worker that dies (and is replaced) leaves the scheduler a write to a
    # closed connection, which asyncio reports as a task exception nobody
    # retrieved: Dask already runs the shard again, so it is no news here.
    logging.getLogger("asyncio").addFilter(_lost_worker_noise)
    # No dashboard; the scheduler's own HTTP routes on a free local port, so
    # that a busy 8787 (another cluster on the machine) draws no warning.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR,
                           scheduler_kwargs={"dashboard": False,
                                             "dashboard_address": "127.0.0.1:0"}, **quiet)
    client = Client(cluster)
    client.register_worker_plugin(_QuietLostPeers())
    return client, cluster


def _drop_unfinished(work):
    # A run that stopped before its shards ran leaves no folder of job files
    # behind; one with finished shards keeps them for a rerun.
    try:
        names = os.listdir(work)
    except OSError:
        return
    if not any(re.fullmatch(r"shard-\d+", name) for name in names):
        shutil.rmtree(work, ignore_errors=True)


def _check_output_folder(lst):
    """Refuses, in sigprep's words, a dataset whose folder is not there (or
    is no folder one can write in): sigprep creates no folder, so neither
    does the build, and nothing is started."""
    folder = os.path.dirname(lst) or "."
    try:
        code = 0 if stat.S_ISDIR(os.stat(folder).st_mode) else errno.ENOTDIR
    except OSError as error:
        code = error.errno
    if not code and not os.access(folder, os.W_OK | os.X_OK):
        code = errno.EACCES
    if code:
        raise BuildError(f"{lst}: dataset file cannot be written ({os.strerror(code)}); "
                         f"nothing was built")


def build(mode, args, out_lst, sigprep, shard_mb=DEFAULT_SHARD_MB, workers=None,
          scheduler=None, stdout=None):
    """Runs the sharded build; writes its standard output to ``stdout`` (a
    binary stream) once the merged dataset is published. Raises BuildError,
    and DatasetInUseError (an OSError) when another build writes the output.
    The output's lock is held from start to end, as sigprep's own builds
    hold it."""
    with DatasetWrite(out_lst):
        return _build(mode, args, out_lst, sigprep, shard_mb, workers, scheduler, stdout)


def _build(mode, args, out_lst, sigprep, shard_mb, workers, scheduler, stdout):
    stdout = stdout or sys.stdout.buffer
    if not (math.isfinite(shard_mb) and shard_mb > 0):
        raise BuildError(f"a shard size of {shard_mb!r} MB makes no shards: give a number "
                         f"above 0")
    cnf_path = "sigprep.cnf"
    cnf = None
    if os.path.exists(cnf_path):
        with open(cnf_path, "rb") as f:
            cnf = f.read()
    out_paths = dataset_paths(out_lst)
    _check_output_folder(out_paths["lst"])
    work = os.path.abspath(out_paths["lst"][:-3] + "shards")

    client, cluster = _client(scheduler, workers or os.cpu_count() or 1)
    made_work = went_through = False
    try:
        status, echo, told, probed = client.submit(probe, sigprep, cnf, pure=False).result()
        if status != 0:
            stdout.write(echo)
            stdout.flush()
            # Why, in sigprep's words, the probe's empty list named as the
            # dataset the user asked for.
            for line in told.splitlines():
                if line.startswith(b"sigprep: ") and not _BUILD_SUMMARY.match(line):
                    _say(os.fsdecode(line[len(b"sigprep: "):].replace(
                        b"probe.lst", os.fsencode(out_paths["lst"]))))
            raise BuildError(f"sigprep {mode} cannot build under this configuration "
                             f"(exit status {status} on an empty list)")
        if _class_ids_per_shard(probed):
            raise BuildError("LABELS class without CLASSES numbers the classes of each shard's "
                             "own span files, which differ from shard to shard: set CLASSES "
                             "(the class names in id order) in sigprep.cnf for a sharded build")
        counts = None
        if mode.startswith("-l"):
            list_path = dataset_paths(args[0])["lst"]
            try:
                entries = list_entries(list_path)
            except OSError as error:
                raise BuildError(f"{list_path}: cannot be read ({error.strerror})") from None
        else:
            search_dir, selector = args[0], args[1]
            counts = []
            for k, key in enumerate(("file_repeat_count", "block_repeat_count")):
                given = c_atoi(os.fsencode(args[2 + k])) if len(args) > 2 + k else 0
                configured = _settings(probed)[key]
                counts.append(given if given > 0 else configured if configured > 0 else 1)
            # The output's own files (its description too, which sigprep
            # removes before it searches) and the shards are never recordings.
            own = (*out_paths.values(), description_path(out_lst), work, lock_path(out_lst))
            skip = {i for i in (file_identity(p) for p in own) if i}
            entries = search_entries(search_dir, selector, *counts, skip=skip)
        given = any(entry[1] is not None for entry in entries)
        if mode.startswith("-r") and not given:
            _no_recording_read(stdout, echo, out_lst, "the search found no file to read")
        option = "-l" + mode[2:]
        made_work = not os.path.isdir(work)
        os.makedirs(work, exist_ok=True)
        try:
            st = os.stat(sigprep)
            stamp = (st.st_size, st.st_mtime_ns)
        except OSError:  # only the workers have it
            stamp = None
        shards = shards_of(entries, max(1, int(shard_mb * 1e6)))
        folders, todo = [], []
        for number, (shard, recordings) in enumerate(shards, 1):
            first = next((e[1] for e in shard if e[1] is not None), None)
            job = {"number": number, "entries": shard, "sigprep": sigprep, "cnf": cnf,
                   "option": option, "echo": echo, "windowed_only": mode.startswith("-r"),
                   "first": os.fsdecode(first) if first is not None else None}
            # A finished shard is reused only for the same lines, recordings,
            # span files, configuration and binary.
            job["key"] = hashlib.sha256(pickle.dumps((job, recordings, stamp))).hexdigest()
            job["folder"] = os.path.join(work, "shard-%06d" % number)
            job_path = job["folder"] + ".job"
            with open(job_path, "wb") as f:
                pickle.dump(job, f)
            folders.append(job["folder"])
            if not _shard_done(job["folder"], job["key"]):
                # Left by a run of other lines, settings or binary.
                shutil.rmtree(job["folder"], ignore_errors=True)
                todo.append((job_path, job))
        started = time.monotonic()
        reused = len(shards) - len(todo)
        _say(f"{len(entries)} list entries in {len(shards)} shards"
             + (f" ({reused} reused from an earlier run)" if reused else ""))
        failures = []
        from dask.distributed import as_completed
        # One call for all the shards: the client's cost per call would
        # otherwise add up over thousands of them.
        futures = dict(zip(client.map(run_shard, [path for path, _ in todo], pure=False),
                           (job for _, job in todo)))
        for future in as_completed(list(futures)):
            job = futures[future]
            try:
                future.result()
            except Exception as error:  # the task's own error, or a lost worker's
                message = str(error) if isinstance(error, BuildError) else (
                    f"shard {job['number']} (first recording {job['first']!r}): "
                    f"{type(error).__name__}: {error}")
                failures.append((job["number"], message))
        went_through = True
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
        if made_work and not went_through:
            _drop_unfinished(work)
    if failures:
        failures.sort()
        for _, message in failures:
            _say(message)
        raise BuildError(f"{len(failures)} of {len(shards)} shards failed; nothing was "
                         f"published, the {len(shards) - len(failures)} finished shards are "
                         f"kept in {work} for a rerun")

    shard_seconds = time.monotonic() - started
    _say(f"{len(todo)} shards built in {shard_seconds:.1f} s")
    started = time.monotonic()
    dones = []
    for folder in folders:
        with open(os.path.join(folder, "done.json")) as f:
            dones.append(json.load(f))
    # Every shard's warnings and errors, and the build's summary: a user of
    # the sharded build is told what one sigprep run would tell.
    for line in forward_diagnostics(
            [[line.encode("latin-1") for line in done.get("stderr", ())] for done in dones],
            shard_seconds):
        _say(line)
    if given and all(done.get("read_none") for done in dones):
        shutil.rmtree(work, ignore_errors=True)
        _no_recording_read(stdout, echo, out_lst, "none of the recordings could be opened")
    parts = [os.path.join(folder, "part.lst") for folder in folders]

    def describe(description, merged):
        # What one sigprep run would have written, and that it was built in
        # shards.
        if description is None:
            return None
        part = dict(description["parts"][0], command=mode, first_window=0,
                    window_count=merged.windows)
        if counts:
            part.update(file_repeat_count=counts[0], block_repeat_count=counts[1])
        part["shards"] = len(shards)
        return dict(description, parts=[part])

    merged = merge(parts, out_lst, index_spans=[d["index_spans"] for d in dones],
                   describe=describe, list_written=not mode.startswith("-l"))
    stdout.write(echo)
    for folder, done, (xtr_base, ytr_base) in zip(folders, dones, merged.bases):
        with open(os.path.join(folder, "stdout"), "rb") as f:
            stdout.write(rebase(f.read(), done["stdout_spans"], xtr_base, ytr_base))
    stdout.flush()
    _say(f"merged into {out_paths['lst']} in {time.monotonic() - started:.1f} s: "
         f"{merged.windows} windows of {merged.window_size} rows")
    shutil.rmtree(work, ignore_errors=True)
    return merged


def _workers(text):
    try:
        workers = int(text)
    except ValueError:
        workers = 0
    if workers < 1:
        raise ValueError(f"--workers needs a whole number of 1 or more, not {text!r}")
    return workers


def _shard_mb(text):
    try:
        size = float(text)
    except ValueError:
        size = math.nan
    # inf or nan make no shard size; refused here, before anything is made.
    if not (math.isfinite(size) and size > 0):
        raise ValueError(f"--shard-mb needs a number of megabytes above 0, not {text!r}")
    return size


def _parse(argv):
    options = {"scheduler": None, "workers": None, "shard_mb": DEFAULT_SHARD_MB,
               "sigprep": None}
    words = list(argv)
    while words and words[0].startswith("--"):
        name = words.pop(0)
        key = name[2:].replace("-", "_")
        if key not in options or not words:
            raise ValueError(f"unknown option or missing value: {name}")
        value = words.pop(0)
        options[key] = (_workers(value) if key == "workers" else
                        _shard_mb(value) if key == "shard_mb" else value)
    if options["scheduler"] and options["workers"]:
        raise ValueError("--scheduler and --workers exclude each other")
    if not words:
        raise ValueError("no command")
    mode = words.pop(0)
    if mode in ("-l", "-l0", "-l1") and len(words) == 2:
        return options, mode, words[:1], words[1]
    if mode in ("-r", "-r0", "-r1") and 3 <= len(words) <= 5:
        return options, mode, words[:2] + words[3:], words[2]
    raise ValueError(f"wrong arguments for {mode}")


def main(argv=None, default_sigprep=None):
    from sigprep_dataset.report import standard_output_guarded
    return standard_output_guarded("sigprep-dask-build",
                                   lambda: _main(argv, default_sigprep))


def _main(argv, default_sigprep):
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv[:1] in (["--help"], ["-h"]):
        print(USAGE, end="")
        return 0
    try:
        options, mode, args, out_lst = _parse(argv)
    except ValueError as error:
        print(f"sigprep-dask-build: {error}\n{USAGE}", end="", file=sys.stderr)
        return 2
    sigprep = options["sigprep"] or default_sigprep or shutil.which("sigprep")
    if not sigprep:
        _say("no sigprep binary: give --sigprep PATH or put sigprep on PATH")
        return 2
    try:
        # A dataset name's warning (its last dot in a folder part) is told
        # once, as this command's own line.
        with tell_warnings("sigprep-dask-build"):
            build(mode, args, out_lst, os.path.abspath(shutil.which(sigprep) or sigprep),
                  options["shard_mb"],
                  options["workers"], options["scheduler"])
    except BuildError as error:
        _say(str(error))
        return 1
    except (OSError, ValueError) as error:
        _say(f"nothing was published: {error}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
