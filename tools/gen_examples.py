#!/usr/bin/python3
"""Generates the example data sets in examples/ from published structure models.

Run with Debian's interpreter (it needs python3-cctbx):

    /usr/bin/python3 tools/gen_examples.py [--spgra data/spgra.dat] [--check-only]

For every model below the script computes structure factors with cctbx (and
once more by direct summation in numpy, to pin the phase convention
F(h) = sum f exp(-B s^2) exp(+2 pi i h.x)), adds standard uncertainties from a
simple counting-statistics model and noise drawn with a fixed seed, writes the
data files and their condition files, and then checks what it wrote: the
layout, read back line by line with the rules of the program's readers, the
absence of systematically absent reflections, F(000) against the number of
electrons or the sum of the scattering lengths, interatomic distances of the
model, the grid against the symmetry, the space-group setting against the
program's table (data/spgra.dat, when present), and for the intensity data set
the Wilson plot that the program fits. Nothing is written when a check of the
models fails; the read-back runs on the files just written.

The output is deterministic: the same cctbx tables give the same files.
"""

import argparse
import os
import sys

from cctbx import adptbx

from examplegen import CheckFailed, check
from examplegen.baymem import (baymem_lines, check_baymem_symmetry, prf_lines, read_baymem,
                               read_prf)
from examplegen.checks import (check_absences, check_distances, check_f000, check_grid,
                               check_setting, parse_spgra, wilson_fit)
from examplegen.formats import (compare_read_back, condition_lines, fos_lines, mem_lines,
                                read_condition, read_fos, read_mem)
from examplegen.modelcif import model_cif_lines, model_condition_lines
from examplegen.refinement_examples import (si_ffo_file, verify_refinement_files, zno_files,
                                            zro2_fcf_files, si_hkl_file)
from examplegen.structure import (ATOMIC_NUMBERS, build_structure, cell_totals,
                                  make_amplitude_data, make_intensity_data, species_counts)

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# ---------------------------------------------------------------------------
# Structure models. Coordinates and cells are those of the cited publications;
# the isotropic displacement parameters B (A^2) are typical room-temperature
# values chosen here, not refined values of the papers.
#
# Keys: hall (cctbx's Hall symbol of the setting), number and setting (the
# program's space-group table entry written into the files), symbol_line (the
# free text line of the files), atoms (label, element, fractional site, B),
# grid (voxel divisions), s_max (sin(theta)/lambda limit of the observed
# reflections), s_unobserved (limit of the listed unobserved reflections),
# group_equal_d (powder-like: reflections of equal d form one group), noise
# (seed and parameters of the uncertainty model), bonds (centre, neighbour,
# shortest and longest distance, number of neighbours in that range).
# ---------------------------------------------------------------------------

SILICON = dict(
    name="si",
    title="Silicon, X-ray structure factors, powder-like (equal-d reflections grouped)",
    source=("Silicon, diamond structure: F d -3 m, origin choice 2 (inversion centre at the origin), "
            "a = 5.4309 A (room temperature), Si on 8a at 1/8,1/8,1/8; "
            "B = 0.46 A^2 assumed (a typical room-temperature value)."),
    hall="-F 4vw 2vw 3", symbol_line="F d -3 m :2 (origin choice 2)",
    number=227, setting=2,
    cell=(5.4309, 5.4309, 5.4309, 90.0, 90.0, 90.0),
    atoms=[("Si", "Si", (0.125, 0.125, 0.125), 0.46)],
    radiation="xray", grid=(48, 48, 48),
    s_max=1.0, s_unobserved=None, group_equal_d=True,
    noise=dict(seed=5431, counts_max=4.0e5, systematic=0.005, floor=1.0e-6),
    bonds=[("Si", "Si", 2.35, 2.36, 4)],
)


