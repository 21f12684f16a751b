"""What a recording's file name tells: its dataset, subject, task and
trial. The one rule of recording names; the loader's subject ids and the
splits' qualified ones both come from it.

A recording written by ``sigprep-dataset import`` is told by the import
instead: the destination's recordings.tsv (``path<TAB>dataset:subject<TAB>
task<TAB>trial``, paths relative to that folder) names the subject its
dataset's description gives (the folder's, where SisFall's file name
names another), for datasets whose names the rule below does not know.
"""

import functools
import os
import re
from collections import namedtuple

__all__ = ["Who", "recording_info", "subject_id", "IMPORT_TABLE", "imported_info",
           "SameTrialWarning"]

IMPORT_TABLE = "recordings.tsv"
_TABLE_DEPTH = 8  # folders above a recording searched for the import's table

Who = namedtuple("Who", "dataset subject task trial")
Who.__doc__ = """What a recording's name tells about it.

dataset  'kfall', 'sisfall', or None (a name of neither)
subject  the subject id qualified by the dataset ('kfall:S06', 'sisfall:SA06'),
         or None
task     the activity or task code ('T20' for KFall, 'F01' or 'D07' for
         SisFall), or None
trial    the trial number (int), or None
"""

# KFall: S<subject>T<task>R<trial> (also SA<subject>T...: the subject folder's
# form); SisFall: <activity>_<subject>_R<trial>, also as its importer writes
# it (same name, extension .csv).
_KFALL_NAME = re.compile(r"^(SA?\d+)(T\d+)R(\d+)(?:\.[^.]*)?$", re.IGNORECASE)
_SISFALL_NAME = re.compile(r"^([DF]\d+)_(S[AE]\d+)_R(\d+)(?:\.[^.]*)?$", re.IGNORECASE)

_UNKNOWN = Who(None, None, None, None)


def _read_name(path):
    """(dataset, subject as named, task, trial) of the file name of ``path``,
    or None when it is a name of no known dataset."""
    name = re.split(r"[\\/]", os.fspath(path))[-1]
    match = _KFALL_NAME.match(name)
    if match:
        return "kfall", match.group(1).upper(), match.group(2).upper(), int(match.group(3))
    match = _SISFALL_NAME.match(name)
    if match:
        return "sisfall", match.group(2).upper(), match.group(1).upper(), int(match.group(3))
    return None


@functools.lru_cache(maxsize=256)
def _import_table(folder):
    """{relative path: Who} of the import table in ``folder``, or None."""
    path = os.path.join(folder, IMPORT_TABLE)
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError):
        return None
    table = {}
    for line in lines:
        fields = line.split("\t")
        if len(fields) != 4 or ":" not in fields[1]:
            continue
        trial = int(fields[3]) if fields[3].isdigit() else None
        table[fields[0]] = Who(fields[1].split(":", 1)[0], fields[1], fields[2] or None, trial)
    return table


def imported_info(path):
    """The Who an import's recordings.tsv gives ``path``, or None: the
    table is searched in the recording's folder and those above it."""
    full = os.path.abspath(os.fspath(path))
    folder = os.path.dirname(full)
    for _ in range(_TABLE_DEPTH):
        table = _import_table(folder)
        if table is not None:
            who = table.get(os.path.relpath(full, folder).replace(os.sep, "/"))
            if who is not None:
                return who
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    return None


def recording_info(path):
    """Dataset, qualified subject, task and trial of a recording, from the
    import's table beside it or else its file name (a Who; fields are None
    where neither shows anything).

    >>> recording_info("/data/KFall/sensor_data/SA06/S06T20R01.csv")
    Who(dataset='kfall', subject='kfall:S06', task='T20', trial=1)
    >>> recording_info("sisfall_csv/SA06/F01_SA06_R02.csv")
    Who(dataset='sisfall', subject='sisfall:SA06', task='F01', trial=2)
    """
    imported = imported_info(path)
    if imported is not None:
        return imported
    read = _read_name(path)
    if read is None:
        return _UNKNOWN
    dataset, subject, task, trial = read
    return Who(dataset, f"{dataset}:{subject}", task, trial)


def subject_id(path):
    """Subject id shown by a recording's file name, not qualified by its
    dataset; for a name of no known dataset, the one its import's table
    gives (``weda-fall:U01`` -> ``U01``); or None.

    >>> subject_id("/data/SA06/S06T20R01.csv")
    'S06'
    >>> subject_id("examples/recordings/SA01/SA01T20R01.csv")
    'SA01'
    >>> subject_id("SisFall_dataset/SA01/F01_SA01_R01.txt")
    'SA01'
    """
    read = _read_name(path)
    if read is not None:
        return read[1]
    imported = imported_info(path)
    if imported is None or imported.subject is None:
        return None
    return imported.subject.split(":", 1)[-1]


class SameTrialWarning(UserWarning):
    """Two recordings (two paths) name the same dataset, subject, task and
    trial: one trial recorded twice, or a file named after another subject
    than the one it belongs to, whose windows a subject split then puts with
    the wrong person."""
