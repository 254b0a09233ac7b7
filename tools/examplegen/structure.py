"""Structure models to structure factors, reflection lists with uncertainties and noise."""

import math
import random

import numpy as np
from cctbx import adptbx, crystal, miller, sgtbx, uctbx, xray
from cctbx.array_family import flex
from cctbx.eltbx import neutron, xray_scattering

from . import check

ATOMIC_NUMBERS = {"Li": 3, "O": 8, "Si": 14, "Cl": 17, "Ti": 22, "Fe": 26, "Zn": 30, "Zr": 40, "Nb": 41,
                  "Ba": 56, "Gd": 64, "Pb": 82, "Bi": 83}


def build_structure(model):
    symmetry = crystal.symmetry(
        unit_cell=uctbx.unit_cell(model["cell"]),
        space_group_info=sgtbx.space_group_info(symbol="Hall: " + model["hall"]))
    scatterers = flex.xray_scatterer()
    for label, element, site, b_iso in model["atoms"]:
        scatterers.append(xray.scatterer(label=label, site=site, u=adptbx.b_as_u(b_iso),
                                         scattering_type=element))
    structure = xray.structure(crystal_symmetry=symmetry, scatterers=scatterers)
    if model["radiation"] == "neutron":
        structure.switch_to_neutron_scattering_dictionary()
    else:
        # Waasmaier-Kirfel five-Gaussian form factors, the kind the program's
        # Wilson plot uses.
        structure.scattering_type_registry(table="wk1995")
    return structure


def scattering_length(element):
    return neutron.neutron_news_1992_table(element, True).bound_coh_scatt_length().real


def form_factor(element, radiation, stol_sq):
    if radiation == "neutron":
        return scattering_length(element)
    return xray_scattering.wk1995(element, True).fetch().at_stol_sq(stol_sq)


def cell_totals(model, structure):
    """Total scattering of the cell, (F0+, F0-): electrons for X-rays; for neutrons the sums
    of the positive and of the negative scattering lengths (fm)."""
    plus = minus = 0.0
    for element, count in species_counts(structure):
        if model["radiation"] == "neutron":
            b = scattering_length(element)
        else:
            b = float(ATOMIC_NUMBERS[element])
        if b >= 0:
            plus += count * b
        else:
            minus += count * b
    return plus, minus


def species_counts(structure):
    counts = {}
    order = []
    for i, scatterer in enumerate(structure.scatterers()):
        element = scatterer.scattering_type
        if element not in counts:
            counts[element] = 0
            order.append(element)
        counts[element] += structure.site_symmetry_table().get(i).multiplicity()
    return [(element, counts[element]) for element in order]


def structure_factors(structure, indices):
    miller_set = miller.set(crystal_symmetry=structure, indices=flex.miller_index(indices),
                            anomalous_flag=False)
    f_calc = miller_set.structure_factors_from_scatterers(
        xray_structure=structure, algorithm="direct").f_calc()
    return [complex(value) for value in f_calc.data()]


def direct_summation(structure, model, indices):
    """Independent F(h) = sum_j f_j(s) exp(-B_j s^2) exp(+2 pi i h.x_j) over the P1 cell."""
    p1 = structure.expand_to_p1(sites_mod_positive=True)
    sites = np.array(p1.sites_frac())
    elements = [sc.scattering_type for sc in p1.scatterers()]
    b_values = np.array([adptbx.u_as_b(sc.u_iso) for sc in p1.scatterers()])
    unit_cell = structure.unit_cell()
    result = []
    for h in indices:
        stol_sq = unit_cell.d_star_sq(h) / 4.0
        f = np.array([form_factor(e, model["radiation"], stol_sq) for e in elements])
        phase = 2.0 * math.pi * sites.dot(np.array(h, dtype=float))
        result.append(complex(np.sum(f * np.exp(-b_values * stol_sq) * np.exp(1j * phase))))
    return result


def unique_indices(structure, s_low, s_high):
    """Symmetry-unique reflections (Friedel mates merged) with s_low < s <= s_high, by s."""
    d_min = 1.0 / (2.0 * s_high)
    full = miller.build_set(crystal_symmetry=structure, anomalous_flag=False, d_min=d_min)
    full = full.remove_systematic_absences()
    unit_cell = structure.unit_cell()
    chosen = []
    for h in full.indices():
        s = math.sqrt(unit_cell.d_star_sq(h)) / 2.0
        if s_low < s <= s_high + 1e-9:
            chosen.append((s, tuple(h)))
    chosen.sort(key=lambda item: (round(item[0], 9), [-x for x in item[1]]))
    return [h for _, h in chosen]


def multiplicities(structure, indices):
    miller_set = miller.set(crystal_symmetry=structure, indices=flex.miller_index(indices),
                            anomalous_flag=False)
    return list(miller_set.multiplicities().data())


