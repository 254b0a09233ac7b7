"""Reflection files of refinement programs (.fcf, .hkl, .ffo): writers, and read-backs that
follow the program's readers (CIF tags and loops, fixed columns, the 0 0 0 end line)."""

import shlex

from cctbx import miller, sgtbx

from . import check
from .formats import header_comments

FCF_MAX_LINE = 149
HKL_MAX_LINE = 119

LIST3_TAGS = ["_refln_index_h", "_refln_index_k", "_refln_index_l", "_refln_F_meas", "_refln_F_sigma",
              "_refln_A_calc", "_refln_B_calc"]
LIST6_TAGS = ["_refln_index_h", "_refln_index_k", "_refln_index_l", "_refln_F_squared_meas",
              "_refln_F_squared_sigma", "_refln_F_calc", "_refln_phase_calc"]


def shifted_operators(group):
    """The operators as text, some with whole cells added to their translations ('y+1', '-z-1/2'),
    as refinement programs write them."""
    shifts = ["x,y,z", "x,y+1,z", "x,y,z-1", "x+1,y-1,z"]
    texts = []
    for k, op in enumerate(group):
        moved = sgtbx.rt_mx(shifts[k % len(shifts)]).multiply(op)
        texts.append(moved.as_xyz())
    return texts


def symmetry_loop(operators, spelling, ids, tag_on_loop_line):
    if spelling == "new":
        id_tag, xyz_tag = "_space_group_symop_id", "_space_group_symop_operation_xyz"
    else:
        id_tag, xyz_tag = "_symmetry_equiv_pos_site_id", "_symmetry_equiv_pos_as_xyz"
    tags = ([id_tag] if ids else []) + [xyz_tag]
    lines = ["loop_ " + tags[0]] if tag_on_loop_line else ["loop_", " " + tags[0]]
    lines += [" " + tag for tag in tags[1:]]
    for k, text in enumerate(operators):
        quoted = "'" + text.replace(",", ", ") + "'"
        lines.append(" %d %s" % (k + 1, quoted) if ids else " " + quoted)
    return lines


def fcf_lines(model, list_code, f000, cell, operators_block, tags, rows, generator=None):
    lines = header_comments(model, ".fcf", generator) if generator else header_comments(model, ".fcf")
    lines += ["data_" + model["name"], "_shelx_refln_list_code %d" % list_code,
              "_exptl_crystal_F_000 %.2f" % f000]
    names = ["a", "b", "c", "alpha", "beta", "gamma"]
    for k, value in enumerate(cell):
        # Uncertainties in the last digit, as refinement programs give them.
        if k < 3:
            lines.append("_cell_length_%s %.5f(3)" % (names[k], value))
        else:
            lines.append("_cell_angle_%s %s" % (names[k], "90" if value == 90.0 else "%.3f(2)" % value))
    lines.append("")
    lines += operators_block
    lines += ["", "loop_"] + [" " + tag for tag in tags] + rows
    for line in lines:
        check(len(line) <= FCF_MAX_LINE, "fcf line longer than %d characters" % FCF_MAX_LINE)
    return lines


def hkl_line(h, intensity, sigma, batch=None):
    line = "%4d%4d%4d%8.2f%8.2f" % (tuple(h) + (intensity, sigma))
    check(len(line) == 28, "hkl value %s does not fit its columns" % (h,))
    return line + ("%4d" % batch if batch is not None else "")


def ffo_line(h, value, counts):
    return "%4d %4d %4d %10.4f %14.4f %10.4f %10.4f %10.4f %10.4f %16.4f" % (
        tuple(h) + (0.0, value, 0.0, 0.0, 0.0, 0.0, counts))


def unmerged_repeats(structure, h, count, pick):
    """`count` symmetry equivalents of h (Friedel mates included), chosen with `pick`."""
    equivalents = miller.sym_equiv_indices(structure.space_group(), h)
    indices = []
    for k in range(equivalents.multiplicity(False)):
        index = equivalents(k).h()
        if index not in indices:
            indices.append(index)
    return [indices[pick(len(indices))] for _ in range(count)]


# ---------------------------------------------------------------------------
# Read-backs with the readers' rules.
# ---------------------------------------------------------------------------

def read_fcf(path):
    """Cell, F(000), operators and rows of a file as the program's reader sees them."""
    with open(path) as stream:
        lines = [line.rstrip("\n") for line in stream]
    result = dict(cell={}, f000=None, operators=[], tags=[], rows=[])
    i = 0
    while i < len(lines):
        line = lines[i]
        check(len(line) <= FCF_MAX_LINE, "%s: line longer than %d" % (path, FCF_MAX_LINE))
        words = line.split()
        if not words or words[0].startswith("#"):
            i += 1
            continue
        if words[0] == "_exptl_crystal_F_000":
            result["f000"] = float(words[1])
        elif words[0].startswith("_cell_"):
            result["cell"][words[0]] = float(words[1].split("(")[0])
        elif words[0] == "loop_":
            tags = words[1:]
            i += 1
            while i < len(lines) and lines[i].split() and lines[i].split()[0].startswith("_"):
                tags.append(lines[i].split()[0])
                i += 1
            rows = []
            while i < len(lines) and lines[i].split() and not lines[i].split()[0].startswith(("_", "loop_")):
                rows.append(shlex.split(lines[i]))
                i += 1
            if any("xyz" in tag for tag in tags):
                result["operators"] = [row[-1] for row in rows]
            else:
                result["tags"], result["rows"] = tags, rows
            continue
        i += 1
    return result


def read_hkl(path):
    """Reflections up to the 0 0 0 line, fixed columns."""
    reflections = []
    with open(path) as stream:
        for line in stream:
            line = line.rstrip("\n")
            check(len(line) <= HKL_MAX_LINE, "%s: line too long" % path)
            if not line.strip():
                continue
            check(len(line) >= 28, "%s: short line before the end line" % path)
            h = tuple(int(line[4 * k:4 * k + 4]) for k in range(3))
            if h == (0, 0, 0):
                return reflections
            reflections.append((h, float(line[12:20]), float(line[20:28])))
    raise AssertionError("no 0 0 0 line")


def read_ffo(path):
    rows = []
    with open(path) as stream:
        for line in stream:
            words = line.split()
            if not words or words[0][0] in "<#":
                continue
            check(len(words) == 10 and len(line.rstrip("\n")) <= HKL_MAX_LINE, "%s: ffo line" % path)
            rows.append((tuple(int(w) for w in words[:3]), float(words[4]), float(words[9])))
    return rows


def check_operators(name, texts, structure):
    """The operators written, reduced modulo 1, are the group's."""
    written = set(sgtbx.rt_mx(text.replace(" ", "")).mod_positive().as_xyz() for text in texts)
    expected = set(op.mod_positive().as_xyz() for op in structure.space_group())
    check(written == expected, "%s: the symmetry loop is not the model's group" % name)

