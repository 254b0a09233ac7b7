#!/usr/bin/python3
"""Generates the element table data/elements.ini and the scattering-factor
file data/asfdc from Debian's crystallographic Python packages.

Run with Debian's interpreter (it sees the packages):
    /usr/bin/python3 tools/gen_elements.py [output directory, default data/]

Sources
  elements.ini  Z and symbol: pymatgen; p1, p2, p3: pymatgen's empirical atomic
                radius, calculated atomic radius and van der Waals radius in
                angstrom (0 where pymatgen has none); colour: the Jmol scheme of
                pymatgen/vis/ElementColorSchemes.yaml as fractions of 255.
  asfdc         line 1: label, standard atomic weight (pymatgen), Z
                line 2: International Tables Vol. C (1992) Table 6.1.1.4
                        four-Gaussian a1..a4, c, b1..b4 (neutral atoms: gemmi,
                        which keeps the published decimals; ions: cctbx
                        eltbx.xray_scattering.it1992) and the bound coherent
                        neutron scattering length bc in fm, real part (Neutron
                        News 3 (1992) 29, via gemmi; 0 where none is tabulated)
                line 3: Waasmaier & Kirfel, Acta Cryst. A51 (1995) 416,
                        five-Gaussian a1..a5, c, b1..b5 (python3-xraydb); a
                        record without them holds a text without numbers, and
                        the reader then keeps the four-Gaussian values
                line 4: a note on the sources (not read)
Every value is cross-checked against a second package (cctbx) and against
physics (f(0) close to the electron count, the two parametrisations close to
each other); the script stops without writing anything when a check fails.
"""

import math
import os
import re
import sys

import numpy as np
import yaml
import gemmi
import xraydb
from cctbx.eltbx import neutron as cctbx_neutron
from cctbx.eltbx import xray_scattering as cctbx_xray
from pymatgen.core import Element as PmgElement

JMOL_COLOURS = "/usr/lib/python3/dist-packages/pymatgen/vis/ElementColorSchemes.yaml"
ASFDC_MAX_LINE = 119        # the reader keeps at most this many characters
ELEMENTS_MAX_LINE = 127
# Labels of real species only: a symbol with an optional charge such as Fe2+.
# cctbx's and xraydb's extra entries (Hiso, Cval, Sival/Siva) are left out.
SPECIES_LABEL = re.compile(r"^([A-Z][a-z]?)(?:(\d+)([+-]))?$")
# cctbx's wk1995 entry "H" is not the published Waasmaier-Kirfel hydrogen, so
# xraydb's H is not compared with it.
NO_CCTBX_WK_CHECK = {"H"}
# Species whose two published parametrisations do not describe the same curve:
# IT92's H is the bonded (Stewart-Davidson-Simpson) hydrogen; the Ru4+ and Bi5+
# entries of the two tables part beyond sin(theta)/lambda = 0.5.
PARAMETRISATIONS_DIFFER = {"H", "Ru4+", "Bi5+"}

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def shortest_float32(value):
    """The shortest decimal that reads back as the same float32: undoes
    cctbx's single-precision storage of tabulated decimals."""
    return float(repr(np.float32(value)))


def fmt(value):
    """Compact decimal form: no trailing zeros, no exponent."""
    text = ("%.6f" % value).rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def charge_of(label):
    m = SPECIES_LABEL.match(label)
    if not m.group(2):
        return 0
    return int(m.group(2)) * (1 if m.group(3) == "+" else -1)


def symbol_of(label):
    return SPECIES_LABEL.match(label).group(1)


def gaussian_sum(a, b, c, s):
    return sum(ai * math.exp(-bi * s * s) for ai, bi in zip(a, b)) + c


# --------------------------------------------------------------------------
# Element table


def safe_attribute(element, name):
    try:
        value = getattr(element, name)
    except Exception:  # pymatgen raises for some missing data of heavy elements
        return 0.0
    return 0.0 if value is None else float(value)


def colour_fraction(byte):
    """A fraction that the reader turns back into `byte` by float32(f)*255
    truncated, and that stays within [0, 1]."""
    fraction = round(byte / 255.0, 6)
    while int(np.float32(fraction) * np.float32(255.0)) < byte:
        fraction = round(fraction + 1e-6, 6)
    return min(fraction, 1.0)


def build_element_table():
    with open(JMOL_COLOURS) as stream:
        jmol = yaml.safe_load(stream)["Jmol"]
    rows = []
    for symbol in sorted(jmol, key=lambda s: PmgElement(s).Z):
        element = PmgElement(symbol)
        radii = [safe_attribute(element, "atomic_radius"),
                 safe_attribute(element, "atomic_radius_calculated"),
                 safe_attribute(element, "van_der_waals_radius")]
        colour = [colour_fraction(v) for v in jmol[symbol]]
        for byte, fraction in zip(jmol[symbol], colour):
            check(int(np.float32(fraction) * np.float32(255.0)) == byte and 0 <= fraction <= 1,
                  "%s: colour %d does not survive as %r" % (symbol, byte, fraction))
        rows.append((element.Z, symbol, radii, colour))
    check(len(rows) == 109 and [r[0] for r in rows] == list(range(1, 110)),
          "the Jmol scheme should cover Z = 1..109 without gaps")
    return rows


