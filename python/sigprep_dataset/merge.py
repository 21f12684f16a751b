"""Merge datasets of one window size into one, in order.

    from sigprep_dataset.merge import merge
    merge(["monday.lst", "tuesday.lst"], "week.lst")

The windows and labels of the sources are concatenated (copied by the
kernel, never through Python), their index lines follow each other with the
byte offsets moved by the sizes of the sources before them, and their lists
follow each other line for line. The result is the dataset that one build of
all their recordings, in the same order, would have written. Datasets whose
window sizes differ cannot be merged and are refused before anything is
written; the target's files are written under temporary names and only
renamed into place once all of them are complete. The merged description
(``<name>.json``) holds the sources' parts one after the other.

As a command (``sigprep-merge``, or ``python3 -m sigprep_dataset.merge``):

    sigprep-merge [--window-size N] TARGET SOURCE...
"""

import argparse
import os
import contextlib
import sys
from collections import namedtuple

from sigprep_dataset.format import (LABEL_BYTES, DatasetWrite, channel_count, check_description,
                                    check_index, dataset_paths, description_path,
                                    load_description, lock_path, read_index, reading_lock,
                                    verify_files)
from sigprep_dataset.report import tell_warnings

__all__ = ["Merged", "merge", "merged_description", "append_file", "index_offsets", "main"]

Merged = namedtuple("Merged", "window_size windows bases")
Merged.__doc__ = """What merge() wrote.

window_size  rows per window (0 when every source is empty)
windows      windows in the merged dataset
bases        per source, the (xtr, ytr) byte offsets its windows start at
"""

def index_offsets(data, where="index"):
    """Byte spans (start, end, xtr_offset, ytr_offset) of the two offset
    fields of every index line of ``data`` (the bytes of an ``xyl`` file).

    A line that does not end in three numbers is taken for the first part of
    a path holding a line break and joined to the next line; an index that
    ends inside such a path raises ValueError.
    """
    return [e.offsets_span + (e.xtr_offset, e.ytr_offset) for e in read_index(data, where)]


def rebase(data, spans, xtr_base, ytr_base):
    """``data`` with every span of ``spans`` (from index_offsets) replaced by
    its two offsets moved by the bases."""
    if not xtr_base and not ytr_base:
        return data
    out = []
    at = 0
    for start, end, xtr_offset, ytr_offset in spans:
        out.append(data[at:start])
        out.append(b"%d,%d" % (xtr_offset + xtr_base, ytr_offset + ytr_base))
        at = end
    out.append(data[at:])
    return b"".join(out)


def append_file(destination, source_path):
    """Appends the whole file ``source_path`` to the open file ``destination``
    at its current end, in the kernel (copy_file_range, else sendfile).
    Returns the bytes copied."""
    destination.flush()
    out_fd = destination.fileno()
    with open(source_path, "rb") as source:
        in_fd = source.fileno()
        size = os.fstat(in_fd).st_size
        copied = 0
        copy = getattr(os, "copy_file_range", None)
        while copied < size:
            try:
                if copy is not None:
                    n = copy(in_fd, out_fd, size - copied)
                else:
                    n = os.sendfile(out_fd, in_fd, None, size - copied)
            except OSError:
                if copy is None:
                    raise
                # Across file systems that do not support it: sendfile.
                copy = None
                continue
            if n == 0:
                raise OSError(f"{source_path}: shrank while being copied "
                              f"({copied} of {size} bytes)")
            copied += n
    return copied


def _window_size(paths, xtr_size, ytr_size, row):
    """Window size shown by the sizes of one dataset of ``row``-byte rows; 0
    for an empty one."""
    if ytr_size % LABEL_BYTES:
        raise ValueError(f"{paths['ytr']}: {ytr_size} bytes is not a whole number of labels")
    labels = ytr_size // LABEL_BYTES
    if labels == 0:
        if xtr_size:
            raise ValueError(f"{paths['xtr']}: {xtr_size} bytes of windows but no label "
                             f"in {paths['ytr']}")
        return 0
    if xtr_size % (row * labels) or xtr_size == 0:
        raise ValueError(f"{paths['xtr']}: {xtr_size} bytes are not {labels} windows "
                         f"(one per label of {paths['ytr']}) of whole rows")
    return xtr_size // (row * labels)


