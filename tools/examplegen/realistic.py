"""Reflection data of the character of real measurements: amplitudes from a density that is not
the spherical-atom model the phases come from, and the systematic errors of a diffractometer
measurement (extinction, absorption, an underestimated sigma)."""

import math
import random

import numpy as np
from cctbx import adptbx, miller, xray
from cctbx.array_family import flex
from cctbx.eltbx import xray_scattering

from . import check
from .structure import ATOMIC_NUMBERS

# Mo K-alpha: the wavelength of the extinction formula.
WAVELENGTH = 0.71073

# Scattering type of the pseudo-atoms (bond charges, lone pairs): one electron in a Gaussian cloud.
PSEUDO = "Q"

LATTICE_SHIFTS = [(a, b, c) for a in (-1, 0, 1) for b in (-1, 0, 1) for c in (-1, 0, 1)]


def random_anisotropy(rng, u_iso, strength):
    """U_cart = u_iso (1 + strength R) with R a random symmetric traceless matrix of unit norm."""
    m = np.array([[rng.gauss(0.0, 1.0) for _ in range(3)] for _ in range(3)])
    r = 0.5 * (m + m.T)
    r -= np.trace(r) / 3.0 * np.identity(3)
    r /= np.linalg.norm(r, 2)
    u = u_iso * (np.identity(3) + strength * r)
    return (u[0, 0], u[1, 1], u[2, 2], u[0, 1], u[0, 2], u[1, 2])


def anisotropic_atoms(model, iam, rng):
    """The model's atoms with their B scaled per element and made anisotropic, each U symmetrised
    onto its site; occupancies 1."""
    truth = model["truth"]
    structure = iam.deep_copy_scatterers()
    structure.convert_to_anisotropic()
    unit_cell = structure.unit_cell()
    table = structure.site_symmetry_table()
    for i, (scatterer, spherical) in enumerate(zip(structure.scatterers(), iam.scatterers())):
        u_iso = spherical.u_iso * truth["b_scale"][scatterer.scattering_type]
        u_cart = random_anisotropy(rng, u_iso, truth["anisotropy"])
        u_star = table.get(i).average_u_star(adptbx.u_cart_as_u_star(unit_cell, u_cart))
        check(min(adptbx.eigenvalues(adptbx.u_star_as_u_cart(unit_cell, u_star))) > 0.0,
              "%s: displacement tensor of %s not positive" % (model["name"], scatterer.label))
        scatterer.u_star = u_star
    return structure


def add_lone_pairs(model, structure):
    """Lone pairs: one Gaussian cloud per atom of the element, at an offset that keeps the site symmetry."""
    for element, offset, charge, b_cloud in model["truth"].get("lone_pairs", []):
        for scatterer in list(structure.scatterers()):
            if scatterer.scattering_type != element:
                continue
            site = tuple(scatterer.site[k] + offset[k] for k in range(3))
            structure.add_scatterer(xray.scatterer(label="LP" + scatterer.label, site=site,
                                                   u=adptbx.b_as_u(b_cloud), occupancy=charge,
                                                   scattering_type=PSEUDO))
    return structure


def bond_clouds(model, p1):
    """Gaussian clouds on the bonds listed in the model (centre, neighbour, shortest, longest, charge,
    fraction of the way to the neighbour, B); returns the clouds and the electrons each atom gives."""
    unit_cell = p1.unit_cell()
    sites = list(p1.sites_frac())
    elements = [sc.scattering_type for sc in p1.scatterers()]
    clouds, given, seen = [], [0.0] * len(sites), set()
    for centre, neighbour, low, high, charge, fraction, b_cloud in model["truth"].get("bonds", []):
        for i, site in enumerate(sites):
            if elements[i] != centre:
                continue
            for j, other in enumerate(sites):
                if elements[j] != neighbour:
                    continue
                for t in LATTICE_SHIFTS:
                    end = tuple(other[k] + t[k] for k in range(3))
                    if not low <= unit_cell.distance(site, end) <= high:
                        continue
                    point = tuple(site[k] + fraction * (end[k] - site[k]) for k in range(3))
                    key = tuple(round(x % 1.0, 6) % 1.0 for x in point)
                    if key in seen:
                        continue
                    seen.add(key)
                    clouds.append((point, charge, b_cloud))
                    given[i] += 0.5 * charge
                    given[j] += 0.5 * charge
    return clouds, given


