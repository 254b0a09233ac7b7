#!/usr/bin/python3
"""Writes data/mspgr.dat, the 1,651 magnetic space groups, from pymatgen.

Source: pymatgen/symmetry/symm_data_magnetic.sqlite (Debian package
python3-pymatgen), decoded through pymatgen's MagneticSpaceGroup. Run with
Debian's interpreter:

    /usr/bin/python3 tools/gen_magnetic_groups.py

Nothing is written when a check fails. The checks replay the program's reader
on the text about to be written (line length, tokens, operator parsing with the
time-reversal sign, centring copies from the lattice letter) and demand, for
every group, that the loaded operators are exactly pymatgen's operators with
their signs (count and set), that they are closed under composition with the
signs multiplied, that the signs fit the group's type, that no two groups share
an operator set, and that the OG->BNS transformation reads back as pymatgen's.
It also rewrites tests/data/magnetic_reference.txt, one line per group, for the
loader test.
"""

import os
import re
import sys
from fractions import Fraction

import numpy as np
import pymatgen.core  # noqa: F401  (must precede the symmetry import)
from pymatgen.symmetry.maggroups import MagneticSpaceGroup

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "data", "mspgr.dat")
REFERENCE = os.path.join(ROOT, "tests", "data", "magnetic_reference.txt")

GROUP_COUNT = 1651
TYPE_COUNTS = {1: 230, 2: 230, 3: 674, 4: 517}
LINE_KEPT = 119          # the reader keeps 119 characters of a line
SYMBOL_FIELD = 23        # BNS symbol
LABEL_FIELD = 34         # "OG number" + " " + "OG symbol"
TRANSLATION_SCALE = 24   # every translation is a multiple of 1/24
CENTRING = {
    "A": [(0, Fraction(1, 2), Fraction(1, 2))],
    "B": [(Fraction(1, 2), 0, Fraction(1, 2))],
    "C": [(Fraction(1, 2), Fraction(1, 2), 0)],
    "I": [(Fraction(1, 2), Fraction(1, 2), Fraction(1, 2))],
    "F": [(0, Fraction(1, 2), Fraction(1, 2)), (Fraction(1, 2), 0, Fraction(1, 2)),
          (Fraction(1, 2), Fraction(1, 2), 0)],
    "R": [(Fraction(2, 3), Fraction(1, 3), Fraction(1, 3)),
          (Fraction(1, 3), Fraction(2, 3), Fraction(2, 3))],
}
HEADER = ("Magnetic space groups (BNS and OG), from pymatgen symm_data_magnetic.sqlite "
          "(ISO-MAG data); see data/README.md")


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


# ---------------------------------------------------------------------------
# Operators as exact values: (rotation rows as int tuples, translation as
# Fractions in [0, 1), time-reversal sign).

def exact_fraction(value):
    f = Fraction(value).limit_denominator(TRANSLATION_SCALE)
    check(abs(float(f) - value) < 1e-9, f"translation {value} is no multiple of 1/24")
    return f


def normal_op(rotation, translation, sign):
    return (tuple(tuple(int(v) for v in row) for row in rotation),
            tuple(Fraction(t) % 1 for t in translation), int(sign))


def from_magsymmop(op):
    rotation = np.rint(op.rotation_matrix).astype(int)
    check(np.allclose(rotation, op.rotation_matrix), "rotation not integral")
    translation = [exact_fraction(t) for t in op.translation_vector]
    return normal_op(rotation, translation, op.time_reversal)


def format_term(coefficient, name, first):
    if coefficient == 0:
        return ""
    sign = "-" if coefficient < 0 else ("" if first else "+")
    magnitude = abs(coefficient)
    if name:
        return sign + (name if magnitude == 1 else f"{magnitude}{name}")
    return sign + str(magnitude)


def format_component(coefficients, constant, names="xyz"):
    text = ""
    for c, name in zip(coefficients, names):
        text += format_term(Fraction(c), name, text == "")
    text += format_term(Fraction(constant), "", text == "")
    return text or "0"


