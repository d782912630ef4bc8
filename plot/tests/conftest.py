# Fixtures of the stratflow-plot tests: the synthetic run, drawn once.
import pytest

from synthetic import make_run, run_tool


@pytest.fixture(scope="session")
def drawn(tmp_path_factory):
    """The synthetic run, drawn once: (directory, the tool's result)."""
    run = make_run(tmp_path_factory.mktemp("drawn") / "run")
    return run, run_tool(run, "--status", 0)
