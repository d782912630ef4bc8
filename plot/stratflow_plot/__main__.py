"""python3 -m stratflow_plot DIR [--status N]: what stratflow-plot does."""
import sys

from .cli import main

sys.exit(main())
