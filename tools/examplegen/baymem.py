"""BayMEM input files and ZEBAR preferences files (.prf): writers, and read-backs that follow
the program's readers (keywords anywhere in a line, blocks up to their end word, value lines of a
preferences file counted without comments)."""

import re

from cctbx import sgtbx

from . import check
from .formats import GENERATOR, MAX_LINE, format_cell, header_comments, numbers, significant_lines

# The reflection line of a .mem file, so that both files give the reader the same numbers.
REFLECTION_ROW = "%4d %4d %4d %12.6f %12.6f %12.7g"


def operator_in_x123(rt_mx):
    """cctbx writes x, y, z; BayMEM names the coordinates x1, x2, x3."""
    return re.sub(r"[xyz]", lambda m: {"x": "x1", "y": "x2", "z": "x3"}[m.group(0)], rt_mx.as_xyz())


def group_operators(group):
    """The operators without lattice translations, and the centring vectors."""
    operators = [group(0, i_inv, i_smx) for i_inv in range(group.f_inv()) for i_smx in range(group.n_smx())]
    centring = [tuple(v.as_double()) for v in group.ltr()]
    return operators, centring


def baymem_lines(model, data, structure, f000, with_centring):
    """With centring vectors: centers and symmetry blocks, F(000) as the reflection 0 0 0.
    Without: the space-group symbol alone, F(000) on the electrons line."""
    lines = header_comments(model, ".BayMEM")
    lines += ["title %s" % model["name"].capitalize(), "dimension 3",
              "voxel %d %d %d" % tuple(model["grid"]), "cell " + format_cell(model["cell"]),
              "spacegroup " + model["symbol"]]
    if with_centring:
        operators, centring = group_operators(structure.space_group())
        lines += ["centers"] + ["%g %g %g" % t for t in centring] + ["endcenters"]
        lines += ["symmetry"] + [operator_in_x123(op) for op in operators] + ["endsymmetry"]
    else:
        lines.append("electrons %.4f" % f000)
    lines.append("fbegin")
    if with_centring:
        lines.append(REFLECTION_ROW % ((0, 0, 0) + (f000, 0.0, 1.0)))
    lines += [REFLECTION_ROW % (h + (a, b, s)) for h, a, b, s in data.isolated]
    lines.append("endf")
    return lines


def read_baymem(path):
    lines = significant_lines(path)
    read = dict(centring=[], operators=[], isolated=[], f000=None, symbol=None)
    pos = 0
    while pos < len(lines):
        line = lines[pos]; pos += 1
        if "title" in line:
            continue
        if "dimension" in line:
            check(numbers(line.split("dimension", 1)[1]) == [3.0], path + ": dimension")
        elif "voxel" in line:
            read["grid"] = tuple(int(v) for v in numbers(line.split("voxel", 1)[1]))
        elif "cell" in line:
            read["cell"] = numbers(line.split("cell", 1)[1])
        elif "spacegroup" in line:
            read["symbol"] = line.split("spacegroup", 1)[1].strip()
        elif "centers" in line or "symmetry" in line or "fbegin" in line:
            end = "endcenters" if "centers" in line else "endsymmetry" if "symmetry" in line else "endf"
            block_start = pos
            while pos < len(lines) and end not in lines[pos]:
                pos += 1
            check(pos < len(lines), path + ": block without " + end)
            block = lines[block_start:pos]; pos += 1
            if end == "endcenters":
                read["centring"] = [tuple(numbers(item)) for item in block]
                check(all(len(t) == 3 for t in read["centring"]), path + ": centring vectors")
            elif end == "endsymmetry":
                read["operators"] = [sgtbx.rt_mx(item.replace("x1", "x").replace("x2", "y").replace("x3", "z"))
                                     for item in block]
            else:
                for item in block:
                    values = numbers(item)
                    check(len(values) == 6, path + ": reflection line %r" % item)
                    h = tuple(int(v) for v in values[:3])
                    if h == (0, 0, 0):
                        read["f000"] = values[3]
                    else:
                        read["isolated"].append((h, values[3], values[4], 1.0 / values[5]))
        elif "electrons" in line:
            read["f000"] = numbers(line.split("electrons", 1)[1])[0]
    read.update(groups=[], unobserved=[])
    return read


def check_baymem_symmetry(name, read, structure):
    """Centring vectors times operators give every operator of the group once (translations mod 1)."""
    group = structure.space_group()
    expected = sorted(op.mod_positive().as_xyz() for op in group.all_ops())
    products = set()
    for t in read["centring"]:
        shift = sgtbx.rt_mx(sgtbx.tr_vec([int(round(v * 12)) for v in t], 12))
        for op in read["operators"]:
            products.add((shift.multiply(op)).mod_positive().as_xyz())
    check(sorted(products) == expected, name + ": centring vectors times operators are not the group")


def prf_lines(data_name, values):
    """A ZEBAR preferences file: a comment before each value line, as ZEBAR writes them."""
    lines = ["# .prf example generated by %s; do not edit by hand." % GENERATOR,
             "# Value lines in order: header, data file, four output names, density type, restart,",
             "# algorithm, G-constraint, lambda type, lambda A C, t, SCIO, feedback, eps file,",
             "# maximum cycles, save, eight constraint fractions, prior, resolution.",
             "$PREFERENCES", "# Name of the MEM data set file.", data_name]
    stem = data_name.rsplit(".", 1)[0]
    lines += ["# Output files (the program derives its own names).", stem + ".out", stem + ".pgrid",
              stem + ".fba", stem + "_eps.raw"]
    for comment, value in values:
        lines += ["# " + comment, value]
    check(all(len(line) <= MAX_LINE for line in lines), "preferences line too long")
    return lines


def read_prf(path):
    lines = significant_lines(path)
    return dict(data=lines[1].split()[0], values=lines[6:])
