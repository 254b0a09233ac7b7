"""The module against the oska program, and its own contract: progress
callback, stop, errors, keyword arguments and threads."""

import csv
import os
import re
import signal
import struct
import threading

import numpy as np
import pytest

oska = pytest.importorskip("oska", reason="the Python module oska is not built")

from conftest import copy_example  # noqa: E402

SHORT = 60  # cycles of the zno runs compared with the program


def report_value(report, label):
    match = re.search(r"%s\s*=\s*([-+0-9.Ee]+)" % re.escape(label), report)
    assert match, label
    return float(match.group(1))


def read_pgrid_records(path):
    """The program's .pgrid as written: grid and (index, value) records."""
    with open(path, "rb") as handle:
        data = handle.read()
    words = struct.unpack_from("<4i", data, 0)
    assert words[0] == 3
    offset = 16 + 80
    _, flag, values, _, n1, n2, n3, nasym = struct.unpack_from("<8i", data, offset)
    offset += 32 + 24
    if flag:
        count = struct.unpack_from("<i", data, offset)[0]
        offset += 12 + count * 12 * 4 + 12
    records = []
    for _ in range(nasym):
        index = struct.unpack_from("<i", data, offset)[0] if flag else None
        offset += 4 if flag else 0
        records.append((index, struct.unpack_from("<f", data, offset)[0]))
        offset += 4 * values
    return (n1, n2, n3), records


@pytest.fixture(scope="module")
def zno_module_run(zno_program_run):
    condition, _ = zno_program_run
    return oska.run(condition, analysis=True)


def test_statistics_equal_the_programs_report(zno_program_run, zno_module_run):
    condition, _ = zno_program_run
    with open(os.path.join(os.path.dirname(condition), "zno.out")) as handle:
        report = handle.read().split("End of MEM analysis")[1]
    s = zno_module_run.statistics
    assert s["cycles"] == int(report_value(report, "Number of cycles")) == SHORT
    assert s["constr"] == pytest.approx(report_value(report, "CONSTR"), rel=1e-6)
    assert s["rf"] == pytest.approx(report_value(report, "RF"), abs=1e-6)
    assert s["wrf"] == pytest.approx(report_value(report, "wRF"), abs=1e-6)
    assert s["entropy"] == pytest.approx(report_value(report, "Information Entropy (+)"), rel=1e-6)
    assert s["f000"] == 76.0 and not s["converged"] and not s["stopped"]


def test_density_equals_the_pgrid_once_rounded(zno_program_run, zno_module_run):
    condition, _ = zno_program_run
    stored = oska.read_density(os.path.join(os.path.dirname(condition), "zno.pgrid"))
    density = zno_module_run.density
    assert density.dtype == np.float64 and density.shape == (52, 30, 30)
    assert zno_module_run.density_negative is None
    np.testing.assert_array_equal(density.astype(np.float32), stored["density"].astype(np.float32))
    # Whole cell per cubic angstrom: the content adds up to F(000).
    volume = np.prod(zno_module_run.cell[:3]) * np.sin(np.radians(120.0))
    assert density.mean() * volume == pytest.approx(76.0, rel=1e-3)


def test_density_layout_is_z_y_x_as_the_pgrid_voxel_order(zno_program_run, zno_module_run):
    condition, _ = zno_program_run
    (n1, n2, n3), records = read_pgrid_records(os.path.join(os.path.dirname(condition), "zno.pgrid"))
    index, value = max(records, key=lambda r: r[1])
    x, y, z = index % (n1 + 1), index // (n1 + 1) % (n2 + 1), index // ((n1 + 1) * (n2 + 1))
    assert len({x, y, z}) == 3  # a voxel whose axes cannot be confused
    assert np.float32(zno_module_run.density[z, y, x]) == np.float32(value)
    assert zno_module_run.grid == (n1, n2, n3)


