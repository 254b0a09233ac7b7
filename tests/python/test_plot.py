"""python3 -m oska.plot on the result files of the examples."""

import os
import subprocess
import sys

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
