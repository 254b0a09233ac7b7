/*
 * Holds the prompt texts as one table indexed by position. The dialogue's Prompt enum and the
 * condition-file writer both pick entries by index, so reordering or inserting an entry shifts
 * every later question.
 */
#include "settings/SettingsPrompts.h"

// Adjacent string literals join into one entry, and embedded \n line ends make multi-line prompts,
// so there are exactly kSettingsPromptCount entries. The file name is at 0, the density type at 1,
// and so on through the maximum cycles at 15. The G-constraint text at 4 stays, though the
// dialogue never asks it.
const char* const SettingsPrompts[kSettingsPromptCount] = {
    "# Name of the MEM data set file (*.fos, *.mem, *.fcf, *.BayMEM, *.ffo, *.hkl) or condition file (*.oska, "
    "*.prf).",
    "# The type of the MEM data set file.\n"
    "# 0. (a) X-ray diffraction data or (b) neutron diffraction data of a compound\n"
    "#    containing no element with a negative bc value.\n"
    "# 1. Neutron diffraction data of a compound containing at least one element\n"
    "#    with a negative bc value.",
    "# From which densities will you start?\n"
    "# 0. Uniform densities.\n"
    "# 1. Restart from densities recorded in the 3D densities file (*.pgrid).",
    "# Optimization algorithm.\n"
    "# 0. 0th order single-pixel approximation (ZSPA).\n"
    "# 1. The Limited-memory BFGS algorithm (L-BFGS).\n"
    "# 3. ZSPA, handing over to L-BFGS when it slows down.\n"
    "# 4. Newton steps on the dual of the MEM problem.\n"
    "# 5. By the data: 4 for intensities, 3 for structure factors (the default).",
    "# Will you use the G-constraint?.\n"
    "# (This option is a dummy to keep backward compatibility with ZEBAR.)",
    "# Which initial Lagrangian multiplier will you use (LM_type)?",
    "# The initial Lagrangian multiplier, lambda",
    "# A parameter x to impose weighting factors on the basis of\n"
    "# interplanar spacing, d_hkl.",
    "# The coefficient, t, to adjust the Lagrangian multiplier.",
    "# The coefficient, E, to adjust estimated standard uncertainty of\n"
    "# structure factors.",
    "# Will you save a feedback data file?\n"
    "# 0. Yes (output only individual F data).\n"
    "# 1. Yes (output all the F data including those for grouped reflections\n"
    "#    and estimated for unobserved reflections).\n"
    "# 2. No.",
    "# Will you save a e(GAUSS) distribution data file?\n"
    "# 0. Yes (raw data file, * eps.raw).\n"
    "# 1. No.",
    "# Fractions of lambda for generalized constraints.\n"
    "# (8 parameters; l_2, l_4, l_6, l_8, l_10, l_12, l_14, l_16)",
    "# Which prior densities will you use?\n"
    "# 0. Uniform densities.\n"
    "# 1. Densities recorded in the 3D densities file (*_prior.pgrid).",
    "# Will you save a preferences file?\n"
    "# 0. No.\n"
    "# 1. Yes (*.oska is output).",
    "# Maximum number of cycles.",
};
