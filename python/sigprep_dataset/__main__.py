"""``python3 -m sigprep_dataset falls.lst [window_size]`` (installed: ``sigprep-dataset``)
prints a dataset's summary; ``sigprep-dataset import ...`` imports a fall dataset
(sigprep_dataset.importer)."""

import sys

from sigprep_dataset import _summary


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "import":
        from sigprep_dataset.importer import main as import_main
        return import_main(sys.argv[2:])
    return _summary(sys.argv)


if __name__ == "__main__":
    sys.exit(main())
