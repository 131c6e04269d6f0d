#!/usr/bin/python3
# Makes the BMP and WebP fixtures with Pillow; run in this folder. Each holds
# the grey pattern 12 x + 8 y + 10 (16 x 8), or the colour pattern
# R = 14 x + 10, G = 28 y + 20, B = 200 - 9 x, losslessly.
import numpy as np
from PIL import Image

y, x = np.mgrid[0:8, 0:16]
grey = (12 * x + 8 * y + 10).astype(np.uint8)
colour = np.stack([14 * x + 10, 28 * y + 20, 200 - 9 * x], axis=-1).astype(np.uint8)
Image.fromarray(grey).save("grey-pillow.bmp")
Image.fromarray(colour).save("colour-pillow.bmp")
Image.fromarray(grey).save("grey-pillow.webp", lossless=True)
Image.fromarray(colour).save("colour-pillow.webp", lossless=True)
