import sys

from tarnix.cli import main

if __name__ == "__main__":   # not when a process started from this one imports it
    sys.exit(main())
