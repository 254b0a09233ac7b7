"""The module's results in other tools (gemmi, xarray, pandas), maps of
other programs read back, text that is not UTF-8, and keyword arguments
checked before the run."""

import glob
import os
import re
import warnings

import numpy as np
import pytest

oska = pytest.importorskip("oska", reason="the Python module oska is not built")

from conftest import EXAMPLES, copy_example  # noqa: E402

CYCLES = 15


def example_conditions():
    return sorted(os.path.relpath(p, EXAMPLES) for p in glob.glob(os.path.join(EXAMPLES, "*", "*.oska")))


def copied(tmp_path, relative):
    example, name = relative.split(os.sep)
    return copy_example(example, tmp_path, stem=name[:-len(".oska")])


@pytest.mark.parametrize("relative", example_conditions())
def test_ccp4_maps_and_to_gemmi_carry_symmetry_readers_apply_safely(tmp_path, relative):
    # Among them Si in origin choice 2 (si/si.oska), MEM(I) data in their
    # Patterson group, two-channel neutron data and hexagonal cells.
    gemmi = pytest.importorskip("gemmi", reason="python3-gemmi is not installed")
    condition = copied(tmp_path, relative)
    result = oska.run(condition, write_files=True, max_cycles=CYCLES, map_format="ccp4")
    stem = os.path.splitext(result.pgrid_path)[0]
    for channel, suffix in (("positive", ""), ("negative", "_minus")):
        if channel == "negative" and result.density_negative is None:
            continue
        ccp4 = gemmi.read_ccp4_map(stem + suffix + ".ccp4")
        before = np.array(ccp4.grid, copy=True)
        ccp4.grid.symmetrize_max()
        top = np.abs(before).max()
        assert np.abs(np.array(ccp4.grid) - before).max() <= 1e-4 * top
        # In memory the grid keeps the data's own setting, and its operators
        # are the density's symmetry.
        grid = result.to_gemmi(channel)
        np.testing.assert_array_equal(np.array(grid), before)
        assert grid.spacegroup.xhm() == result.setting
        assert grid.unit_cell.parameters == pytest.approx(result.cell, rel=1e-6)
        grid.symmetrize_max()
        assert np.abs(np.array(grid) - before).max() <= 1e-4 * top


def test_symmetry_and_kind_of_the_result(tmp_path):
    si = oska.run(copy_example("si", tmp_path), max_cycles=3)
    assert si.kind == "MEM(F)" and si.group_number == 227
    assert si.setting == "F d -3 m:2" and si.hall_symbol.startswith("-F 4vw")
    assert len(si.operators) == 192 and "-x,-y,-z" in si.operators  # origin choice 2: inversion at 0
    intensities = oska.run(copy_example("si_hkl", tmp_path, stem="si"), max_cycles=3)
    assert intensities.kind == "MEM(I)" and intensities.group_number == 225


@pytest.fixture(scope="module")
def zno_analysed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("zno")
    condition = copy_example("zno", folder)
    result = oska.run(condition, write_files=True, analysis=True, max_cycles=40, map_format=["ccp4", "xsf"],
                      analysis_model="zno_model.cif")
    return result


def test_xarray_dataset_on_fractional_coordinates(zno_analysed):
    pytest.importorskip("xarray", reason="python3-xarray is not installed")
    data = zno_analysed.to_xarray()
    n1, n2, n3 = zno_analysed.grid
    z, y, x = 37, 11, 4
    value = data["density"].sel(x=x / n1, y=y / n2, z=z / n3).item()
    assert value == zno_analysed.density[z, y, x]
    assert data.attrs["space_group"] == "P 63 m c" and data.attrs["kind"] == "MEM(F)"
    assert data.attrs["cell"] == pytest.approx(list(zno_analysed.cell))
    assert "density_negative" not in data


def test_tables_as_dataframes(zno_analysed):
    pytest.importorskip("pandas", reason="python3-pandas is not installed")
    reflections = zno_analysed.reflection_table()
    assert len(reflections) == len(zno_analysed.reflections["h"])
    assert set(reflections["block"].unique()) <= set(oska.REFLECTION_BLOCKS)
    np.testing.assert_array_equal(reflections["f_calc"], zno_analysed.reflections["f_calc"])
    cycles = zno_analysed.cycle_table()
    assert list(cycles["cycle"]) == [c[0] for c in zno_analysed.cycles]
    maxima = zno_analysed.maxima_table()
    peaks = zno_analysed.analysis["positive"]["maxima"]
    assert list(maxima["label"]) == [p["label"] for p in peaks]
    assert list(maxima["z"]) == [p["fract"][2] for p in peaks]
    basins = zno_analysed.basin_table()
    assert basins.loc[0, "total"] == zno_analysed.analysis["positive"]["total"]


def test_read_map_of_ccp4_and_xsf_files(zno_analysed, tmp_path):
    pytest.importorskip("gemmi", reason="python3-gemmi is not installed")
    stem = os.path.splitext(zno_analysed.pgrid_path)[0]
    expected = zno_analysed.density.astype(np.float32)
    for path in (stem + ".ccp4", stem + ".xsf"):
        read = oska.read_map(path)
        assert read["grid"] == zno_analysed.grid
        assert read["cell"] == pytest.approx(zno_analysed.cell, rel=1e-5)
        np.testing.assert_array_equal(read["density"].astype(np.float32), expected)
    broken = tmp_path / "broken.ccp4"
    broken.write_bytes(b"\0" * 100)
    for path in (str(broken), str(tmp_path / "missing.xsf")):
        with pytest.raises((ValueError, OSError)):
            oska.read_map(path)


