"""Pictures of a finished run, drawn from its result files.

    python3 -m oska.plot NAME [--model MODEL.cif] [--sections N]

NAME is the run's result name: NAME.pgrid, NAME.out or the path without
extension. PNG files are written beside the results:

    NAME_course.png     CONSTR, lambda and RF against the cycle (from
                        NAME_cycles.csv, else from the cycle lines of a saved
                        console output NAME.log, as `oska NAME.oska > NAME.log`
                        keeps them)
    NAME_residuals.png  normalised residuals against the Gaussian (NAME_eps.raw)
    NAME_fofc.png       |Fo| against |Fc| (the report's list of structure factors)
    NAME_section_K.png  sections in the true metric (Å axes) through the K
                        highest maxima, parallel to the plane --hkl H K L
                        (default 0 0 1), or one section: --offset D (the plane
                        hx + ky + lz = D) or --points (three points); both
                        channels of neutron data, one contour scale for the
                        run, the atoms of a model when given
"""

import argparse
import csv
import math
import os
import re
import sys

import numpy as np

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)

# An atom is drawn on a section when it lies this close to the plane.
ATOM_DISTANCE_ANGSTROM = 0.5
DEFAULT_SECTIONS = 2
# Maxima this close in height are taken as symmetry copies of each other.
SAME_HEIGHT = 1e-6
# Points along each side of a section's window.
SECTION_POINTS = 201
# Contours from this fraction of the run's highest value upwards, evenly
# spaced in the logarithm: MEM densities span decades.
LOWEST_CONTOUR = 1e-3
CONTOUR_LEVELS = 16
NUMBER = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"


def result_stem(name):
    """The path of the result files without their extension."""
    for extension in (".pgrid", ".out", ".oska"):
        if name.endswith(extension):
            return name[: -len(extension)]
    return name


def read_cycle_log(path):
    """Cycle, CONSTR, lambda and RF columns of NAME_cycles.csv."""
    with open(path, newline="") as handle:
        rows = list(csv.DictReader(handle))
    return {key: np.array([float(row[column]) for row in rows]) for key, column in
            (("cycle", "cycle"), ("constr", "CONSTR"), ("lambda", "lambda"), ("rf", "RF"))}


def read_console_cycles(path):
    """The same columns from the cycle lines of the program's console output."""
    cycles, constr, lam, rf = [], [], [], []
    current = None
    with open(path, errors="replace") as handle:
        for line in handle:
            match = re.match(r"\s*CYCLE\s+(\d+):\s*(?:Lambda=\s*(%s))?" % NUMBER, line)
            if match:
                current = {"cycle": int(match.group(1)), "lambda": match.group(2)}
                continue
            if current is None:
                continue
            found = re.search(r"CONSTR =\s*(%s)" % NUMBER, line)
            if found:
                current["constr"] = float(found.group(1))
            found = re.search(r"Lambda =\s*(%s)" % NUMBER, line)
            if found:
                current["lambda"] = found.group(1)
            found = re.search(r"\bRF =\s*(%s)" % NUMBER, line)
            if found and "constr" in current and current["lambda"] is not None:
                cycles.append(current["cycle"])
                constr.append(current["constr"])
                lam.append(float(current["lambda"]))
                rf.append(float(found.group(1)))
                current = None
    return {"cycle": np.array(cycles), "constr": np.array(constr), "lambda": np.array(lam), "rf": np.array(rf)}


def plot_course(stem):
    log = stem + "_cycles.csv"
    if os.path.exists(log):
        course = read_cycle_log(log)
    elif os.path.exists(stem + ".log"):
        course = read_console_cycles(stem + ".log")
    else:
        return None
    if len(course["cycle"]) == 0:
        return None
    figure, axes = plt.subplots(3, 1, sharex=True, figsize=(6, 7))
    for axis, key, label in zip(axes, ("constr", "lambda", "rf"), ("CONSTR", "λ", "RF")):
        values = course[key]
        axis.plot(course["cycle"], values, lw=1)
        if key != "rf" and np.all(values > 0):
            axis.set_yscale("log")
        axis.set_ylabel(label)
    axes[0].axhline(1.0, color="grey", lw=0.5, ls="--")
    axes[-1].set_xlabel("cycle")
    figure.suptitle("Course of the analysis")
    return save(figure, stem + "_course.png")


