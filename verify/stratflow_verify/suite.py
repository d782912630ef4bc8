"""Runs the verification cases and writes report.html, verification.csv and the
figures into one directory (verify/ by default).

    python3 -m stratflow_verify [--quick] [--out DIR] [--build DIR] [--only NAME ...]

Exit status 0 when every consistent-scheme value meets its threshold, 1 when
one does not.
"""
import argparse
import os
import tempfile
import time

from . import VERIFY, cases, harness, report


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m stratflow_verify", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="the subset the tests run")
    parser.add_argument("--out", default=VERIFY, metavar="DIR", help="where the report goes (default verify/)")
    parser.add_argument("--build", "--builds", dest="build", metavar="DIR",
                        default=os.environ.get("STRATFLOW_BUILD", os.path.join(harness.TOP, "build")),
                        help="the build tree whose program runs every case, on each case's grid "
                             "(default $STRATFLOW_BUILD, else build/; configured when it is not)")
    names = [c.__name__ for c in cases.CASES]
    parser.add_argument("--only", nargs="+", choices=names, metavar="CASE",
                        help="these cases only: " + ", ".join(names))
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    start = time.monotonic()
    builds = harness.Builds(args.build)
    rows = []
    with tempfile.TemporaryDirectory(prefix="stratflow-verify-") as work:
        ctx = cases.Context(harness.Runner(builds, work), args.out, args.quick)
        for case in cases.CASES:
            if args.only and case.__name__ not in args.only:
                continue
            t = time.monotonic()
            new = case(ctx)
            rows += new
            for row in new:
                print(f"{'pass' if row.passed else 'FAIL'}  {row.case}: {row.quantity}: consistent "
                      f"{row.consistent:.6g} (error {row.consistent_error:.2e}, threshold {row.threshold:.2e}), "
                      f"standard {row.standard:.6g}", flush=True)
            print(f"verify: {case.__name__} took {time.monotonic() - t:.0f} s", flush=True)
        seconds = time.monotonic() - start
        timing = {"total": seconds, "builds": builds.seconds, "runs": ctx.runner.seconds,
                  "run_count": ctx.runner.count}
        report.write(args.out, rows, ctx.figures, args.quick, timing)
    failed = [r for r in rows if not r.passed]
    print(f"verify: {len(rows) - len(failed)} of {len(rows)} consistent-scheme values within their thresholds; "
          f"{seconds:.0f} s ({builds.seconds:.0f} s building); report in {os.path.join(args.out, 'report.html')}")
    return 1 if failed else 0