def format_op(op):
    rotation, translation, sign = op
    rows = [format_component(rotation[i], translation[i]) for i in range(3)]
    return ",".join(rows) + ("," + ("+1" if sign > 0 else "-1"))


# ---------------------------------------------------------------------------
# A replica of the program's operator parser for the forms written here:
# components split at commas, terms at signs, [number][/number]name or
# number[/number].

TERM = re.compile(r"^([+-]?)(\d+(?:/\d+)?)?([a-z]?)$")


def parse_component(text, names):
    coefficients = [Fraction(0)] * len(names)
    constant = Fraction(0)
    for term in re.findall(r"[+-]?[^+-]+", text):
        match = TERM.match(term)
        check(match is not None, f"unreadable term {term!r} in {text!r}")
        sign, number, name = match.groups()
        value = Fraction(number) if number else Fraction(1)
        if sign == "-":
            value = -value
        if name:
            check(name in names, f"unknown name in {text!r}")
            coefficients[names.index(name)] = value
        else:
            check(number is not None, f"empty term in {text!r}")
            constant = value
    return coefficients, constant


def parse_op(text):
    components = text.split(",")
    check(len(components) == 4, f"operator {text!r} has not four components")
    rotation, translation = [], []
    for component in components[:3]:
        coefficients, constant = parse_component(component, "xyz")
        rotation.append(coefficients)
        translation.append(constant)
    _, sign = parse_component(components[3], "xyz")
    check(sign in (1, -1), f"time-reversal sign of {text!r} is not +1 or -1")
    return normal_op(rotation, translation, sign)


def parse_transformation(text):
    """Columns of the new axes in terms of the old ones, and the origin shift."""
    axes, shift = text.split(";")
    matrix = [parse_component(c, "abc")[0] for c in axes.split(",")]
    origin = [parse_component(c, "abc")[1] for c in shift.split(",")]
    check(len(matrix) == 3 and len(origin) == 3, f"transformation {text!r}")
    return matrix, origin


# ---------------------------------------------------------------------------
# Group checks.

def with_centring(ops, letter):
    full = list(ops)
    for vector in CENTRING.get(letter, []):
        full += [normal_op(r, [t + v for t, v in zip(tr, vector)], s) for r, tr, s in ops]
    return full


def as_arrays(ops):
    rotations = np.array([op[0] for op in ops], dtype=np.int64)
    translations = np.array([[int(t * TRANSLATION_SCALE) for t in op[1]] for op in ops],
                            dtype=np.int64)
    signs = np.array([op[2] for op in ops], dtype=np.int64)
    return rotations, translations, signs


def keys(rotations, translations, signs):
    """One integer per operator (rotation entries -1..1, translations mod 24)."""
    key = np.zeros(rotations.shape[:-2], dtype=np.int64)
    for i in range(3):
        for j in range(3):
            key = key * 3 + (rotations[..., i, j] + 1)
    for i in range(3):
        key = key * TRANSLATION_SCALE + translations[..., i] % TRANSLATION_SCALE
    return key * 2 + (signs > 0)


def check_closed(ops, name):
    rotations, translations, signs = as_arrays(ops)
    check(np.all(np.abs(rotations) <= 1), f"{name}: rotation entries beyond +-1")
    own = keys(rotations, translations, signs)
    # Every product A.B: R_A R_B, R_A t_B + t_A, w_A w_B.
    products_r = np.einsum("aij,bjk->abik", rotations, rotations)
    products_t = np.einsum("aij,bj->abi", rotations, translations) + translations[:, None, :]
    products_w = signs[:, None] * signs[None, :]
    check(np.all(np.abs(products_r) <= 1), f"{name}: product leaves the rotations")
    products = keys(products_r, products_t, products_w)
    check(np.isin(products, own).all(), f"{name}: not closed under composition")


