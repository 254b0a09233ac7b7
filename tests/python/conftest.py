"""Shared set-up of the Python module's tests: where the sources and the
oska program are, and copies of the examples in scratch folders."""

import os
import shutil
import subprocess

import pytest

SOURCE_DIR = os.environ.get("OSKA_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")


def oska_program():
    path = os.environ.get("OSKA_BINARY")
    if not path or not os.path.exists(path):
        pytest.skip("OSKA_BINARY does not name the oska program (set by ctest)")
    return path


def _example_results():
    with open(os.path.join(EXAMPLES, ".gitignore")) as handle:
        return [line.strip().rstrip("/") for line in handle if line.strip() and not line.startswith("#")]


EXAMPLE_RESULTS = _example_results()


def copy_example(name, folder, extra_lines="", stem=None):
    """Copies examples/NAME into `folder`; returns its condition file
    STEM.oska (STEM defaults to NAME) with `extra_lines` appended."""
    target = os.path.join(str(folder), name)
    # Only the inputs: results of earlier runs of the example (ignored by git)
    # would make a fresh run look as if it had written them.
    shutil.copytree(os.path.join(EXAMPLES, name), target, ignore=shutil.ignore_patterns(*EXAMPLE_RESULTS))
    condition = os.path.join(target, (stem or name) + ".oska")
    with open(condition, "a") as handle:
        handle.write("\n" + extra_lines)
    return condition


def run_program(condition):
    """Runs the oska program on a condition file; returns its console text."""
    # A sanitized program carries its own sanitizer runtime; the one preloaded
    # into a sanitized tree's interpreter is for the module only.
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    done = subprocess.run([oska_program(), "--verbose", condition], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=300, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


@pytest.fixture(scope="session")
def zno_program_run(tmp_path_factory):
    """The program's run of the zno example, cut short, with the analysis:
    (condition file, console text)."""
    condition = copy_example("zno", tmp_path_factory.mktemp("program"), "max_cycles 60\nanalysis 1\n")
    return condition, run_program(condition)