def plot_residuals(stem):
    path = stem + "_eps.raw"
    if not os.path.exists(path):
        return None
    data = np.loadtxt(path, delimiter=",", ndmin=2)
    if data.size == 0:
        return None
    centres, counts = data[:, 0], data[:, 1]
    width = np.min(np.diff(centres)) if len(centres) > 1 else 0.1
    total = counts.sum()
    grid = np.linspace(centres.min(), centres.max(), 400)
    gauss = total * width * np.exp(-0.5 * grid ** 2) / math.sqrt(2.0 * math.pi)
    figure, axis = plt.subplots(figsize=(6, 4))
    axis.bar(centres, counts, width=width, color="tab:blue", alpha=0.6, label="normalised residuals")
    axis.plot(grid, gauss, color="tab:red", label="Gaussian")
    axis.set_xlabel("(Fo - Fc) / σ")
    axis.set_ylabel("reflections")
    axis.legend()
    return save(figure, stem + "_residuals.png")


def read_report_list(path):
    """|Fo| and |Fc| of the first table of the report's structure-factor list."""
    fo, fc, intensities, inside = [], [], False, False
    with open(path, errors="replace") as handle:
        for line in handle:
            words = line.split()
            if "List of structure factors" in line:
                inside = True
                continue
            if not inside:
                continue
            if words[:3] == ["h", "k", "l"]:
                if fo:
                    break
                intensities = words[3].startswith("|Fo|")
                continue
            if len(words) < 7 or not re.fullmatch(r"-?\d+", words[0]):
                if fo and not words:
                    break
                continue
            try:
                values = [float(w) for w in words[3:7]]
            except ValueError:
                continue
            if intensities:
                fo.append(math.sqrt(max(values[0], 0.0)))
                fc.append(math.sqrt(max(values[2], 0.0)))
            else:
                fo.append(math.hypot(values[0], values[1]))
                fc.append(math.hypot(values[2], values[3]))
    return np.array(fo), np.array(fc)


def plot_fo_fc(stem):
    path = stem + ".out"
    if not os.path.exists(path):
        return None
    fo, fc = read_report_list(path)
    if len(fo) == 0:
        return None
    figure, axis = plt.subplots(figsize=(5, 5))
    axis.scatter(fc, fo, s=8)
    top = max(fo.max(), fc.max()) * 1.05
    axis.plot([0, top], [0, top], color="grey", lw=0.5)
    axis.set_xlim(0, top)
    axis.set_ylim(0, top)
    axis.set_xlabel("|Fc|")
    axis.set_ylabel("|Fo|")
    axis.set_title("Observed against calculated")
    return save(figure, stem + "_fofc.png")


def highest_maxima(density, count):
    """Grid indices (z, y, x) of the highest local maxima, symmetry copies
    (equal heights) left out."""
    peak = np.ones(density.shape, dtype=bool)
    for shift in [(a, b, c) for a in (-1, 0, 1) for b in (-1, 0, 1) for c in (-1, 0, 1) if (a, b, c) != (0, 0, 0)]:
        peak &= density >= np.roll(density, shift, axis=(0, 1, 2))
    order = np.argsort(density[peak])[::-1]
    candidates = np.argwhere(peak)[order]
    chosen, heights = [], []
    for z, y, x in candidates:
        height = density[z, y, x]
        # A symmetry copy of a chosen maximum shows nothing new.
        if all(abs(height - h) > SAME_HEIGHT * abs(h) for h in heights):
            chosen.append((int(z), int(y), int(x)))
            heights.append(height)
        if len(chosen) == count:
            break
    return chosen


def plane_of_hkl(hkl, cell):
    """Unit normal (Cartesian) of the lattice plane (h k l)."""
    from .view import cell_matrix

    hkl = np.asarray(hkl, dtype=float)
    if hkl.shape != (3,) or not np.any(hkl):
        raise ValueError("a plane needs three Miller indices h k l, not all 0")
    # Rows of the inverse are the reciprocal vectors.
    normal = hkl @ np.linalg.inv(cell_matrix(cell))
    return normal / np.linalg.norm(normal)


def in_plane_axes(normal, cell):
    """Two orthonormal in-plane directions: u along the cell edge most in the
    plane, v = normal x u."""
    from .view import cell_matrix

    edges = cell_matrix(cell).T
    along = min(edges, key=lambda e: abs(np.dot(e, normal)) / np.linalg.norm(e))
    u = along - np.dot(along, normal) * normal
    u /= np.linalg.norm(u)
    return u, np.cross(normal, u)


