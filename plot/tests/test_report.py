# report.html of a synthetic run: its status, parameters and the end of the log, and links that resolve beside it.
import html.parser
import os
import re
import urllib.parse
import urllib.request

import pytest
import xarray as xr
from PIL import Image

import check_links  # the docs' own link check (tools/): its anchors are GitHub's
import synthetic as syn
from synthetic import PLOT
from stratflow_plot import names, report
from stratflow_plot.report import parameters

DOCS = os.path.realpath(os.path.join(PLOT, "..", "docs"))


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


def targets(page):
    links = Links()
    links.feed((page / "report.html").read_text())
    return links.targets


def test_every_link_resolves(page):
    for target in targets(page):
        parts = urllib.parse.urlparse(target)
        if parts.scheme == "file":
            # The one link out of the directory: a page of the checkout's docs, at a heading.
            path = urllib.request.url2pathname(parts.path)
            assert os.path.commonpath([path, DOCS]) == DOCS, target
            assert parts.fragment in check_links.anchors(path), target
        else:
            assert not re.match(r"^([a-z]+:|/)", target), target
            assert (page / target).is_file(), target


def test_every_file_the_run_made_is_linked(tmp_path):
    # The program's files beside those of the synthetic run: per-process files and a
    # checkpoint kept for --resume; a file of another tool is none of the run's.
    run = syn.make_run(tmp_path / "run")
    for name in ("project000.nc", "project001.nc", "checkpoint000.s000300", "notes.txt"):
        (run / name).write_bytes(b"x")
    result = syn.run_tool(run, "--status", 0)
    assert result.returncode == 0, result.stderr
    made = {name for name in os.listdir(run) if name not in ("report.html", "notes.txt")}
    linked = set(targets(run))
    assert made - linked == set()
    assert "notes.txt" not in linked
    # Every record is shown as a picture of its own, at the size it was drawn, loaded as the
    # page is scrolled to it.
    text = (run / "report.html").read_text()
    for q in range(1, syn.RECORDS + 1):
        name = f"density_{q:02d}.png"
        with Image.open(run / name) as image:
            width, height = image.size
        assert re.search(f'<img src="{name}" loading="lazy" width="{width}" height="{height}"',
                         text), name


def test_the_page_shows_the_runs_parameters_and_status(page):
    text = (page / "report.html").read_text()
    assert "0: the run completed" in text
    assert "***Total Elapsed Time***: 1.5" in text      # the log's last lines
    assert "SUCCESS" not in text
    for name, value, units in (("reynolds_number", "1024", "1"), ("processes", "4", "1"),
                               ("diagnostics_every", "10", "1")):
        assert re.search(f'<td>{name}</td><td[^>]*>{value}</td><td[^>]*>{units}</td><td>\\w',
                         text), name


def test_each_parameter_is_listed_once_in_the_files_order():
    density = xr.Dataset(attrs={"title": "density", "steps": 20, "reynolds_number": 2048.0,
                                "processes": 4, "extra": "x"})
    diagnostics = xr.Dataset(attrs={"source": "stratflow", "reynolds_number": 2048.0,
                                    "steps": 30, "diagnostics_every": 10})
    rows, where = parameters(density, diagnostics)
    assert [r[0] for r in rows] == ["reynolds_number", "steps", "diagnostics_every",
                                    "processes", "extra"]
    by_name = {r[0]: r[1:] for r in rows}
    assert by_name["reynolds_number"] == ("2048", "1", "Re; the viscosity is 1/Re", None)
    assert by_name["diagnostics_every"][0] == "10"
    # Files that disagree show both values, each with its file; said once where they come from.
    assert by_name["steps"][3] == "20 in density.nc; 30 in diagnostics.nc"
    assert where == ("The global attributes of density.nc and diagnostics.nc, which agree except "
                     "where marked (processes, extra in density.nc only; diagnostics_every in "
                     "diagnostics.nc only).")
    rows, where = parameters(density, None)
    assert [(r[0], r[1], r[4]) for r in rows] == [("reynolds_number", "2048", None),
                                                  ("steps", "20", None), ("processes", "4", None),
                                                  ("extra", "x", None)]
    assert where == "The global attributes of density.nc."


@pytest.mark.parametrize("initial,shown", [
    ("walls", True),
    (None, True),     # files before --initial: the walls start
    ("interface,h=3.1415927,delta=0.1,rho_bottom=1,rho_top=1.05,k=4,a=0.05", False),
    ("linear,a=0", False),
    ("file=walls.nc", False),
])
def test_amplitude_and_seed_are_listed_for_the_walls_start_only(initial, shown):
    attrs = {"reynolds_number": 1024.0, "amplitude": 0.5, "seed": 23456.0, "scheme": "standard"}
    if initial is not None:
        attrs["initial"] = initial
    ds = xr.Dataset(attrs=attrs)
    names = [r[0] for r in parameters(ds, ds)[0]]
    assert ("amplitude" in names, "seed" in names) == (shown, shown)
    assert "reynolds_number" in names and "scheme" in names


def readme_options():
    """{attribute: units} of the README's table of options, for the options recorded as one."""
    with open(os.path.join(syn.PLOT, "..", "README.md"), encoding="utf-8") as f:
        rows = [line.split(" | ") for line in f if line.startswith("| `--")]
    return {row[5].strip("`"): row[2] for row in rows if row[5].strip("`")}


def test_the_attributes_units_are_the_option_tables():
    options = readme_options()
    assert {"reynolds_number", "diffusivity", "gravity", "dt", "amplitude"} <= set(options)
    for attribute, units in options.items():
        assert attribute in names.ATTRIBUTES, attribute
        assert names.ATTRIBUTES[attribute][0] == units, attribute
    # Every attribute the run writes has its units and its meaning.
    for attribute in names.RUN_ATTRIBUTES + ("initial", "profiles_every"):
        assert names.ATTRIBUTES[attribute][1], attribute


def test_every_status_the_program_returns_has_words():
    # The program's statuses as src/run.hpp names them: a new one needs words here too.
    with open(os.path.join(PLOT, "..", "src", "run.hpp")) as f:
        statuses = {int(v) for v in re.findall(r"constexpr int exit_\w+ = (\d+);", f.read())}
    assert statuses >= {0, 1, 2, 3, 4, 5}
    for status in statuses:
        assert status in report.STATUS, status
        assert report.status_text(status) == f"{status}: {report.STATUS[status]}"
