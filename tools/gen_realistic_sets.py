#!/usr/bin/python3
"""Generates reflection files of the character of real measurements in tests/data/realistic/.

Run with Debian's interpreter (it needs python3-cctbx):

    /usr/bin/python3 tools/gen_realistic_sets.py [--spgra data/spgra.dat] [--check-only]

Each set has heavy and light atoms and reaches d = 0.5-0.6 A. The amplitudes come from a "true"
density that the spherical-atom model (IAM) of the file's phases does not describe: anisotropic
displacements (random, symmetrised onto each site, fixed seed), B values that differ from the
model's, bond charges (Gaussian clouds on the bonds, their electrons taken from the two atoms) and
lone pairs. On |F_true|^2 come Zachariasen-type extinction (SHELXL's EXTI formula, strongest
reflection reduced by a set fraction), an imperfectly corrected absorption (a rise of the
transmission with theta and a mild dependence on the direction against a needle axis), and noise
from sigma(I)^2 = counting + (a part proportional to I)^2 + background; the sigma written is 0.75
of the one the noise was drawn with (0.9 for the unmerged intensities, whose equivalents must agree
within their sigma or no density fits them; they carry a shared error per unique reflection instead).
Fo is put on the scale of Fc by least squares, as a refinement does. tests/data/realistic/README.md
describes the sets and how the program handled them.

The files are written to a scratch folder first and read back with the program's reading rules;
only sets that pass every check are copied into place. The output is deterministic.
"""

import argparse
import math
import os
import random
import shutil
import sys
import tempfile

from examplegen import CheckFailed, check
from examplegen.checks import check_absences, check_distances, check_f000, check_setting, parse_spgra
from examplegen.formats import condition_lines, read_condition
from examplegen.realistic import Measurement, amplitude_and_sigma, scale_to_model, true_structure, \
    true_structure_factors
from examplegen.refinement_examples import crystal_lines
from examplegen.reflection_files import (LIST3_TAGS, LIST6_TAGS, check_operators, fcf_lines, hkl_line, read_fcf,
                                         read_hkl, symmetry_loop, unmerged_repeats)
from examplegen.structure import (build_structure, cell_totals, model_structure_factors, species_counts,
                                  unique_indices)

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FOLDER = os.path.join("tests", "data", "realistic")
GENERATOR = "tools/gen_realistic_sets.py"

# ---------------------------------------------------------------------------
# Models. "truth" describes the density that makes the amplitudes (b_scale per element,
# anisotropy of U, bonds: centre, neighbour, shortest, longest, electrons, fraction of the way
# to the neighbour, B of the cloud; lone_pairs: element, fractional offset, electrons, B);
# "errors" the measurement (seed, extinction_strongest: |F| factor of the strongest reflection,
# absorption, counts_max, systematic (of I), floor (of I_max), sigma_scale).
# ---------------------------------------------------------------------------

BIOCL = dict(
    name="biocl",
    title="BiOCl (matlockite type), LIST 3, realistic errors",
    source=("BiOCl, matlockite (PbFCl) type, P 4/n m m origin choice 2: a = 3.887, c = 7.369 A, Bi on 2c "
            "(1/4,1/4,0.1704), O on 2a (3/4,1/4,0), Cl on 2c (1/4,1/4,0.6451): cell and coordinates "
            "close to the published room-temperature structure; B(Bi) = 0.9, B(O) = 1.0, B(Cl) = 1.4 A^2 "
            "assumed. Generated data, not a measurement."),
    hall="-P 4a 2a", number=129, setting=2, symbol_line="P 4/n m m :2",
    cell=(3.887, 3.887, 7.369, 90.0, 90.0, 90.0),
    atoms=[("Bi", "Bi", (0.25, 0.25, 0.1704), 0.9), ("O", "O", (0.75, 0.25, 0.0), 1.0),
           ("Cl", "Cl", (0.25, 0.25, 0.6451), 1.4)],
    radiation="xray", s_max=1.0,
    bonds=[("Bi", "O", 2.25, 2.35, 4), ("Bi", "Cl", 3.0, 3.1, 4)],
    truth=dict(seed=4101, b_scale={"Bi": 1.12, "O": 0.85, "Cl": 1.1}, anisotropy=0.35,
               bonds=[("Bi", "O", 2.25, 2.35, 0.12, 0.6, 1.5)],
               lone_pairs=[("Bi", (0.0, 0.0, 0.095), 0.5, 2.5)]),
    errors=dict(seed=4102, extinction_strongest=0.90,
                absorption=dict(mu_r=0.6, theta_slope=0.35, anisotropy=0.15, axis=(0.0, 0.0, 1.0)),
                counts_max=3.0e4, systematic=0.008, floor=2.0e-5, sigma_scale=0.75),
    resolution=0.1,
)

