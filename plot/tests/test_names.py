# stratflow-plot's names of files and attributes are the program's (src/common/files.hpp).
import os
import subprocess

import pytest

from stratflow_plot import names


def test_the_names_are_the_programs():
    program = os.environ.get("STRATFLOW_NAMES")
    if not program:
        pytest.skip("STRATFLOW_NAMES (the build's tests/stratflow_names) is not set; CTest sets it")
    printed = subprocess.run([program, "vocabulary"], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    assert names.vocabulary_lines() == printed