def merged_description(descriptions, window_counts, window_size):
    """The description of datasets merged in order: their parts one after
    the other, each moved by the windows before it; a dataset without one
    (built by an older sigprep) becomes one part that knows only where its
    windows are. None when no dataset has a description."""
    known = [d for d in descriptions if d is not None]
    if not known:
        return None
    parts = []
    first = 0
    for description, count in zip(descriptions, window_counts):
        if description is None:
            parts.append({"unknown": True, "first_window": first, "window_count": count})
        else:
            for part in description["parts"]:
                parts.append(dict(part, first_window=part["first_window"] + first))
        first += count
    merged = dict(known[0], window_size=window_size or known[0]["window_size"], parts=parts)
    # The settings shown at the top are those every part that knows them
    # shares, null where the parts differ, as sigprep's own appends state them.
    known_parts = [p for p in parts if not p.get("unknown")]
    for key in ("window_shift", "ytrain_threshold"):
        values = {p[key] for p in known_parts if key in p}
        if values:
            merged[key] = values.pop() if len(values) == 1 else None
    # Class ids agree across the datasets (check_class_ids checks it): the
    # longest list names them all.
    names = [d["classes"] for d in known if isinstance(d.get("classes"), list)]
    if names:
        merged["classes"] = max(names, key=len)
    return merged


def check_class_ids(sources, descriptions):
    """Raises ValueError when two datasets of class labels give an id to
    different classes: one's class list must begin with the other's."""
    lists = [(paths["lst"], d["classes"]) for paths, d in zip(sources, descriptions)
             if d is not None and isinstance(d.get("classes"), list)]
    if not lists:
        return
    where, longest = max(lists, key=lambda item: len(item[1]))
    for other, names in lists:
        if names != longest[:len(names)]:
            raise ValueError(f"{other} numbers its classes {', '.join(names)} and {where} "
                             f"{', '.join(longest)}: the same label would be another class; "
                             f"build them with one CLASSES setting")


def merge(sources, target, window_size=None, index_spans=None, describe=None, wait=False,
          list_written=True):
    """Merges the datasets ``sources`` (any name of each), in this order, into
    ``target``'s dataset, which is created or replaced. Returns Merged.

    window_size  when given, every non-empty source must have it.
    index_spans  optional, per source, the spans of index_offsets() of its
                 xyl, for a caller that knows them already.
    describe     optional function from the merged description (None when
                 no source has one) and Merged to the description written.
    wait         wait for another writer of the target or a source.
    list_written False: the merged list stands for a list the caller was
                 given (a sharded -l build), whose size is not recorded.

    The merged dataset's description (``<name>.json``) holds the sources'
    parts in order (see merged_description).

    Raises ValueError, before anything is written, when the sources' window
    sizes differ (or differ from window_size), their channel counts differ,
    or a source's files do not fit
    together or do not match their description; OSError when a file cannot
    be read or written, DatasetInUseError (an OSError) when another process
    writes the target or a source (``wait``: wait for it instead). Killed or
    failed at any point, the target is the old dataset or the new one whole.
    """
    names = [os.fspath(s) for s in sources]
    sources = [dataset_paths(s) for s in names]
    if not sources:
        raise ValueError("no dataset to merge")
    target = os.fspath(target)
    target_paths = dataset_paths(target)
    with contextlib.ExitStack() as held:
        # The target's lock first (a finished or stopped writer's leftovers
        # dealt with), then each source's as a reader: no build replaces a
        # source while it is copied.
        write = held.enter_context(DatasetWrite(target, wait=wait))
        own_lock = os.path.realpath(lock_path(target))
        for name in names:
            if os.path.realpath(lock_path(name)) != own_lock:
                held.enter_context(reading_lock(name, wait=wait))
        return _merge_locked(names, sources, target_paths, write, window_size, index_spans,
                             describe, list_written)