BA2PBO4 = dict(
    name="ba2pbo4",
    title="Ba2PbO4 (K2NiF4 type), LIST 6, realistic errors",
    source=("Ba2PbO4, K2NiF4 type, I 4/m m m: a = 4.296, c = 13.30 A; Pb on 2a (0,0,0), Ba on 4e (0,0,0.3555), "
            "O1 on 4c (0,1/2,0), O2 on 4e (0,0,0.1617): coordinates of the structure type chosen here (Pb-O "
            "2.15 A), not a refinement; B(Ba) = 0.7, B(Pb) = 0.5, B(O) = 1.1 A^2 assumed. Generated data."),
    hall="-I 4 2", number=139, setting=1, symbol_line="I 4/m m m",
    cell=(4.296, 4.296, 13.30, 90.0, 90.0, 90.0),
    atoms=[("Pb", "Pb", (0.0, 0.0, 0.0), 0.5), ("Ba", "Ba", (0.0, 0.0, 0.3555), 0.7),
           ("O1", "O", (0.0, 0.5, 0.0), 1.1), ("O2", "O", (0.0, 0.0, 0.1617), 1.1)],
    radiation="xray", s_max=1.0,
    bonds=[("Pb", "O", 2.1, 2.2, 6)],
    truth=dict(seed=1391, b_scale={"Ba": 1.1, "Pb": 1.15, "O": 0.9}, anisotropy=0.4,
               bonds=[("Pb", "O", 2.1, 2.2, 0.10, 0.55, 1.5)]),
    errors=dict(seed=1392, extinction_strongest=0.88,
                absorption=dict(mu_r=0.8, theta_slope=0.3, anisotropy=0.12, axis=(1.0, 1.0, 0.0)),
                counts_max=3.0e4, systematic=0.008, floor=2.0e-5, sigma_scale=0.75),
    resolution=0.1,
)

LINBO3 = dict(
    name="linbo3",
    title="LiNbO3, acentric R 3 c, LIST 3, realistic errors",
    source=("Lithium niobate LiNbO3, R 3 c (hexagonal axes): S. C. Abrahams, J. M. Reddy and J. L. Bernstein, "
            "J. Phys. Chem. Solids 27 (1966) 997: a = 5.1483, c = 13.8631 A; Nb on 6a (0,0,0), Li on 6a "
            "(0,0,0.2829), O on 18b (0.0492,0.3446,0.0647); B(Nb) = 0.35, B(Li) = 1.0, B(O) = 0.55 A^2 assumed. "
            "Generated data."),
    hall='R 3 -2"c', number=161, setting=1, symbol_line="R 3 c (hexagonal axes)",
    cell=(5.1483, 5.1483, 13.8631, 90.0, 90.0, 120.0),
    atoms=[("Nb", "Nb", (0.0, 0.0, 0.0), 0.35), ("Li", "Li", (0.0, 0.0, 0.2829), 1.0),
           ("O", "O", (0.0492, 0.3446, 0.0647), 0.55)],
    radiation="xray", s_max=1.0,
    bonds=[("Nb", "O", 1.85, 2.15, 6), ("Li", "O", 2.0, 2.3, 6)],
    truth=dict(seed=1611, b_scale={"Nb": 1.15, "Li": 1.3, "O": 0.85}, anisotropy=0.4,
               bonds=[("Nb", "O", 1.85, 2.15, 0.15, 0.55, 1.2)]),
    errors=dict(seed=1612, extinction_strongest=0.86,
                absorption=dict(mu_r=0.5, theta_slope=0.3, anisotropy=0.1, axis=(0.0, 0.0, 1.0)),
                counts_max=3.0e4, systematic=0.008, floor=2.0e-5, sigma_scale=0.75),
    resolution=0.12,
)

