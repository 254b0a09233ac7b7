"""Examples of the reflection files refinement programs leave behind: .fcf LIST 3 and LIST 6 of an
acentric (zno) and a centrosymmetric structure in a non-standard setting (zro2, P 1 1 21/a), an unmerged
HKLF 4 .hkl and an .ffo file (both si), each with its condition file."""

import math
import os
import random

from cctbx import sgtbx

from . import check
from .checks import check_absences, check_distances, check_setting
from .formats import condition_lines
from .reflection_files import (LIST3_TAGS, LIST6_TAGS, check_operators, fcf_lines, ffo_line, hkl_line,
                               read_fcf, read_ffo, read_hkl, shifted_operators, symmetry_loop,
                               unmerged_repeats)
from .structure import (NoiseModel, build_structure, cell_totals, make_amplitude_data,
                        model_structure_factors, unique_indices)


def write(path, lines, outputs):
    outputs[path] = "\n".join(lines) + "\n"


def phase_degrees(f):
    return math.degrees(math.atan2(f.imag, f.real))


def list6_rows(data, f_model):
    rows = []
    for (h, a, b, sigma), f in zip(data.isolated, f_model):
        amplitude = math.hypot(a, b)
        rows.append(" %4d %4d %4d %12.4f %10.4f %10.4f %8.2f"
                    % (h + (amplitude * amplitude, 2.0 * amplitude * sigma, abs(f), phase_degrees(f))))
    return rows


def zno_files(zno_model, zno_data, top, outputs, report):
    """LIST 3 with the phases of the observed structure factors of zno.mem in A and B (the same data
    set as zno.mem, to the digit), and LIST 6 with the model's F_calc and phase."""
    structure = build_structure(zno_model)
    totals = cell_totals(zno_model, structure)
    operators = [op.as_xyz() for op in structure.space_group()]
    rows = []
    for h, a, b, sigma in zno_data.isolated:
        # The values exactly as zno.mem writes them; F their modulus.
        a_text, b_text, sigma_text = "%.6f" % a, "%.6f" % b, "%.7g" % sigma
        amplitude = math.hypot(float(a_text), float(b_text))
        check(amplitude > 1e-6 * float(sigma_text), "zno: %s would be unobserved in the .fcf" % (h,))
        rows.append(" %4d %4d %4d %.17g %s %s %s" % (h + (amplitude, sigma_text, a_text, b_text)))
    # The reflections to be estimated: F = 0 is below any cut-off.
    rows += [" %4d %4d %4d 0 1 0 0" % h for h in zno_data.unobserved]
    directory = os.path.join(top, "examples", "zno_fcf")
    write(os.path.join(directory, "zno_list3.fcf"),
          fcf_lines(zno_model, 3, totals[0], zno_model["cell"],
                    symmetry_loop(operators, "new", True, False), LIST3_TAGS, rows), outputs)
    f_model = model_structure_factors(zno_model, structure, [item[0] for item in zno_data.isolated])
    write(os.path.join(directory, "zno_list6.fcf"),
          fcf_lines(zno_model, 6, totals[0], zno_model["cell"],
                    symmetry_loop(operators, "old", False, True), LIST6_TAGS, list6_rows(zno_data, f_model)),
          outputs)
    for name, comment in [("zno_list3.fcf", "LIST 3 (F, sigma, A, B), the data of zno.mem"),
                          ("zno_list6.fcf", "LIST 6 (F^2, sigma, F_calc, phase)")]:
        lines = condition_lines("MEM(F) analysis of zincite from the CIF reflection file %s: %s." % (name, comment),
                                "ZnO", False, name, None, max_cycles=2000)
        if name == "zno_list3.fcf":
            # zno.mem fits every measured reflection, weak ones included; rows with F = 0 stay unobserved.
            lines += ["# A threshold value of Fo: every measured reflection is observed, as in zno.mem.",
                      "sigma_cutoff 1e-06", ""]
        write(os.path.join(directory, name.replace(".fcf", ".oska")), lines, outputs)
    report.append("zno_fcf: LIST 3 with %d observed and %d unobserved rows, LIST 6 with %d rows"
                  % (len(zno_data.isolated), len(zno_data.unobserved), len(zno_data.isolated)))


