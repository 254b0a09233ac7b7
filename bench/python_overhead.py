#!/usr/bin/python3
"""The cost of calling OSKA through Python: the zno example run by the oska
program (a process per run) and by oska.run in one interpreter, alternately,
with the same threads; both write the result files.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py [build] [repeats] [threads]

Prints the wall time of every run and the least of each side; the overhead
is the module's least time over the program's, in per cent.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build"))
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    sys.path.insert(0, os.path.join(build, "python"))
    started = time.perf_counter()
    import oska

    print("import oska: %.3f s" % (time.perf_counter() - started))
    work = tempfile.mkdtemp(prefix="oska_bench_")
    try:
        program_dir, module_dir = os.path.join(work, "program"), os.path.join(work, "module")
        for folder in (program_dir, module_dir):
            shutil.copytree(os.path.join(TOP, "examples", "zno"), folder)
        env = dict(os.environ, OMP_NUM_THREADS=str(threads))
        program, module = [], []
        for _ in range(repeats):
            started = time.perf_counter()
            subprocess.run([os.path.join(build, "oska"), "--verbose", os.path.join(program_dir, "zno.oska")],
                           env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
            program.append(time.perf_counter() - started)
            started = time.perf_counter()
            result = oska.run(os.path.join(module_dir, "zno.oska"), write_files=True, threads=threads)
            module.append(time.perf_counter() - started)
            print("program %.3f s   module %.3f s   (%d cycles)" % (program[-1], module[-1],
                                                                 result.statistics["cycles"]))
        best_program, best_module = min(program), min(module)
        print("least: program %.3f s, module %.3f s, overhead %+.1f %%"
              % (best_program, best_module, 100.0 * (best_module / best_program - 1.0)))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