def write_element_table(rows):
    lines = ["# Z symbol atomic-radius calculated-radius van-der-Waals-radius (A) red green blue",
             "# generated by tools/gen_elements.py from pymatgen (radii, Jmol colours)"]
    for z, symbol, radii, colour in rows:
        line = "%d %s %s %s" % (z, symbol, " ".join(fmt(r) for r in radii),
                                " ".join(fmt(c) for c in colour))
        check(len(line) <= ELEMENTS_MAX_LINE, "elements.ini line too long: " + line)
        lines.append(line)
    return "\n".join(lines) + "\n"


# --------------------------------------------------------------------------
# Scattering factors


def waasmaier_kirfel_from_xraydb():
    db = xraydb.get_xraydb()
    table = db.tables["Waasmaier"]
    result = {}
    for row in db.query(table).all():
        if SPECIES_LABEL.match(row.ion):
            a = [float(x) for x in yaml.safe_load(row.scale)]
            b = [float(x) for x in yaml.safe_load(row.exponents)]
            result[row.ion] = (a, b, float(row.offset), int(row.atomic_number))
    return result


def it92_coefficients(label):
    """Four-Gaussian coefficients; neutral atoms from gemmi (double precision),
    cross-checked against cctbx, ions from cctbx."""
    entry = cctbx_xray.it1992(label, True).fetch()
    a = [shortest_float32(x) for x in entry.array_of_a()]
    b = [shortest_float32(x) for x in entry.array_of_b()]
    c = shortest_float32(entry.c())
    if charge_of(label) == 0:
        it92 = gemmi.Element(label).it92
        ga, gb, gc = list(it92.a), list(it92.b), it92.c
        for x, y in zip(a + b + [c], ga + gb + [gc]):
            check(abs(x - y) <= 1e-6 * max(1.0, abs(y)),
                  "%s: IT92 differs between cctbx and gemmi (%r, %r)" % (label, x, y))
        a, b, c = ga, gb, gc
    return a, b, c


def neutron_length(symbol):
    gemmi_value = gemmi.Element(symbol).neutron92.get_coefs()[0]
    try:
        cctbx_value = cctbx_neutron.neutron_news_1992_table(symbol, True).bound_coh_scatt_length().real
    except (RuntimeError, ValueError):  # cctbx has no entry for this element
        cctbx_value = None
    if cctbx_value is not None:
        check(abs(cctbx_value - gemmi_value) < 1e-4,
              "%s: bc differs between cctbx and gemmi (%r, %r)" % (symbol, cctbx_value, gemmi_value))
    return gemmi_value


def build_scattering_records():
    wk_xraydb = waasmaier_kirfel_from_xraydb()
    labels = [t.label() for t in cctbx_xray.it1992_iterator() if SPECIES_LABEL.match(t.label())]
    records = []
    for label in labels:
        symbol = symbol_of(label)
        element = PmgElement(symbol)
        z = element.Z
        electrons = z - charge_of(label)
        a4, b4, c4 = it92_coefficients(label)
        bc = neutron_length(symbol)
        wk = wk_xraydb.get(label)
        if wk is not None:
            a5, b5, c5, wk_z = wk
            check(wk_z == z, "%s: xraydb gives Z %d" % (label, wk_z))
            other = cctbx_xray.wk1995(label, True).fetch()
            for x, y in zip(a5 + b5 + [c5], list(other.array_of_a()) + list(other.array_of_b()) + [other.c()]):
                check(label in NO_CCTBX_WK_CHECK or abs(x - y) <= 2e-6 * max(1.0, abs(x)),
                      "%s: WK differs between xraydb and cctbx (%r, %r)" % (label, x, y))
            check(abs(gaussian_sum(a5, b5, c5, 0.0) - electrons) < 0.001 * electrons + 0.01,
                  "%s: five-Gaussian f(0) = %g, expected %d" % (label, gaussian_sum(a5, b5, c5, 0.0), electrons))
            # The two parametrisations describe the same curve where both are fitted.
            for s in (0.25, 0.5, 1.0, 1.5):
                difference = abs(gaussian_sum(a5, b5, c5, s) - gaussian_sum(a4, b4, c4, s))
                check(label in PARAMETRISATIONS_DIFFER or difference < 0.02 * electrons + 0.05,
                      "%s: four- and five-Gaussian f(%g) differ by %g" % (label, s, difference))
        check(abs(gaussian_sum(a4, b4, c4, 0.0) - electrons) < 0.001 * electrons + 0.02,
              "%s: four-Gaussian f(0) = %g, expected %d" % (label, gaussian_sum(a4, b4, c4, 0.0), electrons))
        records.append(dict(label=label, z=z, weight=float(element.atomic_mass),
                            a4=a4, b4=b4, c4=c4, bc=bc, wk=wk))
    return records


