"""Writes the verification table as CSV and as an HTML page with the figures.

The CSV keeps every value at full precision; the page shows them to a few
significant digits, and any number in its free text (quantities, sources,
conditions) that carries more digits than anyone reads is shortened too.
"""
import csv
import datetime
import html
import os
import re
import subprocess

from . import TOP

COLUMNS = ("case", "quantity", "reference", "source", "standard", "standard_error", "consistent",
           "consistent_error", "error", "threshold", "consistent_passes", "note")

# Significant digits of the page's numbers: values and free text.
DIGITS = 6
TEXT_DIGITS = 4
# A number in free text with more significant digits than this is taken for a
# float printed whole (repr) and shortened to TEXT_DIGITS.
_LONG = 7
_NUMBER = re.compile(r"(?<![\w.])(\d+\.\d+|\.\d+)(?:[eE][+-]?\d+)?(?![\w.])")


def _values(row):
    return {"case": row.case, "quantity": row.quantity, "reference": row.reference, "source": row.source,
            "standard": row.standard, "standard_error": row.standard_error, "consistent": row.consistent,
            "consistent_error": row.consistent_error, "error": row.error, "threshold": row.threshold,
            "consistent_passes": "yes" if row.passed else "no", "note": row.note}


def _commit():
    """The checkout's commit, or "unknown" where there is no git (a machine given the sources
    without it) or no repository."""
    try:
        done = subprocess.run(["git", "-C", TOP, "describe", "--always", "--dirty"], capture_output=True,
                              text=True)
    except OSError:
        return "unknown"
    return done.stdout.strip() or "unknown"


def significant(mantissa):
    """Significant digits of a decimal number's digits ("0.0030754" -> 5)."""
    return len(mantissa.replace(".", "").lstrip("0")) or 1


def tidy(text):
    """text with every number of more than _LONG significant digits shown to TEXT_DIGITS."""
    def shorten(match):
        if significant(match.group(1)) <= _LONG:
            return match.group(0)
        return f"{float(match.group(0)):.{TEXT_DIGITS}g}"
    return _NUMBER.sub(shorten, text)


def _g(value):
    return "unstable" if value != value else f"{value:.{DIGITS}g}"


def _e(value):
    return "-" if value != value or value == float("inf") else f"{value:.2e}"


def _t(text):
    return html.escape(tidy(text))


def _anchor(case):
    return "case-" + re.sub(r"[^a-z0-9]+", "-", case.lower()).strip("-")


def write(out, rows, figures, quick, timing):
    """verification.csv and report.html in out: rows (cases.Row), figures
    {case: [file name, ...]}, timing {total, builds, runs, run_count}."""
    with open(os.path.join(out, "verification.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=COLUMNS)
        writer.writeheader()
        for row in rows:
            writer.writerow(_values(row))
    with open(os.path.join(out, "report.html"), "w") as f:
        f.write(page(rows, figures, quick, timing, _commit(), datetime.date.today().isoformat()))


def page(rows, figures, quick, timing, commit, date):
    """The HTML page: the table, then one section per case with its figures."""
    passed = sum(r.passed for r in rows)
    e = html.escape
    cases = list(dict.fromkeys(r.case for r in rows))
    cases += [c for c in figures if c not in cases]
    parts = [f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>stratflow verification</title>
<style>
body {{ font-family: sans-serif; margin: 2em; max-width: 90em; }}
table {{ border-collapse: collapse; font-size: 0.85em; }}
td, th {{ border: 1px solid #bbb; padding: 0.25em 0.5em; vertical-align: top; }}
th {{ background: #eee; }}
td.n {{ text-align: right; font-family: monospace; white-space: nowrap; }}
.pass {{ background: #dfd; }} .fail {{ background: #fdd; }}
figure {{ margin: 0.5em 0 1.5em 0; }}
figure img {{ max-width: 100%; display: block; }}
</style></head><body>
<h1>stratflow: both schemes against the physics</h1>
<p>{'The quick subset' if quick else 'The full set'} of cases, run on commit {e(commit)} on
{e(date)}: {timing['run_count']} runs, {timing['total']:.0f} s in all
({timing['builds']:.0f} s building, {timing['runs']:.0f} s running).
<b>{passed} of {len(rows)}</b> consistent-scheme values meet their thresholds.
The standard scheme's values are recorded and not judged. Errors are relative to the reference
(<i>relative</i>), absolute (<i>absolute</i>: the reference is 0, or an order's distance from 2).
Values are shown to {DIGITS} significant digits; the same table at full precision:
<a href="verification.csv">verification.csv</a>. What each case does and why its
threshold is what it is: docs/numerics.md, "Verification".</p>
<h2>Results</h2>
<table><tr><th>case</th><th>quantity</th><th>reference</th><th>source of the reference</th>
<th>standard scheme</th><th>standard error</th><th>consistent scheme</th><th>consistent error</th>
<th>threshold (kind of error)</th><th>consistent within threshold</th><th>conditions</th></tr>
"""]
    for r in rows:
        cls = "pass" if r.passed else "fail"
        case = f"<a href=\"#{_anchor(r.case)}\">{_t(r.case)}</a>" if figures.get(r.case) else _t(r.case)
        parts.append(f"<tr><td>{case}</td><td>{_t(r.quantity)}</td><td class=n>{_g(r.reference)}</td>"
                     f"<td>{_t(r.source)}</td><td class=n>{_g(r.standard)}</td><td class=n>{_e(r.standard_error)}</td>"
                     f"<td class=n>{_g(r.consistent)}</td><td class=n>{_e(r.consistent_error)}</td>"
                     f"<td class=n>{r.threshold:.2e} ({e(r.error)})</td>"
                     f"<td class={cls}>{'pass' if r.passed else 'FAIL'}</td><td>{_t(r.note)}</td></tr>\n")
    parts.append("</table>\n")
    if any(figures.get(c) for c in cases):
        parts.append("<h2>Figures</h2>\n")
    for case in cases:
        names = figures.get(case, [])
        if not names:
            continue
        parts.append(f"<h3 id=\"{_anchor(case)}\">{_t(case)}</h3>\n")
        for name in names:
            what = _t(os.path.splitext(os.path.basename(name))[0].replace("_", " "))
            parts.append(f"<figure><img src=\"{e(name)}\" alt=\"{_t(case)}: {what}\"></figure>\n")
    parts.append("</body></html>\n")
    return "".join(parts)
