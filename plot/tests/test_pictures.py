# The pictures of a synthetic run: where the plumes land, the colour range, non-finite values, labels, frames, axes.
import os

import matplotlib
import netCDF4
import numpy as np
import pytest
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from PIL import Image

import synthetic as syn
from stratflow_plot import colours, diagnostics, hovmoller, inputs, overview, snapshot

DIVERGING = matplotlib.colormaps["RdBu_r"]
GREEN = (0, 255, 0)


def rgb_of(a, limit=syn.LIMIT):
    """The colour rho - 1 = a takes on a diverging red-blue map centred on 0 over ±limit."""
    return tuple(round(255 * c) for c in DIVERGING(0.5 + 0.5 * np.clip(a / limit, -1, 1))[:3])


def read_rgb(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(int)


def matches(image, rgb, tolerance=2):
    """Which pixels have the colour; the tolerance covers rounding to 8 bits."""
    return (np.abs(np.asarray(image) - np.array(rgb)) <= tolerance).all(axis=-1)


class Field:
    """Where the grid lies in a record picture, found from the pixels of the interior's
    colour (data rows 1 … N-2, every column), independently of how the tool lays it out."""

    def __init__(self, image):
        self.image = image
        interior = matches(image, rgb_of(syn.BACKGROUND))
        cols = interior.sum(axis=0)
        rows = interior.sum(axis=1)
        # The colour bar holds the interior's colour in a thin band only.
        c = np.flatnonzero(cols > cols.max() / 2)
        r = np.flatnonzero(rows > rows.max() / 2)
        self.left, self.right = c[0], c[-1] + 1
        self.top, self.bottom = r[0], r[-1] + 1
        self.dx = (self.right - self.left) / syn.N
        self.dy = (self.bottom - self.top) / (syn.N - 2)

    def at(self, row, col):
        """The pixel at the centre of grid point (row from the bottom wall, column)."""
        x = int(self.left + (col + 0.5) * self.dx)
        y = int(self.top + (syn.N - 2 - row + 0.5) * self.dy)
        return tuple(self.image[y, x])

    def block(self, rows, cols):
        """The pixels well inside a block of grid points."""
        x0, x1 = (int(self.left + (c + 0.5) * self.dx) for c in (cols.start, cols.stop - 1))
        y0, y1 = (int(self.top + (syn.N - 2 - r + 0.5) * self.dy) for r in (rows.stop - 1, rows.start))
        return self.image[y0:y1 + 1, x0:x1 + 1]


def picture(run, q):
    return Field(read_rgb(os.path.join(run, f"density_{q:02d}.png")))


def test_the_run_draws_every_output_and_says_which_range(drawn):
    run, result = drawn
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    names = sorted(os.listdir(run))
    assert names == sorted(["density.nc", "diagnostics.nc", "stratflow.log", "density_01.png",
                            "density_02.png", "density_03.png", "overview.png", "density.gif",
                            "hovmoller.png", "diagnostics.png", "profiles.png", "spectra.png",
                            "budget.png", "report.html"])
    # The range from the plumes, the full range with the walls, the non-finite values.
    assert "from -0.3 to +0.3" in result.stdout
    assert "rho spans 0.5 ... 1.5 with the walls" in result.stdout
    assert "2 values are not finite, the first in record 3 (t = 0.6 (step 300))" in result.stdout


@pytest.mark.parametrize("q", [2, 3])
def test_the_plumes_sit_in_their_corners_with_the_bottom_wall_at_the_bottom(drawn, q):
    field = picture(drawn[0], q)
    heavy, light = field.block(syn.HEAVY_ROWS, syn.HEAVY_COLS), field.block(syn.LIGHT_ROWS,
                                                                           syn.LIGHT_COLS)
    # Top left heavy and red, bottom right light and blue: neither flipped nor transposed.
    assert matches(heavy, rgb_of(syn.LIMIT)).all()
    assert matches(light, rgb_of(-syn.LIMIT)).all()
    # The other two corners hold the interior.
    assert matches(field.at(55, 55), rgb_of(syn.BACKGROUND))
    assert matches(field.at(8, 8), rgb_of(syn.BACKGROUND))
    # The walls beyond the range take the end colours: heavy on top, light below.
    assert matches(field.at(syn.N - 1, 30), rgb_of(syn.LIMIT))
    assert matches(field.at(0, 30), rgb_of(-syn.LIMIT))


def test_the_walls_do_not_widen_the_range(drawn):
    # With the walls' ±0.5 in the range the plume would be a paler red.
    field = picture(drawn[0], 2)
    assert matches(field.at(50, 8), rgb_of(syn.LIMIT))
    assert not matches(field.at(50, 8), rgb_of(syn.LIMIT, limit=0.5), tolerance=10)


def test_every_record_shares_one_range(drawn):
    # Record 1's plume is half as heavy: the middle of the red half, not its end.
    first, second = picture(drawn[0], 1), picture(drawn[0], 2)
    assert matches(first.at(50, 8), rgb_of(syn.LIMIT / 2))
    assert matches(second.at(50, 8), rgb_of(syn.LIMIT))
    assert matches(first.at(10, 56), rgb_of(-syn.LIMIT))
    assert matches(second.at(10, 56), rgb_of(-syn.LIMIT))


def test_non_finite_values_stand_out_and_do_not_stretch_the_range(drawn):
    last = picture(drawn[0], 3)
    record, row, col = syn.NAN_AT
    assert matches(last.at(row, col), GREEN, 0)
    assert matches(last.at(*syn.INF_AT[1:]), GREEN, 0)
    assert matches(last.at(row, col + 2), rgb_of(syn.BACKGROUND))
    assert matches(last.at(50, 8), rgb_of(syn.LIMIT))
    # Green is no colour of the map itself.
    samples = np.round(DIVERGING(np.linspace(0, 1, 256))[:, :3] * 255)
    assert np.abs(samples - GREEN).sum(axis=1).min() > 150


@pytest.fixture(scope="module")
def density(drawn):
    return inputs.read_density(os.path.join(drawn[0], "density.nc"))[0]


def test_a_record_picture_is_labelled(density):
    fig = snapshot.record_figure(density, 1, syn.LIMIT)
    field, bar = fig.axes
    assert field.get_title() == "density anomaly ρ − 1 at t = 0.4 (step 200)"
    assert (field.get_xlabel(), field.get_ylabel()) == ("x", "y")
    fig.canvas.draw()
    # The domain is 2π across: ticks at multiples of π/2, in the model's units.
    x0, x1 = field.get_xlim()
    assert [t.get_text() for t in field.get_xticklabels() if x0 <= t.get_position()[0] <= x1] == [
        "π/2", "π", "3π/2", "2π"]
    y0, y1 = field.get_ylim()
    assert [t.get_text() for t in field.get_yticklabels() if y0 <= t.get_position()[1] <= y1] == [
        "π/2", "π", "3π/2", "2π"]
    # The colour bar: symmetric about 0, with ticks, saying what green means.
    assert bar.get_ylim() == pytest.approx((-syn.LIMIT, syn.LIMIT))
    ticks = bar.get_yticks()
    assert len(ticks) >= 5 and 0 in ticks
    assert "green" in bar.get_ylabel()


def test_the_overview_shows_every_record_under_its_time_on_one_range(density):
    fig = overview.overview(density, syn.LIMIT)
    thumbnails = [ax for ax in fig.axes if ax.images]
    assert [ax.get_title() for ax in thumbnails] == [
        "t = 0.2 (step 100)", "t = 0.4 (step 200)", "t = 0.6 (step 300)"]
    for ax in thumbnails:
        assert ax.images[0].norm.vmin == -syn.LIMIT and ax.images[0].norm.vmax == syn.LIMIT
        assert ax.images[0].origin == "lower"
    assert len(fig.axes) == len(thumbnails) + 1  # one shared colour bar


def test_the_animation_has_one_frame_per_record(drawn):
    with Image.open(os.path.join(drawn[0], "density.gif")) as gif:
        assert gif.n_frames == syn.RECORDS
        assert gif.info.get("loop") == 0
        # The last frame shows the NaN's green, at the palette's exact colour.
        gif.seek(syn.RECORDS - 1)
        assert matches(np.asarray(gif.convert("RGB")).astype(int), GREEN, 0).any()


# The program's files hold zeros where it wrote nothing; other writers leave NetCDF's fill value.
@pytest.mark.parametrize("never_written", [0.0, netCDF4.default_fillvals["f4"]])
def test_a_run_that_stopped_early_draws_only_its_written_records(tmp_path, never_written):
    run = syn.make_run(tmp_path / "run", density=False)
    syn.write_density(run / "density.nc", unwritten=2, unwritten_value=never_written)
    (run / "density_05.png").write_text("from an earlier, longer run")
    result = syn.run_tool(run, "--status", 3)
    assert result.returncode == 0, result.stderr
    assert "3 records of 64 x 64" in result.stdout
    assert "2 more never written" in result.stdout
    assert "from -0.3 to +0.3" in result.stdout  # the empty records do not count
    assert sorted(p.name for p in run.glob("density_*.png")) == [
        "density_01.png", "density_02.png", "density_03.png"]
    with Image.open(run / "density.gif") as gif:
        assert gif.n_frames == 3
    page = (run / "report.html").read_text()
    assert "3: the density stopped being finite" in page
    assert "2 more were never written" in page


def test_the_hovmoller_has_time_across_and_height_up(density):
    fig = Figure()
    ax = fig.add_subplot()
    mesh = hovmoller.hovmoller(density, ax)
    assert ax.get_xlabel() == "model time t"
    assert ax.get_ylabel() == "y"
    t, y = density["t"].values, density["y"].values
    assert ax.get_xlim()[0] < t[0] < t[-1] < ax.get_xlim()[1]
    assert ax.get_ylim()[0] < y[0] < y[-1] < ax.get_ylim()[1]
    values = mesh.get_array().reshape(syn.N, syn.RECORDS)  # (y, t)
    # Later records' heavy plume makes the upper rows heavier on average; the light
    # plume the lower rows lighter, at every time.
    assert values[50, 0] == pytest.approx(0, abs=1e-6) and values[50, 1] > 0.03
    assert (values[10] < -0.1).all()
    # The row with the NaN has no mean, shown as not finite.
    assert np.ma.is_masked(values[syn.NAN_AT[1], syn.NAN_AT[0]])
    assert not np.ma.is_masked(values[syn.NAN_AT[1], 0])


def test_the_diagnostics_have_one_panel_each_with_units(tmp_path):
    syn.write_diagnostics(tmp_path / "diagnostics.nc")
    ds = inputs.read_diagnostics(tmp_path / "diagnostics.nc")
    fig = Figure()
    panels = diagnostics.diagnostics(ds, fig)
    titles = {ax.get_title(): ax for ax in panels}
    assert len(titles) == len(syn.DIAGNOSTICS)
    assert titles["kinetic energy (m² s⁻²)"].get_ylabel() == "m² s⁻²"
    assert titles["largest |divergence| (s⁻¹)"].get_ylabel() == "s⁻¹"
    assert titles["CFL number"].get_ylabel() == "1 (no units)"
    assert "density flux through the top wall (m s⁻¹)" in titles
    for ax in panels:
        line, = ax.get_lines()
        assert np.array_equal(line.get_xdata(), ds["t"].values)
    # The time axis is labelled under each column.
    assert sum(ax.get_xlabel() == "model time t" for ax in fig.axes if ax.get_visible()) == 2


# The long names the program writes (src/diagnostics.cpp), the longest of them, which as titles
# ran into each other, and series whose ticks matplotlib gave an offset or a multiplier.
LONG_NAMES = {
    "buoyancy_flux": "-g times the domain mean of v*rho (consistent scheme: of v*(rho - 1))",
    "viscous_dissipation": "viscosity times the domain mean of |grad u|^2 + |grad v|^2 "
                           "(consistent scheme: its diffusion's, with the differences across the "
                           "faces between rows)",
    "density_dissipation": "diffusivity times the domain mean of |grad rho|^2 (units of rho: 1; "
                           "differences as viscous_dissipation's)",
    "bottom_wall_flux": "diffusivity times d<rho>x/dy between the bottom wall row and the next; "
                        "positive: downwards",
}


@pytest.fixture(scope="module")
def program_like(tmp_path_factory):
    """A diagnostics.nc with the program's long names, a mean density that moves by 1e-7
    about 1.025024 and a kinetic energy of 1e-7: each drew an offset text over a title."""
    path = tmp_path_factory.mktemp("long") / "diagnostics.nc"
    syn.write_diagnostics(path, shapes=False)
    with netCDF4.Dataset(path, "a") as f:
        for name, text in LONG_NAMES.items():
            f[name].long_name = text
        t = np.asarray(f["t"][:], dtype=float)
        f["mean_density"][:] = 1.025024 + 1e-7 * t
        f["kinetic_energy"][:] = 1e-7 * (1 + t * t)
        f.scheme = "standard"
    return path


def test_the_diagnostics_titles_stay_apart_and_within_the_picture(program_like):
    ds = inputs.read_diagnostics(program_like)
    fig = diagnostics.diagnostics_figure(ds)
    renderer = FigureCanvasAgg(fig).get_renderer()
    fig.draw(renderer)   # as the picture is saved: the layout done, the ticks formatted
    panels = [ax for ax in fig.axes if ax.get_visible()]
    titles = [ax.title.get_window_extent(renderer) for ax in panels]
    whole = fig.bbox
    for k, (ax, title) in enumerate(zip(panels, titles)):
        assert whole.x0 <= title.x0 and title.x1 <= whole.x1, ax.get_title()   # not clipped
        for other, box in zip(panels[k + 1:], titles[k + 1:]):
            assert not title.overlaps(box), (ax.get_title(), other.get_title())
        for other in panels:
            if other is not ax:   # nor over another panel, its ticks and labels
                assert not title.overlaps(other.get_tightbbox(renderer)), (ax.get_title(),
                                                                          other.get_title())
    # No offset or multiplier sits above the axes: the units name the power of ten.
    assert [ax.yaxis.get_offset_text().get_text() for ax in panels] == [""] * len(panels)
    by_name = dict(zip(diagnostics.series_names(ds), panels))
    assert by_name["kinetic_energy"].get_title() == "kinetic energy (10⁻⁷ m² s⁻²)"
    np.testing.assert_allclose(by_name["kinetic_energy"].get_lines()[0].get_ydata(),
                               ds["kinetic_energy"].values * 1e7)
    assert by_name["mean_density"].get_title() == "mean density"


@pytest.mark.parametrize("scheme,want", [
    ("standard", "-g times the domain mean of v*rho"),
    (None, "-g times the domain mean of v*rho"),
    ("consistent", "-g times the domain mean of v*rho (consistent scheme: of v*(rho - 1))"),
])
def test_a_long_name_keeps_only_the_words_of_the_scheme_that_ran(program_like, scheme, want):
    ds = inputs.read_diagnostics(program_like)
    if scheme is None:
        del ds.attrs["scheme"]
    else:
        ds.attrs["scheme"] = scheme
    assert diagnostics.long_name(ds, "buoyancy_flux") == want
    viscous = diagnostics.long_name(ds, "viscous_dissipation")
    assert ("faces between rows" in viscous) == (scheme == "consistent")
    assert viscous.startswith("viscosity times the domain mean of |grad u|^2 + |grad v|^2")
    # A note about something else in parentheses stays.
    assert diagnostics.long_name(ds, "density_dissipation") == LONG_NAMES["density_dissipation"]


def test_a_file_with_some_series_draws_those(tmp_path):
    run = syn.make_run(tmp_path / "run", diagnostics=False)
    syn.write_diagnostics(run / "diagnostics.nc", names=("kinetic_energy", "cfl", "enstrophy"))
    ds = inputs.read_diagnostics(run / "diagnostics.nc")
    fig = Figure()
    assert [ax.get_title() for ax in diagnostics.diagnostics(ds, fig)] == [
        "kinetic energy (m² s⁻²)", "enstrophy (s⁻²)", "CFL number"]
    assert sum(ax.get_visible() for ax in fig.axes) == 3


def walls(interior):
    """A field of 3 records on 8 x 8 with the walls at -0.5 and +0.45 and interior values."""
    a = np.zeros((3, 8, 8), np.float32)
    a[:, 1:-1, :] = interior
    a[:, 0, :], a[:, -1, :] = -0.5, 0.45
    return a


@pytest.mark.parametrize("anomaly,limit,how", [
    (syn.anomaly(), syn.LIMIT, "99th percentile"),                 # the plumes, not the walls
    (walls(np.linspace(-0.123, 0.123, 48).reshape(6, 8)), 0.13, "99th percentile"),  # 2 digits
    (walls(0.0), 0.5, "of the walls"),                             # at rest between the walls
    (walls(np.nan), 0.5, "of the walls"),                          # nothing finite between them
    (np.full((2, 8, 8), np.nan, np.float32), 1.0, "no value"),     # nothing finite at all
])
def test_the_range_comes_from_between_the_walls(anomaly, limit, how):
    chosen, reason = colours.choose_limit(anomaly)
    assert chosen == pytest.approx(limit)
    assert how in reason
