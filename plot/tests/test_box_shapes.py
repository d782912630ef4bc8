# Pictures of boxes of every shape: each field in (x, y) drawn with equal scales in x and y, at
# sizes a page shows (a long box wide, a tall one narrow), its text inside the picture, whatever
# the grid's counts; the report laying them out.
import matplotlib
import netCDF4
import numpy as np
import pytest
from matplotlib.backends.backend_agg import FigureCanvasAgg
from PIL import Image

import synthetic as syn
from stratflow_plot import fields, inputs, overview, report, snapshot

PI = np.pi
RECORDS = 3

# name: (nx, ny, LX, LY, the record picture's pixels, the animation frame's pixels).
# A square box keeps the sizes it has always had; a long box's field is 2048 × 256 (1024 × 128
# in the animation), a tall one's 256 × 1024 (128 × 512, its title on two lines); the last two
# have cells longer one way than the other, which the pictures follow the box's shape through.
BOXES = {
    "square": (64, 64, 2 * PI, 2 * PI, (1254, 1134), (742, 622)),
    "long 8:1": (512, 64, 16 * PI, 2 * PI, (2278, 366), (1254, 350)),
    "tall 1:4": (32, 128, PI / 2, 2 * PI, (486, 1134), (358, 644)),
    "long 8:1 on a square grid": (128, 128, 16 * PI, 2 * PI, (2278, 366), (1254, 350)),
    "square on a 4:1 grid": (256, 64, 2 * PI, 2 * PI, (1254, 1134), (742, 622)),
}


def write_box_fields(path, nx, ny, lx, ly):
    """fields.nc holding u on the box: the density's pattern, less 1 (walls ∓0.5, plumes ±0.3)."""
    with netCDF4.Dataset(path, "w", format="NETCDF3_64BIT_OFFSET") as f:
        f.createDimension("t", None)
        f.createDimension("y", ny)
        f.createDimension("x", nx)
        f.createVariable("t", "f4", ("t",))[:] = syn.times(RECORDS)
        for axis, n, length in (("y", ny, ly), ("x", nx, lx)):
            f.createVariable(axis, "f4", (axis,))[:] = np.arange(1, n + 1) * np.float32(length / n)
        u = f.createVariable("u", "f4", ("t", "y", "x"))
        u.units = "m s-1"
        u[:] = syn.box_anomaly(nx, ny, RECORDS)


@pytest.fixture(scope="module", params=list(BOXES))
def box(request, tmp_path_factory):
    """(name, the run's directory, its density and fields read back), drawn once per box."""
    nx, ny, lx, ly = BOXES[request.param][:4]
    run = syn.make_run(tmp_path_factory.mktemp("box") / "run", density=False)
    syn.write_density(run / "density.nc", density=1 + syn.box_anomaly(nx, ny, RECORDS), lx=lx,
                      ly=ly)
    write_box_fields(run / "fields.nc", nx, ny, lx, ly)
    result = syn.run_tool(run, "--status", 0)
    assert result.returncode == 0, result.stderr
    density = inputs.read_density(run / "density.nc")[0]
    return request.param, run, density, fields.read_fields(run / "fields.nc", RECORDS)[0]


def field_region(rgb):
    """(width, height) in pixels of the interior's colour in a record picture: the whole box
    across, its rows between the walls up; the colour bar's thin band of it left out."""
    background = matplotlib.colormaps["RdBu_r"](0.5 + 0.5 * syn.BACKGROUND / syn.LIMIT)[:3]
    interior = (np.abs(rgb - np.round(np.array(background) * 255)) <= 2).all(axis=-1)
    cols, rows = interior.sum(axis=0), interior.sum(axis=1)
    c, r = np.flatnonzero(cols > cols.max() / 2), np.flatnonzero(rows > rows.max() / 2)
    return c[-1] + 1 - c[0], r[-1] + 1 - r[0]


def test_the_saved_pictures_take_the_boxes_shape(box):
    name, run, density, _ = box
    nx, ny, lx, ly, record, frame = BOXES[name]
    with Image.open(run / "density_01.png") as image:
        assert image.size == record
        records = [np.asarray(image.convert("RGB")).astype(int)]
    with Image.open(run / "density.gif") as gif:
        assert gif.size == frame
        records.append(np.asarray(gif.convert("RGB")).astype(int))
    # In the pixels as saved, the field is as wide against its height as the box: the rows
    # between the walls span (ny - 2) / ny of LY. The axes' frame covers up to 3 pixels of the
    # field each way.
    ratio = lx / (ly * (ny - 2) / ny)
    for rgb in records:
        width, height = field_region(rgb)
        assert width == pytest.approx(height * ratio, abs=3 + 3 * ratio), name
    # Pages and screens hold them: never wider than a long box's 2048 pixels and margins, never
    # taller than a square's.
    for picture in ("density_01.png", "overview.png", "u.png"):
        with Image.open(run / picture) as image:
            assert image.width <= 2048 + snapshot.LEFT + snapshot.RIGHT, picture
            assert image.height <= 1024 + snapshot.BOTTOM + snapshot.TOP + snapshot.TITLE_LINE
    # The diagram over time and height keeps its size whatever the box.
    with Image.open(run / "hovmoller.png") as image:
        assert image.size == (1000, 600)


