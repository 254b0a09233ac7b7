"""python3 -m oska.plot on the result files of the examples."""

import os
import subprocess
import sys

import numpy as np
import pytest

oska = pytest.importorskip("oska", reason="the Python module oska is not built")

from conftest import copy_example, run_program  # noqa: E402

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def plot(*arguments):
    return subprocess.run([sys.executable, "-m", "oska.plot", *arguments], capture_output=True, text=True,
                          timeout=300, env=dict(os.environ, MPLBACKEND="Agg"))


def assert_pngs(folder, stem, kinds):
    for kind in kinds:
        path = os.path.join(folder, "%s_%s.png" % (stem, kind))
        assert os.path.exists(path), path
        with open(path, "rb") as handle:
            assert handle.read(8) == PNG_MAGIC, path


def test_plots_of_the_zno_run_with_its_model(zno_program_run):
    condition, _ = zno_program_run
    folder = os.path.dirname(condition)
    done = plot(os.path.join(folder, "zno"), "--model", os.path.join(folder, "zno_model.cif"))
    assert done.returncode == 0, done.stderr
    assert_pngs(folder, "zno", ["course", "residuals", "fofc", "section_1", "section_2"])
    assert len(done.stdout.split()) == 5


@pytest.mark.parametrize("example, stem", [("si_hkl", "si"), ("tio2", "tio2")])
def test_plots_of_intensity_and_centrosymmetric_examples(tmp_path, example, stem):
    # The course from a saved console output when there is no cycle log.
    condition = copy_example(example, tmp_path, "max_cycles 30\n", stem)
    folder = os.path.dirname(condition)
    console = run_program(condition)
    os.remove(os.path.join(folder, stem + "_cycles.csv"))
    with open(os.path.join(folder, stem + ".log"), "w") as handle:
        handle.write(console)
    from oska.plot import main

    assert main([os.path.join(folder, stem + ".pgrid"), "--sections", "1"]) == 0
    assert_pngs(folder, stem, ["course", "residuals", "fofc", "section_1"])


def test_missing_results_fail_with_a_message(tmp_path, capsys):
    from oska.plot import main

    assert main([str(tmp_path / "nothing")]) == 1
    assert "No result files" in capsys.readouterr().err


def peak_aspect(values, spacing):
    """Ratio of the longest to the shortest axis of the region above half
    the peak's height (second moments), on pixels `spacing` apart."""
    top = values.max()
    rows, columns = np.nonzero(values >= 0.5 * top)
    weights = values[rows, columns]
    coords = np.stack([columns * spacing[0], rows * spacing[1]])
    centred = coords - np.average(coords, axis=1, weights=weights)[:, None]
    moments = (centred * weights) @ centred.T / weights.sum()
    low, high = np.linalg.eigvalsh(moments)
    return float(np.sqrt(high / low))


def test_zno_section_through_zn_shows_a_round_atom(zno_program_run):
    from oska import plot

    condition, _ = zno_program_run
    grid = oska.read_density(os.path.join(os.path.dirname(condition), "zno.pgrid"))
    density = grid["density"]
    z, y, x = plot.highest_maxima(density, 1)[0]
    n3, n2, n1 = density.shape
    centre = (x / n1, y / n2, z / n3)
    s, t, values = plot.section(density, grid["cell"], centre, plot.plane_of_hkl((0, 0, 1), grid["cell"]), size=2.0)
    assert np.unravel_index(values.argmax(), values.shape) == (len(t) // 2, len(s) // 2)
    assert peak_aspect(values, (s[1] - s[0], t[1] - t[0])) < 1.1
    # The plane z = const on square fractional axes (the 120° cell drawn at
    # 90°) makes the same atom an ellipse: the measure tells them apart.
    plane = np.roll(density[z], (n2 // 2 - y, n1 // 2 - x), axis=(0, 1))
    assert peak_aspect(plane, (1.0, 1.0)) > 1.4


def test_patterson_peak_at_the_origin_is_drawn_whole(tmp_path):
    from oska import plot

    condition = copy_example("si_hkl", tmp_path, "max_cycles 30\n", "si")
    result = oska.run(condition, write_files=True)
    assert plot.read_kind(os.path.splitext(result.pgrid_path)[0]) == "MEM(I)"
    (centre, normal, _), = plot.section_planes({"cell": result.cell, "density": result.density}, 1, (0, 0, 1), 0.0,
                                               None)
    # Within 2 Å of the origin: the face-centring copies lie further out.
    s, t, values = plot.section(result.density, result.cell, centre, normal, size=4.0)
    middle = len(s) // 2
    assert np.unravel_index(values.argmax(), values.shape) == (middle, middle)
    # Wrapped across the cell's faces: the peak is the same on both sides.
    for d in (3, 8, 15):
        assert values[middle, middle + d] == pytest.approx(values[middle, middle - d], rel=1e-3)
        assert values[middle + d, middle] == pytest.approx(values[middle - d, middle], rel=1e-3)


@pytest.mark.parametrize("options, message", [
    (["--sections", "0"], "--sections needs a number of sections >= 1"),
    (["--hkl", "0", "0", "0"], "not all 0"),
    (["--points", "0", "0", "0", "0.5", "0.5", "0.5", "1", "1", "1"], "lie on one line"),
], ids=["no-sections", "hkl-000", "collinear-points"])
def test_bad_section_options_fail_with_a_message(zno_program_run, capsys, options, message):
    from oska.plot import main

    condition, _ = zno_program_run
    assert main([os.path.join(os.path.dirname(condition), "zno")] + options) == 1
    assert message in capsys.readouterr().err
