"""report.html: the run at a glance (parameters, exit status, animation, pictures), linking the files beside it."""
import html
import os
import pathlib
import re

import numpy as np

from . import animation, budget, names, profiles, snapshot
from .axes import number, time_label
from .diagnostics import long_name, series_names, short_name, units_label
from .outputs import replacing

# The checkout's docs, which the page links where a figure needs explaining.
DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")

# What the program's exit status says (see the README's "Exit status").
STATUS = {
    0: "the run completed",
    1: "the process count was not the build's",
    2: "the directory's hold could not be made, a NetCDF call failed, or a checkpoint could not be written",
    3: "the density stopped being finite; the run stopped at the snapshot that shows it",
    4: "an option the program cannot take; nothing was read or written",
    5: "--resume found nothing it can carry on from; no file was created, changed or removed",
    6: "the output files would not fit on the disk of the working directory; no file was created or removed",
    7: "stopped before its end (a signal or its time budget) with a checkpoint of the last step done; --resume carries on",
    8: "another run held the working directory; nothing was read, created or removed",
}

# Attributes that describe a file rather than the run.
_DESCRIPTIVE = {"Conventions", "title", "source", "comment", "history", "references"}

STYLE = """
body { font-family: sans-serif; margin: 1.5em auto; max-width: 1300px; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; } td, th { padding: 0.15em 0.8em; text-align: left; }
tr:nth-child(even) { background: #f4f4f4; } td.value { font-family: monospace; max-width: 20em; }
td.units { white-space: nowrap; }
img { max-width: 100%; height: auto; display: block; margin: 0.5em 0; }
pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }
.failed { color: #b00; font-weight: bold; } .ok { color: #070; font-weight: bold; }
.records { display: grid; grid-template-columns: repeat(auto-fill, minmax(300px, 1fr)); gap: 0.8em; }
.records figure { margin: 0; } .records img { width: 100%; height: auto; margin: 0; }
figcaption { font-size: 0.9em; text-align: center; }
.note { background: #fff6d5; border-left: 4px solid #e0b000; padding: 0.4em 0.8em; }
ul.files { columns: 4; }
details { margin: 0.5em 0 1em; } td code { font-size: 0.95em; }
.glance { display: flex; flex-wrap: wrap; gap: 2em; align-items: flex-start; }
.glance > div:first-child { flex: 1 1 600px; } .glance > div:last-child { flex: 0 1 560px; }
.glance.wide > div:last-child { flex: 1 1 100%; }
"""

# The records' pictures stand RECORD_COLUMN pixels wide or more, a few to a row; those of a long
# box (wider than WIDE) in proportion to their width, up to one to a row, never wider than the
# page.
RECORD_COLUMN = 300
WIDE = 2.0


def record_column(width, height):
    """The least width, in pixels, the page gives a record's picture width × height."""
    ratio = width / height
    return RECORD_COLUMN if ratio <= 1.5 else min(1250, round(RECORD_COLUMN * ratio / 1.5))


def _value(v):
    if isinstance(v, (bytes, str)):
        return v.decode() if isinstance(v, bytes) else v
    a = np.atleast_1d(v)
    shown = [f"{x:.7g}" if np.issubdtype(a.dtype, np.floating) else str(x) for x in a]
    return ", ".join(shown)


def parameters(density, diagnostics):
    """(rows, where): a row (name, value, units, meaning, disagreement) per attribute of the
    run that shaped it, in the order of names.RUN_ATTRIBUTES, then any others; each value as
    density.nc gives it, else as diagnostics.nc does. disagreement is None where the files
    that hold the attribute agree, else each file's value. where says once which files the
    values come from, and which attributes only one of them holds."""
    given = []  # (file, {name: value})
    for file, ds in ((names.DENSITY, density), (names.DIAGNOSTICS, diagnostics)):
        if ds is not None:
            given.append((file, {k: _value(v) for k, v in ds.attrs.items()
                                 if k not in _DESCRIPTIVE}))
    order = list(names.RUN_ATTRIBUTES)
    for _, attrs in given:
        order += [k for k in attrs if k not in order]
    merged = {}
    for _, attrs in reversed(given):
        merged.update(attrs)
    rows, alone = [], {}
    for name in order:
        found = [(file, attrs[name]) for file, attrs in given if name in attrs]
        if not found or not names.shaped_the_run(name, merged):
            continue
        units, meaning = names.ATTRIBUTES.get(name, ("", ""))
        values = {v for _, v in found}
        disagreement = None if len(values) == 1 else "; ".join(f"{v} in {f}" for f, v in found)
        if len(given) > 1 and len(found) == 1:
            alone.setdefault(found[0][0], []).append(name)
        rows.append((name, found[0][1], units, meaning, disagreement))
    files = [file for file, _ in given]
    where = "The global attributes of " + " and ".join(files)
    if len(files) > 1:
        where += (", which agree" if all(r[4] is None for r in rows)
                  else ", which agree except where marked")
    if alone:
        where += " (" + "; ".join(f"{', '.join(alone[f])} in {f} only" for f in files
                                  if f in alone) + ")"
    return rows, where + "."