def check_signs(ops, magtype, name):
    identity = ((1, 0, 0), (0, 1, 0), (0, 0, 1))
    signs = [op[2] for op in ops]
    primed = signs.count(-1)
    has_prime_identity = (identity, (0, 0, 0), -1) in ops
    if magtype == 1:
        check(primed == 0, f"{name}: type I group with primed operators")
    elif magtype == 2:
        check(has_prime_identity, f"{name}: grey group without 1'")
        check(2 * primed == len(ops), f"{name}: grey group not half primed")
    else:
        check(not has_prime_identity, f"{name}: type {magtype} group holds 1'")
        check(2 * primed == len(ops), f"{name}: type {magtype} group not half primed")


# ---------------------------------------------------------------------------
# Records.

def wrap_operators(texts):
    """'Operators:' line and tab-indented continuation lines within 119 chars."""
    lines, current = [], "Operators:"
    for text in texts:
        if len(current) + 1 + len(text) > LINE_KEPT:
            lines.append(current)
            current = "\t" + text
        else:
            current += " " + text
    lines.append(current)
    return lines


def wyckoff_lines(positions):
    lines = []
    for position in positions:
        match = re.match(r"^(\d+)([a-z]+)$", position["label"])
        check(match is not None, f"Wyckoff label {position['label']}")
        letter = match.group(2)
        letter = "@" if letter == "alpha" else letter
        check(len(letter) == 1, f"Wyckoff letter {letter}")
        triplet = position["str"][1:position["str"].index(";")]
        coordinates = [parse_component(c, "xyz") for c in triplet.split(",")]
        check(len(coordinates) == 3, f"Wyckoff triplet {triplet}")
        # Constants into [0, 1), as the standard Wyckoff table holds them.
        text = ",".join(format_component(c, k % 1) for c, k in coordinates)
        lines.append(f"{match.group(1)}{letter} {text}")
    return lines


def group_record(group):
    data = group._data
    bns_number = "%d.%d" % tuple(data["bns_number"])
    og_number = ".".join(str(n) for n in data["og_number"])
    symbol, og_symbol = data["bns_label"], data["og_label"]
    for token in (symbol, og_symbol):
        check(token and not re.search(r"\s", token), f"token {token!r} holds a blank")
    check(len(symbol) <= SYMBOL_FIELD, f"BNS symbol {symbol} too long")
    check(len(og_number) + 1 + len(og_symbol) <= LABEL_FIELD, f"OG label of {symbol} too long")
    lines = [f"BNS: {bns_number} {symbol} OG: {og_number} {og_symbol}"]
    transformation = data["og_bns_transform"]
    if transformation is not None:
        lines.append(f"OG->BNS: {transformation}")
    ops = [from_magsymmop(op["op"]) for op in data["bns_operators"]]
    lines += wrap_operators([format_op(op) for op in ops])
    lines += wyckoff_lines(data["bns_wyckoff"])
    return lines, ops


def replay(lines):
    """The program's reading of one record: symbol, label, operators with
    centring, transformation text, Wyckoff count."""
    check(all(len(line) <= LINE_KEPT for line in lines), f"line too long in {lines[0]}")
    tokens = lines[0].split()
    check(len(tokens) == 6 and tokens[0] == "BNS:" and tokens[3] == "OG:", lines[0])
    number, sub = (int(x) for x in tokens[1].split("."))
    check(1 <= number <= 230, f"family number of {lines[0]}")
    at = 1
    transformation = None
    if "OG->BNS:" in lines[at]:
        transformation = lines[at].split(":", 1)[1].strip()
        at += 1
    check("Operators" in lines[at], f"no operators in {lines[0]}")
    texts = lines[at].split(":", 1)[1].split()
    at += 1
    while lines[at].startswith("\t"):
        texts += lines[at].split()
        at += 1
    ops = [parse_op(text) for text in texts]
    wyckoff = lines[at:]
    check(wyckoff and all(w[0].isdigit() for w in wyckoff), f"Wyckoff lines of {lines[0]}")
    return {"number": number, "sub": sub, "symbol": tokens[2],
            "label": f"{tokens[4]} {tokens[5]}", "transformation": transformation,
            "ops": with_centring(ops, tokens[2][0]), "wyckoff": len(wyckoff)}


