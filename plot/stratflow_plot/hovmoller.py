"""The horizontal-mean density anomaly over height and time (a Hovmöller diagram)."""
import numpy as np
from matplotlib.figure import Figure

from . import axes, colours


def mean_anomaly(ds):
    """<rho>_x - 1 over (t, y); a row holding a value that is not finite has no mean."""
    return ds["density"].values.mean(axis=2, dtype=np.float64) - 1.0


def hovmoller(ds, ax):
    """Draws <rho>_x - 1 into ax, model time across and y up, on a symmetric range
    chosen from the rows between the walls as for the pictures; returns the mesh."""
    anomaly = mean_anomaly(ds)
    limit = colours.interior_limit(anomaly.T)  # (y, t): the walls are the first and last y
    mesh = ax.pcolormesh(axes.edges(ds["t"].values), axes.edges(ds["y"].values),
                         np.ma.masked_invalid(anomaly.T), cmap=colours.CMAP,
                         norm=colours.norm(limit), shading="flat")
    ax.set_xlabel("model time t")
    ax.set_ylabel(axes.coordinate_label(ds, "y"))
    _, _, y0, y1 = axes.extent(ds)
    axes.model_ticks(ax.yaxis, y1 - y0)
    ax.set_title("horizontal-mean density anomaly ⟨ρ⟩ₓ − 1")
    return mesh


def hovmoller_figure(ds):
    fig = Figure(figsize=(10, 6), dpi=100, layout="constrained")
    ax = fig.add_subplot()
    mesh = hovmoller(ds, ax)
    fig.colorbar(mesh, ax=ax, extend="both").set_label("⟨ρ⟩ₓ − 1 (non-finite in green)")
    return fig