def section(density, cell, centre, normal, u=None, size=None, points=SECTION_POINTS):
    """Values on a square window of the plane through `centre` (fractional)
    with unit `normal` (Cartesian), in true metric: returns (s, t, values),
    s and t the in-plane coordinates in Å from the centre. The window spans
    the cell's extent in the plane unless `size` (Å) is given; it wraps
    across the cell's faces, so a peak at a corner is drawn whole."""
    from scipy import ndimage

    from .view import cell_matrix

    matrix = cell_matrix(cell)
    if u is None:
        u, v = in_plane_axes(normal, cell)
    else:
        v = np.cross(normal, u)
    if size is None:
        corners = np.array([[i, j, k] for i in (0, 1) for j in (0, 1) for k in (0, 1)]) @ matrix.T
        size = max(np.ptp(corners @ u), np.ptp(corners @ v))
    half = 0.5 * size
    s = np.linspace(-half, half, points)
    ss, tt = np.meshgrid(s, s)
    origin = matrix @ np.asarray(centre, dtype=float)
    cartesian = origin[:, None, None] + u[:, None, None] * ss + v[:, None, None] * tt
    fract = np.tensordot(np.linalg.inv(matrix), cartesian, axes=1)
    n3, n2, n1 = density.shape
    index = np.array([fract[2] * n3, fract[1] * n2, fract[0] * n1])
    values = ndimage.map_coordinates(density, index, order=3, mode="grid-wrap")
    return s, s, values


def contour_levels(top):
    """Logarithmic levels from LOWEST_CONTOUR of `top` up to it."""
    return np.geomspace(top * LOWEST_CONTOUR, top, CONTOUR_LEVELS)


def read_kind(stem):
    """MEM(I) when the report says intensities were fitted, else MEM(F)."""
    try:
        with open(stem + ".out", errors="replace") as handle:
            return "MEM(I)" if "Square of the total number" in handle.read() else "MEM(F)"
    except OSError:
        return "MEM(F)"


def draw_section(stem, k, grid, plane, atoms, kind, scales):
    """One section figure: both channels on the run's common contour scale."""
    centre, normal, caption = plane
    figure, axis = plt.subplots(figsize=(6.4, 5.6))
    patterson = kind == "MEM(I)"
    s, t, values = section(grid["density"], grid["cell"], centre, normal)
    top = scales["positive"]
    shown = None
    if top > 0:
        levels = contour_levels(top)
        shown = axis.contourf(s, t, np.clip(values, levels[0], top), levels=levels, cmap="viridis",
                              norm=matplotlib.colors.LogNorm())
        axis.contour(s, t, values, levels=levels, colors="white", linewidths=0.3)
    if grid["density_negative"] is not None and scales["negative"] > 0:
        _, _, negative = section(grid["density_negative"], grid["cell"], centre, normal)
        axis.contour(s, t, -negative, levels=contour_levels(scales["negative"]), cmap="autumn", linewidths=0.8)
        axis.plot([], [], color="orangered", label="negative channel (|value|, same levels)")
        axis.legend(loc="upper right", fontsize=7)
    mark_atoms(axis, atoms, grid["cell"], centre, normal, s[-1])
    name = "Patterson-type function" if patterson else "density"
    if shown is not None:
        figure.colorbar(shown, label="%s per Å³ (logarithmic)" % name, format="%.3g")
    axis.set_xlabel("u (Å)" if patterson else "Å along the plane")
    axis.set_ylabel("v (Å)" if patterson else "Å across")
    axis.set_aspect("equal")
    axis.set_title("%s\n%s; %d contours %.3g to %.3g per Å³, the same on every section"
                   % (caption, name, CONTOUR_LEVELS, top * LOWEST_CONTOUR, top), fontsize=8)
    return save(figure, "%s_section_%d.png" % (stem, k))


def mark_atoms(axis, atoms, cell, centre, normal, half):
    """Model atoms within ATOM_DISTANCE_ANGSTROM of the plane, every lattice
    image inside the window."""
    from .view import cell_matrix

    if not atoms:
        return
    matrix = cell_matrix(cell)
    u, v = in_plane_axes(normal, cell)
    origin = matrix @ np.asarray(centre, dtype=float)
    shifts = np.array([[i, j, k] for i in (-1, 0, 1) for j in (-1, 0, 1) for k in (-1, 0, 1)])
    for label, position in atoms:
        for shift in shifts:
            r = matrix @ (np.asarray(position) + shift) - origin
            if abs(np.dot(r, normal)) < ATOM_DISTANCE_ANGSTROM and max(abs(r @ u), abs(r @ v)) <= half:
                axis.plot(r @ u, r @ v, "r+", ms=9)
                axis.annotate(label, (r @ u, r @ v), color="red", fontsize=8, xytext=(3, 3),
                              textcoords="offset points")


