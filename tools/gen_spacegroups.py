#!/usr/bin/python3
"""Writes the space-group tables data/spgro.dat, data/spgra.dat, data/wyckoff.dat
and the reference table tests/data/spacegroup_reference.txt from cctbx (sgtbx).

Run with Debian's interpreter, which sees python3-cctbx:
    /usr/bin/python3 tools/gen_spacegroups.py

The script simulates the program's loader on what it writes (parsing, centring
copies, inversion products, derived orthorhombic settings) and stops with an
error when any loaded setting differs from cctbx, is not a group, or a symbol
does not behave as the unit cell's symbol lookup expects.
"""

import os
import re
import sys
from fractions import Fraction

from cctbx import sgtbx

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "data")
TEST_DATA = os.path.join(ROOT, "tests", "data")

TWO_ORIGINS = {48, 50, 59, 68, 70, 85, 86, 88, 125, 126, 129, 130, 133, 134, 137,
               138, 141, 142, 201, 203, 222, 224, 227, 228}
RHOMBOHEDRAL = {146, 148, 155, 160, 161, 166, 167}
MONO_THREE = {3, 4, 6, 10, 11}
MONO_EIGHTEEN = {5, 7, 8, 9, 12, 13, 14, 15}
E_GLIDE = {39, 41, 64, 67, 68}

# Orthorhombic settings 2-6: the loader's axis matrices (rows) and the same
# change of basis in cctbx notation, with cctbx's qualifier for the setting.
ORTHO_SETTINGS = [
    ("b,a,-c", "ba-c", ((0, 1, 0), (1, 0, 0), (0, 0, -1))),
    ("c,a,b", "cab", ((0, 1, 0), (0, 0, 1), (1, 0, 0))),
    ("-c,b,a", "-cba", ((0, 0, 1), (0, 1, 0), (-1, 0, 0))),
    ("b,c,a", "bca", ((0, 0, 1), (1, 0, 0), (0, 1, 0))),
    ("a,-c,b", "a-cb", ((1, 0, 0), (0, 0, 1), (0, -1, 0))),
]

# Older symbols of the e-glide groups, by setting position, as the program's
# static table holds them; the generator checks them against cctbx.
OLD_E_SYMBOLS = {
    39: ["A b m 2", "B m a 2", "B 2 c m", "C 2 m b", "C m 2 a", "A c 2 m"],
    41: ["A b a 2", "B b a 2", "B 2 c b", "C 2 c b", "C c 2 a", "A c 2 a"],
    64: ["C m c a", "C c m b", "A b m a", "A c a m", "B b c m", "B m a b"],
    67: ["C m m a", "C m m b", "A b m m", "A c m m", "B m c m", "B m a m"],
    68: ["C c c a", "C c c a", "C c c b", "C c c b", "A b a a", "A b a a",
         "A c a a", "A c a a", "B b c b", "B b c b", "B b a b", "B b a b"],
}

LAUE_FIRST = [1, 3, 16, 75, 89, 143, 149, 168, 177, 195, 207, 231]
LAUE_TEXT = ["-1", "2/m", "m m m", "4/m", "4/m m m", "-3", None, "6/m", "6/m m m",
             "m -3", "m -3 m"]


def fail(message):
    sys.stderr.write("gen_spacegroups: " + message + "\n")
    sys.exit(1)


# ---------------------------------------------------------------- operators
# An operator is a tuple (R, t): R a 3x3 tuple of ints, t a 3-tuple of Fractions.