def zirconia_nonstandard(zirconia_model, spgra):
    """Baddeleyite in P 1 1 21/a (unique axis c, table setting 4): axes relabelled a -> b -> c -> a."""
    structure = build_structure(zirconia_model).change_basis(sgtbx.change_of_basis_op("z,x,y"))
    model = dict(zirconia_model, name="zro2_p1121a", number=14, setting=4,
                 cell=tuple(round(p, 5) for p in structure.unit_cell().parameters()),
                 source=zirconia_model["source"] + " Axes relabelled (z,x,y): P 1 1 21/a.",
                 s_max=0.8, noise=dict(zirconia_model["noise"], seed=4141, floor=1.0e-4))
    check_distances(model, structure)
    setting = check_setting(model, structure, spgra)
    return model, structure, setting


def zro2_fcf_files(zirconia_model, spgra, top, outputs, report):
    model, structure, setting = zirconia_nonstandard(zirconia_model, spgra)
    data = make_amplitude_data(model, structure)
    indices = [item[0] for item in data.isolated]
    check_absences(model, structure, indices)
    f_model = model_structure_factors(model, structure, indices)
    totals = cell_totals(model, structure)
    operators = shifted_operators(structure.space_group())
    check_operators(model["name"], operators, structure)
    rows3 = [" %4d %4d %4d %10.4f %8.4f %10.4f %10.4f" % (h + (math.hypot(a, b), sigma, f.real, f.imag))
             for (h, a, b, sigma), f in zip(data.isolated, f_model)]
    directory = os.path.join(top, "examples", "zro2_fcf")
    write(os.path.join(directory, "zro2_list3.fcf"),
          fcf_lines(model, 3, totals[0], model["cell"], symmetry_loop(operators, "new", True, False),
                    LIST3_TAGS, rows3), outputs)
    write(os.path.join(directory, "zro2_list6.fcf"),
          fcf_lines(model, 6, totals[0], model["cell"], symmetry_loop(operators, "old", True, True),
                    LIST6_TAGS, list6_rows(data, f_model)), outputs)
    for name, comment in [("zro2_list3.fcf", "LIST 3 (F, sigma, A, B)"),
                          ("zro2_list6.fcf", "LIST 6 (F^2, sigma, F_calc, phase)")]:
        write(os.path.join(directory, name.replace(".fcf", ".oska")),
              condition_lines("MEM(F) analysis of monoclinic ZrO2 in P 1 1 21/a from the CIF reflection file "
                              "%s: %s." % (name, comment), "ZrO2", False, name, None, max_cycles=3000),
              outputs)
    report.append("zro2_fcf: %d reflections to sin(theta)/lambda %.1f, %s, cell %s"
                  % (len(data.isolated), model["s_max"], setting, model["cell"]))
    return model, structure, data


def crystal_lines(cell, number, setting, species):
    lines = ["# Unit cell parameters.", "cell   %.5f %.5f %.5f %.4f %.4f %.4f" % tuple(cell),
             "# Space group number and setting.", "space_group %d %d" % (number, setting),
             "# The number of chemical species.",
             "# Name of chemical species and numbers of atoms in the unit cell.",
             "elements %d" % len(species)]
    return lines + ["    %-2s  %d" % item for item in species] + [""]


def si_hkl_file(silicon_model, top, outputs, report):
    """Unmerged intensities: each unique reflection measured one to four times as a random
    symmetry equivalent, each with its own noise; the 0 0 0 end line and instrument text after it."""
    model = silicon_model
    structure = build_structure(model)
    indices = unique_indices(structure, 0.0, model["s_max"])
    intensities = [abs(f) ** 2 for f in model_structure_factors(model, structure, indices)]
    # A background floor of 1e-3 of the strongest intensity: the weak reflections (222, 442, ...
    # whose model value is 0) then come out negative about half the time.
    noise = NoiseModel(dict(model["noise"], seed=2026, floor=1.0e-3), max(intensities))
    pick = random.Random(77)
    lines, repeats, negative = [], 0, 0
    for h, intensity in zip(indices, intensities):
        sigma = noise.sigma_intensity(intensity)
        count = 1 + pick.randrange(4)
        repeats += count - 1
        for index in unmerged_repeats(structure, h, count, pick.randrange):
            observed = intensity + sigma * noise.gauss()
            negative += observed < 0
            lines.append(hkl_line(index, observed, sigma, 1 + pick.randrange(4)))
    check(negative >= 2, "si.hkl: the weak reflections should give a few negative intensities")
    lines.append(hkl_line((0, 0, 0), 0.0, 0.0))
    lines += ["TITL si in Fd-3m", "CELL 0.71073 5.4309 5.4309 5.4309 90 90 90",
              "REM integrated and scaled by a diffractometer's software; not reflection data"]
    directory = os.path.join(top, "examples", "si_hkl")
    write(os.path.join(directory, "si.hkl"), lines, outputs)
    condition = condition_lines("MEM(I) analysis of silicon from the unmerged SHELX HKLF 4 intensities in "
                                "si.hkl; cell, group and species are given here.", "Silicon", True, "si.hkl",
                                None, max_cycles=20000)
    condition += crystal_lines(model["cell"], model["number"], model["setting"], [("Si", 8)])
    condition += ["# Resolution of grids in unit cell (in Angstrom).", "resolution 0.11", ""]
    write(os.path.join(directory, "si.oska"), condition, outputs)
    report.append("si_hkl: %d lines (%d unique, %d repeats, %d negative intensities)"
                  % (len(indices) + repeats, len(indices), repeats, negative))
    return len(indices) + repeats


