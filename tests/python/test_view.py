"""python3 -m oska.view: one self-contained page that headless Chromium
draws; the check of its screenshot is shown to fail on a page without
surfaces."""

import os
import re
import shutil
import subprocess

import numpy as np
import pytest

oska = pytest.importorskip("oska", reason="the Python module oska is not built")
pytest.importorskip("plotly", reason="python3-plotly is not installed")
pytest.importorskip("skimage", reason="python3-skimage is not installed")

from conftest import copy_example, run_program  # noqa: E402
from oska import view  # noqa: E402

# The middle of the screenshot, where the cell is drawn.
MIDDLE = slice(100, 500), slice(100, 700)
# A surface covers at least this many pixels of the middle.
FEWEST_PIXELS = 200


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    pytest.skip("Chromium is not installed (tools/install_deps.sh installs chromium)")


def browser_env():
    # The sanitizers' runtime preloaded for a sanitized module is not for the browser.
    return {name: value for name, value in os.environ.items() if name not in ("LD_PRELOAD", "ASAN_OPTIONS")}


def screenshot(page, folder):
    shot = os.path.join(str(folder), os.path.basename(page) + ".png")
    # No network: the page must hold everything it needs.
    done = subprocess.run([chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--use-gl=swiftshader",
                           "--enable-unsafe-swiftshader", "--host-resolver-rules=MAP * ~NOTFOUND",
                           "--window-size=800,600", "--screenshot=" + shot, "file://" + os.path.abspath(page)],
                          capture_output=True, text=True, timeout=120, env=browser_env())
    assert os.path.exists(shot), done.stderr
    import matplotlib.image

    return (matplotlib.image.imread(shot)[..., :3] * 255).astype(int)


def surface_pixels(image, colour):
    """Pixels of the middle whose hue is the channel's surface colour."""
    r, g, b = (image[MIDDLE][..., k] for k in range(3))
    if colour == view.POSITIVE_COLOUR:
        return int(np.count_nonzero((r - g > 70) & (r - b > 70)))
    return int(np.count_nonzero((b - r > 70) & (b - g > 20)))


@pytest.mark.parametrize("example, colours", [
    ("zno", [view.POSITIVE_COLOUR]),
    ("tio2", [view.POSITIVE_COLOUR, view.NEGATIVE_COLOUR]),   # neutrons, two channels
])
def test_page_draws_the_surfaces_without_network(tmp_path, example, colours):
    condition = copy_example(example, tmp_path, "max_cycles 100\n")
    run_program(condition)
    folder = os.path.dirname(condition)
    stem = os.path.join(folder, example)
    assert view.main([stem, "--model", stem + "_model.cif"]) == 0
    page = stem + "_view.html"
    with open(page) as handle:
        html = handle.read()
    assert not re.search(r"<script[^>]*\ssrc=", html)  # plotly.js is inside the page
    image = screenshot(page, tmp_path)
    for colour in colours:
        assert surface_pixels(image, colour) >= FEWEST_PIXELS, colour


def test_check_of_the_screenshot_fails_on_a_page_without_surfaces(tmp_path):
    # A peak whose surfaces lie above every level: cell edges only.
    fract = np.indices((16, 16, 16)) / 16.0
    density = np.exp(-sum((fract[k] - 0.5) ** 2 for k in range(3)) * 40.0)
    empty = view.figure(density, (4.0, 4.0, 6.0, 90, 90, 120), levels=[2.0], density_negative=-density)
    image = screenshot(view.write_page(empty, str(tmp_path / "empty.html")), tmp_path)
    for colour in (view.POSITIVE_COLOUR, view.NEGATIVE_COLOUR):
        assert surface_pixels(image, colour) < FEWEST_PIXELS // 10, colour


def test_page_of_a_128_cube_stays_small_enough_to_mail(tmp_path):
    # Sixty atoms on a rippled floor, as a fine MEM grid of a larger cell
    # gives; the lower level cuts the floor's ripples into many pieces.
    n = 128
    rng = np.random.default_rng(7)
    fract = np.indices((n, n, n)).astype(np.float32) / n
    density = 0.02 * (3 + sum(np.cos(2 * np.pi * (k + 2) * fract[k]) for k in range(3)))
    for centre in rng.random((60, 3)):
        d2 = sum(((fract[k] - centre[2 - k] + 0.5) % 1.0 - 0.5) ** 2 for k in range(3))
        density += np.exp(-d2 * 400.0)
    page = view.write_page(view.figure(density, (12.0, 12.0, 12.0, 90, 90, 90), levels=[0.1, 0.5]),
                           str(tmp_path / "big.html"))
    size = os.path.getsize(page)
    assert size < 20e6, size


@pytest.mark.parametrize("arguments, message", [
    (["nothing"], "cannot be read"),
    (["{pgrid}", "--levels", "-1"], "levels must be positive"),
], ids=["missing-file", "negative-level"])
def test_bad_options_fail_with_a_message(tmp_path, capsys, arguments, message):
    from oska.plot import main as _unused  # noqa: F401  (the package imports)

    pgrid = tmp_path / "p1.pgrid"
    _write_p1_pgrid(pgrid)
    arguments = [a.format(pgrid=str(pgrid)) for a in arguments]
    assert view.main([os.path.join(str(tmp_path), a) if a == "nothing" else a for a in arguments]) == 1
    assert message in capsys.readouterr().err


def _write_p1_pgrid(path, n=4):
    """A tiny .pgrid in P 1 (no symmetry block): header then n^3 floats."""
    import struct

    title = b"tiny".ljust(80, b"\0")
    header = struct.pack("<4i", 3, 0, 0, 0) + title + struct.pack("<8i", 1, 0, 1, 3, n, n, n, n ** 3)
    header += struct.pack("<6f", 4, 4, 4, 90, 90, 90)
    with open(path, "wb") as handle:
        handle.write(header + np.linspace(0.1, 1.0, n ** 3, dtype="<f4").tobytes())


def test_result_view_has_both_channels_the_cell_and_the_atoms(tmp_path):
    condition = copy_example("tio2", tmp_path, "max_cycles 30\n")
    result = oska.run(condition)
    model = os.path.join(os.path.dirname(condition), "tio2_model.cif")
    fig = result.view(model=model)
    meshes = [t for t in fig.data if t.type == "mesh3d"]
    assert sorted({t.color for t in meshes}) == sorted({view.POSITIVE_COLOUR, view.NEGATIVE_COLOUR})
    # Every vertex lies in the cell (closed over its faces, not beyond).
    corner = view.cell_matrix(result.cell) @ np.ones(3)
    for mesh in meshes:
        assert np.all(np.asarray(mesh.x) >= -1e-3) and np.all(np.asarray(mesh.x) <= corner[0] + 1e-3)
    atoms = [t for t in fig.data if t.name == "model"]
    # Rutile's cell: two Ti and four O.
    assert len(atoms) == 1 and sorted(atoms[0].text) == ["O", "O", "O", "O", "Ti", "Ti"]
