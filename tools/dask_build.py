#!/usr/bin/env python3
"""Run the sharded Dask build from the repository:

    /usr/bin/python3 tools/dask_build.py [--scheduler ADDRESS | --workers N] [--shard-mb M]
        [--sigprep PATH] -l LIST OUT_LST
    /usr/bin/python3 tools/dask_build.py [...] -r SEARCH_DIR SELECTOR OUT_LST [FILE_REPEAT [BLOCK_REPEAT]]

The same as the installed sigprep-dask-build command (see
python/sigprep_dataset/dask_build.py); without --sigprep it uses the
repository's build/release/sigprep when that is built, else sigprep on PATH.
"""

import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "python"))

from sigprep_dataset.dask_build import main  # noqa: E402

if __name__ == "__main__":
    built = os.path.join(REPO, "build", "release", "sigprep")
    sys.exit(main(default_sigprep=built if os.access(built, os.X_OK) else None))