def latin1_copy(tmp_path):
    condition = copy_example("si", tmp_path)
    data = os.path.join(os.path.dirname(condition), "si.mem")
    with open(data, "rb") as handle:
        lines = handle.read().split(b"\n")
    title = next(k for k, line in enumerate(lines) if not line.startswith(b"#"))
    lines[title] = b"Silicium \xe9t\xe9 \xff"
    with open(data, "wb") as handle:
        handle.write(b"\n".join(lines))
    return condition


def test_latin1_text_never_loses_the_result(tmp_path):
    condition = latin1_copy(tmp_path)
    # The data file's title reaches the log (and the title, unless the
    # condition file names its own).
    result = oska.run(condition, max_cycles=3)
    assert result.statistics["cycles"] == 3 and "Silicium \ufffdt\ufffd" in result.log
    os.remove(condition)
    data = os.path.join(os.path.dirname(condition), "si.mem")
    from_data = oska.run(data, max_cycles=3)
    assert from_data.title.startswith("Silicium \ufffdt\ufffd")
    # An error about a file with such a name is an OskaError all the same.
    odd = os.path.join(os.fsencode(str(tmp_path)), b"caf\xe9.oska")
    with open(odd, "wb") as handle:
        handle.write(b"data missing\xe9.mem\n")
    with pytest.raises(oska.OskaError) as raised:
        oska.run(os.fsdecode(odd))
    assert "missing" in str(raised.value) and raised.value.log.endswith("\n")


@pytest.mark.parametrize("keywords, named, accepted", [
    ({"max_cycles": "abc"}, "max_cycles", "whole number >= 0"),
    ({"max_cycles": -5}, "max_cycles", "whole number >= 0"),
    ({"space_group": "225 0"}, "space_group", "setting >= 1"),
    ({"algorithm": 7}, "algorithm", "1 (L-BFGS)"),
    ({"weight_cn": [0, 0]}, "weight_cn", "eight numbers"),
    ({"map_format": "png"}, "map_format", "'ccp4', 'mrc', 'xsf'"),
    ({"lambda_": "fast"}, "lambda", "'auto'"),
    ({"analysis_line": [[0, 0, 0, 1, 1, 1], [0, 0, 0]]}, "analysis_line", "[x1, y1, z1, x2, y2, z2]"),
    ({"analysis_section": ["hkl", 0, 0, 0]}, "analysis_section", "'hkl'"),
    ({"analysis_model": "no_such_model.cif"}, "analysis_model", "no file"),
    ({"title": "a\nmax_cycles 1"}, "title", "one line"),
    ({"no_such_keyword": 1}, "no_such_keyword", "the keywords are"),
    ({"space_group": "225 1"}, "space_group", "si.mem gives its own cell and space group"),
])
def test_bad_keywords_raise_before_the_run(tmp_path, keywords, named, accepted):
    condition = copy_example("si", tmp_path)
    seen = []
    with pytest.raises(ValueError) as raised:
        oska.run(condition, lambda *values: seen.append(values), **keywords)
    message = str(raised.value)
    assert named in message and accepted in message, message
    assert seen == []  # not one cycle ran


def test_keywords_lambda_repeated_sections_and_warnings(tmp_path):
    condition = copy_example("zno", tmp_path)
    alias = oska.run(condition, max_cycles=3, algorithm=0, lambda_=0.02).cycles
    keyword = oska.run(condition, max_cycles=3, algorithm=0, **{"lambda": 0.02}).cycles
    default = oska.run(condition, max_cycles=3, algorithm=0).cycles
    assert alias == keyword and alias != default
    result = oska.run(condition, max_cycles=2, analysis=True,
                      analysis_section=[["hkl", 0, 0, 1, 0], [0, 0, 0, 1, 0, 0, 0, 1, 0]])
    assert len(result.analysis["positive"]["section_values"]) == 2
    # A prior of another cell is only a warning for the MEM run (the analysis
    # refuses such a model: its labels would be wrong).
    model = os.path.join(EXAMPLES, "si", "si_model.cif")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        oska.run(condition, max_cycles=2, analysis=False, prior_model=model)
    texts = [str(w.message) for w in caught if issubclass(w.category, oska.OskaWarning)]
    assert any(re.search(r"model's cell .* differs .* placed in the data set's cell", t) for t in texts), texts


def test_every_condition_keyword_has_a_check():
    # The keyword table of the README lists what the program reads; a keyword
    # added there without a check here could not be passed from Python.
    from conftest import SOURCE_DIR
    from oska.keywords import CHECKS

    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as handle:
        text = handle.read()
    table = text.split("## Condition file (.oska)", 1)[1].split("\n## ", 1)[0]
    listed = set(re.findall(r"^\| `([a-z_]+)` \|", table, flags=re.M))
    assert listed and listed == set(CHECKS), listed ^ set(CHECKS)