def _units(units):
    return "" if units == "" else "1" if units == "1" else units_label(units)


def status_text(status):
    if status is None:
        return "not known (stratflow-plot was not given --status)"
    meaning = STATUS.get(status, "the launcher ended the run (a process was killed or failed)")
    return f"{status}: {meaning}"


def log_tail(path, lines=6):
    """The last lines of the run's console log, or None without one; the processes'
    lines on each file write say nothing about how the run went and are left out."""
    try:
        with open(path, errors="replace") as f:
            text = [line.rstrip() for line in f if "*** SUCCESS" not in line]
    except OSError:
        return None
    return "\n".join(text[-lines:])


def docs_link(page, anchor):
    """The checkout's own docs/PAGE#ANCHOR as a file: address (the one link that leaves the
    run's directory: the docs are not copied beside each run)."""
    return pathlib.Path(DOCS, page).resolve().as_uri() + "#" + anchor


def budget_lines(b):
    """The budgets' paragraph: what each balances, whether the scheme closes them, and how
    each closes, as HTML."""
    e = html.escape
    scheme = b.scheme or "standard"
    text = ["<p>The change of the kinetic energy since the first record against the time integral "
            "of the buoyancy flux less the viscous dissipation, and the change of the total "
            "density against what the walls pass, each with its residual (change less sources) "
            "below it.</p>"]
    if not budget.closes_by_construction(b.scheme) and not (b.kinetic.rounding
                                                           and b.mass.rounding):
        page, anchor, heading = budget.WHY_STANDARD
        text.append(
            f'<p class="note">The {e(scheme)} scheme does not close these budgets by '
            "construction: its buoyancy comes after the projection and its transport carries "
            "density through the rows beside the walls, so the residuals below are the scheme's, "
            "not faults of the run (<a href=\"" + e(docs_link(page, anchor)) + f'">docs/{page}: '
            f"{e(heading)}</a>; the consistent scheme closes both).</p>")
    text.append("<ul>" + "".join(f"<li>{e(name)}: {e(words)}</li>" for name, words in b.texts())
                + "</ul>")
    return "".join(text)


