"""OSKA from Python: Maximum-Entropy analyses of diffraction data.

    >>> import oska
    >>> result = oska.run("examples/zno/zno.oska", max_cycles=500)
    >>> result.statistics["rf"], result.density.shape

``run`` analyses a condition file (or a data file with default settings);
keyword arguments override or add condition-file keywords. The result holds
the density of the whole cell as a numpy array (per cubic angstrom, shape
(N3, N2, N1), so that ``density[z, y, x]``), the statistics of the report,
the structure-factor table and, when asked for, the density analysis.

Keyword arguments are checked before the run (ValueError naming the keyword
and what it accepts). Errors of the program raise ``oska.OskaError``: its
message is the reason, its attribute ``log`` everything the run printed.
The program's warnings arrive as Python warnings (``oska.OskaWarning``).
One analysis runs at a time in a process: a second call from another thread
waits for the first (the data-set readers share process-wide tables).
"""

import os as _os
import re as _re
import warnings as _warnings

import numpy as _np

from . import _oska, interop as _interop
from ._oska import OskaError
from .keywords import keyword_lines as _keyword_lines

try:
    from ._version import __version__
except ImportError:  # a source tree without a build
    __version__ = "unknown"

__all__ = ["run", "Result", "read_density", "read_map", "model_sites", "OskaError", "OskaWarning", "__version__"]

_oska.start(_oska.__file__)


class OskaWarning(UserWarning):
    """A warning of the program during a run (a setting it ignored, a model
    that does not fit the data, ...)."""


# Lines of the run's log that are warnings: what the program reports and
# then goes on without.
_WARNING_LINE = _re.compile(r"^\s*(Warning\b|Note:)|\bignored\b")

# Codes of the reflection table's "block" column.
REFLECTION_BLOCKS = ("forbidden", "isolated", "grouped", "unobserved")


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
        kind: "MEM(F)" (a density) or "MEM(I)" (intensities fitted: a
            Patterson-type function in the Patterson group).
        operators: the symmetry operators of the group in the data's
            setting as coordinate triplets ("-x+1/4,-y+1/4,z").
        hall_symbol, setting: gemmi's Hall symbol and extended
            Hermann-Mauguin symbol of that setting (None where gemmi
            knows no group with these operators).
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

    def to_gemmi(self, channel="positive"):
        """The channel ("positive" or "negative") as a gemmi.FloatGrid with
        the cell and the space group in the data's own setting."""
        return _interop.to_gemmi(self, channel)

    def to_xarray(self):
        """The densities as an xarray.Dataset on fractional x, y, z with the
        cell, group, kind and units as attributes."""
        return _interop.to_xarray(self)

    def reflection_table(self):
        """The reflections as a pandas DataFrame (block as a category)."""
        return _interop.reflection_table(self)

    def cycle_table(self):
        """cycle, constr, lambda, rf, wrf per cycle as a pandas DataFrame."""
        return _interop.cycle_table(self)

    def maxima_table(self):
        """The maxima of the density analysis as a pandas DataFrame."""
        return _interop.maxima_table(self)

    def basin_table(self):
        """The basin totals of the density analysis per channel (DataFrame)."""
        return _interop.basin_table(self)

    def view(self, levels=None, model=None):
        """The 3-D view (isosurfaces, cell edges, model atoms) as a plotly
        figure; shown inline in a notebook."""
        from . import view

        return view.figure_of_result(self, levels=levels, model=model)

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
            weight_cn=[1, 0, 0, 0, 0, 0, 0, 0], analysis_threshold="2%",
            lambda_=0.01, ...); they override the file's own lines and are
            checked first. Booleans become 1/0, lists space-separated
            values; analysis_line and analysis_section take a list of
            lines for several.

    Raises:
        ValueError: an unknown keyword or a value it does not take, with
            what it accepts; paths (analysis_model, prior_model, data) that
            name no file.
        OskaError: the reason when the settings, the data or a result file
            cannot be used; its attribute log holds the run's messages.

    Warns:
        OskaWarning: each warning the program printed during the run.
    """
    if path is None:
        folder = _os.getcwd()
    else:
        folder = _os.path.dirname(_os.path.abspath(_os.fspath(path)))
    pairs = _keyword_lines(keywords, folder, path)
    # Bytes: a path of any encoding reaches the file system unchanged.
    fields = _oska.run(b"" if path is None else _os.fsencode(path), pairs, progress, bool(write_files), analysis,
                       int(threads))
    result = Result(fields)
    for message in _warning_messages(result.log):
        _warnings.warn(message, OskaWarning, stacklevel=2)
    return result


def _warning_messages(log):
    """The warnings of a run's log, each with the lines that continue it
    (those that start in lower case)."""
    messages = []
    lines = log.splitlines()
    for k, line in enumerate(lines):
        if not _WARNING_LINE.search(line):
            continue
        text = line.strip()
        for more in lines[k + 1:]:
            if not more[:1].islower():
                break
            text += " " + more.strip()
        messages.append(text)
    return messages


def read_density(path):
    """Read a .pgrid density file over the whole cell.

    Returns a dict with title, grid (N1, N2, N3), cell, density (numpy
    float64 array (N3, N2, N1), per cubic angstrom) and density_negative
    (None for a one-channel file).
    """
    return _oska.read_density(_os.fsencode(path))


def read_map(path):
    """Read a density map of any program: CCP4/MRC through gemmi (the whole
    cell, expanded by the file's symmetry), or the first grid of an XSF
    file. Returns a dict like read_density, with space_group."""
    return _interop.read_map(path)


def model_sites(path):
    """The atoms of a CIF structure model as (label, (x, y, z)) pairs."""
    return _oska.model_sites(_os.fsencode(path))
