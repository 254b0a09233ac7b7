"""A 3-D view of a density: isosurfaces, the cell edges and a model's atoms
in one self-contained HTML page (plotly.js inside it, no network needed),
rotatable in any browser.

    python3 -m oska.view NAME [--model MODEL.cif] [--levels X ...] [--out PAGE.html]

NAME is the run's result name (NAME.pgrid, or a CCP4/MRC/XSF map); the page
is NAME_view.html. The surfaces are triangle meshes (marching cubes), not
the voxels, so that a 128^3 grid gives a page of a few megabytes.
"""

import argparse
import math
import os
import sys

import numpy as np

# Default isosurface levels, as fractions of the channel's highest value.
DEFAULT_FRACTIONS = (0.05, 0.3)
# Colours of the channels' surfaces (also what the page test looks for).
POSITIVE_COLOUR = "#d62728"
NEGATIVE_COLOUR = "#1f77b4"
CELL_COLOUR = "#404040"
# Vertices are sent to 0.001 Å: far below a voxel, and a third of the text.
VERTEX_DECIMALS = 3
# Above this many voxels per axis the surfaces come from every second voxel.
LARGEST_FULL_AXIS = 96


def cell_matrix(cell):
    """Columns a, b, c in Cartesian ångström (a along x, b in the x-y plane)."""
    a, b, c, alpha, beta, gamma = cell
    ca, cb, cg = (math.cos(math.radians(v)) for v in (alpha, beta, gamma))
    sg = math.sin(math.radians(gamma))
    cx = c * cb
    cy = c * (ca - cb * cg) / sg
    cz = math.sqrt(max(c * c - cx * cx - cy * cy, 0.0))
    return np.array([[a, b * cg, cx], [0.0, b * sg, cy], [0.0, 0.0, cz]])


def surface_mesh(values, level, cell):
    """Triangles of the isosurface at `level` over the whole cell (closed
    across its faces), in Cartesian ångström: (vertices, faces) or None."""
    from skimage import measure

    n3, n2, n1 = values.shape
    step = 2 if max(values.shape) > LARGEST_FULL_AXIS else 1
    # One more plane on each axis, the first again: surfaces close over the cell's faces.
    closed = np.pad(values, ((0, 1), (0, 1), (0, 1)), mode="wrap")
    if not closed.min() < level < closed.max():
        return None
    vertices, faces, _, _ = measure.marching_cubes(closed, level, step_size=step, allow_degenerate=False)
    fract = vertices[:, ::-1] / np.array([n1, n2, n3])
    cartesian = np.round(fract @ cell_matrix(cell).T, VERTEX_DECIMALS)
    return cartesian, faces


def cell_edges(cell):
    import plotly.graph_objects as go

    m = cell_matrix(cell)
    corners = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1),
               (0, 0, 1), None, (1, 0, 0), (1, 0, 1), None, (1, 1, 0), (1, 1, 1), None, (0, 1, 0), (0, 1, 1)]
    points = [m @ np.array(p) if p is not None else [None] * 3 for p in corners]
    xs, ys, zs = zip(*points)
    return go.Scatter3d(x=xs, y=ys, z=zs, mode="lines", line=dict(color=CELL_COLOUR, width=3), name="cell",
                        hoverinfo="skip")


def model_atoms(model, cell):
    """The model's atoms over the cell (all symmetry copies with gemmi, the
    listed sites otherwise) as a labelled marker trace."""
    import plotly.graph_objects as go

    labels, fract = [], []
    try:
        import gemmi

        structure = gemmi.read_small_structure(os.fspath(model))
        for site in structure.get_all_unit_cell_sites():
            labels.append(site.label)
            fract.append([site.fract.x % 1.0, site.fract.y % 1.0, site.fract.z % 1.0])
    except ImportError:
        from . import model_sites

        for label, position in model_sites(model):
            labels.append(label)
            fract.append([v % 1.0 for v in position])
    if not fract:
        return None
    xyz = np.array(fract) @ cell_matrix(cell).T
    return go.Scatter3d(x=xyz[:, 0], y=xyz[:, 1], z=xyz[:, 2], mode="markers+text", text=labels, name="model",
                        marker=dict(size=5, color="black"), textposition="top center")


def default_levels(values):
    top = float(np.max(np.abs(values)))
    return [top * f for f in DEFAULT_FRACTIONS]


