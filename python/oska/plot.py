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
    NAME_section_K.png  density sections through the planes z = const of the
                        K highest maxima, with the atoms of a model when given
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
# Contours from this fraction of the section's highest value upwards,
# evenly spaced in the logarithm: MEM densities span decades.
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
    """Grid indices (z, y, x) of the highest local maxima on distinct z planes."""
    peak = np.ones(density.shape, dtype=bool)
    for shift in [(a, b, c) for a in (-1, 0, 1) for b in (-1, 0, 1) for c in (-1, 0, 1) if (a, b, c) != (0, 0, 0)]:
        peak &= density >= np.roll(density, shift, axis=(0, 1, 2))
    order = np.argsort(density[peak])[::-1]
    candidates = np.argwhere(peak)[order]
    chosen, planes, heights = [], set(), []
    for z, y, x in candidates:
        height = density[z, y, x]
        # A symmetry copy of a chosen maximum shows nothing new.
        if int(z) not in planes and all(abs(height - h) > SAME_HEIGHT * abs(h) for h in heights):
            chosen.append((int(z), int(y), int(x)))
            planes.add(int(z))
            heights.append(height)
        if len(chosen) == count:
            break
    return chosen


def plot_sections(stem, model, count):
    from . import model_sites, read_density

    grid = read_density(stem + ".pgrid")
    density = grid["density"]
    n1, n2, n3 = grid["grid"]
    c = grid["cell"][2]
    atoms = model_sites(model) if model else []
    written = []
    for k, (z, y, x) in enumerate(highest_maxima(density, count), start=1):
        section = density[z]
        zf = z / n3
        figure, axis = plt.subplots(figsize=(6, 5))
        xs, ys = np.arange(n1) / n1, np.arange(n2) / n2
        top = section.max()
        if top > 0:
            levels = np.geomspace(top * LOWEST_CONTOUR, top, CONTOUR_LEVELS)
            shown = axis.contourf(xs, ys, np.maximum(section, levels[0]), levels=levels, cmap="viridis",
                                  norm=matplotlib.colors.LogNorm())
            axis.contour(xs, ys, section, levels=levels, colors="white", linewidths=0.3)
            figure.colorbar(shown, label="density per Å³ (logarithmic contours)", format="%.3g")
        for label, (ax, ay, az) in atoms:
            dz = (az - zf + 0.5) % 1.0 - 0.5
            if abs(dz) * c < ATOM_DISTANCE_ANGSTROM:
                axis.plot(ax % 1.0, ay % 1.0, "r+", ms=9)
                axis.annotate(label, (ax % 1.0, ay % 1.0), color="red", fontsize=8, xytext=(3, 3),
                              textcoords="offset points")
        axis.set_xlabel("x")
        axis.set_ylabel("y")
        axis.set_aspect("equal")
        axis.set_title("z = %.4f through the maximum at (%.3f, %.3f, %.3f),\nheight %.4g per Å³"
                       % (zf, x / n1, y / n2, zf, density[z, y, x]), fontsize=9)
        written.append(save(figure, "%s_section_%d.png" % (stem, k)))
    return written


def save(figure, path):
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)
    return path


def draw(name, model=None, sections=DEFAULT_SECTIONS):
    """Draw every picture the run's files allow; returns the PNG paths."""
    stem = result_stem(name)
    written = [plot_course(stem), plot_residuals(stem), plot_fo_fc(stem)]
    if os.path.exists(stem + ".pgrid"):
        written += plot_sections(stem, model, sections)
    return [path for path in written if path]


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m oska.plot", description=__doc__.split("\n")[0])
    parser.add_argument("name", help="the run's result name (NAME, NAME.pgrid or NAME.out)")
    parser.add_argument("--model", help="CIF model whose atoms are marked on the sections")
    parser.add_argument("--sections", type=int, default=DEFAULT_SECTIONS, help="sections through the highest maxima")
    args = parser.parse_args(argv)
    stem = result_stem(args.name)
    if not any(os.path.exists(stem + suffix) for suffix in (".out", ".pgrid", "_cycles.csv", ".log")):
        print("No result files of %s (NAME.out, NAME.pgrid, NAME_cycles.csv)." % stem, file=sys.stderr)
        return 1
    from . import OskaError

    try:
        written = draw(args.name, args.model, args.sections)
    except (OskaError, OSError, ValueError) as error:
        print(str(error).rstrip(), file=sys.stderr)
        return 1
    for path in written:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