GDFEO3 = dict(
    name="gdfeo3",
    title="GdFeO3 (orthorhombic perovskite), unmerged HKLF 4, realistic errors",
    source=("GdFeO3-type orthorhombic perovskite, P b n m (a = 5.346, b = 5.611, c = 7.668 A) transformed to "
            "P n m a: Gd on 4c (-0.0163,0.0614,1/4), Fe on 4b (1/2,0,0), O1 on 4c (0.0978,0.4697,1/4), O2 on "
            "8d (0.6985,0.3024,0.0512) in P b n m: coordinates typical of the type, not a refinement; "
            "B(Gd) = 0.4, B(Fe) = 0.35, B(O) = 0.6 A^2 assumed. Generated data."),
    hall="-P 2ac 2n (z,x,y)", to_reference_setting=True, number=62, setting=1, symbol_line="P n m a",
    cell=(5.346, 5.611, 7.668, 90.0, 90.0, 90.0),
    atoms=[("Gd", "Gd", (-0.0163, 0.0614, 0.25), 0.4), ("Fe", "Fe", (0.5, 0.0, 0.0), 0.35),
           ("O1", "O", (0.0978, 0.4697, 0.25), 0.6), ("O2", "O", (0.6985, 0.3024, 0.0512), 0.6)],
    radiation="xray", s_max=0.8333,
    bonds=[("Fe", "O", 1.95, 2.1, 6)],
    truth=dict(seed=621, b_scale={"Gd": 1.1, "Fe": 1.1, "O": 0.9}, anisotropy=0.3,
               bonds=[("Fe", "O", 1.95, 2.1, 0.08, 0.55, 1.2)]),
    errors=dict(seed=622, extinction_strongest=0.92,
                absorption=dict(mu_r=1.0, theta_slope=0.3, anisotropy=0.0, axis=(0.0, 1.0, 0.0)),
                counts_max=1.0e5, systematic=0.005, floor=5.0e-3, sigma_scale=0.9, unmodelled=0.03),
    resolution=0.17, repeats=(2, 6), batches=6, batch_spread=0.0, intensity_max=30000.0,
)


def build(model, spgra):
    """IAM structure in the setting of the file, with the checks of the model."""
    structure = build_structure(model)
    if model.get("to_reference_setting"):
        structure = structure.change_basis(structure.space_group_info().change_of_basis_op_to_reference_setting())
        model["cell"] = tuple(round(p, 4) for p in structure.unit_cell().parameters())
    check_distances(model, structure)
    totals = cell_totals(model, structure)
    check_f000(model, structure, totals)
    setting = check_setting(model, structure, spgra)
    return structure, totals, setting


class Prepared:
    """Model, reflections, the model's (IAM) and the true structure factors."""

    def __init__(self, model, spgra):
        self.model = model
        self.structure, self.totals, self.setting = build(model, spgra)
        self.indices = unique_indices(self.structure, 0.0, model["s_max"])
        check_absences(model, self.structure, self.indices)
        self.f_calc = model_structure_factors(model, self.structure, self.indices)
        truth, self.clouds = true_structure(model, self.structure)
        self.f_true = dict(zip(self.indices, true_structure_factors(model, truth, self.structure, self.indices)))
        f000 = true_structure_factors(model, truth, self.structure, [(0, 0, 0)])[0]
        check(abs(f000.real - self.totals[0]) < 1e-3 * self.totals[0],
              "%s: the true density holds %g electrons, not %g" % (model["name"], f000.real, self.totals[0]))
        self.centric_origin = self.structure.space_group().is_origin_centric()

    def measured_on_model_scale(self):
        """(I, sigma(I)) per unique reflection, scaled to |Fc|^2."""
        measurement = Measurement(self.model, self.structure, self.f_true)
        values = [measurement.measure(h) for h in self.indices]
        k2 = scale_to_model([v[0] for v in values], [v[1] for v in values], self.f_calc)
        return [(k2 * i, k2 * s) for i, s in values], k2, measurement

    def mismatch(self):
        """R1 between |F_true| and |Fc|: how far the model is from the density."""
        num = sum(abs(abs(self.f_true[h]) - abs(f)) for h, f in zip(self.indices, self.f_calc))
        return num / sum(abs(f) for f in self.f_calc)


