#!/usr/bin/env python3
"""Runs one OSKA analysis per condition file of a series, here or through Dask.

    run_series.py [--scheduler ADDRESS] [--out series.csv] CONDITION_FILE...

Without --scheduler a pool of processes on this machine does the work (one
process per analysis, at most one per core, each analysis with an equal
share of the cores: processes x threads never exceed the cores, so they do
not fight over them). With --scheduler the tasks go to the
scheduler at ADDRESS (tcp://host:8786), whose workers were started with
`dask scheduler` and `dask worker` on a cluster, or by dask-jobqueue. Every
worker must import the Python module oska. Each task runs its analysis with
as many threads as the cores its worker was given, shared among the
worker's task slots.

The table has one row per condition file, in the order given: file, cycles,
CONSTR, RF, wRF, converged and, where the density analysis ran, the label,
height and position of the highest maxima; a file that could not be
analysed has the reason in the column error instead (the program's message,
or the type and message of any other exception), and the others' rows are
still written.
"""

import argparse
import csv
import os
import sys

# Maxima listed per row.
MAXIMA_COLUMNS = 3
FIELDS = ["file", "cycles", "CONSTR", "RF", "wRF", "converged"] + [
    "max%d_%s" % (k, part) for k in range(1, MAXIMA_COLUMNS + 1) for part in ("label", "height", "x", "y", "z")
] + ["error"]


def worker_threads():
    """The cores of this worker's process, shared among its task slots."""
    cores = len(os.sched_getaffinity(0))
    try:
        from distributed import get_worker

        worker = get_worker()
        state = getattr(worker, "state", None)
        slots = state.nthreads if state is not None else worker.nthreads
    except (ImportError, ValueError):
        slots = 1
    return max(1, cores // max(1, slots))


def local_threads(workers):
    """Threads per analysis when `workers` analyses share this machine."""
    cores = len(os.sched_getaffinity(0))
    return max(1, cores // max(1, workers))


def analyse(path, analysis, write_files, threads=None):
    """One row of the table: the analysis of one condition file."""
    try:
        import oska

        result = oska.run(path, write_files=write_files, analysis=analysis,
                          threads=worker_threads() if threads is None else threads)
        return result_row(path, result)
    except Exception as error:  # noqa: BLE001  (whatever it was, it is this file's)
        # One unusable data set must not cost the rest of the series.
        reason = " ".join(str(error).split())
        if type(error).__name__ != "OskaError":
            reason = "%s: %s" % (type(error).__name__, reason)
        return {"file": path, "error": reason}


def result_row(path, result):
    s = result.statistics
    row = {"file": path, "cycles": s["cycles"], "CONSTR": "%.7e" % s["constr"], "RF": "%.6f" % s["rf"],
           "wRF": "%.6f" % s["wrf"], "converged": int(s["converged"])}
    if result.analysis and "positive" in result.analysis:
        maxima = sorted(result.analysis["positive"]["maxima"], key=lambda m: -abs(m["height"]))
        for k, peak in enumerate(maxima[:MAXIMA_COLUMNS], start=1):
            row["max%d_label" % k] = peak["label"]
            row["max%d_height" % k] = "%.6g" % peak["height"]
            for axis, value in zip("xyz", peak["fract"]):
                row["max%d_%s" % (k, axis)] = "%.4f" % value
    return row


def run_local(paths, analysis, write_files):
    """The series on this machine: one process per analysis slot (the module
    runs one analysis at a time per process), each with its share of the
    cores. A process pool starts in a fraction of a second, where a Dask
    LocalCluster takes seconds per worker."""
    from concurrent.futures import ProcessPoolExecutor
    from multiprocessing import get_context

    workers = min(len(paths), len(os.sched_getaffinity(0)))
    threads = local_threads(workers)
    # spawn: a forked child would inherit the parent's OpenMP and BLAS state.
    with ProcessPoolExecutor(max_workers=workers, mp_context=get_context("spawn")) as pool:
        futures = [pool.submit(analyse, p, analysis, write_files, threads) for p in paths]
        rows = []
        for path, future in zip(paths, futures):
            try:
                rows.append(future.result())
            except Exception as error:  # noqa: BLE001  (a worker that died takes only its row)
                rows.append({"file": path, "error": "%s: %s" % (type(error).__name__, " ".join(str(error).split()))})
        return rows


def run_on_dask(paths, scheduler, analysis, write_files):
    from distributed import Client

    client = Client(scheduler)
    try:
        # pure=False: a file may change between two runs of the series.
        futures = client.map(analyse, paths, analysis=analysis, write_files=write_files, pure=False)
        return client.gather(futures)
    finally:
        client.close()


def write_table(rows, out):
    with open(out, "w", newline="") as handle:
        writer = csv.DictWriter(handle, fieldnames=FIELDS, restval="")
        writer.writeheader()
        writer.writerows(rows)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: processes on this machine)")
    parser.add_argument("--out", default="series.csv", help="the CSV table (default series.csv)")
    parser.add_argument("--analysis", action="store_true", help="analyse every density (maxima in the table)")
    parser.add_argument("--write-files", action="store_true", help="write each run's result files beside its data")
    parser.add_argument("--sequential", action="store_true", help="run here, one after the other, without Dask")
    parser.add_argument("files", nargs="+", metavar="CONDITION_FILE")
    args = parser.parse_args(argv)
    paths = [os.path.abspath(p) for p in args.files]
    analysis = True if args.analysis else None
    if args.sequential:
        rows = [analyse(p, analysis, args.write_files) for p in paths]
    elif args.scheduler:
        rows = run_on_dask(paths, args.scheduler, analysis, args.write_files)
    else:
        rows = run_local(paths, analysis, args.write_files)
    write_table(rows, args.out)
    print("%d analyses written to %s" % (len(rows), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