def test_analysis_equals_the_programs_maxima_table(zno_program_run, zno_module_run):
    condition, _ = zno_program_run
    with open(os.path.join(os.path.dirname(condition), "zno_maxima.csv"), newline="") as handle:
        table = list(csv.DictReader(handle))
    maxima = zno_module_run.analysis["positive"]["maxima"]
    assert [m["label"] for m in maxima] == [row["label"] for row in table]
    for peak, row in zip(maxima, table):
        assert peak["height"] == pytest.approx(float(row["height [e/A^3]"]), rel=1e-5)
        assert peak["fract"] == pytest.approx([float(row[a]) for a in "xyz"], abs=1e-6)


def read_feedback(path):
    """The program's .fba: (h, k, l) -> (A, B) of the calculated structure factors."""
    with open(path) as handle:
        lines = handle.read().split("\n")[2:]
    values = {}
    for line in lines:
        words = line.split()
        if len(words) == 5:
            values[tuple(int(w) for w in words[:3])] = (float(words[3]), float(words[4]))
    return values


def test_reflection_table_equals_the_programs_feedback(zno_program_run, zno_module_run):
    condition, _ = zno_program_run
    feedback = read_feedback(os.path.join(os.path.dirname(condition), "zno.fba"))
    table = zno_module_run.reflections
    isolated = np.flatnonzero(table["block"] == oska.REFLECTION_BLOCKS.index("isolated"))
    assert len(isolated) > 0 and np.all(table["sigma"][isolated] > 0)
    matched = 0
    for j in isolated:
        key = (int(table["h"][j]), int(table["k"][j]), int(table["l"][j]))
        if key in feedback:
            a, b = feedback[key]
            assert table["a_calc"][j] == pytest.approx(a, rel=1e-6, abs=1e-6)
            assert table["b_calc"][j] == pytest.approx(b, rel=1e-6, abs=1e-6)
            matched += 1
    assert matched > len(isolated) // 2


@pytest.mark.parametrize("name, stem, algorithm", [
    ("si", "si", "ZSPA"),                      # ZSPA fits it in about 55 cycles
    ("si_hkl", "si", "ZSPA, then L-BFGS"),     # intensities: ZSPA crawls, L-BFGS goes on
], ids=["zspa-alone", "handed-over"])
def test_default_says_which_algorithm_ended_the_run(tmp_path, name, stem, algorithm):
    condition = copy_example(name, tmp_path, "algorithm 3\n", stem=stem)
    result = oska.run(condition)
    statistics = result.statistics
    assert statistics["algorithm"] == algorithm and statistics["converged"]
    assert (statistics["handover_cycle"] > 0) == (algorithm != "ZSPA")
    # The cycle log runs on through the hand-over, one row per cycle.
    assert [c[0] for c in result.cycles] == list(range(1, len(result.cycles) + 1))


@pytest.mark.parametrize("name, stem, algorithm", [
    ("si_hkl", "si", "dual Newton"),       # the default takes the dual for intensities
    ("zno", "zno", "ZSPA"),                # and ZSPA first for structure factors
], ids=["intensities", "structure-factors"])
def test_default_chooses_by_the_data_and_says_why_the_run_ended(tmp_path, name, stem, algorithm):
    result = oska.run(copy_example(name, tmp_path, "algorithm 5\n", stem=stem))
    statistics = result.statistics
    assert statistics["algorithm"] == algorithm and statistics["converged"]
    assert statistics["end_reason"].startswith("converged: CONSTR")
    forward, backward = statistics["transforms"]
    assert forward >= backward >= 0


