#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs pictures into a Windows .ico or .cur file with 16-colour (4 bits per pixel) entries.

make-artwork calls it; each picture comes as raw 8-bit RGBA bytes, as ImageMagick writes them
with "-depth 8 rgba:FILE". Every pixel must be either fully transparent or one of the 16 colours
of the standard palette below, so that nothing is lost to rounding; anything else is an error
that names the pixel.

    pack-icons.py ico OUT.ico SIZE:RAW [SIZE:RAW ...]
    pack-icons.py cur OUT.cur HOTX,HOTY SIZE:RAW

SIZE is the width and height in pixels (the pictures are square).
"""

import struct
import sys

# The standard 16-colour palette, in the usual order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
INDEX = {rgb: i for i, rgb in enumerate(PALETTE)}


class PackError(Exception):
    pass


def padded(n):
    """Bitmap rows are padded to a multiple of four bytes."""
    return (n + 3) // 4 * 4


def load(entry):
    """Reads SIZE:RAW into (size, rows of palette indexes or None for transparent)."""
    size_text, sep, path = entry.partition(":")
    if not sep or not size_text.isdigit() or not 0 < int(size_text) <= 256:
        raise PackError(f"{entry}: expected SIZE:FILE with a size from 1 to 256")
    size = int(size_text)
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != size * size * 4:
        raise PackError(f"{path}: {len(data)} bytes, but a {size} x {size} RGBA picture "
                        f"has {size * size * 4}")
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r, g, b, a = data[(y * size + x) * 4:(y * size + x) * 4 + 4]
            if a == 0:
                row.append(None)
            elif a == 255 and (r, g, b) in INDEX:
                row.append(INDEX[(r, g, b)])
            else:
                raise PackError(f"{path}: pixel ({x}, {y}) is #{r:02X}{g:02X}{b:02X} with "
                                f"alpha {a}, not transparent and not one of the 16 colours")
        rows.append(row)
    return size, rows


def bitmap(size, rows):
    """A BITMAPINFOHEADER, the palette, the colour bits and the AND mask, bottom row first."""
    colour_row = padded(size // 2 + size % 2)
    mask_row = padded((size + 7) // 8)
    colours = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x, index in enumerate(row):
            if index is None:
                # Black under a set mask bit leaves the screen as it is.
                bits[x // 8] |= 0x80 >> (x % 8)
                index = 0
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        colours += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(colours) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colours) + bytes(mask)


def pack(kind, pictures, hot_spot=None):
    """The whole file. In a cursor the planes and bit-count fields of the entry hold the hot spot."""
    count = len(pictures)
    out = struct.pack("<HHH", 0, 2 if kind == "cur" else 1, count)
    offset = 6 + 16 * count
    images = []
    for size, rows in pictures:
        image = bitmap(size, rows)
        first, second = hot_spot if kind == "cur" else (1, 4)
        dimension = size if size < 256 else 0
        out += struct.pack("<BBBBHHII", dimension, dimension, 16, 0, first, second, len(image),
                           offset)
        offset += len(image)
        images.append(image)
    return out + b"".join(images)


def main(argv):
    if len(argv) < 4 or argv[1] not in ("ico", "cur"):
        raise PackError("usage: pack-icons.py ico OUT SIZE:RAW... | cur OUT HOTX,HOTY SIZE:RAW")
    kind, target = argv[1], argv[2]
    hot_spot = None
    entries = argv[3:]
    if kind == "cur":
        if len(entries) != 2:
            raise PackError("a cursor takes a hot spot and exactly one picture")
        try:
            hot_spot = tuple(int(v) for v in entries[0].split(","))
        except ValueError:
            hot_spot = ()
        if len(hot_spot) != 2:
            raise PackError(f"{entries[0]}: expected the hot spot as X,Y")
        entries = entries[1:]
    pictures = [load(entry) for entry in entries]
    if hot_spot is not None:
        size, rows = pictures[0]
        x, y = hot_spot
        if not (0 <= x < size and 0 <= y < size) or rows[y][x] is None:
            raise PackError(f"hot spot ({x}, {y}) is not on an opaque pixel of the cursor")
    with open(target, "wb") as f:
        f.write(pack(kind, pictures, hot_spot))


if __name__ == "__main__":
    try:
        main(sys.argv)
    except (PackError, OSError) as error:
        print(f"pack-icons.py: {error}", file=sys.stderr)
        sys.exit(1)
