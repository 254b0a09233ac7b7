"""Checks of the models and of the generated data against crystallographic facts and the
program's own rules (grid, space-group table, Wilson plot)."""

import math
from fractions import Fraction

import numpy as np
from cctbx import crystal, miller, sgtbx
from cctbx.array_family import flex
from cctbx.eltbx import xray_scattering

from . import check
from .structure import ATOMIC_NUMBERS, multiplicities, species_counts, structure_factors

LATTICE_SHIFTS = [(a, b, c) for a in (-1, 0, 1) for b in (-1, 0, 1) for c in (-1, 0, 1)]


def check_distances(model, structure):
    """Neighbour counts within the published bond-length ranges: catches mistyped coordinates."""
    p1 = structure.expand_to_p1(sites_mod_positive=True)
    cell = structure.unit_cell()
    elements = [sc.scattering_type for sc in p1.scatterers()]
    sites = list(p1.sites_frac())
    for centre, neighbour, low, high, count in model["bonds"]:
        for i, site in enumerate(sites):
            if elements[i] != centre:
                continue
            found = 0
            for j, other in enumerate(sites):
                if elements[j] != neighbour:
                    continue
                for t in LATTICE_SHIFTS:
                    if i == j and t == (0, 0, 0):
                        continue
                    distance = cell.distance(site, tuple(other[k] + t[k] for k in range(3)))
                    # Overlapping sites would mean a mistyped or misplaced atom.
                    check(distance > 1.5, "%s: %s-%s distance %.3f too short"
                          % (model["name"], centre, neighbour, distance))
                    if low <= distance <= high:
                        found += 1
            check(found == count, "%s: %s has %d %s neighbours in %.2f-%.2f A, expected %d"
                  % (model["name"], centre, found, neighbour, low, high, count))


def check_absences(model, structure, indices):
    """No listed reflection is systematically absent, and no two are equivalent (Friedel
    mates included): each symmetry orbit appears once."""
    group = structure.space_group()
    for h in indices:
        check(not group.is_sys_absent(h), "%s: %s is systematically absent" % (model["name"], h))
    listed = miller.set(crystal_symmetry=structure, indices=flex.miller_index(indices),
                        anomalous_flag=False)
    unique = set(listed.map_to_asu().indices())
    check(len(unique) == len(indices), "%s: equivalent reflections listed twice" % model["name"])


def check_f000(model, structure, totals):
    f000 = structure_factors(structure, [(0, 0, 0)])[0]
    expected = totals[0] + totals[1]
    # Neutral-atom form factors give f(0) within 0.1 % of Z.
    check(abs(f000 - expected) <= 1e-3 * abs(totals[0] - totals[1]),
          "%s: F(000) = %s, cell total %g" % (model["name"], f000, expected))
    if model["radiation"] == "xray":
        electrons = sum(ATOMIC_NUMBERS[e] * n for e, n in species_counts(structure))
        check(totals == (float(electrons), 0.0), "%s: electron count" % model["name"])
    return f000


def minimal_grid(structure):
    """Smallest divisions that map every operator and Wyckoff representative onto the grid."""
    group = structure.space_group()
    table = sgtbx.space_group_info(group=group).wyckoff_table()
    denominators = [2, 2, 2]
    translations = []
    for k in range(table.size()):
        rep = sgtbx.rt_mx(str(table.position(k).special_op_simplified()), "", 1, 144)
        for op in group:
            # Images of the representative point: their constant parts must lie on the grid.
            translations.append(op.new_denominators(1, 144).multiply(rep).t().as_double())
    for op in group:
        translations.append(op.t().as_double())
    for t in translations:
        for axis in range(3):
            fraction = Fraction(t[axis]).limit_denominator(48) % 1
            denominators[axis] = denominators[axis] * fraction.denominator // math.gcd(
                denominators[axis], fraction.denominator)
    return tuple(denominators)


def check_grid(model, structure):
    smallest = minimal_grid(structure)
    for axis in range(3):
        check(model["grid"][axis] % smallest[axis] == 0,
              "%s: grid %s does not suit the symmetry (multiples of %s)"
              % (model["name"], model["grid"], smallest))
    spacing = [model["cell"][k] / model["grid"][k] for k in range(3)]
    check(all(0.07 <= s <= 0.12 for s in spacing), "%s: grid spacing %s" % (model["name"], spacing))
    return smallest, spacing


