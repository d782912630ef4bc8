"""All records on one sheet: small pictures of rho - 1 on the shared range, each under its model time."""
import math

from matplotlib.figure import Figure

from . import axes, snapshot

COLUMNS = 5
THUMB = 256  # pixels of a small picture's longer side
GAP_X, GAP_Y = 20, 40
LEFT, RIGHT, BOTTOM, TOP = 20, 130, 20, 70
MIN_WIDTH = 640
DPI = 100


def sheet(ds, title, draw, bar_label, right=RIGHT):
    """Every record of ds as a small picture under its model time, COLUMNS to a row, with one
    colour bar: draw(q, ax, factor) draws record q (reduced by factor) into ax and returns its
    image. right: the room for the colour bar and its label."""
    records = ds.sizes["t"]
    factor = axes.display_factor(ds, THUMB)
    ny, nx = -(-ds.sizes["y"] // factor), -(-ds.sizes["x"] // factor)
    scale = max(1, THUMB // max(nx, ny))
    width, height = nx * scale, ny * scale
    columns = min(COLUMNS, records)
    rows = math.ceil(records / COLUMNS)
    sheet_w = LEFT + columns * width + (columns - 1) * GAP_X + right
    fig_w = max(sheet_w, MIN_WIDTH)  # room for the title over a sheet of one or two records
    fig_h = BOTTOM + rows * height + rows * GAP_Y + TOP - GAP_Y
    fig = Figure(figsize=(fig_w / DPI, fig_h / DPI), dpi=DPI)
    fig.suptitle(title, y=1 - 15 / fig_h, va="top")
    image = None
    for q in range(records):
        row, column = divmod(q, COLUMNS)
        left = LEFT + column * (width + GAP_X)
        bottom = fig_h - TOP - row * (height + GAP_Y) - height
        ax = fig.add_axes([left / fig_w, bottom / fig_h, width / fig_w, height / fig_h])
        image = draw(q, ax, factor)
        ax.set_title(axes.time_label(ds, q), fontsize=9)
        ax.set_xlabel("")
        ax.set_ylabel("")
        ax.set_xticks([])
        ax.set_yticks([])
    top = fig_h - TOP
    bar_height = min(top - BOTTOM, 2 * height + GAP_Y)
    cax = fig.add_axes([(sheet_w - right + 25) / fig_w, (top - bar_height) / fig_h, 20 / fig_w,
                        bar_height / fig_h])
    fig.colorbar(image, cax=cax, extend="both").set_label(bar_label)
    return fig


def overview(ds, limit):
    """The sheet of every record of ds, COLUMNS to a row, with one colour bar."""
    return sheet(ds, "density anomaly ρ − 1 of every record (bottom wall at the bottom)",
                 lambda q, ax, factor: snapshot.snapshot(ds, q, ax, limit, factor),
                 "ρ − 1 (non-finite in green)")
