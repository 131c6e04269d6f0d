#!/usr/bin/python3
# Makes the DEM fixtures with GDAL; run in this folder. grid-gdal.asc: a
# 4 x 3 ESRI ASCII grid (GDAL's AAIGrid driver) of value(row r, column c) =
# 100 r + c + 0.5, the first row the northernmost, with the sample at row 1,
# column 2 the no-data value -9999.
import numpy as np
from osgeo import gdal

r, c = np.mgrid[0:3, 0:4]
values = (100.0 * r + c + 0.5).astype(np.float32)
values[1, 2] = -9999
memory = gdal.GetDriverByName("MEM").Create("", 4, 3, 1, gdal.GDT_Float32)
memory.SetGeoTransform([7.0, 0.25, 0, 47.0, 0, -0.25])
band = memory.GetRasterBand(1)
band.WriteArray(values)
band.SetNoDataValue(-9999)
gdal.GetDriverByName("AAIGrid").CreateCopy("grid-gdal.asc", memory)
