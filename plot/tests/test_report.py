# report.html of a synthetic run: its status, parameters and the end of the log, and links that resolve beside it.
import html.parser
import os
import re

import pytest

from synthetic import PLOT
from stratflow_plot import report


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.targets = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if (tag, name) in (("img", "src"), ("a", "href")):
                self.targets.append(value)


@pytest.fixture(scope="module")
def page(drawn):
    run, result = drawn
    assert result.returncode == 0, result.stderr
    return run


def test_every_link_is_relative_and_there(page):
    links = Links()
    links.feed((page / "report.html").read_text())
    assert {"density.gif", "overview.png", "hovmoller.png", "diagnostics.png", "density_01.png",
            "density.nc", "diagnostics.nc", "stratflow.log"} <= set(links.targets)
    for target in links.targets:
        assert not re.match(r"^([a-z]+:|/)", target), target
        assert (page / target).is_file(), target


def test_the_page_shows_the_runs_parameters_and_status(page):
    text = (page / "report.html").read_text()
    assert "0: the run completed" in text
    assert "***Total Elapsed Time***: 1.5" in text      # the log's last lines
    assert "SUCCESS" not in text
    for name, value in (("reynolds_number", "1024"), ("processes", "4"),
                        ("diagnostics_every", "10")):
        assert re.search(f"<td>{name}</td><td[^>]*>{value}</td>", text), name


def test_each_parameter_is_listed_once_in_the_files_order():
    import xarray as xr
    from stratflow_plot.report import parameters

    density = xr.Dataset(attrs={"title": "density", "steps": 20, "reynolds_number": 2048.0,
                                "processes": 4, "extra": "x"})
    diagnostics = xr.Dataset(attrs={"source": "stratflow", "reynolds_number": 2048.0,
                                    "steps": 30, "diagnostics_every": 10})
    rows = parameters(density, diagnostics)
    assert [r[0] for r in rows] == ["reynolds_number", "steps", "diagnostics_every",
                                    "processes", "extra"]
    by_name = {r[0]: r[1:] for r in rows}
    assert by_name["reynolds_number"] == ["2048", "density.nc, diagnostics.nc"]
    assert by_name["diagnostics_every"] == ["10", "diagnostics.nc"]
    # Files that disagree show both values, each with its file.
    assert by_name["steps"] == ["20 (density.nc); 30 (diagnostics.nc)",
                                "density.nc, diagnostics.nc (they disagree)"]
    assert parameters(density, None)[0] == ["reynolds_number", "2048", "density.nc"]


def test_every_status_the_program_returns_has_words():
    # The program's statuses as src/run.hpp names them: a new one needs words here too.
    with open(os.path.join(PLOT, "..", "src", "run.hpp")) as f:
        statuses = {int(v) for v in re.findall(r"constexpr int exit_\w+ = (\d+);", f.read())}
    assert statuses >= {0, 1, 2, 3, 4, 5}
    for status in statuses:
        assert status in report.STATUS, status
        assert report.status_text(status) == f"{status}: {report.STATUS[status]}"