def list3_rows(prepared, measured, sigma_divisor=1.0):
    rows = []
    for h, (intensity, sigma_i), f in zip(prepared.indices, measured, prepared.f_calc):
        fo, sigma_f = amplitude_and_sigma(intensity, sigma_i)
        b = 0.0 if prepared.centric_origin else f.imag
        rows.append(" %4d %4d %4d %10.4f %8.4f %10.4f %10.4f" % (h + (fo, sigma_f / sigma_divisor, f.real, b)))
    return rows


def list6_rows(prepared, measured):
    rows = []
    for h, (intensity, sigma_i), f in zip(prepared.indices, measured, prepared.f_calc):
        phase = math.degrees(math.atan2(f.imag, f.real))
        if prepared.centric_origin:
            phase = 0.0 if f.real >= 0 else 180.0
        rows.append(" %4d %4d %4d %12.2f %10.2f %10.4f %8.2f" % (h + (intensity, sigma_i, abs(f), phase)))
    return rows


def fcf_text(prepared, list_code, rows):
    model, structure = prepared.model, prepared.structure
    # Operators as SHELXL writes them (translations in [0, 1)).
    operators = [op.as_xyz() for op in structure.space_group()]
    check_operators(model["name"], operators, structure)
    loop = symmetry_loop(operators, "new" if list_code == 3 else "old", True, list_code == 6)
    return fcf_lines(model, list_code, prepared.totals[0], model["cell"], loop,
                     LIST3_TAGS if list_code == 3 else LIST6_TAGS, rows, GENERATOR)


def fcf_condition(name, comment, title, resolution):
    lines = condition_lines(comment, title, False, name, None, max_cycles=20000)
    return lines + ["# Resolution of grids in unit cell (in Angstrom).", "resolution %g" % resolution, ""]


def statistics(prepared, measured):
    """chi^2 of Fo against |Fc| with the written sigma, and the Fo/Fc of the strongest reflection."""
    chi2, strongest = 0.0, None
    for h, (intensity, sigma_i), f in zip(prepared.indices, measured, prepared.f_calc):
        fo, sigma_f = amplitude_and_sigma(intensity, sigma_i)
        chi2 += ((fo - abs(f)) / sigma_f) ** 2
        if strongest is None or abs(f) > strongest[1]:
            strongest = (fo, abs(f))
    return chi2 / len(prepared.indices), strongest[0] / strongest[1]


def describe(prepared, measured, k2, extra=""):
    chi2, ratio = statistics(prepared, measured)
    return ("%s: %d reflections to d = %.3f A, %s, %d bond clouds, R1(F_true vs IAM) = %.4f, scale k^2 = %.4g,"
            " chi^2(Fo vs Fc) = %.1f, Fo/Fc of the strongest = %.3f%s"
            % (prepared.model["name"], len(prepared.indices), 0.5 / prepared.model["s_max"], prepared.setting,
               prepared.clouds, prepared.mismatch(), k2, chi2, ratio, extra))


def list3_sets(spgra, outputs, report):
    """Set 1 (LIST 3, centrosymmetric) and set 5 (the same with sigma / 3)."""
    prepared = Prepared(BIOCL, spgra)
    measured, k2, _ = prepared.measured_on_model_scale()
    outputs["biocl.fcf"] = fcf_text(prepared, 3, list3_rows(prepared, measured))
    outputs["biocl.oska"] = fcf_condition(
        "biocl.fcf", "MEM(F) analysis of generated BiOCl data with the errors of a real measurement (LIST 3).",
        "BiOCl", BIOCL["resolution"])
    outputs["biocl_tight.fcf"] = fcf_text(prepared, 3, list3_rows(prepared, measured, 3.0))
    outputs["biocl_tight.oska"] = fcf_condition(
        "biocl_tight.fcf", "The BiOCl data of biocl.fcf with every sigma divided by 3: no positive density fits"
        " them to chi^2 = 1.", "BiOCl", BIOCL["resolution"])
    report.append(describe(prepared, measured, k2))
    return prepared, measured


