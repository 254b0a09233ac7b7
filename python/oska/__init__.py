"""OSKA from Python: Maximum-Entropy analyses of diffraction data.

    >>> import oska
    >>> result = oska.run("examples/zno/zno.oska", max_cycles=500)
    >>> result.statistics["rf"], result.density.shape

``run`` analyses a condition file (or a data file with default settings);
keyword arguments override or add condition-file keywords. The result holds
the density of the whole cell as a numpy array (per cubic angstrom, shape
(N3, N2, N1), so that ``density[z, y, x]``), the statistics of the report,
the structure-factor table and, when asked for, the density analysis.

Errors of the program raise ``oska.OskaError`` with the program's message.
One analysis runs at a time in a process: a second call from another thread
waits for the first (the data-set readers share process-wide tables).
"""

import os as _os

import numpy as _np

from . import _oska
from ._oska import OskaError

__all__ = ["run", "Result", "read_density", "model_sites", "OskaError"]

_oska.start(_oska.__file__)

# Codes of the reflection table's "block" column.
REFLECTION_BLOCKS = ("forbidden", "isolated", "grouped", "unobserved")


def _keyword_text(value):
    """A keyword argument as the text of a condition-file line."""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, (list, tuple)):
        return " ".join(_keyword_text(v) for v in value)
    if isinstance(value, _os.PathLike):
        return _os.fspath(value)
    return str(value)


class Result:
    """What one analysis gives.

    Attributes:
        density: numpy float64 array (N3, N2, N1), the first density channel
            of the whole cell per cubic angstrom; ``density[z, y, x]`` is the
            voxel at fractional coordinates (x/N1, y/N2, z/N3).
        density_negative: the second channel (negative scattering lengths,
            stored as negative numbers), or None when the run has none.
        statistics: dict with cycles, constr, rf, wrf, wconstr, lambda,
            entropy, entropy_negative, f000, f000_negative, converged,
            stopped (by the progress callback), fft, algorithm ("ZSPA",
            "L-BFGS", "ZSPA, then L-BFGS" or "dual Newton": what ran),
            handover_cycle (the cycle after which ZSPA handed over to
            L-BFGS, 0 if it did not), end_reason (why the iteration ended,
            in the report's words) and transforms (forward and backward
            FFTs of the run; 0 on the DFT path).
        reflections: dict of numpy columns h, k, l, block (index into
            REFLECTION_BLOCKS), inv_d, a_obs, b_obs, sigma (NaN where there
            is no observation), a_calc, b_calc, weight, f_obs, f_calc.
        cycles: list of (cycle, CONSTR, lambda, RF, wRF) tuples.
        analysis: None, or per channel ("positive", "negative") a dict with
            the maxima, bond critical points and basin totals.
        title, space_group, group_number, grid (N1, N2, N3), cell.
        pgrid_path, report_path: where the result files are (or would be)
            written; files are written only with ``write_files=True``.
        log: the messages the program printed during the run.
    """

    def __init__(self, fields):
        for name, value in fields.items():
            setattr(self, name, value)
        table = self.reflections
        table["f_obs"] = _np.hypot(table["a_obs"], table["b_obs"])
        table["f_calc"] = _np.hypot(table["a_calc"], table["b_calc"])

    def __repr__(self):
        s = self.statistics
        return "<oska.Result %r: %d cycles, CONSTR %.6g, RF %.6f, grid %s>" % (
            self.title, s["cycles"], s["constr"], s["rf"], self.grid)


def run(path, progress=None, *, write_files=False, analysis=None, threads=0, **keywords):
    """Run one MEM analysis and return a Result.

    Args:
        path: a condition file (.oska), a data file (.mem, .mep, .fos,
            .fcf, .hkl, .ffo, BayMEM) analysed with default settings, or None
            to build the settings from the keywords alone (then ``data=``
            names the data file).
        progress: optional callable progress(cycle, constr, lam, rf), called
            after every cycle; returning False stops the run after that cycle
            (the result then has statistics["stopped"] True). An exception
            it raises, and Ctrl-C (KeyboardInterrupt), stop the run too and
            are raised once the run has ended.
        write_files: write the usual result files (report, .pgrid, maps of
            map_format, cycle log, and the analysis files) as the oska
            program does.
        analysis: True or False to run the density analysis or not; None
            follows the condition file's keyword ``analysis``.
        threads: threads of the run; 0 uses what OpenMP would use
            (OMP_NUM_THREADS or every core).
        **keywords: condition-file keywords (max_cycles=500, map_format="ccp4",
            weight_cn=[1, 0, 0], analysis_threshold=0.1, ...); they override
            the file's own lines. Booleans become 1/0, lists become
            space-separated values.

    Raises:
        OskaError: the program's message when the settings, the data or a
            result file cannot be used.
    """
    pairs = [(name.lower(), _keyword_text(value)) for name, value in keywords.items()]
    fields = _oska.run("" if path is None else _os.fspath(path), pairs, progress, bool(write_files), analysis,
                       int(threads))
    return Result(fields)


def read_density(path):
    """Read a .pgrid density file over the whole cell.

    Returns a dict with title, grid (N1, N2, N3), cell, density (numpy
    float64 array (N3, N2, N1), per cubic angstrom) and density_negative
    (None for a one-channel file).
    """
    return _oska.read_density(_os.fspath(path))


def model_sites(path):
    """The atoms of a CIF structure model as (label, (x, y, z)) pairs."""
    return _oska.model_sites(_os.fspath(path))