def reduce_t(t):
    return tuple(x - (x.numerator // x.denominator) for x in t)


def compose(a, b):
    """a.b: apply b, then a."""
    ra, ta = a
    rb, tb = b
    r = tuple(tuple(sum(ra[i][k] * rb[k][j] for k in range(3)) for j in range(3))
              for i in range(3))
    t = tuple(sum(ra[i][k] * tb[k] for k in range(3)) + ta[i] for i in range(3))
    return r, t


def normal(op):
    return op[0], reduce_t(op[1])


def negate(op):
    r, t = op
    return tuple(tuple(-x for x in row) for row in r), tuple(-x for x in t)


def add_translation(op, v):
    return op[0], tuple(op[1][i] + v[i] for i in range(3))


def from_rt_mx(m):
    rn = m.r().num()
    rd = m.r().den()
    tn = m.t().num()
    td = m.t().den()
    r = tuple(tuple(Fraction(rn[3 * i + j], rd) for j in range(3)) for i in range(3))
    if any(x.denominator != 1 for row in r for x in row):
        fail("non-integer rotation %s" % m.as_xyz())
    r = tuple(tuple(int(x) for x in row) for row in r)
    return r, tuple(Fraction(tn[i], td) for i in range(3))


def parse_row(text):
    """One component of a coordinate triplet, the way the program reads it:
    terms split before '+'/'-', the first of x, y, z found names the column,
    a leading number (or a '/d') is the coefficient, a term without a name is
    a constant; the last term naming a position wins."""
    coeff = [Fraction(0)] * 3
    const = Fraction(0)
    terms = re.findall(r"[+-]?[^+-]+", text.replace(" ", ""))
    for term in terms:
        col = next((k for k, n in enumerate("xyz") if n in term), None)
        if col is None:
            const = Fraction(term)
            continue
        head = re.match(r"[+-]?\d+(\.\d+)?", term)
        if head:
            value = Fraction(head.group(0))
        else:
            value = Fraction(-1 if term.startswith("-") else 1)
        if "/" in term:
            value /= Fraction(re.search(r"/(\d+)", term).group(1))
        coeff[col] = value
    return coeff, const


def parse_xyz(text):
    rows = text.lower().split(",")
    if len(rows) != 3:
        fail("not a triplet: %r" % text)
    parsed = [parse_row(row) for row in rows]
    r = tuple(tuple(parsed[i][0][j] for j in range(3)) for i in range(3))
    return r, tuple(parsed[i][1] for i in range(3))


def format_row(coeff, const):
    out = ""
    for value, name in zip(coeff, "xyz"):
        if value == 0:
            continue
        if value == 1:
            term = name
        elif value == -1:
            term = "-" + name
        else:
            term = str(value) + name
        if out and not term.startswith("-"):
            out += "+"
        out += term
    if const != 0:
        if out:
            out += "+"
        out += str(const)
    return out if out else "0"


def format_xyz(op):
    r, t = op
    return ",".join(format_row(r[i], t[i]) for i in range(3))


def is_group(ops):
    keys = set(normal(op) for op in ops)
    if len(keys) != len(ops):
        return False
    return all(normal(compose(a, b)) in keys for a in ops for b in ops)


# ---------------------------------------------------------------- loader model

CENTRING = {
    "A": [(0, Fraction(1, 2), Fraction(1, 2))],
    "B": [(Fraction(1, 2), 0, Fraction(1, 2))],
    "C": [(Fraction(1, 2), Fraction(1, 2), 0)],
    "I": [(Fraction(1, 2), Fraction(1, 2), Fraction(1, 2))],
    "F": [(0, Fraction(1, 2), Fraction(1, 2)), (Fraction(1, 2), 0, Fraction(1, 2)),
          (Fraction(1, 2), Fraction(1, 2), 0)],
}
R_CENTRING = [(Fraction(2, 3), Fraction(1, 3), Fraction(1, 3)),
              (Fraction(1, 3), Fraction(2, 3), Fraction(2, 3))]


def centring_vectors(letter, header_setting):
    if letter == "R":
        return R_CENTRING if header_setting in (1, 7) else []
    return CENTRING.get(letter, [])


def loader_operators(lines, centro, letter, header_setting):
    """The operator list the program builds from one spgra.dat record."""
    ops = []
    for line in lines:
        op = parse_xyz(line)
        ops.append(op)
        if centro:
            ops.append(negate(op))
    base = list(ops)
    for v in centring_vectors(letter, header_setting):
        ops += [add_translation(op, v) for op in base]
    return [normal(op) for op in ops]


def derived_operators(ops, rows):
    """A^T.W.A with the loader's axis matrix A."""
    a = (rows, (0, 0, 0))
    at = (tuple(tuple(rows[j][i] for j in range(3)) for i in range(3)), (0, 0, 0))
    return [normal(compose(at, compose(op, a))) for op in ops]


# ---------------------------------------------------------------- cctbx side

def cctbx_ops(group):
    return [normal(from_rt_mx(op)) for op in group.all_ops()]


def listed_operators(group):
    """(centrosymmetric flag, operator texts) of the record: with the inversion
    at the origin only the half without it, else every primitive operator."""
    lines = []
    centro = 1 if group.is_origin_centric() else 0
    for k in range(group.n_smx()):
        lines.append(format_xyz(normal(from_rt_mx(group(0, 0, k)))))
        if group.is_centric() and not centro:
            lines.append(format_xyz(normal(from_rt_mx(group(0, 1, k)))))
    return centro, lines


def short_symbol(full, number):
    parts = full.split()
    if 3 <= number <= 15:
        parts = [parts[0]] + [p for p in parts[1:] if p != "1"]
        if len(parts) != 2:
            fail("monoclinic symbol %r" % full)
    return " ".join(parts)


def e_glide_symbol(old):
    """New symbol of an e-glide group: the glide in the plane that contains the
    centring vector becomes e."""
    parts = old.split()
    position = {"A": 1, "B": 2, "C": 3}[parts[0]]
    if parts[position] not in ("a", "b", "c"):
        fail("no glide to rename in %r" % old)
    parts[position] = "e"
    return " ".join(parts)


def wyckoff_positions(info):
    table = info.wyckoff_table()
    group = info.group()
    primitive = [normal(from_rt_mx(group(0, i, k)))
                 for i in range(2 if group.is_centric() else 1)
                 for k in range(group.n_smx())]
    centring = [from_rt_mx(group(i, 0, 0))[1] for i in range(group.n_ltr())]
    out = []
    for k in range(table.size()):
        pos = table.position(k)
        text = str(pos.special_op_simplified()).replace("*", "")
        rep = normal(parse_xyz(text))
        orbit = []
        seen = set()
        for op in primitive:
            image = normal(compose(op, rep))
            if image not in seen:
                orbit.append(image)
                # points that differ by a centring vector are the same point here
                seen.update(normal(add_translation(image, v)) for v in centring)
        if len(orbit) * group.n_ltr() != pos.multiplicity():
            fail("%s: orbit of %s%s has %d points" % (info, pos.multiplicity(),
                                                      pos.letter(), len(orbit)))
        out.append((pos.multiplicity(), pos.letter(), pos.point_group_type(), rep, orbit))
    return out


# ---------------------------------------------------------------- the settings

class Entry:
    def __init__(self, number, info, symbol, origin, note):
        self.number = number
        self.info = info
        self.symbol = symbol
        self.origin = origin
        self.note = note
        self.derived_rows = None   # loader axis matrix for derived settings
        self.source = None         # index of the loaded entry it derives from


def info_from_hall(hall):
    return sgtbx.space_group_info("Hall: " + hall)


def collect():
    table = {}
    for s in sgtbx.space_group_symbol_iterator():
        table.setdefault(s.number(), []).append(s)

    entries = {n: [] for n in range(1, 231)}
    for n in range(1, 231):
        tab = table[n]
        if n in MONO_THREE:
            for q in ("b", "c", "a"):
                s = next(x for x in tab if x.qualifier() == q)
                entries[n].append(Entry(n, info_from_hall(s.hall()),
                                        short_symbol(s.hermann_mauguin(), n), 0,
                                        "unique axis " + q))
        elif n in MONO_EIGHTEEN:
            base = [info_from_hall(next(x for x in tab if x.qualifier() == q).hall())
                    for q in ("b1", "b2", "b3")]
            cax = [i.change_basis(sgtbx.change_of_basis_op("c,a,b")) for i in base]
            aax = [i.change_basis(sgtbx.change_of_basis_op("b,c,a")) for i in base]
            mb = [i.change_basis(sgtbx.change_of_basis_op("-c,b,a")) for i in base]
            mc = [i.change_basis(sgtbx.change_of_basis_op("b,-a,c")) for i in cax]
            ma = [i.change_basis(sgtbx.change_of_basis_op("-a,c,b")) for i in aax]
            labels = ["b", "c", "a", "-b", "-c", "-a"]
            for axis, infos in enumerate((base, cax, aax, mb, mc, ma)):
                for choice, info in enumerate(infos):
                    full = str(info)
                    if "(" in full or full.split()[0] not in "PABCI":
                        fail("group %d: derived setting %s not tabulated" % (n, full))
                    entries[n].append(Entry(n, info, short_symbol(full, n), 0,
                                            "unique axis %s, cell choice %d"
                                            % (labels[axis], choice + 1)))
        elif 16 <= n <= 74:
            firsts = [x for x in tab if x.qualifier() == ""]
            for s in firsts:
                origin = int(s.extension()) if n in TWO_ORIGINS else 0
                symbol = s.hermann_mauguin()
                if n in E_GLIDE:
                    if symbol != OLD_E_SYMBOLS[n][0]:
                        fail("group %d: old symbol %s" % (n, symbol))
                    symbol = e_glide_symbol(symbol)
                entries[n].append(Entry(n, info_from_hall(s.hall()), symbol, origin,
                                        "setting abc" + (", origin %d" % origin if origin else "")))
        else:
            for s in tab:
                ext = s.extension()
                origin = int(ext) if n in TWO_ORIGINS else 0
                note = "standard setting"
                if n in RHOMBOHEDRAL:
                    note = "hexagonal axes" if ext == "H" else "rhombohedral axes"
                elif origin:
                    note = "origin %d" % origin
                entries[n].append(Entry(n, info_from_hall(s.hall()), s.hermann_mauguin(),
                                        origin, note))
        expected = 18 if n in MONO_EIGHTEEN else 3 if n in MONO_THREE else \
            2 if (n in TWO_ORIGINS or n in RHOMBOHEDRAL) else 1
        if len(entries[n]) != expected:
            fail("group %d: %d settings, expected %d" % (n, len(entries[n]), expected))
        if n in RHOMBOHEDRAL and [e.note for e in entries[n]] != ["hexagonal axes",
                                                                  "rhombohedral axes"]:
            fail("group %d: rhombohedral settings out of order" % n)
        if n in TWO_ORIGINS and [e.origin for e in entries[n]] != [1, 2]:
            fail("group %d: origin choices out of order" % n)
    return table, entries


def ortho_symbol(table, n, setting, qualifier, origin, ops):
    """Spaced symbol (new e-glide form) of a loaded orthorhombic setting.
    cctbx leaves out settings whose operators repeat another one, and some of
    its settings differ from the derived ones by an origin shift: take the
    symbol of the setting's own qualifier when cctbx has it, else of the
    tabulated setting that matches up to an origin shift. A tabulated setting
    with exactly these operators names them in any case (I b c a in -c b a
    holds the operators of I c a b, not those of I b c a shifted)."""
    same_origin = [x for x in table[n] if not origin or x.extension() == str(origin)]
    tab = [x for x in same_origin if x.qualifier() == qualifier]
    target = sorted(ops)
    match = [x for x in tab + same_origin
             if sorted(cctbx_ops(info_from_hall(x.hall()).group())) == target]
    if not match:
        if not tab:
            tab = same_origin
        match = [x for x in tab if same_up_to_origin_shift(
            ops, cctbx_ops(info_from_hall(x.hall()).group()))]
    if not match:
        fail("group %d setting %d: no tabulated symbol fits" % (n, setting))
    symbol = match[0].hermann_mauguin()
    if n in E_GLIDE:
        index = (setting - 1) * (2 if n == 68 else 1)
        if symbol != OLD_E_SYMBOLS[n][index]:
            fail("group %d setting %d: old symbol %s" % (n, setting, symbol))
        symbol = e_glide_symbol(symbol)
    return symbol


def compact(symbol):
    return symbol.replace(" ", "")


def expand_compact(text):
    """The loader's expansion of a compact spgro.dat symbol."""
    axes = []
    i = 1
    while i < len(text):
        part = text[i]
        if i + 1 < len(text) and text[i + 1] == "1":
            part += "1"
            i += 1
        axes.append(part)
        i += 1
    if len(axes) < 3:
        return None
    return "%c %s %s %s" % (text[0], axes[0], axes[1], axes[2])


def same_up_to_origin_shift(ops_a, ops_b):
    if len(ops_a) != len(ops_b):
        return False
    target = set(ops_b)
    steps = [Fraction(i, 8) for i in range(8)]
    for sx in steps:
        for sy in steps:
            for sz in steps:
                shift = ((1, 0, 0), (0, 1, 0), (0, 0, 1)), (sx, sy, sz)
                back = ((1, 0, 0), (0, 1, 0), (0, 0, 1)), (-sx, -sy, -sz)
                if all(normal(compose(shift, compose(op, back))) in target for op in ops_a):
                    return True
    return False


def laue_symbol(symbol, number):
    cls = next(i for i in range(11) if LAUE_FIRST[i] <= number < LAUE_FIRST[i + 1])
    text = LAUE_TEXT[cls]
    if cls == 6:
        if symbol[0] == "R":
            text = "-3 m"
        else:
            text = "-3 m 1" if symbol[-1] == "1" else "-3 1 m"
    return "%c %s" % (symbol[0], text)


def monoclinic_accepts(number, k, angles_not_90):
    alpha, beta, gamma = angles_not_90
    if number in MONO_THREE:
        if alpha and not beta and not gamma and k <= 1:
            return False
        if not alpha and not beta and gamma and k == 0:
            return False
        return True
    if number in MONO_EIGHTEEN:
        if gamma and not (3 <= k <= 5 or 12 <= k <= 14):
            return False
        if alpha and not (6 <= k <= 8 or 15 <= k <= 17):
            return False
    return True


def find_by_symbol(loaded, symbol, setting, angles_not_90, rhombohedral_cell):
    if symbol.startswith("R") and rhombohedral_cell:
        setting = 2
    for n in range(1, 231):
        for k, entry in enumerate(loaded[n]):
            if entry["symbol"] == symbol and (setting == k + 1 or setting == 1) \
                    and monoclinic_accepts(n, k, angles_not_90):
                return n, k
    return 0, -1


def setting_angles(number, k):
    """Which cell angles differ from 90 degrees in a cell of this setting."""
    if number in MONO_THREE:
        return [(False, True, False), (False, False, True), (True, False, False)][k]
    if number in MONO_EIGHTEEN:
        axis = (k // 3) % 3
        return [(False, True, False), (False, False, True), (True, False, False)][axis]
    return (False, False, False)


def rotations(ops):
    return set(op[0] for op in ops)


def translations_of_identity(ops):
    ident = ((1, 0, 0), (0, 1, 0), (0, 0, 1))
    return set(op[1] for op in ops if op[0] == ident)


# ---------------------------------------------------------------- writing

HASH_MODULUS = 1000000007


def operator_set_hash(ops):
    """Order-independent digest of an operator list: per operator the twelve
    integers R (row by row) and 24*t folded with base 31, summed over the
    list, all modulo 1000000007. The loader tests compute the same."""
    total = 0
    for r, t in ops:
        h = 0
        values = [r[i][j] for i in range(3) for j in range(3)] + [int(x * 24) for x in t]
        for v in values:
            h = (h * 31 + v + 2) % HASH_MODULUS   # +2 keeps every value positive
        total = (total + h) % HASH_MODULUS
    return total

def header(number, setting, origin, centro, count, symbol):
    return "%3d%3d%3d%3d%3d %s" % (number, setting, origin, centro, count, symbol)


def wrap_coordinates(triplets):
    lines = []
    line = ""
    for t in triplets:
        item = "(" + t + ")"
        if line and len(line) + 1 + len(item) > 78:
            lines.append(line)
            line = item
        else:
            line = (line + " " + item) if line else item
    if line:
        lines.append(line)
    return lines


def main():
    table, entries = collect()
    spgra = []
    spgro = []
    wyck = ["Wyckoff positions: multiplicity, letter, site symmetry; coordinates"]
    reference = ["# number position symbol operators lattice_points centrosymmetric "
                 "wyckoff_positions multiplicity_sum operator_set_hash"]
    loaded = {}
    symbol_owner = {}

    for n in range(1, 231):
        loaded[n] = []
        settings = []   # (Entry-like info, ops, centro, lattice points, header setting)
        for k, e in enumerate(entries[n]):
            group = e.info.group()
            centro, lines = listed_operators(group)
            if centro and not group.is_centric():
                fail("group %d: origin-centric but not centric" % n)
            if group.is_centric() and not group.is_origin_centric() and centro:
                fail("group %d: inversion off the origin marked" % n)
            if len(e.symbol) > 23 or len(e.symbol.split()) > 4:
                fail("symbol too long: %s" % e.symbol)
            header_setting = k + 1
            spgra.append(header(n, header_setting, e.origin, centro, len(lines), e.symbol))
            spgra.append("Hall: %s; %s" % (group.type().hall_symbol().strip(), e.note))
            spgra.extend(lines)
            ops = loader_operators(lines, centro, e.symbol[0], header_setting)
            lattice = 1 + len(centring_vectors(e.symbol[0], header_setting))
            if lattice != group.n_ltr():
                fail("%d %s: lattice points %d vs %d" % (n, e.symbol, lattice, group.n_ltr()))
            if sorted(ops) != sorted(cctbx_ops(group)):
                fail("%d %s: loaded operators differ from cctbx" % (n, e.symbol))
            if not is_group(ops):
                fail("%d %s: operators do not form a group" % (n, e.symbol))
            if ops[0] != (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)):
                fail("%d %s: identity not first" % (n, e.symbol))
            settings.append((e, ops, centro, lattice, e.info))

        if 16 <= n <= 74:
            origins = len(entries[n])
            symbols = [entries[n][0].symbol]
            for index, (cb, qualifier, rows) in enumerate(ORTHO_SETTINGS):
                for i in range(origins):
                    e, ops, centro, lattice, info = settings[i]
                    ops2 = derived_operators(ops, rows)
                    info2 = info.change_basis(sgtbx.change_of_basis_op(cb))
                    if sorted(ops2) != sorted(cctbx_ops(info2.group())):
                        fail("%d setting %d: derived operators differ from cctbx" % (n, index + 2))
                    if not is_group(ops2):
                        fail("%d setting %d: derived operators not a group" % (n, index + 2))
                    symbol = ortho_symbol(table, n, index + 2, qualifier, e.origin, ops2)
                    if i == 0:
                        symbols.append(symbol)
                    elif symbol != symbols[-1]:
                        fail("%d setting %d: origin choices named differently" % (n, index + 2))
                    d = Entry(n, info2, symbol, e.origin,
                              "setting %s (derived by the loader)" % qualifier)
                    d.derived_rows = rows
                    d.source = i
                    settings.append((d, ops2, centro, lattice, info2))
            line = "%d" % n
            for sym in symbols:
                c = compact(sym)
                if len(c) > 9 or expand_compact(c) != sym:
                    fail("group %d: compact symbol %s does not expand to %s" % (n, c, sym))
                line += " " + c
            spgro.append(line)

        for k, (e, ops, centro, lattice, info) in enumerate(settings):
            loaded[n].append({"symbol": e.symbol, "ops": ops})
            owner = symbol_owner.setdefault(e.symbol, n)
            if owner != n:
                fail("symbol %s used by %d and %d" % (e.symbol, owner, n))
            positions = wyckoff_positions(info)
            if e.derived_rows is not None:
                # The loader derives the operators; the representatives must
                # describe the same points in the same axes.
                base_positions = wyckoff_positions(settings[e.source][4])
                for p, q in zip(positions, base_positions):
                    if p[1] != q[1] or p[0] != q[0]:
                        fail("%d: Wyckoff letters differ in derived setting" % n)
            wyck.append(header(n, k + 1, e.origin, centro, len(positions), e.symbol))
            msum = 0
            for mult, letter, site, rep, orbit in positions:
                if any(not (0 <= x < 1) for x in rep[1]):
                    fail("representative constant out of [0, 1)")
                if len(site) > 9:
                    fail("site symmetry %s too long" % site)
                wyck.append("%d\t%s\t%s" % (mult, letter, site))
                wyck.extend(wrap_coordinates([format_xyz(o) for o in orbit]))
                if parse_xyz(format_xyz(rep)) != rep:
                    fail("representative does not read back")
                msum += mult
            wyck.append("")
            if positions[0][0] != len(ops):
                fail("%d %s: general position %d vs %d operators" % (n, e.symbol,
                                                                    positions[0][0], len(ops)))
            if any((x * 24).denominator != 1 for op in ops for x in op[1]):
                fail("%d %s: translation not a multiple of 1/24" % (n, e.symbol))
            reference.append("%d %d %s %d %d %d %d %d %d" % (
                n, k, e.symbol.replace(" ", "_"), len(ops), lattice, centro, len(positions),
                msum, operator_set_hash(ops)))

    # Every setting's Laue symbol must select its Patterson group.
    for n in range(1, 231):
        for k, entry in enumerate(loaded[n]):
            text = laue_symbol(entry["symbol"], n)
            angles = setting_angles(n, k)
            rhomb = n in RHOMBOHEDRAL and k == 1
            pn, pk = find_by_symbol(loaded, text, 1, angles, rhomb)
            if pn in TWO_ORIGINS:
                pn, pk = find_by_symbol(loaded, text, pk + 2, angles, rhomb)
            if pn == 0:
                fail("%d %s: Laue symbol %s not found" % (n, entry["symbol"], text))
            pops = loaded[pn][pk]["ops"]
            want = rotations(entry["ops"]) | set(negate((r, (0, 0, 0)))[0]
                                                 for r in rotations(entry["ops"]))
            if rotations(pops) != want or \
                    translations_of_identity(pops) != translations_of_identity(entry["ops"]):
                fail("%d %s: Patterson group %s (%d, %d) does not fit"
                     % (n, entry["symbol"], text, pn, pk))

    # Symbols the unit cell and its tests rely on.
    for symbol, number in [("P 21/c", 14), ("C 2/m", 12), ("P 2/m", 10), ("P 21 21 21", 19),
                           ("C m c e", 64), ("P 42/m n m", 136), ("R -3 m", 166),
                           ("P -3 m 1", 164), ("P -3 1 m", 162), ("F m -3 m", 225),
                           ("P m -3", 200), ("F d -3 m", 227), ("P n m a", 62)]:
        if symbol_owner.get(symbol) != number:
            fail("symbol %s not held by %d" % (symbol, number))

    # The loader keeps 79 characters of a line.
    for name, lines in (("spgro.dat", spgro), ("spgra.dat", spgra), ("wyckoff.dat", wyck)):
        long_lines = [line for line in lines if len(line) > 79]
        if long_lines:
            fail("%s: line longer than 79 characters: %r" % (name, long_lines[0]))

    os.makedirs(DATA, exist_ok=True)
    os.makedirs(TEST_DATA, exist_ok=True)
    for name, lines in (("spgro.dat", spgro), ("spgra.dat", spgra), ("wyckoff.dat", wyck)):
        with open(os.path.join(DATA, name), "w") as f:
            f.write("\n".join(lines) + "\n")
    with open(os.path.join(TEST_DATA, "spacegroup_reference.txt"), "w") as f:
        f.write("\n".join(reference) + "\n")
    total = sum(len(v) for v in loaded.values())
    print("wrote %d settings (%d in spgra.dat), %d lines in wyckoff.dat"
          % (total, sum(len(entries[n]) for n in entries), len(wyck)))


if __name__ == "__main__":
    main()
