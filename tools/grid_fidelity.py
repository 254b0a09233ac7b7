#!/usr/bin/python3
"""Runs one condition file twice, side by side on two cores with one thread each: with `resolution
0.1` and with the default grid (or `resolution $AUTO_RES`), both with CCP4 maps and the density
analysis. Prints, as JSON: grid line, cycles, CONSTR, times and peak memory of each run; the
correlation of the two densities' Fourier coefficients over the index box both grids hold (F(000)
left out); the highest grid values; the refined maxima and basin contents of each site.

    /usr/bin/python3 tools/grid_fidelity.py OSKA CONDITION_FILE LABEL CORE1,CORE2 [KEYWORD_LINE ...]

Scratch folders: $GRID_FIDELITY_DIR (default /tmp/grid_fidelity)/LABEL/{fine,auto}. Needs Debian's python3-numpy.
"""
import os, re, shutil, subprocess, sys, json
import numpy as np

OSKA = sys.argv[1]
src = os.path.abspath(sys.argv[2])       # condition file
label = sys.argv[3]
cores = sys.argv[4].split(',')           # two cores
extra = sys.argv[5:]                     # extra keyword lines

def prepare(variant):
    d = os.path.join(os.environ.get('GRID_FIDELITY_DIR', '/tmp/grid_fidelity'), label, variant)
    shutil.rmtree(d, ignore_errors=True); os.makedirs(d)
    lines = []
    for line in open(src):
        key = line.strip().split()[0].lower() if line.strip() else ''
        if key in ('resolution', 'map_format', 'analysis'):
            continue
        if key == 'data':
            path = line.strip().split(None, 1)[1]
            full = os.path.join(os.path.dirname(src), path)
            shutil.copy(full, d)
            line = 'data ' + os.path.basename(full) + '\n'
        lines.append(line)
    if variant == 'fine':
        lines.append('resolution 0.1\n')
    elif os.environ.get('AUTO_RES'):
        lines.append('resolution %s\n' % os.environ['AUTO_RES'])
    lines += ['map_format ccp4\n', 'analysis on\n'] + [e + '\n' for e in extra]
    path = os.path.join(d, os.path.basename(src))
    open(path, 'w').write(''.join(lines))
    return d, path

def launch(variant, core):
    d, path = prepare(variant)
    env = dict(os.environ, OMP_NUM_THREADS='1', OMP_WAIT_POLICY='passive')
    p = subprocess.Popen(['taskset', '-c', core, '/usr/bin/time', '-v', OSKA, path], cwd=d, env=env,
                         stdout=open(d + '/console.txt', 'w'), stderr=open(d + '/time.txt', 'w'),
                         stdin=subprocess.DEVNULL)
    return d, p

def read_ccp4(path):
    raw = open(path, 'rb').read()
    h = np.frombuffer(raw[:1024], dtype='<i4')
    nc, nr, ns, mode = h[0], h[1], h[2], h[3]
    nsym = h[23]
    mapc, mapr, maps = h[16], h[17], h[18]
    data = np.frombuffer(raw[1024 + nsym:], dtype='<f4')[: nc * nr * ns].reshape(ns, nr, nc)
    # axes of data: (section, row, column) -> (maps, mapr, mapc); want (z, y, x)
    order = [maps, mapr, mapc]
    perm = [order.index(3), order.index(2), order.index(1)]
    return np.transpose(data, perm).astype(np.float64)

def stats(d):
    out = open(next(os.path.join(d, f) for f in os.listdir(d) if f.endswith('.out')), errors='replace').read()
    t = open(d + '/time.txt').read()
    r = {}
    r['cycles'] = int(re.findall(r'Number of cycles = (\d+)', out)[-1])
    r['constr'] = float(re.findall(r'\n  CONSTR = +([-0-9.E+]+)', out)[-1])
    r['satisfied'] = 'have been satisfied' in out
    r['seconds'] = float(re.search(r'\n +MEM analysis = +([0-9.]+)', out).group(1))
    r['total_s'] = float(re.search(r'Total Elapsed time = +([0-9.]+)', out).group(1))
    r['rss_mb'] = int(re.search(r'Maximum resident set size \(kbytes\): (\d+)', t).group(1)) / 1024
    g = re.search(r'Grid (\d+) x (\d+) x (\d+) \(voxel ([0-9.]+) A, ([^)]*)\): ([0-9.]+) GB', out)
    r['grid'] = g.group(0) if g else None
    m = re.search(r'Number of unobserved reflections to be estimated: (\d+)', out)
    r['unobserved'] = int(m.group(1))
    return r

def basins(d):
    f = [x for x in os.listdir(d) if x.endswith('_basins.csv') and 'negative' not in x]
    if not f: return {}
    rows = [l.strip().split(',') for l in open(os.path.join(d, f[0]))][1:]
    return {r[0]: float(r[1]) for r in rows}

def maxima(d):
    f = [x for x in os.listdir(d) if x.endswith('_maxima.csv') and 'negative' not in x]
    if not f: return {}
    rows = [l.strip().split(',') for l in open(os.path.join(d, f[0]))][1:]
    return {r[0]: float(r[4]) for r in rows}

def compare(fine_map, auto_map):
    a, b = read_ccp4(fine_map), read_ccp4(auto_map)
    # contents per voxel -> structure factors without volume factor: F = sum rho dV
    fa = np.fft.fftn(a) / a.size
    fb = np.fft.fftn(b) / b.size
    n = [min(x, y) for x, y in zip(a.shape, b.shape)]
    idx = [np.arange(-(m // 2) + 1, (m + 1) // 2) for m in n]
    ia = np.ix_(*[np.mod(i, s) for i, s in zip(idx, a.shape)])
    ib = np.ix_(*[np.mod(i, s) for i, s in zip(idx, b.shape)])
    x, y = fa[ia].ravel(), fb[ib].ravel()
    keep = np.abs(x) > 0
    x, y = x.copy(), y.copy()
    zero = tuple(int(np.where(i == 0)[0][0]) for i in idx)
    flat = np.ravel_multi_index(zero, [len(i) for i in idx])
    x[flat] = 0; y[flat] = 0  # F000 is the same by construction
    corr = np.real(np.vdot(x, y)) / np.sqrt(np.vdot(x, x).real * np.vdot(y, y).real)
    return corr, a.max(), b.max()

procs = [launch('fine', cores[0]), launch('auto', cores[1])]
for d, p in procs: p.wait()
res = {}
for (d, p), v in zip(procs, ('fine', 'auto')):
    try:
        res[v] = stats(d)
    except Exception as e:
        res[v] = {'error': repr(e), 'console_tail': open(d + '/console.txt').read()[-600:]}
try:
    maps = [next(os.path.join(d, f) for f in os.listdir(d) if f.endswith('.ccp4') and 'minus' not in f) for d, p in procs]
    corr, mf, ma = compare(*maps)
    res['corr'] = round(corr, 7); res['max_fine'] = round(mf, 3); res['max_auto'] = round(ma, 3)
except Exception as e:
    res['compare_error'] = repr(e)
bf, ba = basins(procs[0][0]), basins(procs[1][0])
res['basins'] = {k: (round(bf[k], 3), round(ba.get(k, float('nan')), 3)) for k in bf}
mf, ma = maxima(procs[0][0]), maxima(procs[1][0])
res['maxima'] = {k: (round(mf[k], 3), round(ma.get(k, float('nan')), 3)) for k in list(mf)[:8]}
print(json.dumps({label: res}, indent=1))
