"""The diagnostics' profiles over y and time, and their spectra over the x-wavenumber at a few times."""
import matplotlib
import numpy as np
from matplotlib.figure import Figure

from . import axes, colours
from .diagnostics import units_label

# The profiles drawn over (t, y), and the spectra over (t, k), as diagnostics.nc names them.
PROFILES = ("mean_density_profile", "density_flux_profile")
SPECTRA = ("kinetic_energy_spectrum", "density_spectrum")
PROFILES_PICTURE = "profiles.png"
SPECTRA_PICTURE = "spectra.png"
TITLES = {"mean_density_profile": "mean density over x, less 1: ⟨ρ⟩ₓ − 1",
          "density_flux_profile": "density flux over x: ⟨vρ⟩ₓ",
          "kinetic_energy_spectrum": "kinetic-energy spectrum",
          "density_spectrum": "density spectrum"}
# The colours of the times a figure shows, earliest dark blue to latest orange: the same time has the
# same colour in every panel, also where one panel has nothing to draw at it.
TIME_COLOURS = matplotlib.colormaps["plasma"]


def has_profiles(ds):
    return ds is not None and all(name in ds.variables for name in PROFILES) and "y" in ds.variables


def has_spectra(ds):
    return ds is not None and all(name in ds.variables for name in SPECTRA) and "k" in ds.variables


def shape_records(ds, names):
    """The records that carry the shapes `names`: those with a finite value in the first
    (the others, between the records of the profiles' own cadence, hold NaN); all records
    when none does, so that a run whose shapes are all NaN still shows it."""
    values = np.asarray(ds[names[0]].values, dtype=float)
    held = np.flatnonzero(np.isfinite(values).any(axis=1))
    return held if held.size else np.arange(values.shape[0])


def profiles_figure(ds):
    """<rho>x - 1 and <v rho>x over model time (across) and y (up): <rho>x - 1 on the
    density pictures' colours, the flux white at zero on a range symmetric about it.
    Only the records that carry the profiles are drawn."""
    fig = Figure(figsize=(12, 5), dpi=100, layout="constrained")
    panels = fig.subplots(1, 2, sharey=True)
    records = shape_records(ds, PROFILES)
    t_edges, y_edges = axes.edges(ds["t"].values[records]), axes.edges(ds["y"].values)
    for ax, name in zip(panels, PROFILES):
        var = ds[name]
        values = np.asarray(var.values, dtype=float)[records].T  # (y, t)
        if name == "mean_density_profile":
            values = values - 1.0
            limit = colours.interior_limit(values)
            label = "⟨ρ⟩ₓ − 1"
        else:
            finite = np.abs(values[np.isfinite(values)])
            limit = float(finite.max()) if finite.size and finite.max() > 0 else 1.0
            label = f"⟨vρ⟩ₓ ({units_label(var.attrs.get('units', ''))})"
        mesh = ax.pcolormesh(t_edges, y_edges, np.ma.masked_invalid(values), cmap=colours.CMAP,
                             norm=colours.norm(limit), shading="flat")
        fig.colorbar(mesh, ax=ax, extend="both").set_label(label)
        ax.set_title(TITLES[name], fontsize=10)
        ax.set_xlabel("model time t")
    panels[0].set_ylabel(axes.coordinate_label(ds, "y"))
    y = y_edges
    axes.model_ticks(panels[0].yaxis, y[-1] - y[0])
    return fig


def spectrum_times(count, shown=4):
    """Up to `shown` records spread from the first to the last."""
    return sorted(set(np.linspace(0, count - 1, min(shown, count)).round().astype(int).tolist()))


def time_colours(times):
    """{record: colour} for the records `times`, in their order."""
    last = max(len(times) - 1, 1)
    return {q: TIME_COLOURS(0.85 * i / last) for i, q in enumerate(times)}


def spectra_figure(ds):
    """The kinetic-energy and density spectra, log-log, at a few of the records that carry
    them; k = 0 and values that are not positive cannot be shown on those axes and are
    left out."""
    fig = Figure(figsize=(12, 4.5), dpi=100, layout="constrained")
    panels = fig.subplots(1, 2)
    k = np.asarray(ds["k"].values, dtype=float)
    records = shape_records(ds, SPECTRA)
    t = ds["t"].values[records]
    colour = time_colours(spectrum_times(len(t)))
    for ax, name in zip(panels, SPECTRA):
        var = ds[name]
        values = np.asarray(var.values, dtype=float)[records]
        empty = []
        for q in colour:
            shown = (k > 0) & np.isfinite(values[q]) & (values[q] > 0)
            if shown.any():
                ax.loglog(k[shown], values[q][shown], color=colour[q],
                          label=f"t = {axes.number(t[q])}")
            else:
                empty.append(f"t = {axes.number(t[q])}")
        title = TITLES[name]
        if empty:
            title += f" (nothing above 0 at {', '.join(empty)})"
        ax.set_title(title, fontsize=10)
        ax.set_xlabel(f"k ({units_label(ds['k'].attrs.get('units', ''))})")
        ax.set_ylabel(units_label(var.attrs.get("units", "")))
        ax.grid(True, which="both", alpha=0.3)
        if ax.get_lines():
            ax.legend(fontsize=8)
    return fig
