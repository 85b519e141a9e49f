#!/usr/bin/env python3
"""Writes patcher.ico, the installer's icon group: 16 x 16 and 32 x 32, each in 256 colours
and in 24-bit colour (a gold diamond on dark brown). Run it to regenerate the file."""
import struct
import sys

BG, RIM, GOLD, LIGHT = (0x28, 0x1E, 0x08), (0x0F, 0x03, 0x00), (0xCB, 0xB9, 0x77), (0xF0, 0xD7, 0x8C)


def pixel(size, x, y):
    c = (size - 1) / 2.0
    d = abs(x - c) + abs(y - c)
    if x in (0, size - 1) or y in (0, size - 1):
        return RIM
    if d <= size * 0.22:
        return LIGHT
    if d <= size * 0.40:
        return GOLD
    return BG


def image(size, bits):
    palette = [BG, RIM, GOLD, LIGHT]
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        if bits == 8:
            row = bytes(palette.index(pixel(size, x, y)) for x in range(size))
        else:
            row = b"".join(bytes((b, g, r)) for (r, g, b) in (pixel(size, x, y) for x in range(size)))
        row += b"\0" * (-len(row) % 4)
        rows.append(row)
    mask_row = b"\0" * (((size + 31) // 32) * 4)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0,
                         256 if bits == 8 else 0, 0)
    pal = b""
    if bits == 8:
        pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette) + b"\0" * 4 * (256 - len(palette))
    return header + pal + b"".join(rows) + mask_row * size


def main(path):
    images = [(16, 8), (32, 8), (16, 24), (32, 24)]
    blobs = [image(s, b) for s, b in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (s, b), blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, b, len(blob), offset)
        offset += len(blob)
    out += b"".join(blobs)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "patcher.ico")