def true_structure(model, iam):
    """P 1 structure of the density that makes the amplitudes. Bond charges take their electrons
    from the two atoms, so F(000) stays the number of electrons."""
    rng = random.Random(model["truth"]["seed"])
    structure = add_lone_pairs(model, anisotropic_atoms(model, iam, rng))
    structure.scattering_type_registry(custom_dict={PSEUDO: xray_scattering.gaussian([1.0], [0.0])},
                                       table="wk1995")
    p1 = structure.expand_to_p1(sites_mod_positive=True)
    clouds, given = bond_clouds(model, p1)
    check(not model["truth"].get("bonds") or clouds, "%s: no bond found for the bond charges" % model["name"])
    for i, scatterer in enumerate(p1.scatterers()):
        if scatterer.scattering_type != PSEUDO:
            scatterer.occupancy = 1.0 - given[i] / ATOMIC_NUMBERS[scatterer.scattering_type]
    for k, (point, charge, b_cloud) in enumerate(clouds):
        p1.add_scatterer(xray.scatterer(label="BC%d" % k, site=point, u=adptbx.b_as_u(b_cloud),
                                        occupancy=charge, scattering_type=PSEUDO))
    p1.scattering_type_registry(custom_dict={PSEUDO: xray_scattering.gaussian([1.0], [0.0])}, table="wk1995")
    # Each lone pair takes its electrons from its own atom.
    for element, _, charge, _ in model["truth"].get("lone_pairs", []):
        for scatterer in p1.scatterers():
            if scatterer.scattering_type == element:
                scatterer.occupancy -= charge / ATOMIC_NUMBERS[element]
    return p1, len(clouds)


def true_structure_factors(model, truth, structure, indices):
    """F of the true density for the listed reflections, and the check that it has the group's
    symmetry: a random equivalent of every reflection gives the same amplitude."""
    p1_set = miller.set(crystal_symmetry=truth, indices=flex.miller_index(indices), anomalous_flag=False)
    f_true = [complex(v) for v in p1_set.structure_factors_from_scatterers(
        xray_structure=truth, algorithm="direct").f_calc().data()]
    rng = random.Random(1)
    moved = []
    for h in indices:
        equivalents = miller.sym_equiv_indices(structure.space_group(), h)
        moved.append(equivalents(rng.randrange(equivalents.multiplicity(False))).h())
    moved_set = miller.set(crystal_symmetry=truth, indices=flex.miller_index(moved), anomalous_flag=False)
    f_moved = moved_set.structure_factors_from_scatterers(xray_structure=truth, algorithm="direct").f_calc()
    worst = max(abs(abs(a) - abs(complex(b))) for a, b in zip(f_true, f_moved.data()))
    check(worst <= 1e-6 * max(abs(f) for f in f_true),
          "%s: the true density breaks the symmetry (|F| differs by %g)" % (model["name"], worst))
    return f_true


def sin_theta(unit_cell, h):
    return WAVELENGTH * math.sqrt(unit_cell.d_star_sq(h)) / 2.0


def extinction_parameter(f_sq_max, sin_theta_at_max, strongest_factor):
    """SHELXL's x of Fc* = Fc (1 + 0.001 x Fc^2 lambda^3 / sin 2theta)^(-1/4) that reduces the
    strongest reflection to `strongest_factor` of its amplitude."""
    sin_2theta = 2.0 * sin_theta_at_max * math.sqrt(1.0 - sin_theta_at_max ** 2)
    return (strongest_factor ** -4 - 1.0) * sin_2theta / (0.001 * f_sq_max * WAVELENGTH ** 3)