def check_group(group, loaded):
    data = group._data
    name = data["bns_label"]
    source = [from_magsymmop(op) for op in group.symmetry_ops]
    check(len(loaded["ops"]) == len(source), f"{name}: {len(loaded['ops'])} operators "
                                             f"loaded, {len(source)} in the source")
    check(len(set(source)) == len(source), f"{name}: repeated operators in the source")
    check(set(loaded["ops"]) == set(source), f"{name}: operators differ from the source")
    check_signs(loaded["ops"], data["magtype"], name)
    check_closed(loaded["ops"], name)
    vectors = [tuple(exact_fraction(v) % 1 for v in l["vector"]) for l in data["bns_lattice"][3:]]
    check(sorted(vectors) == sorted(CENTRING.get(name[0], [])),
          f"{name}: lattice letter does not give the source's centring")
    if data["og_bns_transform"] is not None:
        matrix, origin = parse_transformation(loaded["transformation"])
        source_matrix, source_origin = parse_transformation(data["og_bns_transform"])
        check(matrix == source_matrix and origin == source_origin, f"{name}: transformation")
        check(np.linalg.det(np.array(matrix, dtype=float)) > 0, f"{name}: transformation det")
    check(loaded["wyckoff"] == len(data["bns_wyckoff"]), f"{name}: Wyckoff count")


def reference_line(loaded, magtype):
    primed = sum(1 for op in loaded["ops"] if op[2] < 0)
    letter = loaded["symbol"][0]
    points = 1 + len(CENTRING.get(letter, []))
    return (f"{loaded['number']} {loaded['sub']} {loaded['symbol']} "
            f"{loaded['label'].replace(' ', '|')} {magtype} {len(loaded['ops'])} {primed} "
            f"{points} {loaded['wyckoff']} {1 if loaded['transformation'] else 0}")


def main():
    groups = [MagneticSpaceGroup(i) for i in range(1, GROUP_COUNT + 1)]
    groups.sort(key=lambda g: tuple(g._data["bns_number"]))
    type_counts = {}
    out_lines, reference = [HEADER], []
    seen_numbers, seen_sets = set(), {}
    for group in groups:
        data = group._data
        lines, _ = group_record(group)
        loaded = replay(lines)
        check_group(group, loaded)
        key = (loaded["number"], loaded["sub"])
        check(key not in seen_numbers, f"BNS number {key} twice")
        seen_numbers.add(key)
        op_set = frozenset(loaded["ops"])
        check(op_set not in seen_sets, f"{loaded['symbol']} has the operators of "
                                       f"{seen_sets.get(op_set)}")
        seen_sets[op_set] = loaded["symbol"]
        type_counts[data["magtype"]] = type_counts.get(data["magtype"], 0) + 1
        out_lines += lines + [""]
        reference.append(reference_line(loaded, data["magtype"]))
    check(len(groups) == GROUP_COUNT, "group count")
    check(type_counts == TYPE_COUNTS, f"types {type_counts}")
    check({n for n, _ in seen_numbers} == set(range(1, 231)), "a family without groups")
    symbols = [line.split()[2] for line in reference]
    check(len(set(symbols)) == len(symbols), "a BNS symbol names two groups")

    with open(OUT, "w", newline="\n") as f:
        f.write("\n".join(out_lines) + "\n")
    with open(REFERENCE, "w", newline="\n") as f:
        f.write("# Written by tools/gen_magnetic_groups.py from pymatgen's magnetic table.\n"
                "# family sub-number BNS-symbol OG-number|OG-symbol type operators "
                "primed-operators lattice-points wyckoff-positions has-transformation\n")
        f.write("\n".join(reference) + "\n")
    total = sum(int(line.split()[5]) for line in reference)
    print(f"wrote {OUT}: {len(groups)} groups, {total} operators with centring, "
          f"{os.path.getsize(OUT)} bytes")


if __name__ == "__main__":
    try:
        main()
    except CheckFailed as failure:
        sys.exit(f"check failed, nothing written: {failure}")
