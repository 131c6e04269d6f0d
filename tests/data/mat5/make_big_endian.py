#!/usr/bin/python3
# Makes double-be-scipy.mat: SciPy's version 5 file of one 3 x 4 double
# matrix "topo" (10 r + c + 0.5, as the other fixtures), rewritten in
# big-endian order by the format's rules ("MI" in the header, every tag,
# flag, dimension and value byte-swapped), since SciPy and Octave write
# only the machine's order. Run in this folder.
import struct

import numpy as np
import scipy.io

r, c = np.mgrid[0:3, 0:4]
scipy.io.savemat("le.mat", {"topo": 10.0 * r + c + 0.5})
data = bytearray(open("le.mat", "rb").read())
out = bytearray(data[:124]) + struct.pack(">H", 0x0100) + b"MI"


def swap_u32s(chunk):
    return b"".join(struct.pack(">I", v) for v in struct.unpack("<%dI" % (len(chunk) // 4), chunk))


at = 128
while at < len(data):
    kind, length = struct.unpack("<II", data[at:at + 8])
    assert kind == 14, "one uncompressed matrix"
    out += struct.pack(">II", kind, length)
    end = at + 8 + length
    at += 8
    while at < end:
        tag = struct.unpack("<I", data[at:at + 4])[0]
        if tag >> 16:  # a small element: its bytes and type in one word
            size, sub = tag >> 16, tag & 0xffff
            out += struct.pack(">I", tag)
            body = data[at + 4:at + 8]
            out += body if sub in (1, 2, 16) else swap_u32s(body)
            at += 8
            continue
        sub, size = struct.unpack("<II", data[at:at + 8])
        out += struct.pack(">II", sub, size)
        body = data[at + 8:at + 8 + size]
        padded = (size + 7) // 8 * 8
        if sub == 9:  # doubles
            out += b"".join(struct.pack(">d", v) for v in struct.unpack("<%dd" % (size // 8), body))
        elif sub in (5, 6):  # 32-bit integers
            out += swap_u32s(body)
        else:
            out += body
        out += bytes(padded - size)
        at += 8 + padded
open("double-be-scipy.mat", "wb").write(out)
import os
os.remove("le.mat")
