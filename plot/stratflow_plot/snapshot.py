"""One record's density anomaly rho - 1: the field, its axes, its time, and a colour bar."""
import matplotlib
import numpy as np
from matplotlib.backends.backend_agg import RendererAgg
from matplotlib.figure import Figure
from matplotlib.font_manager import FontProperties

from . import axes, colours

# Margins around the field, in pixels (the figures are drawn at 100 dots per inch).
LEFT, RIGHT, BOTTOM, TOP = 80, 150, 60, 50
BAR_GAP, BAR_WIDTH = 25, 25
# The colour bar's least height: its ticks and its label along it stay readable beside the
# thin field of a long box, which is then centred on the bar's height.
MIN_BAR = 240
TITLE_LINE = 22  # pixels of a second line of the title
DPI = 100


def field_image(ax, ds, values, cmap, norm):
    """Draws values (y, x), reduced to the pixels they get, into ax over the box: the bottom
    wall at the bottom, x growing to the right, equal scales in x and y."""
    return ax.imshow(np.ma.masked_invalid(values), origin="lower", extent=axes.extent(ds),
                     cmap=cmap, norm=norm, interpolation="nearest", aspect="equal")


def title(ds, q):
    return f"density anomaly ρ − 1 at {axes.time_label(ds, q)}"


def snapshot(ds, q, ax, limit, factor=1):
    """Draws record q of ds's density as rho - 1 into ax on the range -limit … limit,
    the bottom wall at the bottom and x growing to the right; returns the image.
    factor: grid points per drawn point, along each axis or as (rows, columns)."""
    field = axes.reduce(ds["density"].values[q], factor) - np.float32(1)
    image = field_image(ax, ds, field, colours.CMAP, colours.norm(limit))
    ax.set_xlabel(axes.coordinate_label(ds, "x"))
    ax.set_ylabel(axes.coordinate_label(ds, "y"))
    lx, ly = axes.box(ds)
    box = ax.get_window_extent()
    axes.model_ticks(ax.xaxis, lx, box.width)
    axes.model_ticks(ax.yaxis, ly, box.height)
    ax.set_title(title(ds, q))
    return image


def text_width(text, size):
    """The width in pixels of one line of text at size (points, or a name such as "large")."""
    renderer = RendererAgg(1, 1, DPI)
    return renderer.get_text_width_height_descent(text, FontProperties(size=size), ismath=False)[0]


def _title_lines(ds, width):
    """1, or 2 where the title over a field width pixels wide would run past the picture's
    left edge (the narrow field of a tall box): the time goes on a line of its own."""
    longest = max(text_width(title(ds, q), matplotlib.rcParams["axes.titlesize"])
                  for q in range(ds.sizes["t"]))
    return 1 if longest / 2 <= LEFT + width / 2 - 5 else 2


def _layout(ds, pixels):
    factor, width, height = axes.layout(ds, pixels)
    bar = max(height, MIN_BAR)
    top = TOP + (_title_lines(ds, width) - 1) * TITLE_LINE
    return factor, width, height, bar, top, LEFT + width + RIGHT, BOTTOM + bar + top


def record_pixels(ds, pixels=1024):
    """(width, height) in pixels of record_figure's picture."""
    return _layout(ds, pixels)[5:]


def record_figure(ds, q, limit, pixels=1024):
    """The picture of record q: the field shaped as the box, in at most pixels × pixels
    (a long box wider, axes.layout), with its colour bar to the right."""
    factor, width, height, bar, top, fig_w, fig_h = _layout(ds, pixels)
    fig = Figure(figsize=(fig_w / DPI, fig_h / DPI), dpi=DPI)
    bottom = BOTTOM + (bar - height) // 2
    ax = fig.add_axes([LEFT / fig_w, bottom / fig_h, width / fig_w, height / fig_h])
    image = snapshot(ds, q, ax, limit, factor)
    if top > TOP:
        ax.set_title(title(ds, q).replace(" at t = ", "\nat t = ", 1))
    cax = fig.add_axes([(LEFT + width + BAR_GAP) / fig_w, BOTTOM / fig_h, BAR_WIDTH / fig_w,
                        bar / fig_h])
    fig.colorbar(image, cax=cax, extend="both").set_label("ρ − 1 (non-finite values in green)")
    return fig