def section_planes(grid, count, hkl, offset, points):
    """(centre, normal, caption) of each section to draw."""
    from .view import cell_matrix

    cell, density = grid["cell"], grid["density"]
    if points is not None:
        p = np.asarray(points, dtype=float).reshape(3, 3)
        matrix = cell_matrix(cell)
        normal = np.cross(matrix @ (p[1] - p[0]), matrix @ (p[2] - p[0]))
        if np.linalg.norm(normal) < 1e-9:
            raise ValueError("the three points lie on one line: they give no plane")
        return [(p.mean(axis=0), normal / np.linalg.norm(normal), "plane through (%s)"
                 % "), (".join(", ".join("%.3g" % x for x in q) for q in p))]
    normal = plane_of_hkl(hkl, cell)
    label = "(%d %d %d)" % tuple(hkl)
    if offset is not None:
        # The point of the plane h x + k y + l z = offset nearest the origin.
        h = np.asarray(hkl, dtype=float)
        return [(h * offset / np.dot(h, h), normal, "plane %s at offset %.4g" % (label, offset))]
    planes = []
    n3, n2, n1 = density.shape
    for z, y, x in highest_maxima(density, count):
        centre = np.array([x / n1, y / n2, z / n3])
        planes.append((centre, normal, "plane %s through the maximum at (%.3f, %.3f, %.3f), height %.4g per Å³"
                       % (label, centre[0], centre[1], centre[2], density[z, y, x])))
    return planes


def plot_sections(stem, model, count, hkl=(0, 0, 1), offset=None, points=None):
    from . import model_sites, read_density

    grid = read_density(stem + ".pgrid")
    atoms = model_sites(model) if model else []
    kind = read_kind(stem)
    # One contour scale for every section of the run.
    scales = {"positive": max(float(grid["density"].max()), 0.0),
              "negative": 0.0 if grid["density_negative"] is None else float(-grid["density_negative"].min())}
    return [draw_section(stem, k, grid, plane, atoms, kind, scales)
            for k, plane in enumerate(section_planes(grid, count, hkl, offset, points), start=1)]


def save(figure, path):
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)
    return path


def draw(name, model=None, sections=DEFAULT_SECTIONS, hkl=(0, 0, 1), offset=None, points=None):
    """Draw every picture the run's files allow; returns the PNG paths."""
    if sections < 1:
        raise ValueError("--sections needs a number of sections >= 1, not %d" % sections)
    stem = result_stem(name)
    written = [plot_course(stem), plot_residuals(stem), plot_fo_fc(stem)]
    if os.path.exists(stem + ".pgrid"):
        written += plot_sections(stem, model, sections, hkl, offset, points)
    return [path for path in written if path]


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m oska.plot", description=__doc__.split("\n")[0])
    parser.add_argument("name", help="the run's result name (NAME, NAME.pgrid or NAME.out)")
    parser.add_argument("--model", help="CIF model whose atoms are marked on the sections")
    parser.add_argument("--sections", type=int, default=DEFAULT_SECTIONS, help="sections through the highest maxima")
    parser.add_argument("--hkl", type=int, nargs=3, default=(0, 0, 1), metavar=("H", "K", "L"),
                        help="orientation of the sections: the lattice plane (h k l) (default 0 0 1)")
    parser.add_argument("--offset", type=float, help="one section: the plane hx + ky + lz = OFFSET")
    parser.add_argument("--points", type=float, nargs=9, metavar="X",
                        help="one section through three points x1 y1 z1 x2 y2 z2 x3 y3 z3 (fractional)")
    args = parser.parse_args(argv)
    stem = result_stem(args.name)
    if not any(os.path.exists(stem + suffix) for suffix in (".out", ".pgrid", "_cycles.csv", ".log")):
        print("No result files of %s (NAME.out, NAME.pgrid, NAME_cycles.csv)." % stem, file=sys.stderr)
        return 1
    from . import OskaError

    try:
        written = draw(args.name, args.model, args.sections, args.hkl, args.offset, args.points)
    except (OskaError, OSError, ValueError) as error:
        print(str(error).rstrip(), file=sys.stderr)
        return 1
    for path in written:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