ZIRCONIA = dict(
    name="zro2",
    title="Monoclinic ZrO2 (baddeleyite), X-ray intensities on the absolute scale",
    source=("Monoclinic zirconia (baddeleyite), P 1 21/c 1 (unique axis b, cell choice 1): "
            "D. K. Smith and H. W. Newkirk, Acta Cryst. 18 (1965) 983-991: "
            "a = 5.1454, b = 5.2075, c = 5.3107 A, beta = 99.23 deg; all atoms on 4e: "
            "Zr 0.2758 0.0404 0.2089, O1 0.0703 0.3359 0.3406, O2 0.4423 0.7549 0.4789; "
            "B(Zr) = 0.30, B(O) = 0.50 A^2 assumed."),
    hall="-P 2ybc", symbol_line="P 1 21/c 1 (unique axis b, cell choice 1)",
    number=14, setting=1,
    cell=(5.1454, 5.2075, 5.3107, 90.0, 99.23, 90.0),
    atoms=[("Zr", "Zr", (0.2758, 0.0404, 0.2089), 0.30),
           ("O1", "O", (0.0703, 0.3359, 0.3406), 0.50),
           ("O2", "O", (0.4423, 0.7549, 0.4789), 0.50)],
    radiation="xray", grid=(48, 48, 48),
    s_max=0.6, s_unobserved=None, group_equal_d=False,
    # The floor stands for the background under weak reflections; a much lower
    # one spreads 1/sigma^2 over five decades and MEM(I) then needs far more cycles.
    noise=dict(seed=1965, counts_max=2.0e5, systematic=0.01, floor=1.0e-3),
    # Zr is sevenfold coordinated, Zr-O 2.05 to 2.29 A.
    bonds=[("Zr", "O", 2.0, 2.3, 7)],
)


RUTILE = dict(
    name="tio2",
    title="Rutile TiO2, neutron structure factors, two densities (Ti: b < 0)",
    source=("Rutile TiO2, P 42/m n m: J. K. Burdett, T. Hughbanks, G. J. Miller, J. W. Richardson "
            "and J. V. Smith, J. Am. Chem. Soc. 109 (1987) 3639-3646, neutron powder data at "
            "295 K: a = 4.5937, c = 2.9587 A; Ti on 2a at 0,0,0, O on 4f at x,x,0 with x = 0.30478; "
            "B(Ti) = 0.42, B(O) = 0.54 A^2 assumed. Bound coherent scattering lengths of "
            "Neutron News 3 (1992) 29 (cctbx): Ti -3.438 fm, O 5.803 fm."),
    hall="-P 4n 2n", symbol_line="P 42/m n m",
    number=136, setting=1,
    cell=(4.5937, 4.5937, 2.9587, 90.0, 90.0, 90.0),
    atoms=[("Ti", "Ti", (0.0, 0.0, 0.0), 0.42),
           ("O", "O", (0.30478, 0.30478, 0.0), 0.54)],
    radiation="neutron", grid=(46, 46, 28),
    s_max=0.8, s_unobserved=None, group_equal_d=False,
    noise=dict(seed=1987, counts_max=1.0e5, systematic=0.01, floor=1.0e-4),
    # TiO6 octahedron: four Ti-O of 1.949 A and two of 1.980 A.
    bonds=[("Ti", "O", 1.9, 2.0, 6)],
)


ZINCITE = dict(
    name="zno",
    title="Zincite ZnO (wurtzite type), complex X-ray structure factors, acentric",
    source=("Zincite ZnO (wurtzite type), P 63 m c (no centre of symmetry): "
            "S. C. Abrahams and J. L. Bernstein, Acta Cryst. B25 (1969) 1233-1236: "
            "a = 3.24982, c = 5.20661 A; Zn on 2b at 1/3,2/3,0, O on 2b at 1/3,2/3,u with "
            "u = 0.3825; B(Zn) = 0.50, B(O) = 0.55 A^2 assumed."),
    hall="P 6c -2c", symbol_line="P 63 m c",
    number=186, setting=1,
    cell=(3.24982, 3.24982, 5.20661, 90.0, 90.0, 120.0),
    atoms=[("Zn", "Zn", (1.0 / 3.0, 2.0 / 3.0, 0.0), 0.50),
           ("O", "O", (1.0 / 3.0, 2.0 / 3.0, 0.3825), 0.55)],
    radiation="xray", grid=(30, 30, 52),
    s_max=0.9, s_unobserved=1.0, group_equal_d=False,
    noise=dict(seed=1969, counts_max=3.0e5, systematic=0.006, floor=5.0e-6),
    # ZnO4 tetrahedron: Zn-O 1.97 to 1.99 A.
    bonds=[("Zn", "O", 1.95, 2.0, 4)],
)


