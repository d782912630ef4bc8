# The schemes the harness runs are the program's (src/common/choices.hpp).
import os
import subprocess

import pytest

from stratflow_verify import harness


def test_the_schemes_are_the_programs():
    program = os.environ.get("STRATFLOW_NAMES")
    if not program:
        pytest.skip("STRATFLOW_NAMES (the build's tests/stratflow_names) is not set; CTest sets it")
    printed = subprocess.run([program, "vocabulary"], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    schemes = tuple(line.split()[2] for line in printed if line.startswith("choice scheme "))
    assert harness.SCHEMES == schemes


def test_a_scheme_the_program_lacks_is_refused_before_any_run():
    runner = harness.Runner(builds=None, work="/nonexistent")
    with pytest.raises(ValueError, match="not a scheme"):
        runner.run(16, 1, "implicit", dt=0.01, steps=1)