def extinction_factor(x, f_sq, sin_th):
    """Intensity factor of Zachariasen-type extinction (SHELXL's EXTI)."""
    sin_2theta = 2.0 * sin_th * math.sqrt(1.0 - sin_th ** 2)
    return (1.0 + 0.001 * x * f_sq * WAVELENGTH ** 3 / sin_2theta) ** -0.5


def absorption_factor(params, unit_cell, h):
    """Transmission left after an imperfect correction: a sphere-like rise with theta and a
    mild dependence on the direction of the scattering vector against a needle axis."""
    sin_th = sin_theta(unit_cell, h)
    vector = np.array(unit_cell.reciprocal_space_vector(h))
    axis = np.array(params["axis"], dtype=float)
    cos_psi = abs(vector.dot(axis)) / (np.linalg.norm(vector) * np.linalg.norm(axis) or 1.0)
    path = params["mu_r"] * (1.0 - params["theta_slope"] * sin_th ** 2)
    path *= 1.0 + params["anisotropy"] * (cos_psi ** 2 - 1.0 / 3.0)
    return math.exp(-path)


class Measurement:
    """Intensities of a reflection as a diffractometer gives them: extinction and absorption on
    |F_true|^2, sigma(I)^2 = I I_max / counts_max + (systematic I)^2 + (floor I_max)^2 for the noise,
    and the reported sigma `sigma_scale` times that (an underestimate)."""

    def __init__(self, model, structure, f_true):
        errors = model["errors"]
        self.errors = errors
        self.unit_cell = structure.unit_cell()
        self.random = random.Random(errors["seed"])
        f_sq = [abs(f) ** 2 for f in f_true.values()]
        strongest = max(f_true, key=lambda h: abs(f_true[h]))
        self.x = extinction_parameter(max(f_sq), sin_theta(self.unit_cell, strongest),
                                      errors["extinction_strongest"])
        self.f_true = f_true
        # Errors a merge cannot see: one factor per unique reflection, shared by its equivalents.
        common = random.Random(errors["seed"] + 1)
        self.unmodelled = {h: 1.0 + errors.get("unmodelled", 0.0) * common.gauss(0.0, 1.0) for h in sorted(f_true)}
        self.i_max = max(self.expected(h) for h in f_true)

    def expected(self, h, index=None):
        """Mean measured intensity of reflection h, measured as the equivalent `index`."""
        f_sq = abs(self.f_true[h]) ** 2
        sin_th = sin_theta(self.unit_cell, h)
        direction = index if index is not None else h
        return (f_sq * self.unmodelled[h] * extinction_factor(self.x, f_sq, sin_th)
                * absorption_factor(self.errors["absorption"], self.unit_cell, direction))

    def sigma_true(self, intensity):
        e = self.errors
        return math.sqrt(max(intensity, 0.0) * self.i_max / e["counts_max"]
                         + (e["systematic"] * intensity) ** 2 + (e["floor"] * self.i_max) ** 2)

    def measure(self, h, index=None):
        """(I_obs, reported sigma) of one measurement."""
        intensity = self.expected(h, index)
        sigma = self.sigma_true(intensity)
        observed = intensity + sigma * self.random.gauss(0.0, 1.0)
        return observed, self.errors["sigma_scale"] * sigma


def amplitude_and_sigma(intensity, sigma_i):
    """F = sqrt(max(I, 0)) and sigma(F) = sigma(I) / (F + sqrt(F^2 + sigma(I))), finite at I <= 0."""
    f = math.sqrt(max(intensity, 0.0))
    return f, sigma_i / (f + math.sqrt(f * f + sigma_i))


def scale_to_model(intensities, sigmas, f_calc):
    """The scale k^2 that puts the intensities on the model's |Fc|^2 (least squares in F, weights
    1/sigma(F)^2), as a refinement's overall scale factor does."""
    num = den = 0.0
    for intensity, sigma_i, f in zip(intensities, sigmas, f_calc):
        fo, sigma_f = amplitude_and_sigma(intensity, sigma_i)
        w = 1.0 / sigma_f ** 2
        num += w * fo * abs(f)
        den += w * fo * fo
    return (num / den) ** 2