def _merge_locked(names, sources, target_paths, write, window_size, index_spans, describe,
                  list_written):
    sizes = []
    found = {}
    channels = {}
    descriptions = []
    for name, paths in zip(names, sources):
        description = load_description(paths["lst"])
        verify_files(name, description, paths, stacklevel=5)
        xtr_size = os.path.getsize(paths["xtr"])
        ytr_size = os.path.getsize(paths["ytr"])
        if description is not None or ytr_size:
            # An empty dataset without a description has rows of no width.
            channels.setdefault(channel_count(description), paths["lst"])
        size = _window_size(paths, xtr_size, ytr_size, 4 * channel_count(description))
        if description is not None:
            if size and size != description["window_size"]:
                raise ValueError(f"{description_path(paths['lst'])} says window_size "
                                 f"{description['window_size']}, the files hold windows "
                                 f"of {size} rows")
            size = description["window_size"]
        if size:
            found.setdefault(size, paths["lst"])
        sizes.append((xtr_size, ytr_size))
        descriptions.append(description)
    if len(channels) > 1:
        # One window file holds rows of one width: rows of two could not be
        # told apart again.
        raise ValueError("datasets of different channel counts cannot be merged: "
                         + ", ".join(f"{where} has {count} channels"
                                     for count, where in channels.items()))
    merged_channels = next(iter(channels), 6)
    if window_size is not None:
        found.setdefault(window_size, "window_size")
    if len(found) > 1:
        raise ValueError("datasets of different window sizes cannot be merged: "
                         + ", ".join(f"{where} has {size}" for size, where in found.items()))
    merged_window = next(iter(found), 0)
    check_class_ids(sources, descriptions)

    # Every index and description is read and checked against its files
    # before the target is touched, as the loader checks them: a source that
    # does not load would give a merged dataset that does not load either.
    indexes = []
    for k, (paths, (xtr_size, ytr_size), description) in enumerate(
            zip(sources, sizes, descriptions)):
        with open(paths["xyl"], "rb") as f:
            data = f.read()
        entries = read_index(data, paths["xyl"])
        windows = ytr_size // LABEL_BYTES
        check_index(entries, windows, merged_window if windows else 0, paths, merged_channels)
        if description is not None:
            check_description(description, windows, description_path(paths["lst"]),
                              paths["ytr"])
        spans = (index_spans[k] if index_spans is not None
                 else [e.offsets_span + (e.xtr_offset, e.ytr_offset) for e in entries])
        indexes.append((data, spans))

    # The target's files are staged beside it and put in place only once
    # all of them are complete (format.DatasetWrite).
    staged = {}
    try:
        for ext in ("xtr", "ytr", "xyl", "lst"):
            staged[ext] = _open_staged(write.path(ext), ext)
        bases = []
        xtr_base = ytr_base = 0
        lst_ends_line = True
        for paths, (xtr_size, ytr_size), (data, spans) in zip(sources, sizes, indexes):
            bases.append((xtr_base, ytr_base))
            for ext in ("xtr", "ytr"):
                try:
                    append_file(staged[ext], paths[ext])
                except OSError as error:
                    raise _naming(error, staged[ext].name) from None
            _write(staged["xyl"], rebase(data, spans, xtr_base, ytr_base))
            with open(paths["lst"], "rb") as f:
                listed = f.read()
            if listed:
                # A list whose last line has no line end gets one, so that the
                # next list's first line stays a line of its own.
                if not lst_ends_line:
                    _write(staged["lst"], b"\n")
                _write(staged["lst"], listed)
                lst_ends_line = listed.endswith(b"\n")
            xtr_base += xtr_size
            ytr_base += ytr_size
        for ext, f in staged.items():
            _close(f)
    finally:
        for f in staged.values():
            f.close()
    merged = Merged(merged_window, ytr_base // LABEL_BYTES, bases)
    description = merged_description(
        descriptions, [ytr_size // LABEL_BYTES for _, ytr_size in sizes], merged_window)
    if describe is not None:
        description = describe(description, merged)
    try:
        write.commit(description, list_written)
    except OSError as error:
        raise _naming(error, description_path(target_paths["lst"])) from None
    return merged


def _naming(error, path):
    """``error`` with the file it happened on, when it does not name one."""
    if getattr(error, "filename", None) is None and error.errno is not None:
        return OSError(error.errno, f"{error.strerror or error}", path)
    return error


def _open_staged(path, ext):
    try:
        return open(path, "wb")
    except OSError as error:
        raise _naming(error, path) from None


def _write(f, data):
    try:
        f.write(data)
    except OSError as error:
        raise _naming(error, f.name) from None


def _close(f):
    try:
        f.close()
    except OSError as error:
        raise _naming(error, f.name) from None


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="sigprep-merge",
        description="Merge sigprep datasets of one window size, in the order given, into "
                    "TARGET's dataset (created or replaced).")
    parser.add_argument("--window-size", type=int, help="refuse sources of another window size")
    parser.add_argument("target", help="any name of the merged dataset (out.lst, out)")
    parser.add_argument("sources", nargs="+", help="any name of each dataset to merge")
    args = parser.parse_args(argv)
    with tell_warnings("sigprep-merge"):
        try:
            merged = merge(args.sources, args.target, args.window_size)
        except (OSError, ValueError) as error:
            print(f"sigprep-merge: {error}", file=sys.stderr)
            return 1
        print(f"sigprep-merge: {len(args.sources)} datasets, {merged.windows} windows of "
              f"{merged.window_size} rows -> {dataset_paths(args.target)['lst']}",
              file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
