"""report.html: the run at a glance (parameters, exit status, animation, pictures), linking the files beside it."""
import html

import numpy as np

from . import budget, names, profiles
from .axes import number
from .outputs import replacing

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
tr:nth-child(even) { background: #f4f4f4; } td.value { font-family: monospace; }
img { max-width: 100%; height: auto; display: block; margin: 0.5em 0; }
pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }
.failed { color: #b00; font-weight: bold; } .ok { color: #070; font-weight: bold; }
ul.records { columns: 4; }
.glance { display: flex; flex-wrap: wrap; gap: 2em; align-items: flex-start; }
.glance > div:last-child { flex: 1 1 500px; }
"""


def _value(v):
    if isinstance(v, (bytes, str)):
        return v.decode() if isinstance(v, bytes) else v
    a = np.atleast_1d(v)
    shown = [f"{x:.7g}" if np.issubdtype(a.dtype, np.floating) else str(x) for x in a]
    return ", ".join(shown)


def parameters(density, diagnostics):
    """(name, value, files) rows, one per parameter: the run's attributes in the order of
    names.RUN_ATTRIBUTES, then any others; each value as density.nc gives it, else as
    diagnostics.nc does, and both when the two files disagree."""
    given = []  # (file, {name: value})
    for file, ds in ((names.DENSITY, density), (names.DIAGNOSTICS, diagnostics)):
        if ds is not None:
            given.append((file, {k: _value(v) for k, v in ds.attrs.items()
                                 if k not in _DESCRIPTIVE}))
    order = list(names.RUN_ATTRIBUTES)
    for _, attrs in given:
        order += [k for k in attrs if k not in order]
    rows = []
    for name in order:
        found = [(file, attrs[name]) for file, attrs in given if name in attrs]
        if not found:
            continue
        values = {v for _, v in found}
        if len(values) == 1:
            rows.append([name, found[0][1], ", ".join(f for f, _ in found)])
        else:
            rows.append([name, "; ".join(f"{v} ({f})" for f, v in found),
                         ", ".join(f for f, _ in found) + " (they disagree)"])
    return rows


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


def report(dir_name, density, unwritten, diagnostics, status, limit, how, full_range,
           record_files, tail, field_ranges=None):
    """The page's HTML. Every link is relative: the directory can be copied or served as it is."""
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
    parts.append('<div class="glance"><div><h2>Parameters</h2>'
                 "<table><tr><th>name</th><th>value</th><th>from</th></tr>")
    for name, value, files in parameters(density, diagnostics):
        parts.append(f'<tr><td>{e(name)}</td><td class="value">{e(value)}</td>'
                     f"<td>{e(files)}</td></tr>")
    parts.append("</table></div><div><h2>The density, record by record</h2>"
                 '<img src="density.gif" alt="animation of the density anomaly, one frame per record">'
                 "</div></div>")

    lo, hi = full_range
    parts.append(
        "<h2>Every record</h2>"
        f"<p>Colours show ρ − 1 from −{limit:g} (blue, light fluid) to +{limit:g} (red, heavy "
        f"fluid): {e(how.replace('rho', 'ρ'))}. ρ itself spans {lo:.6g} … {hi:.6g}, walls "
        "included; values beyond the range take the end colours, values that are not finite "
        "are green.</p>"
        '<img src="overview.png" alt="every record of the density anomaly on one sheet">')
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
        parts.append('<img src="diagnostics.png" alt="time series of the diagnostics">')
        if profiles.has_profiles(diagnostics):
            parts.append("<h3>Profiles over time</h3><p>The mean over x of the density (less 1, on "
                         "the pictures' colours) and of the density flux vρ, over y and time.</p>"
                         f'<img src="{profiles.PROFILES_PICTURE}" alt="mean density and density '
                         'flux over y and model time">')
        if profiles.has_spectra(diagnostics):
            parts.append("<h3>Spectra</h3><p>Kinetic energy and density over the x-wavenumber, "
                         "the mean over y, at a few times (log-log; k = 0 left out).</p>"
                         f'<img src="{profiles.SPECTRA_PICTURE}" alt="spectra at a few times">')
        if budget.has_budget(diagnostics):
            b = budget.Budgets(diagnostics)
            parts.append(
                "<h3>Budgets</h3><p>The change of the kinetic energy since the first record against "
                "the time integral of the buoyancy flux less the viscous dissipation, and the change "
                "of the total density against what the walls pass; the residual of each below it, "
                f"at most {b.kinetic_closure:.2%} and {b.mass_closure:.2%} of the budget's largest "
                "term.</p>"
                f'<img src="{budget.BUDGET_PICTURE}" alt="kinetic-energy and mass budgets">')

    parts.append('<h2>Records</h2><ul class="records">')
    for q, name in enumerate(record_files):
        parts.append(f'<li><a href="{e(name)}">{e(name)}</a>: t = {number(t[q])}</li>')
    parts.append("</ul><h2>Files</h2><ul>")
    files = ["density.nc"] + ["fields.nc"] * bool(field_ranges) + [
        "diagnostics.nc"] * (diagnostics is not None) + [
        "stratflow.log"] * (tail is not None)
    parts += [f'<li><a href="{name}">{name}</a></li>' for name in files]
    parts.append("</ul></body></html>\n")
    return "\n".join(parts)


def write_report(path, text):
    with replacing(path) as temp:
        with open(temp, "w", encoding="utf-8") as f:
            f.write(text)
