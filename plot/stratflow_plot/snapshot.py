"""One record's density anomaly rho - 1: the field, its axes, its time, and a colour bar."""
import numpy as np
from matplotlib.figure import Figure

from . import axes, colours

# Margins around the field, in pixels (the figures are drawn at 100 dots per inch).
LEFT, RIGHT, BOTTOM, TOP = 80, 150, 60, 50
BAR_GAP, BAR_WIDTH = 25, 25
DPI = 100


def snapshot(ds, q, ax, limit, factor=1):
    """Draws record q of ds's density as rho - 1 into ax on the range -limit … limit,
    the bottom wall at the bottom and x growing to the right; returns the image.
    factor: grid points per drawn point along each axis."""
    field = axes.reduce(ds["density"].values[q], factor) - np.float32(1)
    image = ax.imshow(np.ma.masked_invalid(field), origin="lower", extent=axes.extent(ds),
                      cmap=colours.CMAP, norm=colours.norm(limit), interpolation="nearest",
                      aspect="auto")
    ax.set_xlabel(axes.coordinate_label(ds, "x"))
    ax.set_ylabel(axes.coordinate_label(ds, "y"))
    x0, x1, y0, y1 = axes.extent(ds)
    axes.model_ticks(ax.xaxis, x1 - x0)
    axes.model_ticks(ax.yaxis, y1 - y0)
    ax.set_title(f"density anomaly ρ − 1 at {axes.time_label(ds, q)}")
    return image


def _layout(ds, pixels):
    factor = axes.display_factor(ds, pixels)
    ny, nx = -(-ds.sizes["y"] // factor), -(-ds.sizes["x"] // factor)
    scale = max(1, pixels // max(nx, ny))
    width, height = nx * scale, ny * scale
    return factor, width, height, LEFT + width + RIGHT, BOTTOM + height + TOP


def record_pixels(ds, pixels=1024):
    """(width, height) in pixels of record_figure's picture."""
    return _layout(ds, pixels)[3:]


def record_figure(ds, q, limit, pixels=1024):
    """The picture of record q: the field in at most pixels × pixels, each drawn
    point a whole number of pixels, with its colour bar to the right."""
    factor, width, height, fig_w, fig_h = _layout(ds, pixels)
    fig = Figure(figsize=(fig_w / DPI, fig_h / DPI), dpi=DPI)
    ax = fig.add_axes([LEFT / fig_w, BOTTOM / fig_h, width / fig_w, height / fig_h])
    image = snapshot(ds, q, ax, limit, factor)
    cax = fig.add_axes([(LEFT + width + BAR_GAP) / fig_w, BOTTOM / fig_h, BAR_WIDTH / fig_w,
                        height / fig_h])
    bar = fig.colorbar(image, cax=cax, extend="both")
    bar.set_label("ρ − 1 (non-finite values in green)")
    return fig
