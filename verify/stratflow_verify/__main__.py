"""python3 -m stratflow_verify: the verification suite (suite.py)."""
import sys

from .suite import main

sys.exit(main())
