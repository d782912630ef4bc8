"""Writes the verification table as CSV and as an HTML page with the figures."""
import csv
import datetime
import html
import os
import subprocess

import harness

COLUMNS = ("case", "quantity", "reference", "source", "standard", "standard_error", "consistent",
           "consistent_error", "error", "threshold", "consistent_passes", "note")


def _values(row):
    return {"case": row.case, "quantity": row.quantity, "reference": row.reference, "source": row.source,
            "standard": row.standard, "standard_error": row.standard_error, "consistent": row.consistent,
            "consistent_error": row.consistent_error, "error": row.error, "threshold": row.threshold,
            "consistent_passes": "yes" if row.passed else "no", "note": row.note}


def _commit():
    done = subprocess.run(["git", "-C", harness.TOP, "describe", "--always", "--dirty"], capture_output=True,
                          text=True)
    return done.stdout.strip() or "unknown"


def _g(value):
    return "unstable" if value != value else f"{value:.6g}"


def _e(value):
    return "-" if value != value or value == float("inf") else f"{value:.2e}"


def write(out, rows, figures, quick, timing):
    with open(os.path.join(out, "verification.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=COLUMNS)
        writer.writeheader()
        for row in rows:
            writer.writerow(_values(row))
    passed = sum(r.passed for r in rows)
    e = html.escape
    parts = [f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>stratflow verification</title>
<style>
body {{ font-family: sans-serif; margin: 2em; max-width: 80em; }}
table {{ border-collapse: collapse; font-size: 0.85em; }}
td, th {{ border: 1px solid #bbb; padding: 0.25em 0.5em; vertical-align: top; }}
td.n {{ text-align: right; font-family: monospace; }}
.pass {{ background: #dfd; }} .fail {{ background: #fdd; }}
img {{ max-width: 48em; display: block; margin: 0.5em 0 1.5em 0; }}
</style></head><body>
<h1>stratflow: both schemes against the physics</h1>
<p>{'The quick subset' if quick else 'The full set'} of cases, run on commit {e(_commit())} on
{datetime.date.today().isoformat()}: {timing['run_count']} runs, {timing['total']:.0f} s in all
({timing['builds']:.0f} s building, {timing['runs']:.0f} s running).
<b>{passed} of {len(rows)}</b> consistent-scheme values meet their thresholds.
The standard scheme's values are recorded and not judged. Errors are relative to the reference
(<i>relative</i>), absolute (<i>absolute</i>: the reference is 0, or an order's distance from 2).
The same table: <a href="verification.csv">verification.csv</a>; what each case does and why its
threshold is what it is: docs/numerics.md, "Verification".</p>
<table><tr><th>case</th><th>quantity</th><th>reference</th><th>source</th><th>standard</th>
<th>error</th><th>consistent</th><th>error</th><th>threshold</th><th>consistent</th><th>conditions</th></tr>
"""]
    for r in rows:
        cls = "pass" if r.passed else "fail"
        parts.append(f"<tr><td>{e(r.case)}</td><td>{e(r.quantity)}</td><td class=n>{_g(r.reference)}</td>"
                     f"<td>{e(r.source)}</td><td class=n>{_g(r.standard)}</td><td class=n>{_e(r.standard_error)}</td>"
                     f"<td class=n>{_g(r.consistent)}</td><td class=n>{_e(r.consistent_error)}</td>"
                     f"<td class=n>{r.threshold:.2e} ({e(r.error)})</td>"
                     f"<td class={cls}>{'pass' if r.passed else 'FAIL'}</td><td>{e(r.note)}</td></tr>\n")
    parts.append("</table>\n")
    for case in dict.fromkeys(r.case for r in rows):
        for name in figures.get(case, []):
            parts.append(f"<h3>{e(case)}</h3><img src=\"{e(name)}\" alt=\"{e(case)}\">\n")
    parts.append("</body></html>\n")
    with open(os.path.join(out, "report.html"), "w") as f:
        f.write("".join(parts))
