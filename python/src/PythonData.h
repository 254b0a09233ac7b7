// The results of the C++ side as Python objects: numpy arrays for the
// grids and the reflection table, dicts and lists for the rest.
#pragma once

#include <pybind11/pybind11.h>

#include "ModuleRun.h"
#include "analysis/DensityGridReader.h"

pybind11::dict OutcomeToPython(const RunOutcome& outcome);
pybind11::dict DensityFileToPython(const DensityGridFile& file);

// Text from files and messages as a Python str: UTF-8 where it is, every
// byte that is not (a Latin-1 title, say) replaced, never an exception.
pybind11::str TextToPython(const std::string& text);
