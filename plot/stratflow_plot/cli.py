"""The command line: stratflow-plot DIR [--status N] reads DIR's files and writes the pictures and report.html."""
import argparse
import os
import re
import sys

import numpy as np

from . import (animation, axes, budget, colours, diagnostics, fields, hovmoller, overview, profiles,
               report, snapshot)
from . import names as files
from .inputs import InputError, read_density, read_diagnostics
from .outputs import OutputError, save_figure

DESCRIPTION = """Reads DIR/density.nc (from stratflow-post) and DIR/diagnostics.nc (from the
program) and writes into DIR: density_01.png ... (one picture per record),
overview.png, density.gif, hovmoller.png, diagnostics.png and report.html, and
when diagnostics.nc holds them profiles.png (the mean density and density flux
over y and time), spectra.png (the spectra at a few times) and budget.png
(the kinetic-energy and mass budgets); with
DIR/fields.nc (the run's other fields, --fields) also u.png, v.png, vorticity.png,
pressure.png, each with every record of the field. Without diagnostics.nc it draws
the rest and says so."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line, as for every other refusal.
        self.exit(2, f"{self.prog}: {message} (see {self.prog} --help)\n")


def record_names(count):
    width = max(2, len(str(count)))
    return [f"density_{q:0{width}d}.png" for q in range(1, count + 1)]


def plot(dir_path, status):
    """Draws everything; returns the names written: the record pictures, then the rest.
    Raises InputError before writing anything when an input cannot be drawn,
    OutputError when an output cannot be written."""
    if not os.path.isdir(dir_path):
        raise InputError(f"{dir_path}: not a directory")
    density_path = os.path.join(dir_path, files.DENSITY)
    diagnostics_path = os.path.join(dir_path, files.DIAGNOSTICS)
    density, unwritten = read_density(density_path)
    diag = read_diagnostics(diagnostics_path)
    fields_path = os.path.join(dir_path, files.FIELDS)
    others_read = fields.read_fields(fields_path, density.sizes["t"])

    values = density["density"].values
    limit, how = colours.choose_limit(values - np.float32(1))
    finite = np.isfinite(values)
    full_range = (float(values[finite].min()), float(values[finite].max())) if finite.any() else (
        float("nan"), float("nan"))
    t = density["t"].values
    records = len(t)
    line = (f"{density_path}: {records} records of {density.sizes['x']} x {density.sizes['y']}, "
            f"t = {axes.number(t[0])} ... {axes.number(t[-1])}")
    if unwritten:
        line += f"; {unwritten} more never written (the run stopped early), left out"
    print(line)
    print(f"colours: rho - 1 from -{limit:g} to +{limit:g} ({how}); rho spans "
          f"{full_range[0]:.6g} ... {full_range[1]:.6g} with the walls")
    if not finite.all():
        first = int(np.argmax(~finite.reshape(records, -1).all(axis=1)))
        print(f"{int((~finite).sum())} values are not finite, the first in record {first + 1} "
              f"({axes.time_label(density, first)}): drawn in green")
    if diag is None:
        print(f"stratflow-plot: {diagnostics_path}: missing; drawing everything else",
              file=sys.stderr)

    def out(name):
        return os.path.join(dir_path, name)

    names = record_names(records)
    for q, name in enumerate(names):
        save_figure(snapshot.record_figure(density, q, limit), out(name))
    # Pictures of later records from an earlier drawing would pass for this run's.
    for name in os.listdir(dir_path):
        if re.fullmatch(r"density_\d+\.png", name) and name not in names:
            try:
                os.remove(out(name))
            except OSError as e:
                raise OutputError(f"{out(name)}: cannot remove: {e.strerror}") from e
    others = ["overview.png", "density.gif", "hovmoller.png"]
    ranges = {}
    if others_read is not None:
        fields_ds, present = others_read
        for name in present:
            low, high, why = fields.colour_range(name, fields_ds[name].values)
            ranges[name] = (low, high, why)
            print(f"colours: {name} from {low:g} to {high:g} ({why})")
            save_figure(fields.sheet(fields_ds, name, low, high), out(fields.picture_name(name)))
            others.append(fields.picture_name(name))
    # Pictures of fields an earlier run wrote and this one did not.
    for name, _ in fields.FIELDS:
        stale = out(fields.picture_name(name))
        if name not in ranges and os.path.exists(stale):
            try:
                os.remove(stale)
            except OSError as e:
                raise OutputError(f"{stale}: cannot remove: {e.strerror}") from e
    save_figure(overview.overview(density, limit), out("overview.png"))
    animation.write_animation(density, limit, out("density.gif"))
    save_figure(hovmoller.hovmoller_figure(density), out("hovmoller.png"))
    if diag is not None:
        save_figure(diagnostics.diagnostics_figure(diag), out("diagnostics.png"))
        others.append("diagnostics.png")
    if budget.has_budget(diag):
        print(budget.Budgets(diag).summary())
    # The profiles, spectra and budgets of a diagnostics.nc that has them; an earlier
    # drawing's otherwise.
    for present, draw, name in ((profiles.has_profiles(diag), profiles.profiles_figure,
                                 profiles.PROFILES_PICTURE),
                                (profiles.has_spectra(diag), profiles.spectra_figure,
                                 profiles.SPECTRA_PICTURE),
                                (budget.has_budget(diag), budget.budget_figure,
                                 budget.BUDGET_PICTURE)):
        if present:
            save_figure(draw(diag), out(name))
            others.append(name)
        elif os.path.exists(out(name)):
            try:
                os.remove(out(name))
            except OSError as e:
                raise OutputError(f"{out(name)}: cannot remove: {e.strerror}") from e
    # Last, so that the page appears only once every picture it shows is in place.
    page = report.report(os.path.basename(os.path.abspath(dir_path)), density, unwritten, diag,
                         status, limit, how, full_range, names,
                         report.log_tail(out("stratflow.log")), ranges,
                         sorted(os.listdir(dir_path)))
    report.write_report(out(files.REPORT), page)
    return names, others + [files.REPORT]


def main(argv=None):
    parser = Parser(prog="stratflow-plot", description=DESCRIPTION)
    parser.add_argument("dir", metavar="DIR", help="the run's directory")
    parser.add_argument("--status", type=int, metavar="N",
                        help="the run's exit status, shown in the report")
    args = parser.parse_args(argv)
    try:
        pictures, others = plot(args.dir, args.status)
    except (InputError, OutputError) as e:
        print(f"stratflow-plot: {e}", file=sys.stderr)
        return 1
    print(f"{args.dir}: {pictures[0]} ... {pictures[-1]}, {', '.join(others)}")
    return 0
