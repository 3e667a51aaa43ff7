import sys

from tarnix.cli import main

sys.exit(main())
