#!/usr/bin/python3
# Makes the MAT version 5 fixtures with SciPy's savemat, compressed and not;
# run in this folder. The pattern, 3 x 4 (rows x columns), in each file:
#   value(row r, column c) = 10 r + c + 0.5 (as double, single, int16 in
#   "topo"), beside a 1 x 5 char array, a cell and a struct that come first.
import numpy as np
import scipy.io

r, c = np.mgrid[0:3, 0:4]
pattern = 10 * r + c + 0.5
others = {"note": "hello", "bag": np.array([[1.0, 2.0]], dtype=object),
          "rec": {"a": np.array([[1.0]]), "b": np.array([[2.0, 3.0]])}}
for name, values in (("double", pattern), ("single", pattern.astype(np.float32)), ("int16", (pattern * 2).astype(np.int16))):
    for compressed in (False, True):
        fields = dict(others)
        fields["topo"] = values
        fields["other"] = -values
        suffix = "-zlib" if compressed else ""
        scipy.io.savemat(f"{name}{suffix}-scipy.mat", fields, do_compression=compressed, oned_as="row")
# No two-dimensional real numeric variable: a char array and a complex one.
scipy.io.savemat("none-scipy.mat", {"note": "hello", "z": np.array([[1 + 2j]])})
# A DEM as SciPy users save one: a scale and a coordinate vector before the
# grid, which is what zeb meshes without --var.
scipy.io.savemat("dem-scipy.mat", {"scale": 2.0, "lat": np.linspace(46, 47, 120).reshape(120, 1),
                                   "elev": 100.0 * r + c}, oned_as="column")
# Unsigned classes above the signed range, and a 3-D variable saved before
# the 2-D one that zeb takes: "cube" (2 x 2 x 2), then "levels" as uint8
# (200 + c - 10 r) and "deep" as uint16 (60000 + 100 c - 1000 r).
scipy.io.savemat("unsigned-scipy.mat", {"cube": np.arange(8.0).reshape(2, 2, 2),
                                        "levels": (200 + c - 10 * r).astype(np.uint8),
                                        "deep": (60000 + 100 * c - 1000 * r).astype(np.uint16)})
