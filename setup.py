"""Builds the package oska with the project's CMake: the compiled module,
its data tables and the Python files, as `cmake --install` lays them out.

    python3 -m venv --system-site-packages v && v/bin/pip install --no-build-isolation .

OSKA_CMAKE_BUILD_DIR names the CMake build folder to use (default:
build-python in the source tree); an already configured and built tree
makes the install a matter of seconds. CMAKE_ARGS adds configure options.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(TOP, "CMakeLists.txt")) as handle:
        return re.search(r"project\(oska VERSION ([0-9.]+)", handle.read()).group(1)


def cmake_build_dir():
    return os.environ.get("OSKA_CMAKE_BUILD_DIR") or os.path.join(TOP, "build-python")


class CMakeBuild(build_ext):
    """The one extension comes out of CMake's install of the component python."""

    def run(self):
        build = cmake_build_dir()
        configure = ["cmake", "-S", TOP, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DOSKA_BUILD_TESTS=OFF",
                     "-DOSKA_BUILD_BENCH=OFF", "-DOSKA_BUILD_PYTHON=ON",
                     # The interpreter that runs pip is the one the module is for.
                     "-DPython3_EXECUTABLE=" + sys.executable]
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            subprocess.check_call(configure + shlex.split(os.environ.get("CMAKE_ARGS", "")))
        jobs = str(max(1, min(os.cpu_count() or 1, 8) // 2))
        subprocess.check_call(["cmake", "--build", build, "-j", jobs, "--target", "_oska"])
        # Beside the CMake tree it comes from, and fresh: cmake --install keeps a
        # staged file that looks newer, even if it came from another tree.
        staging = os.path.join(os.path.abspath(build), "pip-staging")
        shutil.rmtree(staging, ignore_errors=True)
        subprocess.check_call(["cmake", "--install", build, "--component", "python", "--prefix", staging])
        installed = self.find_package(staging)
        target = os.path.join(os.path.abspath(self.build_lib), "oska")
        # Always over what is there: copy_tree would keep a file that looks newer.
        shutil.copytree(installed, target, dirs_exist_ok=True)

    @staticmethod
    def find_package(staging):
        for folder, names, _ in os.walk(staging):
            if os.path.basename(folder) == "oska" and any(n.startswith("_oska") for n in os.listdir(folder)):
                return folder
        raise RuntimeError("cmake --install left no package oska under " + staging)


# setuptools' own build folder inside the CMake tree: one tree's files
# never end up in another's wheel.
setup(version=project_version(), ext_modules=[Extension("oska._oska", sources=[])],
      cmdclass={"build_ext": CMakeBuild}, package_data={"oska": ["py.typed", "*.pyi"]},
      options={"build": {"build_base": os.path.join(cmake_build_dir(), "setuptools")}})
