#!/usr/bin/python3
# Makes the TIFF fixtures with the programs users have (GDAL, Pillow,
# ImageMagick), each holding a known 16 x 8 pattern; run in this folder.
#   byte    12 x + 8 y + 10
#   uint16  4000 x + 500 y + 7
#   int16   300 x - 1000 y - 5
#   float   100.25 x - 37.5 y + 0.125 (exact in 32 bits)
#   colour  R = 14 x + 10, G = 28 y + 20, B = 200 - 9 x
#   palette index (x + 2 y) % 8, entry i = (32 i, 255 - 32 i, 16 i)
#   bilevel (x + y) % 2
# nodata-gdal.tif is the float pattern with -9999, GDAL's no-data value,
# at (0, 0), (5, 3) and (15, 7).
import os
import subprocess

import numpy as np
from osgeo import gdal
from PIL import Image

y, x = np.mgrid[0:8, 0:16]
patterns = {
    "byte": (12 * x + 8 * y + 10, gdal.GDT_Byte),
    "uint16": (4000 * x + 500 * y + 7, gdal.GDT_UInt16),
    "int16": (300 * x - 1000 * y - 5, gdal.GDT_Int16),
    "float": (100.25 * x - 37.5 * y + 0.125, gdal.GDT_Float32),
}

def run(*command):
    subprocess.run(command, check=True)

def gdal_file(name, values, kind, *options, nodata=None):
    dataset = gdal.GetDriverByName("GTiff").Create(name, 16, 8, 1, kind, list(options))
    band = dataset.GetRasterBand(1)
    band.WriteArray(values)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    dataset = None

gdal_file("float32-gdal.tif", *patterns["float"])
gdal_file("byte-gdal.tif", *patterns["byte"])
gdal_file("uint16-tiled-lzw-gdal.tif", *patterns["uint16"], "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=LZW")
gdal_file("int16-gdal.tif", *patterns["int16"])
run("gdal_translate", "-q", "-ot", "Float64", "-co", "COMPRESS=DEFLATE", "float32-gdal.tif", "float64-deflate-gdal.tif")
holes = patterns["float"][0].copy()
for hx, hy in ((0, 0), (5, 3), (15, 7)):
    holes[hy, hx] = -9999
gdal_file("nodata-gdal.tif", holes, gdal.GDT_Float32, nodata=-9999)

Image.fromarray((12 * x + 8 * y + 10).astype(np.uint8)).save("grey-pillow.tif")
colour = np.stack([14 * x + 10, 28 * y + 20, 200 - 9 * x], axis=-1).astype(np.uint8)
Image.fromarray(colour).save("rgb-pillow.tif", compression="tiff_deflate")
palette = Image.fromarray(((x + 2 * y) % 8).astype(np.uint8), "P")
palette.putpalette([v for i in range(8) for v in (32 * i, 255 - 32 * i, 16 * i)])
palette.save("palette-pillow.tif")
Image.fromarray(((x + y) % 2 == 1)).save("bilevel-pillow.tif")

with open("t.pgm", "wb") as f:
    f.write(b"P5 16 8 65535\n" + (4000 * x + 500 * y + 7).astype(">u2").tobytes())
run("/usr/bin/convert", "t.pgm", "-compress", "zip", "-depth", "16", "grey16-zip-magick.tif")
os.remove("t.pgm")
# Sample formats and layouts the readers must tell apart, each from GDAL:
#   int8    x - 8 y - 20 (signed bytes: -100 must not read as 156)
#   int32   300000 x - 1000000 y - 5
#   uint32  40000000 x + 5000 y + 7, scaled by 2^32 - 1
#   miniswhite  the byte pattern stored as 255 - v under min-is-white
#   planar  the colour pattern, one plane a channel
#   nbits2 / nbits4  (x + y) % 4 and (x + 2 y) % 16, unpacked by their depth
#   nan-nodata  the float pattern with NaN, GDAL's no-data value, at (3, 2)
#   all-nodata  nothing but -9999, the no-data value
# GDAL clips negative numbers written to a byte band: the bytes go as they are.
gdal_file("int8-gdal.tif", (x - 8 * y - 20).astype(np.int8).view(np.uint8), gdal.GDT_Byte, "PIXELTYPE=SIGNEDBYTE")
gdal_file("int32-gdal.tif", 300000 * x - 1000000 * y - 5, gdal.GDT_Int32)
gdal_file("uint32-gdal.tif", 40000000 * x + 5000 * y + 7, gdal.GDT_UInt32)
gdal_file("miniswhite-gdal.tif", 255 - (12 * x + 8 * y + 10), gdal.GDT_Byte, "PHOTOMETRIC=MINISWHITE")
planar = gdal.GetDriverByName("GTiff").Create("planar-gdal.tif", 16, 8, 3, gdal.GDT_Byte,
                                               ["INTERLEAVE=BAND", "PHOTOMETRIC=RGB"])
for band, values in enumerate((14 * x + 10, 28 * y + 20, 200 - 9 * x), start=1):
    planar.GetRasterBand(band).WriteArray(values)
planar = None
gdal_file("nbits2-gdal.tif", (x + y) % 4, gdal.GDT_Byte, "NBITS=2")
gdal_file("nbits4-gdal.tif", (x + 2 * y) % 16, gdal.GDT_Byte, "NBITS=4")
nan_holes = patterns["float"][0].astype(np.float32)
nan_holes[2, 3] = np.nan
gdal_file("nan-nodata-gdal.tif", nan_holes, gdal.GDT_Float32, nodata=float("nan"))
gdal_file("all-nodata-gdal.tif", np.full((8, 16), -9999.0), gdal.GDT_Float32, nodata=-9999)