@pytest.mark.parametrize("algorithm", [0, 1], ids=["zspa", "lbfgs"])
def test_progress_sees_every_cycle_and_can_stop(tmp_path, algorithm):
    condition = copy_example("si", tmp_path)
    seen = []
    result = oska.run(condition, lambda *values: seen.append(values), algorithm=algorithm, max_cycles=25)
    assert [v[0] for v in seen] == list(range(1, len(seen) + 1)) and len(seen) >= 20
    assert seen == [tuple(c[:4]) for c in result.cycles]
    assert seen[-1][1] == result.statistics["constr"] and seen[-1][3] == result.statistics["rf"]

    seen.clear()

    def until_five(cycle, *_):
        seen.append(cycle)
        return cycle < 5

    stopped = oska.run(condition, until_five, algorithm=algorithm, max_cycles=25)
    assert seen == [1, 2, 3, 4, 5] and stopped.statistics["stopped"]
    assert stopped.statistics["cycles"] <= 6


def test_exception_in_progress_stops_and_propagates(tmp_path):
    condition = copy_example("si", tmp_path)
    calls = []

    def progress(cycle, *_):
        calls.append(cycle)
        if cycle == 3:
            raise ValueError("enough")

    with pytest.raises(ValueError, match="enough"):
        oska.run(condition, progress, max_cycles=50)
    assert calls == [1, 2, 3]


def test_interrupt_stops_a_run_without_callback(tmp_path):
    # The timer thread runs only if the engine released the GIL.
    condition = copy_example("zno", tmp_path)
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            oska.run(condition, algorithm=1, max_cycles=100000, epsilon=1e-30)
    finally:
        timer.cancel()


@pytest.mark.parametrize("content, keywords, message", [
    (None, {}, "Input file could not be opened"),
    ("data missing.mem\n", {}, "missing.mem"),
    ("data bad.mem\n", {}, "Failed to read input file"),
    ("data bad.mem\ncell 1 2\n", {}, "The cell line of the condition file gives 2 of the six numbers"),
], ids=["missing-condition", "missing-data", "unreadable-data", "short-cell"])
def test_bad_input_raises_the_programs_message(tmp_path, content, keywords, message):
    (tmp_path / "bad.mem").write_text("not a data set\n1 2 3\n")
    condition = tmp_path / "run.oska"
    if content is not None:
        condition.write_text(content)
    with pytest.raises(oska.OskaError, match=re.escape(message)) as raised:
        oska.run(condition, **keywords)
    # The message is the reason; the log holds it too, after what came before.
    assert raised.value.log.rstrip().endswith(str(raised.value).rstrip())


def test_data_file_and_keywords_alone(tmp_path):
    condition = copy_example("si", tmp_path)
    data = os.path.join(os.path.dirname(condition), "si.mem")
    by_file = oska.run(condition, max_cycles=7)
    by_keywords = oska.run(None, data=data, max_cycles=7, algorithm=1, scale_sigma=1, weight_cn=[1, 0, 0, 0, 0, 0, 0, 0],
                           weight_d="auto", weight_m=0, sigma_cutoff=3, delta_d=0)
    assert by_file.statistics["cycles"] == 7
    np.testing.assert_array_equal(by_file.density, by_keywords.density)
    assert oska.run(data, max_cycles=3).statistics["cycles"] == 3


def test_write_files_on_request_only(tmp_path):
    condition = copy_example("si", tmp_path)
    folder = os.path.dirname(condition)
    result = oska.run(condition, max_cycles=5)
    assert not os.path.exists(result.pgrid_path)
    result = oska.run(condition, max_cycles=5, write_files=True, map_format="ccp4")
    for name in ("si.pgrid", "si.out", "si.ccp4", "si_cycles.csv"):
        assert os.path.exists(os.path.join(folder, name)), name


