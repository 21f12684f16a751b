"""What a recording's file name tells: its dataset, subject, task and
trial. The one rule of recording names; the loader's subject ids and the
splits' qualified ones both come from it.
"""

import os
import re
from collections import namedtuple

__all__ = ["Who", "recording_info", "subject_id"]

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


def recording_info(path):
    """Dataset, qualified subject, task and trial of a recording, from its
    file name (a Who; fields are None where the name shows nothing).

    >>> recording_info("/data/KFall/sensor_data/SA06/S06T20R01.csv")
    Who(dataset='kfall', subject='kfall:S06', task='T20', trial=1)
    >>> recording_info("sisfall_csv/SA06/F01_SA06_R02.csv")
    Who(dataset='sisfall', subject='sisfall:SA06', task='F01', trial=2)
    """
    read = _read_name(path)
    if read is None:
        return _UNKNOWN
    dataset, subject, task, trial = read
    return Who(dataset, f"{dataset}:{subject}", task, trial)


def subject_id(path):
    """Subject id shown by a recording's file name, not qualified by its
    dataset, or None.

    >>> subject_id("/data/SA06/S06T20R01.csv")
    'S06'
    >>> subject_id("examples/recordings/SA01/SA01T20R01.csv")
    'SA01'
    >>> subject_id("SisFall_dataset/SA01/F01_SA01_R01.txt")
    'SA01'
    """
    read = _read_name(path)
    return None if read is None else read[1]