def write_lines(path, lines, outputs):
    outputs[path] = "\n".join(lines) + "\n"


def silicon(spgra, outputs, report):
    model = SILICON
    structure = build_structure(model)
    check_distances(model, structure)
    totals = cell_totals(model, structure)
    check_f000(model, structure, totals)
    data = make_amplitude_data(model, structure)
    all_indices = [item[0] for item in data.isolated] + [h for g in data.groups for h in g[0]]
    check_absences(model, structure, all_indices)
    smallest, spacing = check_grid(model, structure)
    setting = check_setting(model, structure, spgra)
    directory = os.path.join(TOP, "examples", "si")
    write_lines(os.path.join(directory, "si.mem"),
                mem_lines(model, data, "%.4f 0" % totals[0]), outputs)
    write_lines(os.path.join(directory, "si.fos"), fos_lines(model, data, totals), outputs)
    write_lines(os.path.join(directory, "si_fos.oska"),
                condition_lines("MEM(F) analysis of silicon from the structure factors in si.fos.",
                                "Silicon", False, "si.fos", None), outputs)
    report.append("si: %d isolated, %d groups (%d members), F(000) = %g, grid %s (multiples of %s), %s"
                  % (len(data.isolated), len(data.groups), sum(len(g[0]) for g in data.groups),
                     totals[0], model["grid"], smallest, setting))
    return model, data


def zirconia(spgra, outputs, report):
    model = ZIRCONIA
    structure = build_structure(model)
    check_distances(model, structure)
    totals = cell_totals(model, structure)
    check_f000(model, structure, totals)
    # The program fits the Wilson plot of a .mep file but keeps its values, so the
    # intensities stay on the absolute scale |F|^2 that a MEM(I) run fits.
    scale = 1.0
    data = make_intensity_data(model, structure, scale)
    check_absences(model, structure, [item[0] for item in data.isolated])
    smallest, spacing = check_grid(model, structure)
    setting = check_setting(model, structure, spgra)
    species = species_counts(structure)
    # Reference for the fitted B: the model's B values weighted by Z^2 of every atom.
    weights = [(ATOMIC_NUMBERS[sc.scattering_type] ** 2, adptbx.u_as_b(sc.u_iso))
               for sc in structure.expand_to_p1().scatterers()]
    b_mean = sum(w * b for w, b in weights) / sum(w for w, _ in weights)
    k_fit, b_fit, forbidden = wilson_fit(structure, data.isolated, species,
                                         structure.space_group().n_ltr(), model["grid"])
    # To sin(theta)/lambda = 0.6 the plot is still shaped by the structure, so
    # the fit is rough; it must still show the absolute scale and a sensible B.
    check(abs(k_fit / scale - 1.0) < 0.1 and abs(b_fit - b_mean) < 0.2,
          "zro2: Wilson plot gives K = %.4f, B = %.4f (model %.4f, %.4f)" % (k_fit, b_fit, scale, b_mean))
    species_line = ", ".join("%s %d" % item for item in species)
    directory = os.path.join(TOP, "examples", "zro2")
    write_lines(os.path.join(directory, "zro2.mep"), mem_lines(model, data, species_line), outputs)
    write_lines(os.path.join(directory, "zro2.oska"),
                condition_lines("MEM(I) analysis of monoclinic ZrO2 from the intensities in zro2.mep;"
                                " the species come from its fifth line.",
                                "ZrO2", True, "zro2.mep", None, max_cycles=20000), outputs)
    report.append("zro2: %d isolated intensities, species %s, grid %s (multiples of %s), %s;"
                  " Wilson plot K = %.4f (scale %.1f), B = %.4f (scattering-weighted model B %.4f),"
                  " %d forbidden reflections in the grid range"
                  % (len(data.isolated), species_line, model["grid"], smallest, setting,
                     k_fit, scale, b_fit, b_mean, forbidden))
    return model, data, species


