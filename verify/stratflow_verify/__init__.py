"""stratflow's verification suite: both schemes run on cases whose answer is known
independently of the program (exact solutions, eigenvalue problems solved here), the
consistent scheme judged against thresholds, a table and figures written as a page.

    python3 -m stratflow_verify [--quick] [--out DIR] [--build DIR] [--only CASE ...]

(PYTHONPATH=verify; scripts/verify sets it.) The reference computations are the
subpackage `reference`, which needs only numpy and scipy.
"""
import os

# verify/, where the report goes by default, and the checkout it sits in.
VERIFY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOP = os.path.dirname(VERIFY)