def parse_spgra(path):
    """Operator sets of the program's space-group table, completed as its loader does."""
    records = {}
    with open(path) as stream:
        lines = stream.read().splitlines()
    pos = 0
    while pos < len(lines):
        header = lines[pos]
        if not header.strip():
            pos += 1
            continue
        number, setting, _, centro, count = (int(header[i:i + 3]) for i in range(0, 15, 3))
        symbol = header[15:].strip()
        ops = [sgtbx.rt_mx(lines[pos + 2 + i].strip()) for i in range(count)]
        pos += 2 + count
        full = []
        for op in ops:
            full.append(op)
            if centro:
                full.append(sgtbx.rt_mx("-x,-y,-z").multiply(op))
        vectors = {"A": [(0, 0.5, 0.5)], "B": [(0.5, 0, 0.5)], "C": [(0.5, 0.5, 0)],
                   "I": [(0.5, 0.5, 0.5)], "F": [(0, 0.5, 0.5), (0.5, 0, 0.5), (0.5, 0.5, 0)],
                   "R": [(2 / 3, 1 / 3, 1 / 3), (1 / 3, 2 / 3, 2 / 3)] if setting in (1, 7) else []}
        keys = set()
        for op in full:
            for v in [(0, 0, 0)] + vectors.get(symbol[0], []):
                t = op.t().as_double()
                keys.add((op.r().num(), tuple(round((t[k] + v[k]) % 1.0, 6) % 1.0 for k in range(3))))
        records.setdefault(number, {})[setting] = (symbol, keys)
    return records


def operator_keys(group):
    return {(op.r().num(), tuple(round(x % 1.0, 6) % 1.0 for x in op.t().as_double())) for op in group}


def check_setting(model, structure, spgra):
    if spgra is None:
        return "not checked (no space-group table)"
    record = spgra.get(model["number"], {}).get(model["setting"])
    check(record is not None, "%s: setting %d of group %d is not in the table"
          % (model["name"], model["setting"], model["number"]))
    symbol, keys = record
    check(keys == operator_keys(structure.space_group()),
          "%s: operators of table entry %d/%d (%s) differ from the model's group"
          % (model["name"], model["number"], model["setting"], symbol))
    return "table entry %d setting %d (%s)" % (model["number"], model["setting"], symbol)


def wilson_fit(structure, isolated, species, lattice_points, grid):
    """The program's Wilson plot (shells of 0.1 in x = s^2, two interleaved sets, forbidden
    reflections of the grid counted with zero intensity); returns K and B."""
    unit_cell = structure.unit_cell()
    patterson = structure.space_group().build_derived_patterson_group()
    own = structure.space_group()
    indices = [h for h, _, _, _ in isolated]
    mult = multiplicities(structure, indices)
    xs = [unit_cell.d_star_sq(h) / 4.0 for h in indices]
    x_min, x_max = min(xs), max(xs)
    n_a = int(math.ceil((x_max - x_min) / 0.1))
    n_b = int(math.ceil((x_max - x_min + 0.05) / 0.1))
    shell_count = n_a + n_b
    sm, sx, si, count = [0.0] * shell_count, [0.0] * shell_count, [0.0] * shell_count, [0] * shell_count

    def shells(x):
        a = int(math.floor((x - x_min) / 0.1))
        b = n_a + int(math.floor((x - x_min + 0.05) / 0.1))
        return [k for k in (a, b) if 0 <= k < shell_count]

    for (h, intensity, _, _), m, x in zip(isolated, mult, xs):
        for k in shells(x):
            sm[k] += m
            sx[k] += m * x
            si[k] += abs(m * intensity)
            count[k] += 1
    bounds = [n // 2 - 1 for n in grid]
    patterson_symmetry = crystal.symmetry(unit_cell=unit_cell, space_group=patterson)
    generated = miller.build_set(crystal_symmetry=patterson_symmetry, anomalous_flag=False,
                                 d_min=1.0 / (2.0 * math.sqrt(x_max)))
    forbidden = [h for h in generated.indices()
                 if own.is_sys_absent(h) and all(abs(h[k]) <= bounds[k] for k in range(3))]
    forbidden_mult = multiplicities(patterson_symmetry, forbidden) if forbidden else []
    for h, m in zip(forbidden, forbidden_mult):
        x = unit_cell.d_star_sq(h) / 4.0
        if x_min <= x <= x_max:
            for k in shells(x):
                if count[k] > 0:
                    sm[k] += m
                    sx[k] += m * x
    rows, rhs = [], []
    for k in range(shell_count):
        if count[k] == 0:
            continue
        mean_x = sx[k] / sm[k]
        power = sum(n * xray_scattering.wk1995(e, True).fetch().at_stol_sq(mean_x) ** 2
                    for e, n in species)
        y = math.log(si[k] / (power * sm[k] * lattice_points))
        rows.append((sx[k], sm[k]))
        rhs.append(sm[k] * y)
    solution = np.linalg.solve(np.array(rows).T @ np.array(rows), np.array(rows).T @ np.array(rhs))
    return math.exp(solution[1]), -0.5 * solution[0], len(forbidden)