def write_scattering_records(records):
    lines = []
    for r in records:
        lines.append("%s %s %d" % (r["label"], fmt(r["weight"]), r["z"]))
        lines.append(" ".join(fmt(x) for x in r["a4"] + [r["c4"]] + r["b4"] + [r["bc"]]))
        if r["wk"] is not None:
            a5, b5, c5, _ = r["wk"]
            lines.append(" ".join(fmt(x) for x in a5 + [c5] + b5))
            lines.append("%s: IT92 4G, bc NN92; WK95 5G" % r["label"])
        else:
            lines.append("(four-Gaussian only)")
            lines.append("%s: IT92 4G, bc NN92" % r["label"])
    for line in lines:
        check(len(line) <= ASFDC_MAX_LINE, "asfdc line too long (%d): %s" % (len(line), line))
    return "\n".join(lines) + "\n"


# --------------------------------------------------------------------------
# Reading back the way the program reads


def numbers_of(line, limit):
    values = []
    for word in line.split():
        try:
            values.append(float(word))
        except ValueError:
            break
        if len(values) == limit:
            break
    return values


def read_back_asfdc(text):
    """Twelve coefficients a1 b1 .. a5 b5 c bc per label, as the program
    combines lines 2 and 3."""
    lines = text.split("\n")
    result = {}
    for i in range(0, len(lines) - 3, 4):
        name, weight, z = lines[i].split()
        first = numbers_of(lines[i + 1], 10)
        second = numbers_of(lines[i + 2], 11)
        check(len(first) == 10 and len(second) in (0, 11), "%s: wrong number count" % name)
        coefficients = [0.0] * 12
        for k in range(4):
            coefficients[2 * k] = first[k]
            coefficients[2 * k + 1] = first[5 + k]
        coefficients[10] = first[4]
        coefficients[11] = first[9]
        if len(second) == 11:
            for k in range(5):
                coefficients[2 * k] = second[k]
                coefficients[2 * k + 1] = second[6 + k]
            coefficients[10] = second[5]
        result[name] = (int(z), float(weight), coefficients)
    return result


def self_check(records, asfdc_text, element_rows, elements_text):
    back = read_back_asfdc(asfdc_text)
    check(len(back) == len(records), "asfdc reads back %d of %d records" % (len(back), len(records)))
    for r in records:
        z, _, coefficients = back[r["label"]]
        a = coefficients[0:10:2]
        b = coefficients[1:10:2]
        electrons = z - charge_of(r["label"])
        check(abs(gaussian_sum(a, b, coefficients[10], 0.0) - electrons) < 0.001 * electrons + 0.02,
              "%s: f(0) read back = %g" % (r["label"], gaussian_sum(a, b, coefficients[10], 0.0)))
    # Values quoted in the literature for silicon.
    z, _, si = back["Si"]
    check(z == 14, "Si: Z")
    check(si[0:10:2] == [5.275329, 3.191038, 1.511514, 1.356849, 2.519114], "Si: WK a")
    check(si[1:10:2] == [2.631338, 33.730728, 0.081119, 86.288643, 1.170087], "Si: WK b")
    check(si[10] == 0.145073 and si[11] == 4.1491, "Si: WK c, bc")
    si4 = next(r for r in records if r["label"] == "Si")
    check(si4["a4"] == [6.2915, 3.0353, 1.9891, 1.5410] and si4["b4"] == [2.4386, 32.3337, 0.6785, 81.6937]
          and si4["c4"] == 1.1407, "Si: IT92 coefficients")
    check(back["H"][2][11] == -3.739, "H: negative bc")
    check(back["Fe2+"][0] == 26 and "Fe" in back, "Fe and Fe2+ records")
    # Every record's element is in the element table with the same Z.
    table = {row[1]: row[0] for row in element_rows}
    for r in records:
        check(table.get(symbol_of(r["label"])) == r["z"], "%s: not in the element table" % r["label"])
    count = sum(1 for line in elements_text.split("\n") if line and not line.startswith("#"))
    check(count == len(element_rows), "elements.ini entry count")


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data")
    element_rows = build_element_table()
    elements_text = write_element_table(element_rows)
    records = build_scattering_records()
    asfdc_text = write_scattering_records(records)
    self_check(records, asfdc_text, element_rows, elements_text)
    if failures:
        for text in failures:
            print("check failed:", text, file=sys.stderr)
        sys.exit(1)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "elements.ini"), "w") as stream:
        stream.write(elements_text)
    with open(os.path.join(out_dir, "asfdc"), "w") as stream:
        stream.write(asfdc_text)
    print("elements.ini: %d elements; asfdc: %d records (%d with five-Gaussian coefficients)"
          % (len(element_rows), len(records), sum(1 for r in records if r["wk"] is not None)))


if __name__ == "__main__":
    main()
