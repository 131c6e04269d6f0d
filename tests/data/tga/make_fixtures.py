#!/usr/bin/python3
# Makes the Targa fixtures of the reader tests with real producers:
# ImageMagick (/usr/bin/convert, its default and -compress RLE), netpbm's
# pamtotga (run-length encoded by default) and Pillow (plain and
# compression="tga_rle"), plus 32-bit files with alpha. Each holds the same
# 5 x 3 image: red and green carry the 16-bit code of pattern() (red the
# high byte), blue carries 7 * k. Run it from this folder; the files are
# checked in.
import subprocess
import numpy as np
from PIL import Image

W, H = 5, 3


def pattern():
    k = np.arange(W * H).reshape(H, W)
    return (k * 4111 + 7) % 65536


def rgb():
    code = pattern()
    k = np.arange(W * H).reshape(H, W)
    return np.stack([code >> 8, code & 255, (7 * k) % 256], axis=2).astype(np.uint8)


with open("t.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (W, H) + rgb().tobytes())
subprocess.run(["/usr/bin/convert", "t.ppm", "magick.tga"], check=True)
subprocess.run(["/usr/bin/convert", "t.ppm", "-compress", "RLE", "magick-rle.tga"], check=True)
# pamtotga picks a colour map for an image of few colours (refused), and
# true colour with -rgb; both run-length encoded by default.
with open("netpbm-mapped-rle.tga", "wb") as out:
    subprocess.run(["pamtotga", "t.ppm"], stdout=out, check=True, stderr=subprocess.DEVNULL)
with open("netpbm-rle.tga", "wb") as out:
    subprocess.run(["pamtotga", "-rgb", "t.ppm"], stdout=out, check=True, stderr=subprocess.DEVNULL)
image = Image.fromarray(rgb(), "RGB")
image.save("pillow.tga")
image.save("pillow-rle.tga", compression="tga_rle")
rgba = np.concatenate([rgb(), np.full((H, W, 1), 200, np.uint8)], axis=2)
Image.fromarray(rgba, "RGBA").save("pillow-rgba-rle.tga", compression="tga_rle")
Image.fromarray(rgba, "RGBA").save("t.png")
subprocess.run(["/usr/bin/convert", "t.png", "magick-rgba.tga"], check=True)
# Types the readers refuse: grey and colour-mapped.
Image.fromarray(rgb()[..., 1], "L").save("pillow-grey.tga")
Image.fromarray(rgb(), "RGB").convert("P").save("pillow-palette.tga")
for temporary in ("t.ppm", "t.png"):
    subprocess.run(["rm", "-f", temporary], check=True)