def list6_set(spgra, outputs, report):
    prepared = Prepared(BA2PBO4, spgra)
    measured, k2, _ = prepared.measured_on_model_scale()
    outputs["ba2pbo4.fcf"] = fcf_text(prepared, 6, list6_rows(prepared, measured))
    outputs["ba2pbo4.oska"] = fcf_condition(
        "ba2pbo4.fcf", "MEM(F) analysis of generated Ba2PbO4 data with the errors of a real measurement (LIST 6).",
        "Ba2PbO4", BA2PBO4["resolution"])
    negative = sum(1 for i, _ in measured if i < 0)
    report.append(describe(prepared, measured, k2, ", %d negative Fo^2" % negative))
    return prepared, measured


def acentric_set(spgra, outputs, report):
    prepared = Prepared(LINBO3, spgra)
    check(not prepared.structure.space_group().is_centric(), "linbo3: the group must be acentric")
    complex_count = sum(1 for f in prepared.f_calc if abs(f.imag) > 1e-3 * abs(f) + 1e-6)
    check(complex_count > len(prepared.f_calc) // 2, "linbo3: most Fc should be complex")
    measured, k2, _ = prepared.measured_on_model_scale()
    outputs["linbo3.fcf"] = fcf_text(prepared, 3, list3_rows(prepared, measured))
    outputs["linbo3.oska"] = fcf_condition(
        "linbo3.fcf", "MEM(F) analysis of generated LiNbO3 data (acentric) with the errors of a real measurement"
        " (LIST 3).", "LiNbO3", LINBO3["resolution"])
    report.append(describe(prepared, measured, k2, ", %d complex Fc" % complex_count))
    return prepared, measured


def hkl_set(spgra, outputs, report):
    """Set 4: unmerged intensities, each unique reflection measured several times as random
    equivalents (each with its own absorption path, noise and batch scale)."""
    model = GDFEO3
    prepared = Prepared(model, spgra)
    measurement = Measurement(model, prepared.structure, prepared.f_true)
    pick = random.Random(model["errors"]["seed"] + 1)
    low, high = model["repeats"]
    batch_scale = [1.0 + model["batch_spread"] * pick.uniform(-1.0, 1.0) for _ in range(model["batches"])]
    rows = []
    for h in prepared.indices:
        count = pick.randint(low, high)
        for index in unmerged_repeats(prepared.structure, h, count, pick.randrange):
            batch = pick.randrange(model["batches"])
            intensity, sigma = measurement.measure(h, index)
            rows.append((index, batch_scale[batch] * intensity, batch_scale[batch] * sigma, batch + 1))
    scale = model["intensity_max"] / max(r[1] for r in rows)
    rows = [(h, scale * i, scale * s, b) for h, i, s, b in rows]
    negative = sum(1 for r in rows if r[1] < 0)
    check(negative >= 10, "gdfeo3: the weak reflections should give negative intensities")
    lines = [hkl_line(h, i, s, b) for h, i, s, b in rows]
    lines.append(hkl_line((0, 0, 0), 0.0, 0.0))
    lines += ["TITL GdFeO3 in Pnma, generated by " + GENERATOR,
              "CELL 0.71073 %.4f %.4f %.4f 90 90 90" % model["cell"][:3]]
    outputs["gdfeo3.hkl"] = lines
    species = species_counts(prepared.structure)
    condition = condition_lines("MEM(I) analysis of generated unmerged GdFeO3 intensities (HKLF 4) with the"
                                " errors of a real measurement; cell, group and species are given here.",
                                "GdFeO3", True, "gdfeo3.hkl", None, max_cycles=20000)
    condition += crystal_lines(model["cell"], model["number"], model["setting"], species)
    condition += ["# Resolution of grids in unit cell (in Angstrom).", "resolution %g" % model["resolution"], ""]
    outputs["gdfeo3.oska"] = condition
    report.append("gdfeo3: %d unique reflections to d = %.3f A, %s, %d lines (%d negative), %d bond clouds,"
                  " R1(F_true vs IAM) = %.4f" % (len(prepared.indices), 0.5 / model["s_max"], prepared.setting,
                                                 len(rows), negative, prepared.clouds, prepared.mismatch()))
    return prepared, rows


def close(text, value, digits):
    return abs(float(text) - value) <= 0.51 * 10.0 ** -digits + 1e-12


def verify_fcf(folder, name, prepared, measured, list_code, sigma_divisor=1.0):
    read = read_fcf(os.path.join(folder, name))
    model = prepared.model
    check(read["f000"] == prepared.totals[0], name + ": F(000)")
    check(all(abs(read["cell"]["_cell_length_" + a] - model["cell"][k]) < 1e-5 for k, a in enumerate("abc")),
          name + ": cell")
    check_operators(name, read["operators"], prepared.structure)
    check(read["tags"] == (LIST3_TAGS if list_code == 3 else LIST6_TAGS), name + ": reflection tags")
    check(len(read["rows"]) == len(prepared.indices), name + ": row count")
    for row, h, (intensity, sigma_i), f in zip(read["rows"], prepared.indices, measured, prepared.f_calc):
        check(len(row) == 7 and tuple(int(x) for x in row[:3]) == h, name + ": indices of %s" % (h,))
        if list_code == 3:
            fo, sigma_f = amplitude_and_sigma(intensity, sigma_i)
            ok = (close(row[3], fo, 4) and close(row[4], sigma_f / sigma_divisor, 4) and close(row[5], f.real, 4)
                  and float(row[4]) > 0.0)
        else:
            ok = close(row[3], intensity, 2) and close(row[5], abs(f), 4) and float(row[4]) > 0.0
        check(ok, name + ": values of %s" % (h,))
    return len(read["rows"])


def verify_hkl(folder, rows):
    read = read_hkl(os.path.join(folder, "gdfeo3.hkl"))
    check(len(read) == len(rows), "gdfeo3.hkl: line count")
    for (h, i, s), (rh, ri, rs, _) in zip(read, rows):
        check(h == tuple(rh) and close(i, ri, 2) and close(s, rs, 2) and s > 0, "gdfeo3.hkl: %s" % (h,))


def verify_conditions(folder, names):
    for name in names:
        keywords = read_condition(os.path.join(folder, name + ".oska"))
        data = keywords.get("data", "")
        check(data.startswith(name + ".") and os.path.isfile(os.path.join(folder, data)), name + ".oska: data")
        check(keywords.get("max_cycles") == "20000" and "resolution" in keywords, name + ".oska: settings")


def verify(folder, results):
    verify_fcf(folder, "biocl.fcf", *results["biocl"], 3)
    verify_fcf(folder, "biocl_tight.fcf", *results["biocl"], 3, 3.0)
    verify_fcf(folder, "ba2pbo4.fcf", *results["ba2pbo4"], 6)
    verify_fcf(folder, "linbo3.fcf", *results["linbo3"], 3)
    verify_hkl(folder, results["gdfeo3"][1])
    verify_conditions(folder, ["biocl", "biocl_tight", "ba2pbo4", "linbo3", "gdfeo3"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--spgra", default=os.path.join(TOP, "data", "spgra.dat"),
                        help="space-group table used to check the settings written")
    parser.add_argument("--check-only", action="store_true",
                        help="compare the generated text with the files in the folder instead of writing")
    args = parser.parse_args()
    spgra = parse_spgra(args.spgra) if os.path.isfile(args.spgra) else None
    target = os.path.join(TOP, FOLDER)
    outputs, report, results = {}, [], {}
    scratch = tempfile.mkdtemp(prefix="realistic_")
    try:
        results["biocl"] = list3_sets(spgra, outputs, report)
        results["ba2pbo4"] = list6_set(spgra, outputs, report)
        results["linbo3"] = acentric_set(spgra, outputs, report)
        results["gdfeo3"] = hkl_set(spgra, outputs, report)
        texts = {name: "\n".join(lines) + "\n" for name, lines in outputs.items()}
        for name, text in texts.items():
            with open(os.path.join(scratch, name), "w", newline="\n") as stream:
                stream.write(text)
        verify(scratch, results)
    except CheckFailed as failure:
        shutil.rmtree(scratch)
        print("check failed: %s" % failure, file=sys.stderr)
        return 1
    for line in report:
        print(line)
    if args.check_only:
        stale = [name for name, text in texts.items()
                 if not os.path.isfile(os.path.join(target, name)) or open(os.path.join(target, name)).read() != text]
        shutil.rmtree(scratch)
        if stale:
            print("differ from the generator: " + ", ".join(stale), file=sys.stderr)
            return 1
        print("the realistic sets are up to date")
        return 0
    os.makedirs(target, exist_ok=True)
    for name in texts:
        shutil.copyfile(os.path.join(scratch, name), os.path.join(target, name))
        print("wrote " + os.path.join(FOLDER, name))
    shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