def rutile(spgra, outputs, report):
    model = RUTILE
    structure = build_structure(model)
    check_distances(model, structure)
    totals = cell_totals(model, structure)
    check(totals[1] < 0.0, "tio2: no negative scattering length")
    check_f000(model, structure, totals)
    data = make_amplitude_data(model, structure)
    check_absences(model, structure, [item[0] for item in data.isolated])
    smallest, spacing = check_grid(model, structure)
    setting = check_setting(model, structure, spgra)
    directory = os.path.join(TOP, "examples", "tio2")
    write_lines(os.path.join(directory, "tio2.mem"),
                mem_lines(model, data, "%.4f %.4f 0" % totals), outputs)
    write_lines(os.path.join(directory, "tio2.oska"),
                condition_lines("MEM(F) analysis of rutile from neutron structure factors in tio2.mem;"
                                " Ti scatters with a negative length, so two densities.",
                                "TiO2", False, "tio2.mem", 1, max_cycles=6000), outputs)
    report.append("tio2: %d isolated, F0+ = %.4f fm, F0- = %.4f fm, grid %s (multiples of %s), %s"
                  % (len(data.isolated), totals[0], totals[1], model["grid"], smallest, setting))
    return model, data


def zincite(spgra, outputs, report):
    model = ZINCITE
    structure = build_structure(model)
    check(not structure.space_group().is_centric(), "zno: the group must be acentric")
    check_distances(model, structure)
    totals = cell_totals(model, structure)
    check_f000(model, structure, totals)
    data = make_amplitude_data(model, structure)
    check_absences(model, structure, [item[0] for item in data.isolated] + data.unobserved)
    imaginary = sum(1 for item in data.isolated if abs(item[2]) > 1e-3)
    check(imaginary > len(data.isolated) // 2, "zno: structure factors should be complex")
    smallest, spacing = check_grid(model, structure)
    setting = check_setting(model, structure, spgra)
    directory = os.path.join(TOP, "examples", "zno")
    write_lines(os.path.join(directory, "zno.mem"),
                mem_lines(model, data, "%.4f 0" % totals[0]), outputs)
    write_lines(os.path.join(directory, "zno.oska"),
                condition_lines("MEM(F) analysis of zincite (acentric) from complex structure factors"
                                " in zno.mem.", "ZnO", False, "zno.mem", 0, max_cycles=2000), outputs)
    report.append("zno: %d isolated (%d with an imaginary part), %d unobserved, F(000) = %g,"
                  " grid %s (multiples of %s), %s"
                  % (len(data.isolated), imaginary, len(data.unobserved), totals[0], model["grid"],
                     smallest, setting))
    return model, data


def silicon_baymem(spgra, outputs, report):
    """Silicon with every reflection on its own, written three ways: as a .mem file, as BayMEM
    files with and without centring vectors and operators, and named by a ZEBAR .prf file."""
    model = dict(SILICON, group_equal_d=False, symbol="F d -3 m",
                 title="Silicon, X-ray structure factors, every reflection on its own")
    structure = build_structure(model)
    totals = cell_totals(model, structure)
    data = make_amplitude_data(model, structure)
    check(not data.groups and not data.unobserved, "si BayMEM: isolated reflections only")
    check_absences(model, structure, [item[0] for item in data.isolated])
    directory = os.path.join(TOP, "examples", "baymem")
    write_lines(os.path.join(directory, "si_isolated.mem"),
                mem_lines(model, data, "%.4f 0" % totals[0]), outputs)
    write_lines(os.path.join(directory, "si_centred.BayMEM"),
                baymem_lines(model, data, structure, totals[0], True), outputs)
    write_lines(os.path.join(directory, "si_symbol.BayMEM"),
                baymem_lines(model, data, structure, totals[0], False), outputs)
    write_lines(os.path.join(directory, "si_isolated.prf"), prf_lines("si_isolated.mem", PRF_VALUES), outputs)
    # With every reflection on its own (the weak 222, 442, ... included) L-BFGS needs about
    # 1100 cycles, more than the default 1000.
    for name in BAYMEM_FILES:
        write_lines(os.path.join(directory, name.replace(".BayMEM", ".oska")),
                    condition_lines("MEM(F) analysis of silicon from the BayMEM file %s." % name,
                                    "Silicon", False, name, None, max_cycles=2000), outputs)
    report.append("baymem: silicon, %d isolated reflections as .mem, BayMEM with and without centring"
                  " vectors, and a .prf file naming the .mem file" % len(data.isolated))
    return model, data, structure, totals


BAYMEM_FILES = ("si_centred.BayMEM", "si_symbol.BayMEM")

# Value lines 6-20 of the example preferences file: one density, uniform start, L-BFGS,
# weights d^0 (ZEBAR's power type), SCIO 1, all feedback, the _eps.raw file, 3000 cycles.
PRF_VALUES = [
    ("The type of the MEM data set file (0: one density).", "0"),
    ("Restart (0: uniform densities).", "0"),
    ("Optimization algorithm (1: L-BFGS).", "1"),
    ("G-constraint (a dummy kept for ZEBAR).", "1"),
    ("Initial Lagrangian multiplier type (1: calculated).", "1"),
    ("lambda, exponent A of W(d) = d^A, multiplicity exponent C.", "0.001 0 0"),
    ("The coefficient t to adjust lambda.", "0.05"),
    ("SCIO.", "1"),
    ("Feedback file (1: all F).", "1"),
    ("e(GAUSS) distribution file (0: yes).", "0"),
    ("Maximum number of cycles.", "3000"),
    ("Save the output files.", "0"),
    ("Fractions of lambda for generalized constraints.", "1 0 0 0 0 0 0 0"),
    ("Prior densities (0: uniform).", "0"),
    ("Resolution of grids in angstrom.", "0.1"),
]


def verify_baymem(result, report):
    model, data, structure, totals = result
    directory = os.path.join(TOP, "examples", "baymem")
    read = read_mem(os.path.join(directory, "si_isolated.mem"), False)
    compare_read_back("si_isolated.mem", data, read, 1e-4)
    for name, centred in zip(BAYMEM_FILES, (True, False)):
        keywords = read_condition(os.path.join(directory, name.replace(".BayMEM", ".oska")))
        check(keywords.get("data") == name, name + ": condition file")
        read = read_baymem(os.path.join(directory, name))
        compare_read_back(name, data, read, 1e-4)
        check(read["f000"] == totals[0] and read["grid"] == model["grid"]
              and read["symbol"] == model["symbol"], name + ": header")
        if centred:
            check_baymem_symmetry(name, read, structure)
        else:
            check(not read["centring"] and not read["operators"], name + ": no symmetry blocks")
    prf = read_prf(os.path.join(directory, "si_isolated.prf"))
    check(prf["data"] == "si_isolated.mem" and len(prf["values"]) == len(PRF_VALUES)
          and [v for _, v in PRF_VALUES] == prf["values"], "si_isolated.prf: value lines")
    report.append("read back: BayMEM symmetry is the group's, values and sigmas agree with the .mem file")


def verify_files(results, report):
    si_model, si_data = results["si"]
    examples = os.path.join(TOP, "examples")
    read = read_mem(os.path.join(examples, "si", "si.mem"), False)
    compare_read_back("si.mem", si_data, read, 1e-4)
    check(read["totals"] == [112.0, 0.0] and read["grid"] == si_model["grid"]
          and (read["number"], read["setting"]) == (227, 2), "si.mem header")
    read = read_fos(os.path.join(examples, "si", "si.fos"))
    compare_read_back("si.fos", si_data, read, 1e-5)
    check(read["totals"] == [112.0, 0.0, 0.0] and read["grid"] == si_model["grid"]
          and (read["number"], read["setting"]) == (227, 2), "si.fos header")

    zro2_model, zro2_data, species = results["zro2"]
    read = read_mem(os.path.join(examples, "zro2", "zro2.mep"), True)
    compare_read_back("zro2.mep", zro2_data, read, 1e-4)
    check(read["totals"] == species and not read["groups"] and not read["unobserved"], "zro2.mep")

    tio2_model, tio2_data = results["tio2"]
    read = read_mem(os.path.join(examples, "tio2", "tio2.mem"), False)
    compare_read_back("tio2.mem", tio2_data, read, 1e-4)
    check(len(read["totals"]) == 3 and read["totals"][1] < 0, "tio2.mem totals")

    zno_model, zno_data = results["zno"]
    read = read_mem(os.path.join(examples, "zno", "zno.mem"), False)
    compare_read_back("zno.mem", zno_data, read, 1e-4)

    for directory, condition, data_name in [("si", "si.oska", "si.mem"), ("si", "si_fos.oska", "si.fos"),
                                            ("zro2", "zro2.oska", "zro2.mep"),
                                            ("tio2", "tio2.oska", "tio2.mem"),
                                            ("zno", "zno.oska", "zno.mem")]:
        keywords = read_condition(os.path.join(examples, directory, condition))
        check(keywords.get("data") == data_name, condition + ": data keyword")
        check(os.path.isfile(os.path.join(examples, directory, data_name)), condition + ": data file")
        check("elements" not in keywords, condition + ": species belong to the data file")
    report.append("read back: all files follow the layout; counts, values and sigmas agree")


# Examples that also get their structure model as a CIF and a condition file that runs
# with it as the prior: (model, data file, Mem_file_type line, max_cycles).
MODEL_PRIOR_RUNS = [(SILICON, "si.mem", None, None), (RUTILE, "tio2.mem", 1, 6000),
                    (ZINCITE, "zno.mem", 0, 2000)]


def model_prior_files(outputs):
    for model, data_name, mem_file_type, max_cycles in MODEL_PRIOR_RUNS:
        directory = os.path.join(TOP, "examples", model["name"])
        write_lines(os.path.join(directory, model["name"] + "_model.cif"),
                    model_cif_lines(model, build_structure(model)), outputs)
        write_lines(os.path.join(directory, model["name"] + "_model.oska"),
                    model_condition_lines(model, data_name, mem_file_type, max_cycles), outputs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--spgra", default=os.path.join(TOP, "data", "spgra.dat"),
                        help="space-group table used to check the settings written")
    parser.add_argument("--check-only", action="store_true",
                        help="compare the generated text with the files in examples/ instead of writing")
    args = parser.parse_args()
    spgra = parse_spgra(args.spgra) if os.path.isfile(args.spgra) else None

    outputs, report, results = {}, [], {}
    try:
        results["si"] = silicon(spgra, outputs, report)
        results["zro2"] = zirconia(spgra, outputs, report)
        results["tio2"] = rutile(spgra, outputs, report)
        results["zno"] = zincite(spgra, outputs, report)
        results["baymem"] = silicon_baymem(spgra, outputs, report)
        model_prior_files(outputs)
        zno_files(*results["zno"], TOP, outputs, report)
        results["zro2_fcf"] = zro2_fcf_files(ZIRCONIA, spgra, TOP, outputs, report)
        results["si_hkl"] = si_hkl_file(SILICON, TOP, outputs, report)
        results["si_ffo"] = si_ffo_file(SILICON, TOP, outputs, report)
    except CheckFailed as failure:
        print("check failed: %s" % failure, file=sys.stderr)
        return 1

    if args.check_only:
        stale = []
        for path, text in outputs.items():
            if not os.path.isfile(path) or open(path).read() != text:
                stale.append(os.path.relpath(path, TOP))
        for line in report:
            print(line)
        if stale:
            print("differ from the generator: " + ", ".join(stale), file=sys.stderr)
            return 1
        print("examples are up to date")
        return 0

    for path, text in outputs.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="\n") as stream:
            stream.write(text)
    try:
        verify_files(results, report)
        verify_baymem(results["baymem"], report)
        verify_refinement_files(TOP, results["zno"][1], results["zro2_fcf"], results["si_hkl"],
                                results["si_ffo"], report)
    except CheckFailed as failure:
        print("check failed after writing: %s" % failure, file=sys.stderr)
        return 1
    for line in report:
        print(line)
    for path in outputs:
        print("wrote " + os.path.relpath(path, TOP))
    return 0


if __name__ == "__main__":
    sys.exit(main())
