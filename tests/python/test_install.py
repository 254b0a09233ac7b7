"""The package as users install it: pip into a fresh virtual environment
(no package index, the build tree of this test run reused) and cmake
--install under a prefix; each imported from another folder."""

import os
import re
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR, copy_example

BUILD_DIR = os.environ.get("OSKA_BUILD_DIR")


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as handle:
        return re.search(r"project\(oska VERSION ([0-9.]+)", handle.read()).group(1)


def check_import(python, folder, env, condition):
    """Imports oska in `folder` and runs a short analysis with the installed copy."""
    script = ("import oska, sys; r = oska.run(sys.argv[1], max_cycles=3); "
              "print(oska.__version__, oska.__file__, r.statistics['cycles'])")
    done = subprocess.run([python, "-c", script, condition], cwd=str(folder), capture_output=True, text=True,
                          timeout=300, env=env)
    assert done.returncode == 0, done.stderr
    version, path, cycles = done.stdout.split()
    return version, path, int(cycles)


@pytest.fixture
def clean_env():
    # No PYTHONPATH: only what was installed may be found.
    return {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_INDEX_URL", "PIP_FIND_LINKS")}


def test_pip_install_into_a_venv_offline(tmp_path, clean_env):
    if BUILD_DIR is None:
        pytest.skip("OSKA_BUILD_DIR does not name the CMake build tree (set by ctest)")
    venv = tmp_path / "v"
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], capture_output=True,
                          text=True, timeout=120)
    if made.returncode != 0:
        pytest.skip("python3 -m venv does not work here (python3-venv): " + made.stderr.strip())
    pip = [str(venv / "bin" / "python"), "-m", "pip"]
    env = dict(clean_env, OSKA_CMAKE_BUILD_DIR=BUILD_DIR, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    done = subprocess.run(pip + ["install", "--no-build-isolation", "--no-index", SOURCE_DIR], capture_output=True,
                          text=True, timeout=600, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    condition = copy_example("si", tmp_path)
    version, path, cycles = check_import(str(venv / "bin" / "python"), elsewhere, clean_env, condition)
    assert version == project_version() and cycles == 3
    assert path.startswith(str(venv)), path
    package = os.path.dirname(path)
    for name in ("py.typed", "_oska.pyi", "spgra.dat"):
        assert os.path.exists(os.path.join(package, name)), name


def test_cmake_install_honours_the_prefix(tmp_path, clean_env):
    if BUILD_DIR is None:
        pytest.skip("OSKA_BUILD_DIR does not name the CMake build tree (set by ctest)")
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", BUILD_DIR, "--component", "python", "--prefix", str(prefix)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    packages = [folder for folder, _, files in os.walk(str(prefix)) if "__init__.py" in files]
    assert len(packages) == 1 and packages[0].startswith(str(prefix)), packages
    env = dict(clean_env, PYTHONPATH=os.path.dirname(packages[0]))
    condition = copy_example("si", tmp_path)
    version, path, cycles = check_import(sys.executable, tmp_path, env, condition)
    assert version == project_version() and path.startswith(str(prefix)) and cycles == 3