def report(dir_name, density, unwritten, diagnostics, status, limit, how, full_range,
           record_files, tail, field_ranges=None, made=()):
    """The page's HTML. made: the names of the files in the run's directory, each linked under
    Files. Every link is relative but the one into the docs: the directory can be copied or
    served as it is."""
    e = html.escape
    t = density["t"].values
    parts = [f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>stratflow run {e(dir_name)}</title>
<style>{STYLE}</style></head><body>
<h1>stratflow run <code>{e(dir_name)}</code></h1>"""]
    verdict = "ok" if status == 0 else "" if status is None else "failed"
    parts.append(f'<p>Exit status: <span class="{verdict}">{e(status_text(status))}</span>.</p>')
    records = f"{len(t)} records, model time {number(t[0])} … {number(t[-1])}"
    if unwritten:
        records += f" ({unwritten} more were never written: the run stopped early)"
    parts.append(f"<p>{e(records)}; grid {density.sizes['x']} × {density.sizes['y']}.</p>")
    if tail is not None:
        parts.append('<p>The end of the console output (<a href="stratflow.log">stratflow.log</a>):'
                     f"</p><pre>{e(tail)}</pre>")

    # The parameters beside the animation: the run at a glance.
    rows, where = parameters(density, diagnostics)
    gif_w, gif_h = snapshot.record_pixels(density, animation.PIXELS)
    # A long box's animation goes under the parameters, the page's width.
    glance = "glance wide" if gif_w > WIDE * gif_h else "glance"
    parts.append(f'<div class="{glance}"><div><h2>Parameters</h2>'
                 f"<p>{e(where)}</p><table><tr><th>name</th><th>value</th><th>units</th>"
                 "<th>what it is</th></tr>")
    for name, value, units, meaning, disagreement in rows:
        if disagreement:
            value = disagreement
            meaning += " (the files disagree)"
        # A long value (the start with its keys) breaks after its commas, a number never.
        parts.append(f'<tr><td>{e(name)}</td><td class="value">{e(value).replace(",", ",<wbr>")}</td>'
                     f'<td class="units">{e(_units(units))}</td><td>{e(meaning)}</td></tr>')
    parts.append("</table></div><div><h2>The density, record by record</h2>"
                 '<img src="density.gif" alt="animation of the density anomaly, one frame per record">'
                 "</div></div>")

    lo, hi = full_range
    parts.append(
        "<h2>Every record</h2>"
        f"<p>Colours show ρ − 1 from −{limit:g} (blue, light fluid) to +{limit:g} (red, heavy "
        f"fluid): {e(how.replace('rho', 'ρ'))}. ρ itself spans {lo:.6g} … {hi:.6g}, walls "
        "included; values beyond the range take the end colours, values that are not finite "
        "are green. Each picture opens at full size; all of them on one sheet: "
        '<a href="overview.png">overview.png</a>.</p>')
    width, height = snapshot.record_pixels(density)
    column = record_column(width, height)
    parts.append('<div class="records">' if column == RECORD_COLUMN else
                 '<div class="records" style="grid-template-columns: repeat(auto-fill, '
                 f'minmax(min(100%, {column}px), 1fr))">')
    for q, name in enumerate(record_files):
        parts.append(
            f'<figure><a href="{e(name)}"><img src="{e(name)}" loading="lazy" width="{width}" '
            f'height="{height}" alt="the density anomaly at {e(time_label(density, q))}"></a>'
            f"<figcaption>{e(time_label(density, q))}</figcaption></figure>")
    parts.append("</div>")
    parts.append(
        "<h2>Horizontal mean over time</h2>"
        '<img src="hovmoller.png" alt="horizontal-mean density anomaly over y and model time">')
    if field_ranges:
        parts.append("<h2>The other fields</h2><p>The fields the run wrote beside the density "
                     '(<a href="fields.nc">fields.nc</a>), every record of each; the velocity and '
                     "the vorticity white at zero, the pressure (over the reference density) from "
                     "its smallest to its largest value.</p>")
        for name, (low, high, why) in field_ranges.items():
            parts.append(f"<h3>{e(name)}</h3><p>Colours from {low:g} to {high:g}: {e(why)}.</p>"
                         f'<img src="{e(name)}.png" alt="every record of {e(name)}">')
    parts.append("<h2>Diagnostics</h2>")
    if diagnostics is None:
        parts.append("<p>This run has no diagnostics.nc.</p>")
    else:
        parts.append('<img src="diagnostics.png" alt="time series of the diagnostics">'
                     "<details><summary>What each panel shows, as diagnostics.nc describes it"
                     "</summary><table><tr><th>panel</th><th>variable</th><th>units</th>"
                     "<th>how it is formed</th></tr>")
        for name in series_names(diagnostics):
            units = diagnostics[name].attrs.get("units", "")
            parts.append(f"<tr><td>{e(short_name(diagnostics, name))}</td><td><code>{e(name)}"
                         f"</code></td><td>{e(_units(str(units)))}</td>"
                         f"<td>{e(long_name(diagnostics, name))}</td></tr>")
        parts.append("</table></details>")
        if profiles.has_profiles(diagnostics):
            parts.append("<h3>Profiles over time</h3><p>The mean over x of the density (less 1, on "
                         "the pictures' colours) and of the density flux vρ, over y and time.</p>"
                         f'<img src="{profiles.PROFILES_PICTURE}" alt="mean density and density '
                         'flux over y and model time">')
        if profiles.has_spectra(diagnostics):
            parts.append("<h3>Spectra</h3><p>Kinetic energy and density over the x-wavenumber, "
                         "the mean over y, at a few times, each time in the same colour in both "
                         "(log-log; k = 0 left out).</p>"
                         f'<img src="{profiles.SPECTRA_PICTURE}" alt="spectra at a few times">')
        if budget.has_budget(diagnostics):
            parts.append("<h3>Budgets</h3>" + budget_lines(budget.Budgets(diagnostics))
                         + f'<img src="{budget.BUDGET_PICTURE}" alt="kinetic-energy and mass '
                         'budgets">')

    parts.append("<h2>Files</h2>")
    for heading, group in file_groups(made):
        parts.append(f"<h3>{e(heading)}</h3><ul class=\"files\">")
        parts += [f'<li><a href="{e(name)}">{e(name)}</a></li>' for name in group]
        parts.append("</ul>")
    parts.append("</body></html>\n")
    return "\n".join(parts)


# The files a run's directory holds, by kind, as the page lists them: the program's, then
# stratflow-post's, then stratflow-plot's.
_KINDS = (
    ("Data", re.compile(r"(project\d{3,}\.nc|density\.nc|fields\.nc|diagnostics\.nc)")),
    ("Checkpoints", re.compile(r"checkpoint\d{3,}\.s\d{6,}")),
    ("Console output", re.compile(r"stratflow\.log")),
    ("Pictures", re.compile(r"[\w-]+\.(png|gif)")),
)


def file_groups(made):
    """(heading, names) for each kind of file among made that has any, names in order; files
    of no kind (another tool's, the page itself, a partial output) are left out."""
    groups = []
    for heading, pattern in _KINDS:
        group = sorted(n for n in made if pattern.fullmatch(n))
        if heading == "Data":
            first = ["density.nc", "fields.nc", "diagnostics.nc"]
            group.sort(key=lambda n: (first.index(n) if n in first else len(first), n))
        if group:
            groups.append((heading, group))
    return groups


def write_report(path, text):
    with replacing(path) as temp:
        with open(temp, "w", encoding="utf-8") as f:
            f.write(text)