def drawn(fig):
    canvas = FigureCanvasAgg(fig)
    canvas.draw()
    return canvas.get_renderer()


def figures(density, fields_ds):
    """Every kind of picture of a field in (x, y): a record, a frame, the overview, a field's sheet."""
    return {"record": snapshot.record_figure(density, 0, syn.LIMIT),
            "frame": snapshot.record_figure(density, 0, syn.LIMIT, 512),
            "overview": overview.overview(density, syn.LIMIT),
            "u": fields.sheet(fields_ds, "u", -0.3, 0.3)}


def test_every_field_is_drawn_with_equal_scales_and_fills_its_axes(box):
    name, _, density, fields_ds = box
    lx, ly = BOXES[name][2:4]
    for kind, fig in figures(density, fields_ds).items():
        drawn(fig)
        pictures = [ax for ax in fig.axes if ax.images]
        assert len(pictures) == (1 if kind in ("record", "frame") else RECORDS)
        for ax in pictures:
            # The axes show the whole box and nothing else ...
            x0, x1 = ax.get_xlim()
            y0, y1 = ax.get_ylim()
            assert (x1 - x0, y1 - y0) == pytest.approx((lx, ly), rel=1e-5), (name, kind)
            # ... on equal scales: the data's height over its width as the axes' pixels.
            pixels = ax.get_window_extent()
            assert ax.get_aspect() == 1.0
            assert pixels.height / pixels.width == pytest.approx(ax.get_data_ratio(), rel=0.01), (
                name, kind)
            # The box the layout made was already of that shape: matplotlib shrank nothing.
            position = ax.get_position(original=True).transformed(fig.transFigure)
            assert (pixels.width, pixels.height) == pytest.approx(
                (position.width, position.height), abs=0.5), (name, kind)


def test_the_text_stays_inside_the_picture_and_apart(box):
    name, _, density, fields_ds = box
    for kind, fig in figures(density, fields_ds).items():
        renderer = drawn(fig)
        whole = fig.bbox
        texts = [fig._suptitle] if fig._suptitle is not None else []
        for ax in fig.axes:
            texts += [ax.title, ax.xaxis.label, ax.yaxis.label]
            (x0, x1), (y0, y1) = sorted(ax.get_xlim()), sorted(ax.get_ylim())
            across = [t for t in ax.get_xticklabels() if x0 <= t.get_position()[0] <= x1]
            texts += across + [t for t in ax.get_yticklabels() if y0 <= t.get_position()[1] <= y1]
            boxes = [t.get_window_extent(renderer) for t in across if t.get_text()]
            for k, one in enumerate(boxes):   # a long axis's ticks do not run into each other
                assert not any(one.overlaps(other) for other in boxes[k + 1:]), (name, kind)
        for text in texts:
            if text.get_text():
                extent = text.get_window_extent(renderer)
                assert whole.x0 - 0.5 <= extent.x0 and extent.x1 <= whole.x1 + 0.5, (
                    name, kind, text.get_text())
                assert whole.y0 - 0.5 <= extent.y0 and extent.y1 <= whole.y1 + 0.5, (
                    name, kind, text.get_text())
        # The colour bar stays tall enough to read beside a long box's thin field.
        bar = [ax for ax in fig.axes if not ax.images][-1]
        bar_pixels = bar.get_position(original=True).transformed(fig.transFigure)
        assert bar_pixels.height >= min(overview.MIN_BAR, snapshot.MIN_BAR)
        # Over a sheet, the times above neighbouring pictures stay apart.
        titles = [ax.title.get_window_extent(renderer) for ax in fig.axes if ax.images]
        for k, one in enumerate(titles):
            assert not any(one.overlaps(other) for other in titles[k + 1:]), (name, kind)


def test_the_report_gives_a_long_box_wider_room(box):
    name, run, _, _ = box
    page = (run / "report.html").read_text()
    long_box = name.startswith("long")
    assert ('class="glance wide"' in page) == long_box
    assert ('<div class="records">' in page) != long_box
    if long_box:
        # One to a row on a desktop's page, never wider than the page.
        assert 'minmax(min(100%, 1245px), 1fr)' in page
    assert "img { max-width: 100%;" in page


@pytest.mark.parametrize("width,height,column", [
    (1254, 1134, 300),   # square: a few to a row, as always
    (486, 1134, 300),    # tall: as a square's, the page scrolls
    (2278, 366, 1245),   # 8:1: one to a row
    (20000, 100, 1250),  # the page's width at most
])
def test_a_records_column_grows_with_its_pictures_width(width, height, column):
    assert report.record_column(width, height) == column