def channel_surfaces(values, levels, cell, colour, name, sign=1.0):
    import plotly.graph_objects as go

    traces = []
    for k, level in enumerate(sorted(levels)):
        mesh = surface_mesh(sign * values, level, cell)
        if mesh is None:
            continue
        (x, y, z), (i, j, f) = mesh[0].T, mesh[1].T
        # Inner (higher) surfaces solid, outer ones see-through.
        opacity = 0.35 + 0.6 * k / max(1, len(levels) - 1)
        traces.append(go.Mesh3d(x=x, y=y, z=z, i=i, j=j, k=f, color=colour, opacity=opacity, flatshading=False,
                                name="%s %.4g" % (name, sign * level), showlegend=True, hoverinfo="name"))
    return traces


def figure(density, cell, title="", levels=None, density_negative=None, model=None, patterson=False):
    """A plotly Figure: isosurfaces of each channel at `levels` (absolute,
    default 5 % and 30 % of the channel's extreme), cell edges, atoms."""
    import plotly.graph_objects as go

    density = np.asarray(density, dtype=np.float64)
    if density.ndim != 3 or min(density.shape) < 2:
        raise ValueError("a density needs a 3-D grid of at least 2 points per axis, not shape %s" % (density.shape,))
    if levels is not None and (len(levels) == 0 or any(not math.isfinite(v) or v <= 0 for v in levels)):
        raise ValueError("levels must be positive numbers (for the negative channel they are its magnitudes)")
    name = "Patterson-type function" if patterson else "density"
    traces = channel_surfaces(density, levels or default_levels(density), cell, POSITIVE_COLOUR, name)
    if density_negative is not None:
        negative = np.asarray(density_negative, dtype=np.float64)
        traces += channel_surfaces(negative, levels or default_levels(negative), cell, NEGATIVE_COLOUR,
                                   "negative channel", sign=-1.0)
    traces.append(cell_edges(cell))
    if model:
        atoms = model_atoms(model, cell)
        if atoms is not None:
            traces.append(atoms)
    unit = "Å"
    layout = go.Layout(title=title, margin=dict(l=0, r=0, t=40, b=0), paper_bgcolor="white",
                       scene=dict(aspectmode="data", xaxis_title="x (%s)" % unit, yaxis_title="y (%s)" % unit,
                                  zaxis_title="z (%s)" % unit),
                       legend=dict(itemsizing="constant"))
    return go.Figure(data=traces, layout=layout)


def figure_of_result(result, levels=None, model=None):
    return figure(result.density, result.cell, result.title, levels, result.density_negative, model,
                  patterson=result.kind == "MEM(I)")


def write_page(fig, path):
    """One HTML file with plotly.js inside: it opens without a network."""
    fig.write_html(path, include_plotlyjs=True, full_html=True, config={"displaylogo": False})
    return path


def load_grid(name):
    """The density of a run's .pgrid, or of a CCP4/MRC/XSF map."""
    from . import read_density, read_map

    lower = name.lower()
    if lower.endswith((".ccp4", ".map", ".mrc", ".xsf")):
        return name.rsplit(".", 1)[0], read_map(name)
    stem = name[:-len(".pgrid")] if lower.endswith(".pgrid") else name
    return stem, read_density(stem + ".pgrid")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m oska.view", description=__doc__.split("\n")[0])
    parser.add_argument("name", help="the run's result name (NAME or NAME.pgrid), or a CCP4/MRC/XSF map")
    parser.add_argument("--model", help="CIF model whose atoms are drawn")
    parser.add_argument("--levels", type=float, nargs="+", help="isosurface levels (content per Å³; default 5 %% "
                                                                   "and 30 %% of the highest value)")
    parser.add_argument("--out", help="the page (default NAME_view.html)")
    args = parser.parse_args(argv)
    from . import OskaError

    try:
        stem, grid = load_grid(args.name)
        from .plot import read_kind

        fig = figure(grid["density"], grid["cell"], grid["title"], args.levels, grid["density_negative"], args.model,
                     patterson=read_kind(stem) == "MEM(I)")
        print(write_page(fig, args.out or stem + "_view.html"))
    except (OskaError, OSError, ValueError, RuntimeError) as error:
        print(str(error).rstrip(), file=sys.stderr)
        return 1
    except ImportError as error:
        print("The view needs python3-plotly and python3-skimage: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
