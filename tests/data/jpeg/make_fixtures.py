#!/usr/bin/python3
# Makes the JPEG fixtures with the programs users have (Pillow, ImageMagick,
# cjpeg), each holding a known pattern; run in this folder. The patterns:
#   grey   16 x 8, value 12 x + 8 y + 10 (so no two neighbours are alike)
#   colour 16 x 8, R = 14 x + 10, G = 28 y + 20, B = 200 - 9 x
# The oriented files store the grey pattern turned so that their EXIF
# orientation (3, 6 or 8) shows it upright again.
import subprocess

import numpy as np
from PIL import Image

def grey():
    y, x = np.mgrid[0:8, 0:16]
    return (12 * x + 8 * y + 10).astype(np.uint8)

def colour():
    y, x = np.mgrid[0:8, 0:16]
    return np.stack([14 * x + 10, 28 * y + 20, 200 - 9 * x], axis=-1).astype(np.uint8)

def run(*command):
    subprocess.run(command, check=True)

Image.fromarray(grey()).save("grey-pillow.jpg", quality=100)
Image.fromarray(colour()).save("colour-pillow.jpg", quality=100, subsampling=0)
Image.fromarray(colour()).save("colour-progressive-pillow.jpg", quality=100, subsampling=0, progressive=True)
Image.fromarray(grey()).save("t.pgm")
Image.fromarray(colour()).save("t.ppm")
run("/usr/bin/convert", "t.pgm", "-quality", "100", "grey-magick.jpg")
run("/usr/bin/convert", "t.ppm", "-quality", "100", "-sampling-factor", "1x1", "-interlace", "JPEG", "colour-progressive-magick.jpg")
run("/usr/bin/convert", "t.ppm", "-quality", "100", "-colorspace", "CMYK", "cmyk-magick.jpg")
with open("grey-cjpeg.jpg", "wb") as out:
    subprocess.run(["cjpeg", "-quality", "100", "-grayscale", "t.pgm"], stdout=out, check=True)
# Stored turned the other way: displayed = stored rotated 180 (3), 90
# clockwise (6), 90 counter-clockwise (8).
upright = Image.fromarray(grey())
for orientation, stored in ((3, upright.transpose(Image.Transpose.ROTATE_180)),
                            (6, upright.transpose(Image.Transpose.ROTATE_90)),
                            (8, upright.transpose(Image.Transpose.ROTATE_270))):
    exif = Image.Exif()
    exif[0x0112] = orientation
    stored.save(f"grey-orientation{orientation}-pillow.jpg", quality=100, exif=exif.tobytes())
for name in ("t.pgm", "t.ppm"):
    import os
    os.remove(name)
# A phone's photo as a texture: 32 x 16 shown, 4 x 2 blocks of 8 x 8 pixels
# of levels 30 to 240, stored turned 90 degrees with orientation 6.
blocks = np.kron(np.array([[30, 60, 90, 120], [150, 180, 210, 240]], np.uint8), np.ones((8, 8), np.uint8))
exif = Image.Exif()
exif[0x0112] = 6
Image.fromarray(blocks).transpose(Image.Transpose.ROTATE_90).save("blocks-orientation6-pillow.jpg", quality=100,
                                                                    exif=exif.tobytes())
# A flat 2048 x 2048 picture: few bytes for many pixels, which the reader's
# claim bound must still take.
Image.new("L", (2048, 2048), 128).save("flat2048-pillow.jpg", quality=90)
