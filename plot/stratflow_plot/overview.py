"""All records on one sheet: small pictures of rho - 1 on the shared range, each under its model time."""
import math

from matplotlib.figure import Figure

from . import axes, snapshot

COLUMNS = 5
THUMB = 256  # pixels of a small picture's side on a square box (axes.layout)
GAP_X, GAP_Y = 20, 40
LEFT, RIGHT, BOTTOM, TOP = 20, 130, 20, 70
MIN_WIDTH = 640
# The pictures of a row span at most this many pixels (five of a square box): a long box's
# sheet takes fewer to a row rather than growing ever wider.
ROW_WIDTH = COLUMNS * THUMB + (COLUMNS - 1) * GAP_X
MIN_BAR = 220  # the colour bar's least height, beside a row of a long box's thin pictures
LABEL_SIZE = 9  # points of the time over each picture
DPI = 100


def sheet(ds, title, draw, bar_label, right=RIGHT):
    """Every record of ds as a small picture under its model time, COLUMNS to a row (fewer for
    a long box), with one colour bar: draw(q, ax, factor) draws record q (reduced by factor)
    into ax and returns its image. Each picture is shaped as the box; pictures narrower than
    their times (a tall box) stand that far apart. right: the room for the colour bar and its
    label."""
    records = ds.sizes["t"]
    factor, width, height = axes.layout(ds, THUMB)
    label = max(snapshot.text_width(axes.time_label(ds, q), LABEL_SIZE) for q in range(records))
    pitch = max(width, math.ceil(label)) + GAP_X  # from one picture's left to the next one's
    columns = min(COLUMNS, records, max(1, (ROW_WIDTH + GAP_X) // pitch))
    rows = math.ceil(records / columns)
    inset = (pitch - GAP_X - width) // 2  # a picture's left within its column
    sheet_w = LEFT + columns * pitch - GAP_X + right
    fig_w = max(sheet_w, MIN_WIDTH)  # room for the title over a sheet of one or two records
    pictures_h = rows * height + (rows - 1) * GAP_Y
    bar_height = max(min(pictures_h, 2 * height + GAP_Y), MIN_BAR)
    fig_h = BOTTOM + max(pictures_h, bar_height) + TOP
    fig = Figure(figsize=(fig_w / DPI, fig_h / DPI), dpi=DPI)
    fig.suptitle(title, y=1 - 15 / fig_h, va="top")
    image = None
    for q in range(records):
        row, column = divmod(q, columns)
        left = LEFT + column * pitch + inset
        bottom = fig_h - TOP - row * (height + GAP_Y) - height
        ax = fig.add_axes([left / fig_w, bottom / fig_h, width / fig_w, height / fig_h])
        image = draw(q, ax, factor)
        ax.set_title(axes.time_label(ds, q), fontsize=LABEL_SIZE)
        ax.set_xlabel("")
        ax.set_ylabel("")
        ax.set_xticks([])
        ax.set_yticks([])
    top = fig_h - TOP
    cax = fig.add_axes([(sheet_w - right + 25) / fig_w, (top - bar_height) / fig_h, 20 / fig_w,
                        bar_height / fig_h])
    fig.colorbar(image, cax=cax, extend="both").set_label(bar_label)
    return fig


def overview(ds, limit):
    """The sheet of every record of ds, COLUMNS to a row, with one colour bar."""
    return sheet(ds, "density anomaly ρ − 1 of every record (bottom wall at the bottom)",
                 lambda q, ax, factor: snapshot.snapshot(ds, q, ax, limit, factor),
                 "ρ − 1 (non-finite in green)")
