# report.html opened from disk in headless Chromium: every picture loads, nothing is logged, the page is drawn.
import re
import shutil
import subprocess

import numpy as np
import pytest
from PIL import Image

import synthetic as syn


CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
pytestmark = pytest.mark.skipif(
    CHROMIUM is None,
    reason="Chromium is not installed (Debian: apt-get install --no-install-recommends chromium); "
           "report.html is not checked in a browser")

# Run after the page has loaded: each picture scrolled to, so that the lazy ones load as they
# would for a reader, then written into the page, loaded or not, with the width it is shown at,
# and last the width of the page's content ("page N").
PROBE = """<script>
window.addEventListener("load", async () => {
  for (const i of document.images) {
    i.scrollIntoView();
    if (!i.complete)
      await new Promise(done => { i.onload = done; i.onerror = done; });
  }
  const pre = document.createElement("pre");
  pre.id = "probe";
  pre.textContent = [...document.images].map(
      i => (i.complete && i.naturalWidth > 0 ? "loaded " : "FAILED ") + i.getAttribute("src") +
           " " + Math.round(i.getBoundingClientRect().width)).concat(
      ["page " + document.documentElement.scrollWidth]).join("\\n");
  document.body.append(pre);
});
</script>
"""


def chromium(tmp_path, *args):
    command = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
               f"--user-data-dir={tmp_path / 'profile'}", "--enable-logging=stderr", "--v=0",
               *args]
    return subprocess.run(command, capture_output=True, text=True, timeout=180)


@pytest.fixture(scope="module")
def page(drawn):
    run, result = drawn
    assert result.returncode == 0, result.stderr
    return run


def probe(page, tmp_path, width):
    """{picture: the width it is shown at} once every picture loaded, and the page's width, as
    Chromium shows report.html in a window width pixels wide."""
    # A copy beside the original, so that its links resolve alike, with the probe added.
    copy = page / "probe.html"
    copy.write_text((page / "report.html").read_text().replace("</body>", PROBE + "</body>"))
    try:
        result = chromium(tmp_path, f"--window-size={width},3000", "--virtual-time-budget=20000",
                          "--dump-dom", copy.as_uri())
    finally:
        copy.unlink()
    found = re.search(r'<pre id="probe">(.*?)</pre>', result.stdout, re.S)
    assert found, f"the page did not finish loading:\n{result.stderr[-2000:]}"
    *lines, last = found.group(1).splitlines()
    assert [line for line in lines if not line.startswith("loaded ")] == []
    assert last.startswith("page ")
    return {line.split()[1]: int(line.split()[2]) for line in lines}, int(last.split()[1])


def test_chromium_loads_every_picture(page, tmp_path):
    shown, _ = probe(page, tmp_path, 1400)
    records = [f"density_{q:02d}.png" for q in range(1, syn.RECORDS + 1)]
    assert sorted(shown) == sorted(
        ["density.gif", "hovmoller.png", "diagnostics.png", "profiles.png", "spectra.png",
         "budget.png"] + records)
    # The records are pictures a reader can make out at a desktop's width, not empty boxes.
    assert all(shown[name] >= 250 for name in records), shown


def test_chromium_draws_the_page_without_logging_an_error(page, tmp_path):
    shot = tmp_path / "report.png"
    result = chromium(tmp_path, "--window-size=1280,2400", f"--screenshot={shot}",
                      (page / "report.html").as_uri())
    assert result.returncode == 0, result.stderr[-2000:]
    # The page's own messages (script errors, resources that failed) come as CONSOLE lines.
    console = [line for line in result.stderr.splitlines() if ":CONSOLE" in line]
    assert console == []
    with Image.open(shot) as image:
        pixels = np.asarray(image.convert("RGB"))
    # Not blank: text and pictures in many colours, the red and blue of the field among them.
    assert len(np.unique(pixels.reshape(-1, 3), axis=0)) > 200
    red = (pixels[..., 0] > 150) & (pixels[..., 1] < 60) & (pixels[..., 2] < 80)
    blue = (pixels[..., 2] > 90) & (pixels[..., 0] < 60)
    assert red.sum() > 1000 and blue.sum() > 1000


# A long box's pictures (8:1, 2278 pixels wide) and a tall one's, at a desktop's width and a
# narrow window's: the page never scrolls sideways, a long box's records take the row.
@pytest.mark.parametrize("nx,ny,lx,ly", [(512, 64, 16 * np.pi, 2 * np.pi),
                                         (32, 128, np.pi / 2, 2 * np.pi)])
def test_chromium_fits_a_long_or_tall_boxes_pictures_in_the_page(tmp_path, nx, ny, lx, ly):
    run = syn.make_run(tmp_path / "run", density=False)
    syn.write_density(run / "density.nc", density=1 + syn.box_anomaly(nx, ny), lx=lx, ly=ly)
    result = syn.run_tool(run, "--status", 0)
    assert result.returncode == 0, result.stderr
    for width in (1400, 800):
        shown, content = probe(run, tmp_path, width)
        assert content <= width, (width, shown)
        assert max(shown.values()) <= width
        records = [shown[name] for name in shown if name.startswith("density_")]
        assert len(records) == 2 and min(records) >= 250
        if lx > ly and width == 1400:
            assert min(records) > 1000 and shown["density.gif"] > 1000
