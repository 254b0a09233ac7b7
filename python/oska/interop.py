"""A run's results in the tools crystallographers already script with:
gemmi grids, xarray datasets and pandas tables; and maps of other programs
read back through gemmi.

gemmi, xarray and pandas are imported only when asked for, so that the
module works without them.
"""

import os

import numpy as np

# What a channel's values are, by the kind of the analysis.
UNITS = {
    "MEM(F)": "content per cubic angstrom (electrons for X-rays, scattering length for neutrons)",
    "MEM(I)": "Patterson-type function per cubic angstrom (self-convolution of the density; sums to F(000)^2)",
}
CHANNELS = ("positive", "negative")


def channel_array(result, channel):
    """The (N3, N2, N1) array of `channel` ("positive" or "negative")."""
    if channel not in CHANNELS:
        raise ValueError("channel must be one of %s, not %r" % (", ".join(CHANNELS), channel))
    values = result.density if channel == "positive" else result.density_negative
    if values is None:
        raise ValueError("this run has no %s channel (X-ray data, or neutron data without negative "
                         "scattering lengths)" % channel)
    return values


def group_of(result):
    """gemmi's space group with exactly the run's operators (its setting)."""
    import gemmi

    ops = gemmi.GroupOps([gemmi.Op(triplet) for triplet in result.operators])
    group = gemmi.find_spacegroup_by_ops(ops)
    if group is None:
        raise ValueError("gemmi knows no space group with the operators of this run (%s)" % result.space_group)
    return group


def to_gemmi(result, channel="positive"):
    """The channel as a gemmi.FloatGrid with the run's cell and its space
    group in the data's own setting (origin choice, axes)."""
    import gemmi

    values = channel_array(result, channel)
    grid = gemmi.FloatGrid(np.asfortranarray(values.transpose(2, 1, 0), dtype=np.float32))
    grid.set_unit_cell(gemmi.UnitCell(*result.cell))
    grid.spacegroup = group_of(result)
    return grid


def to_xarray(result):
    """The densities as an xarray.Dataset on fractional coordinates x, y, z
    (the voxel corners, 0 <= x < 1), with the cell, group and units as
    attributes."""
    import xarray

    n1, n2, n3 = result.grid
    coords = {"z": np.arange(n3) / n3, "y": np.arange(n2) / n2, "x": np.arange(n1) / n1}
    units = UNITS[result.kind]
    variables = {"density": (("z", "y", "x"), result.density, {"units": units, "channel": "positive"})}
    if result.density_negative is not None:
        variables["density_negative"] = (("z", "y", "x"), result.density_negative,
                                         {"units": units, "channel": "negative"})
    attrs = {"title": result.title, "cell": list(result.cell), "space_group": result.space_group,
             "group_number": result.group_number, "hall_symbol": result.hall_symbol or "",
             "setting": result.setting or "", "operators": list(result.operators), "kind": result.kind,
             "units": units, "coordinates": "fractional, voxel corners"}
    dataset = xarray.Dataset(variables, coords=coords, attrs=attrs)
    for axis in "xyz":
        dataset[axis].attrs["units"] = "fraction of the cell edge"
    return dataset


def reflection_table(result):
    import pandas

    from . import REFLECTION_BLOCKS

    frame = pandas.DataFrame(result.reflections)
    frame["block"] = pandas.Categorical.from_codes(frame["block"], REFLECTION_BLOCKS)
    return frame


def cycle_table(result):
    import pandas

    return pandas.DataFrame(result.cycles, columns=["cycle", "constr", "lambda", "rf", "wrf"])


def maxima_table(result):
    """One row per maximum of every analysed channel (a column channel)."""
    import pandas

    rows = []
    for channel, analysis in (result.analysis or {}).items():
        for peak in analysis["maxima"]:
            row = {"channel": channel}
            row.update({key: value for key, value in peak.items() if key != "fract"})
            row.update(zip(("x", "y", "z"), peak["fract"]))
            rows.append(row)
    columns = ["channel", "label", "x", "y", "z", "height", "multiplicity", "nearest_atom", "distance", "content",
               "content_spread", "volume", "charge"]
    return pandas.DataFrame(rows, columns=columns)


def basin_table(result):
    """The basin totals per channel: what the maxima's basins hold and the rest."""
    import pandas

    rows = []
    for channel, analysis in (result.analysis or {}).items():
        rows.append({"channel": channel, "total": analysis["total"], "basin_total": analysis["basin_total"],
                     "reported_basins": len(analysis["maxima"]), "other_basins": analysis["other_basins"],
                     "other_content": analysis["other_content"]})
    return pandas.DataFrame(rows, columns=["channel", "total", "basin_total", "reported_basins", "other_basins",
                                           "other_content"])


def read_map(path):
    """A density map of any program: CCP4/MRC (.ccp4, .map, .mrc) through
    gemmi, or XSF (.xsf, the first 3-D data grid). Returns a dict like
    oska.read_density: title, grid (N1, N2, N3), cell, space_group (number,
    1 where the file says none), density (float64, (N3, N2, N1)) and
    density_negative (None)."""
    path = os.fspath(path)
    if path.lower().endswith(".xsf"):
        return read_xsf(path)
    import gemmi

    try:
        ccp4 = gemmi.read_ccp4_map(path)
        # The whole cell, whatever part the file holds (symmetry fills the rest).
        ccp4.setup(float("nan"))
    except (RuntimeError, ValueError) as error:
        raise ValueError("%s cannot be read as a CCP4/MRC map: %s" % (path, error)) from None
    grid = ccp4.grid
    values = np.array(grid, copy=True, dtype=np.float64).transpose(2, 1, 0)
    cell = grid.unit_cell
    group = grid.spacegroup
    return {"title": ccp4.header_str(57, 80).strip(), "grid": (grid.nu, grid.nv, grid.nw),
            "cell": (cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma),
            "space_group": group.number if group is not None else 1,
            "density": values, "density_negative": None}


def read_xsf(path):
    """The first DATAGRID_3D block of an XSF file, its periodic last planes
    dropped, with the cell from its vectors."""
    with open(path, errors="replace") as handle:
        words = handle.read().split()
    try:
        start = next(k for k, w in enumerate(words) if w.startswith("BEGIN_DATAGRID_3D") or w == "DATAGRID_3D")
        counts = [int(w) for w in words[start + 1:start + 4]]
        vectors = np.array([float(w) for w in words[start + 4:start + 16]]).reshape(4, 3)[1:]
        total = counts[0] * counts[1] * counts[2]
        values = np.array([float(w) for w in words[start + 16:start + 16 + total]])
    except (StopIteration, ValueError, IndexError):
        raise ValueError("%s holds no readable DATAGRID_3D block" % path) from None
    if min(counts) < 2 or len(values) != total:
        raise ValueError("%s: the DATAGRID_3D block is short or has fewer than 2 points per axis" % path)
    grid = values.reshape(counts[2], counts[1], counts[0])[:-1, :-1, :-1]
    lengths = np.linalg.norm(vectors, axis=1)

    def angle(u, v):
        return float(np.degrees(np.arccos(np.dot(vectors[u], vectors[v]) / (lengths[u] * lengths[v]))))

    cell = (*map(float, lengths), angle(1, 2), angle(0, 2), angle(0, 1))
    return {"title": os.path.basename(path), "grid": (counts[0] - 1, counts[1] - 1, counts[2] - 1), "cell": cell,
            "space_group": 1, "density": np.ascontiguousarray(grid), "density_negative": None}
