#!/usr/bin/python3
"""Intensities from a SHELXL LIST 3 file (h k l Fo sigma A B): an HKLF 4 file.

I = Fo^2 and sigma(I) = 2 Fo sigma(Fo), at least 1 % of I; both divided by 10,
which keeps a LIST 3 file's strongest intensity (Fo up to about 300) inside the
format's eight columns. Makes an intensity (MEM(I)) test
set of a real heavy-atom structure, whose Patterson-type density is sharp.
Usage: fcf_to_hklf4.py IN.fcf OUT.hkl
"""
import sys


def reflections(path):
    for line in open(path):
        fields = line.split()
        if len(fields) != 7:
            continue
        try:
            h, k, l = (int(x) for x in fields[:3])
            fo, sigma = float(fields[3]), float(fields[4])
        except ValueError:
            continue
        yield h, k, l, fo, sigma


def main():
    rows = []
    for h, k, l, fo, sigma in reflections(sys.argv[1]):
        intensity = fo * fo
        rows.append((h, k, l, intensity, max(2.0 * fo * sigma, 0.01 * intensity)))
    scale = 0.1
    if max(r[3] for r in rows) * scale >= 99999.0:
        sys.exit("an intensity does not fit the format's columns")
    with open(sys.argv[2], "w") as out:
        for h, k, l, intensity, sigma in rows:
            out.write("%4d%4d%4d%8.2f%8.2f\n" % (h, k, l, intensity * scale, sigma * scale))
        out.write("%4d%4d%4d%8.2f%8.2f\n" % (0, 0, 0, 0.0, 0.0))


if __name__ == "__main__":
    main()
