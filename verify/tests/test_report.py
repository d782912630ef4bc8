# The verification page and table writer, on a few made-up rows rather than a run.
import csv
import math
import re
from dataclasses import dataclass
from html.parser import HTMLParser

import pytest

from stratflow_verify import report


@dataclass
class Row:
    """What report reads of a cases.Row, the errors given rather than derived."""
    case: str
    quantity: str
    reference: float
    source: str
    standard: float
    consistent: float
    error: str
    threshold: float
    note: str
    standard_error: float = math.nan
    consistent_error: float = 0.0

    @property
    def passed(self):
        return self.consistent_error <= self.threshold


# Two cases sharing a heading (two functions of one case, a figure each), a long
# float in a note and in a quantity as a case's f-string would print them, and an
# unstable standard run.
ROWS = [
    Row("2 Diffusion", "decay rate k = 4 (1/s)", 0.32412345678901234, "kappa (k^2 + (pi/H)^2)",
        0.3241111111111111, 0.32412000000000003, "relative", 1.0012345678e-3,
        "kappa = 0.02, dt = 0.0030754091247210515, N = 64", 3.8e-5, 1.5e-5),
    Row("7 Convergence", "order in dt, 0.16/0.08 against 0.08/0.04", 2.0, "self-convergence",
        math.nan, 2.0049999999999999, "absolute", 0.2, "", math.inf, 0.004999999999999893),
    Row("7 Convergence", "order in dy at t = 0.6400000000000001 s", 2.0, "exact rates", 1.97, 2.41,
        "absolute", 0.2, "errors 1.23e-03 -> 3.10e-04 (consistent); dt = 1e-3 / rate", 0.03, 0.41),
]
FIGURES = {"2 Diffusion": ["diffusion_profile.png"], "7 Convergence": ["convergence_dt.png", "convergence_grid.png"]}
TIMING = {"total": 123.4, "builds": 20.1, "runs": 100.2, "run_count": 12}


class _Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.headings, self.images, self.ids, self.text = [], [], [], []
        self._in = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.append(attrs["id"])
        if tag == "img":
            self.images.append(attrs["src"])
            self.text.append(attrs.get("alt", ""))
        if re.fullmatch(r"h[1-6]", tag):
            self._in = tag
            self.headings.append("")

    def handle_endtag(self, tag):
        if tag == self._in:
            self._in = None

    def handle_data(self, data):
        self.text.append(data)
        if self._in:
            self.headings[-1] += data


@pytest.fixture(scope="module")
def page():
    parsed = _Page()
    parsed.feed(report.page(ROWS, FIGURES, True, TIMING, "abc1234", "2024-01-02"))
    return parsed


def test_each_heading_once_every_figure_shown(page):
    assert len(page.headings) == len(set(page.headings)), page.headings
    assert page.headings.count("7 Convergence") == 1
    assert sorted(page.images) == sorted(n for names in FIGURES.values() for n in names)
    assert len(page.ids) == len(set(page.ids))


def test_no_number_on_the_page_longer_than_seven_significant_digits(page):
    text = " ".join(page.text)
    numbers = re.findall(r"\d*\.\d+", text)
    assert numbers                                  # the check looks at something
    long = [x for x in numbers if len(x.replace(".", "").lstrip("0")) > 7]
    assert not long, long
    assert "dt = 0.003075" in text and "t = 0.64 s" in text
    assert "unstable" in text                       # the NaN of the unstable run


@pytest.mark.parametrize("text, shown", [
    ("dt = 0.0030754091247210515, N = 64", "dt = 0.003075, N = 64"),
    ("t = 0.6400000000000001", "t = 0.64"),
    ("rate 3.1415926535897931e-05 1/s", "rate 3.142e-05 1/s"),
    ("h = 12345.678901234", "h = 1.235e+04"),
    ("0.30000000000000004", "0.3"),
    # left as they are: few digits, integers, exponents, dates, names with digits
    ("kappa = 0.02, dt = 1e-3 / rate, N = 1024", "kappa = 0.02, dt = 1e-3 / rate, N = 1024"),
    ("N^2 = 0.1590, inviscid 0.123456", "N^2 = 0.1590, inviscid 0.123456"),
    ("errors 1.23e-03 -> 3.10e-04", "errors 1.23e-03 -> 3.10e-04"),
    ("commit 1148faf on 2024-01-02, v1.2.3", "commit 1148faf on 2024-01-02, v1.2.3"),
    ("0.0000001234", "0.0000001234"),
])
def test_tidy(text, shown):
    assert report.tidy(text) == shown


def test_csv_keeps_full_precision(tmp_path, monkeypatch):
    monkeypatch.setattr(report, "_commit", lambda: "abc1234")
    report.write(str(tmp_path), ROWS, FIGURES, False, TIMING)
    with open(tmp_path / "verification.csv", newline="") as f:
        got = list(csv.DictReader(f))
    assert [r["case"] for r in got] == [r.case for r in ROWS]
    assert float(got[0]["reference"]) == ROWS[0].reference
    assert got[0]["note"] == ROWS[0].note
    assert [r["consistent_passes"] for r in got] == ["yes", "yes", "no"]
    assert (tmp_path / "report.html").read_text().count("<h3") == len(FIGURES)