class NoiseModel:
    """sigma(I)^2 = I I_max / counts_max + (systematic I)^2 + (floor I_max)^2."""

    def __init__(self, params, intensity_max):
        self.random = random.Random(params["seed"])
        self.counts_max = params["counts_max"]
        self.systematic = params["systematic"]
        self.floor = params["floor"]
        self.i_max = intensity_max

    def sigma_intensity(self, intensity):
        return math.sqrt(intensity * self.i_max / self.counts_max
                         + (self.systematic * intensity) ** 2 + (self.floor * self.i_max) ** 2)

    def sigma_amplitude(self, amplitude):
        intensity = amplitude * amplitude
        sigma_i = self.sigma_intensity(intensity)
        return sigma_i / (math.sqrt(intensity) + math.sqrt(intensity + sigma_i))

    def gauss(self):
        return self.random.gauss(0.0, 1.0)


def observed_structure_factor(f_model, sigma, noise, centric):
    """Amplitude with noise, phase of the model (a random one where the model gives 0)."""
    amplitude = abs(f_model)
    if amplitude < 1e-9:
        if centric:
            return complex(sigma * noise.gauss(), 0.0)
        angle = 2.0 * math.pi * noise.random.random()
        value = sigma * noise.gauss()
        return complex(value * math.cos(angle), value * math.sin(angle))
    observed = amplitude + sigma * noise.gauss()
    return f_model / amplitude * observed


class DataSet:
    """Reflection blocks as a data file lists them."""

    def __init__(self):
        self.isolated = []    # (h, A, B, sigma)
        self.groups = []      # (members, value, sigma)
        self.unobserved = []  # h
        self.intensities = False


def model_structure_factors(model, structure, indices):
    """cctbx's structure factors, confirmed by the direct summation (sign of the phase included)."""
    f_model = structure_factors(structure, indices)
    f_direct = direct_summation(structure, model, indices)
    worst = max(abs(a - b) for a, b in zip(f_model, f_direct))
    check(worst <= 1e-4 * max(abs(f) for f in f_model),
          "%s: cctbx and direct summation differ by %g" % (model["name"], worst))
    return f_model


def make_amplitude_data(model, structure):
    observed = unique_indices(structure, 0.0, model["s_max"])
    f_model = model_structure_factors(model, structure, observed)
    scale = max(abs(f) for f in f_model)
    # With the inversion centre at the origin every structure factor is real.
    centric = structure.space_group().is_origin_centric()
    noise = NoiseModel(model["noise"], scale * scale)
    data = DataSet()
    by_index = dict(zip(observed, f_model))
    unit_cell = structure.unit_cell()
    if model["group_equal_d"]:
        mult = dict(zip(observed, multiplicities(structure, observed)))
        shells = []
        for h in observed:
            d_star_sq = unit_cell.d_star_sq(h)
            if shells and abs(shells[-1][0] - d_star_sq) < 1e-9:
                shells[-1][1].append(h)
            else:
                shells.append((d_star_sq, [h]))
        for _, members in shells:
            if len(members) == 1:
                h = members[0]
                sigma = noise.sigma_amplitude(abs(by_index[h]))
                f_obs = observed_structure_factor(by_index[h], sigma, noise, centric)
                data.isolated.append((h, f_obs.real, f_obs.imag, sigma))
            else:
                # Overlapping reflections give one value, sqrt(sum m |F|^2 / sum m).
                total_m = sum(mult[h] for h in members)
                value = math.sqrt(sum(mult[h] * abs(by_index[h]) ** 2 for h in members) / total_m)
                sigma = noise.sigma_amplitude(value)
                data.groups.append((members, abs(value + sigma * noise.gauss()), sigma))
    else:
        for h in observed:
            sigma = noise.sigma_amplitude(abs(by_index[h]))
            f_obs = observed_structure_factor(by_index[h], sigma, noise, centric)
            data.isolated.append((h, f_obs.real, f_obs.imag, sigma))
    if model["s_unobserved"]:
        data.unobserved = unique_indices(structure, model["s_max"], model["s_unobserved"])
    if centric:
        data.isolated = [(h, a, 0.0, s) for h, a, b, s in data.isolated]
    return data


def make_intensity_data(model, structure, scale):
    observed = unique_indices(structure, 0.0, model["s_max"])
    f_model = model_structure_factors(model, structure, observed)
    intensities = [scale * abs(f) ** 2 for f in f_model]
    noise = NoiseModel(model["noise"], max(intensities))
    data = DataSet()
    data.intensities = True
    for h, intensity in zip(observed, intensities):
        sigma = noise.sigma_intensity(intensity)
        data.isolated.append((h, intensity + sigma * noise.gauss(), 0.0, sigma))
    return data
