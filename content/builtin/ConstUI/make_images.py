#!/usr/bin/env python3
"""Draws the built-in pictures of the tool panels: the maker logo (ConstUI/LogoPicture.png) and
the login background of the loading screen (ConstSpriteSet/LoadingConst/LoginBG.png).

Run from anywhere: python3 content/builtin/ConstUI/make_images.py
Plain Python (zlib and struct only), so the pictures can be remade on any machine.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BUILTIN = os.path.dirname(HERE)


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with y = 0 at the top; 8-bit RGBA, no interlace."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(bytes(max(0, min(255, int(round(c)))) for c in pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def coverage(d):
    """Anti-aliased edge: 1 inside (d < 0), 0 outside, over one pixel."""
    return max(0.0, min(1.0, 0.5 - d))


def logo(x, y, size=192):
    # A ring with a diamond inside: teal ring, gold diamond, transparent elsewhere.
    cx = cy = (size - 1) / 2
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    ring = coverage(abs(r - 78) - 9)
    diamond = coverage(abs(dx) + abs(dy) - 52)
    inner = coverage(abs(dx) + abs(dy) - 30)
    teal = (40, 160, 170)
    gold = (236, 190, 80)
    dark = (30, 50, 60)
    if inner > 0:
        c = mix(gold, dark, inner)
        return c + (255,)
    if diamond > 0:
        return gold + (255 * diamond,)
    if ring > 0:
        return teal + (255 * ring,)
    return (0, 0, 0, 0)


def login_bg(px, py_, w=360, h=640):
    # Dusk sky over dunes with a pyramid: the tomb-raiding mood of the game. Drawn on a 270 x 480
    # design grid, sampled at the picture's size.
    k = 270.0 / w
    x, y = px * k, py_ * k
    h = 480
    t = y / (h - 1)
    sky = mix((24, 30, 62), (214, 128, 70), min(1.0, t / 0.62))
    c = sky
    # The sun, low on the horizon.
    sun = coverage(math.hypot(x - 190, y - 270) - 26)
    c = mix(c, (255, 214, 140), sun)
    # The pyramid.
    py = 300
    half = (y - py) * 0.9
    if y >= py and abs(x - 95) <= half:
        shade = 0.75 if x < 95 else 0.55
        c = mix(c, (120 * shade, 80 * shade, 50 * shade), 1.0)
    # Dunes in front.
    dune = 360 + 18 * math.sin(x / 37.0) + 10 * math.sin(x / 11.0 + 1.3)
    if y >= dune:
        c = mix((150, 96, 58), (70, 42, 30), (y - dune) / (h - dune + 1))
    return c + (255,)


if __name__ == "__main__":
    write_png(os.path.join(HERE, "LogoPicture.png"), 192, 192, logo)
    write_png(os.path.join(BUILTIN, "ConstSpriteSet", "LoadingConst", "LoginBG.png"), 360, 640, login_bg)
