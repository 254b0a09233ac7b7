"""examples/series/run_series.py against a scheduler and two workers started
with the dask commands, as on a cluster: the table equals a sequential run's."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

oska = pytest.importorskip("oska", reason="the Python module oska is not built")
distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")

from conftest import SOURCE_DIR, copy_example  # noqa: E402

SCRIPT = os.path.join(SOURCE_DIR, "examples", "series", "run_series.py")
WORKERS = 2
START_SECONDS = 60


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def dask_command():
    found = shutil.which("dask")
    if found is None:
        pytest.skip("the dask command (python3-dask) is not installed")
    return found


@pytest.fixture
def scheduler(tmp_path):
    """A scheduler and two worker processes on free local ports; each in its
    own process group, ended whatever the test's outcome."""
    dask = dask_command()
    address = "tcp://127.0.0.1:%d" % free_port()
    common = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True, cwd=str(tmp_path))
    processes = [subprocess.Popen([dask, "scheduler", "--host", "127.0.0.1", "--port", address.rsplit(":", 1)[1],
                                   "--no-dashboard"], **common)]
    try:
        for _ in range(WORKERS):
            processes.append(subprocess.Popen([dask, "worker", address, "--nthreads", "1", "--no-nanny",
                                               "--no-dashboard", "--local-directory", str(tmp_path)], **common))
        with distributed.Client(address, timeout=START_SECONDS) as client:
            client.wait_for_workers(WORKERS, timeout=START_SECONDS)
        yield address
    finally:
        for process in processes:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        for process in processes:
            try:
                process.wait(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def run_series(*arguments):
    done = subprocess.run([sys.executable, SCRIPT, "--analysis", *arguments], capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr


def test_series_on_dask_workers_equals_a_sequential_run(tmp_path, scheduler):
    files = [copy_example("si", tmp_path / "a", "max_cycles 20\n"),
             copy_example("si", tmp_path / "b", "max_cycles 20\n", "si_fos"),
             copy_example("zno", tmp_path / "c", "max_cycles 20\n")]
    (tmp_path / "bad.oska").write_text("data none.mem\n")
    files.append(str(tmp_path / "bad.oska"))
    on_dask, sequential = tmp_path / "dask.csv", tmp_path / "sequential.csv"
    run_series("--scheduler", scheduler, "--out", str(on_dask), *files)
    run_series("--sequential", "--out", str(sequential), *files)
    table = on_dask.read_text()
    assert table == sequential.read_text()
    rows = table.strip().split("\n")
    assert len(rows) == 1 + len(files)
    assert rows[0].startswith("file,cycles,CONSTR,RF,wRF,converged,max1_label,max1_height")
    for row, path in zip(rows[1:4], files):
        fields = row.split(",")
        assert fields[0] == path and fields[1] == "20" and fields[6] != ""
    assert "none.mem" in rows[4]


def load_series_script():
    import importlib.util

    spec = importlib.util.spec_from_file_location("run_series", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_one_failing_member_costs_only_its_own_row(tmp_path, monkeypatch):
    series = load_series_script()
    good = copy_example("si", tmp_path / "a", "max_cycles 5\n")
    # A data file whose title is Latin-1 is a normal member.
    latin1 = copy_example("si", tmp_path / "b", "max_cycles 5\n")
    data = os.path.join(os.path.dirname(latin1), "si.mem")
    with open(data, "rb") as handle:
        text = handle.read().replace(b"Silicon, X-ray", b"Silicium \xe9t\xe9, X-ray")
    with open(data, "wb") as handle:
        handle.write(text)
    os.remove(latin1)
    broken = str(tmp_path / "broken.oska")
    real_run = oska.run

    def run(path, **keywords):
        # Any exception, not only the program's own, is the member's.
        if path == broken:
            raise MemoryError("no room for the grid")
        return real_run(path, **keywords)

    monkeypatch.setattr(oska, "run", run)
    rows = [series.analyse(p, None, False, threads=1) for p in (good, data, broken)]
    assert [r["file"] for r in rows] == [good, data, broken]
    assert rows[0]["cycles"] == 5 and rows[1]["cycles"] > 0 and "error" not in rows[0] and "error" not in rows[1]
    assert rows[2]["error"] == "MemoryError: no room for the grid"


def test_local_process_pool_equals_a_sequential_run(tmp_path):
    files = [copy_example("si", tmp_path / "a", "max_cycles 20\n"),
             copy_example("zno", tmp_path / "c", "max_cycles 20\n")]
    (tmp_path / "bad.oska").write_text("data none.mem\n")
    files.append(str(tmp_path / "bad.oska"))
    local, sequential = tmp_path / "local.csv", tmp_path / "sequential.csv"
    run_series("--out", str(local), *files)
    run_series("--sequential", "--out", str(sequential), *files)
    table = local.read_text()
    assert table == sequential.read_text()
    rows = table.strip().split("\n")
    assert len(rows) == 1 + len(files) and "none.mem" in rows[3]