def si_ffo_file(silicon_model, top, outputs, report):
    """The reader fits the second value of a line and takes its uncertainty from the seventh, Io, as
    value / (2 sqrt(Io)) (counting statistics); the file gives the intensity |Fo|^2 there, so that
    the MEM(I) analysis fits intensities, and Io = (|Fo|^2 / (2 sigma))^2."""
    model = silicon_model
    structure = build_structure(model)
    indices = unique_indices(structure, 0.0, model["s_max"])
    intensities = [abs(f) ** 2 for f in model_structure_factors(model, structure, indices)]
    noise = NoiseModel(dict(model["noise"], seed=1999, floor=1.0e-3), max(intensities))
    lines = ["< .ffo example generated by tools/gen_examples.py; do not edit by hand.",
             "< h k l, -, |Fo|^2 (the value fitted), -, -, -, -, Io = (|Fo|^2 / (2 sigma))^2"]
    for h, intensity in zip(indices, intensities):
        sigma = noise.sigma_intensity(intensity)
        observed = abs(intensity + sigma * noise.gauss())
        lines.append(ffo_line(h, observed, (observed / (2.0 * sigma)) ** 2))
    directory = os.path.join(top, "examples", "si_ffo")
    write(os.path.join(directory, "si.ffo"), lines, outputs)
    condition = condition_lines("MEM(I) analysis of silicon from the .ffo file si.ffo; cell, group and species "
                                "are given here.", "Silicon", True, "si.ffo", None, max_cycles=20000)
    condition += crystal_lines(model["cell"], model["number"], model["setting"], [("Si", 8)])
    condition += ["# Resolution of grids in unit cell (in Angstrom).", "resolution 0.11", ""]
    write(os.path.join(directory, "si.oska"), condition, outputs)
    report.append("si_ffo: %d reflections" % len(indices))
    return len(indices)


def verify_refinement_files(top, zno_data, zro2_nonstandard, hkl_lines, ffo_rows, report):
    examples = os.path.join(top, "examples")
    read = read_fcf(os.path.join(examples, "zno_fcf", "zno_list3.fcf"))
    check(len(read["rows"]) == len(zno_data.isolated) + len(zno_data.unobserved), "zno_list3.fcf rows")
    check(read["f000"] == 76.0 and len(read["operators"]) == 12, "zno_list3.fcf header")
    for (h, a, b, sigma), row in zip(zno_data.isolated, read["rows"]):
        check(tuple(int(x) for x in row[:3]) == h and abs(float(row[5]) - a) < 1e-6, "zno_list3.fcf %s" % (h,))
    read = read_fcf(os.path.join(examples, "zno_fcf", "zno_list6.fcf"))
    check(len(read["rows"]) == len(zno_data.isolated), "zno_list6.fcf rows")
    model, structure, data = zro2_nonstandard
    for name in ["zro2_list3.fcf", "zro2_list6.fcf"]:
        read = read_fcf(os.path.join(examples, "zro2_fcf", name))
        check_operators(name, read["operators"], structure)
        check(len(read["rows"]) == len(data.isolated), name + " rows")
        check(abs(read["cell"]["_cell_angle_gamma"] - 99.23) < 1e-3, name + " cell")
    check(len(read_hkl(os.path.join(examples, "si_hkl", "si.hkl"))) == hkl_lines, "si.hkl lines")
    check(len(read_ffo(os.path.join(examples, "si_ffo", "si.ffo"))) == ffo_rows, "si.ffo rows")
    report.append("read back: .fcf, .hkl and .ffo files follow their layouts")