def test_parallel_threads_give_the_results_of_a_lone_run(tmp_path):
    condition = copy_example("zno", tmp_path)
    alone = oska.run(condition, max_cycles=30, threads=2)
    results = [None, None]

    def work(slot):
        results[slot] = oska.run(condition, max_cycles=30, threads=2)

    workers = [threading.Thread(target=work, args=(slot,)) for slot in range(2)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for result in results:
        np.testing.assert_array_equal(result.density, alone.density)
        assert result.statistics == alone.statistics


def test_uncertainty_members_repeat_on_any_thread_count_and_fill_the_sigma_file(tmp_path):
    condition = copy_example("si", tmp_path)
    keywords = dict(analysis=True, uncertainty=4, analysis_threshold="5%", prior_model="si_model.cif",
                    analysis_line=[0.125, 0.125, 0.125, 0, 0, 0, 11])
    one = oska.run(condition, threads=1, **keywords)
    two = oska.run(condition, threads=2, write_files=True, **keywords)
    other_seed = oska.run(condition, threads=2, uncertainty_seed=5, **keywords)
    assert one.uncertainty["members"] == 4 and one.uncertainty["seed"] == 1
    assert one.sigma.shape == one.density.shape and one.sigma_negative is None
    assert np.all(np.isfinite(one.sigma)) and one.sigma.min() >= 0 and one.sigma.max() > 0
    # The members draw the same data whatever the team; another seed, other data.
    np.testing.assert_array_equal(one.sigma, two.sigma)
    assert not np.array_equal(one.sigma, other_seed.sigma)
    # The solution is what the run gives without members.
    alone = oska.run(condition, threads=1, **dict(keywords, uncertainty=0))
    np.testing.assert_array_equal(one.density, alone.density)
    assert alone.sigma is None and alone.uncertainty is None
    channel = one.analysis["positive"]
    assert channel["members"] == 4
    bond = channel["bonds"][0]
    assert bond["density_sigma"] > 0 and bond["laplacian_sigma"] > 0
    assert channel["line_sigmas"][0][-1] == pytest.approx(bond["density_sigma"], rel=0.05)
    on_file = oska.read_density(os.path.join(os.path.dirname(condition), "si_sigma.pgrid"))["density"]
    np.testing.assert_array_equal(on_file, two.sigma.astype(np.float32))


@pytest.mark.parametrize("call", ["run", "model_sites"])
def test_a_callback_that_calls_the_module_gets_an_error_not_a_deadlock(tmp_path, call):
    # The run holds the module until it ends: waiting for it from its own
    # callback would never end (nor would Ctrl-C end it).
    condition = copy_example("si", tmp_path)
    model = os.path.join(os.path.dirname(condition), "si.mem")
    raised = []

    def progress(cycle, *_):
        try:
            if call == "run":
                oska.run(condition, max_cycles=2)
            else:
                oska.model_sites(model)
        except oska.OskaError as error:
            raised.append(str(error))
        return cycle < 3

    finished = []
    worker = threading.Thread(target=lambda: finished.append(oska.run(condition, progress, max_cycles=20)))
    worker.start()
    worker.join(60)
    assert not worker.is_alive(), "the run waits for itself"
    assert finished and finished[0].statistics["stopped"]
    assert len(raised) == 3
    assert "cannot be called from the progress callback of a run" in raised[0]
    assert ("oska.%s " % call) in raised[0]


@pytest.mark.parametrize("algorithm", [2])
def test_an_algorithm_that_runs_no_optimisation_is_refused(tmp_path, algorithm):
    condition = copy_example("si", tmp_path)
    with pytest.raises(oska.OskaError, match="algorithm %d runs no optimisation" % algorithm):
        oska.run(condition, algorithm=algorithm, max_cycles=3)


def test_a_run_stopped_from_python_says_so_in_its_report(tmp_path):
    condition = copy_example("si", tmp_path)
    result = oska.run(condition, lambda cycle, *_: cycle < 4, max_cycles=30, write_files=True)
    assert result.statistics["stopped"]
    with open(result.report_path) as handle:
        report = handle.read()
    assert "MEM analysis stopped by its caller" in report
    assert "End of MEM analysis" not in report
    complete = oska.run(condition, max_cycles=5, write_files=True)
    with open(complete.report_path) as handle:
        assert "End of MEM analysis" in handle.read()
