#!/usr/bin/env python3
"""Draws the sample game's pictures and sounds into a staged content source folder.

    make_assets.py STAGE_DIR

Writes, below STAGE_DIR/bundles/:
  spriteset/sprite_sample/*.png   the sprites of the login and city panels (one sprite per image)
  audio/UI_Click/UI_Click.wav     the button click sound

Everything is drawn from code with the standard library only (zlib for PNG, wave for WAV), so
the repository holds no binary assets and every build draws the same bytes.
"""

import math
import os
import struct
import sys
import wave
import zlib


def png(width, height, pixel):
    """PNG bytes of an RGBA image; pixel(x, y) gives (r, g, b, a) with y = 0 at the top."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type: none
        for x in range(width):
            rows.extend(bytes(max(0, min(255, int(c))) for c in pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def lerp(a, b, t):
    return a + (b - a) * t


def backdrop(width, height, top, bottom, stripe):
    """A vertical gradient with a faint diagonal stripe pattern."""
    def pixel(x, y):
        t = y / max(1, height - 1)
        base = [lerp(top[i], bottom[i], t) for i in range(3)]
        if (x + y) % 16 < 2:
            base = [lerp(base[i], stripe[i], 0.35) for i in range(3)]
        return (*base, 255)
    return png(width, height, pixel)


def rounded_box(width, height, radius, fill, edge):
    """A filled box with rounded corners and a one-pixel edge; transparent outside."""
    def pixel(x, y):
        cx = min(max(x + 0.5, radius), width - radius)
        cy = min(max(y + 0.5, radius), height - radius)
        d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
        if d > radius:
            return (0, 0, 0, 0)
        colour = edge if d > radius - 1.5 or x == 0 or y == 0 or x == width - 1 or y == height - 1 else fill
        return (*colour, 255)
    return png(width, height, pixel)


def click_wav(path):
    """A 60 ms click: a decaying 1.2 kHz tone, 16-bit mono at 22050 Hz."""
    rate = 22050
    frames = bytearray()
    for i in range(int(rate * 0.06)):
        t = i / rate
        v = math.sin(2 * math.pi * 1200 * t) * math.exp(-t * 70) * 0.6
        frames.extend(struct.pack("<h", int(v * 32767)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    stage = sys.argv[1]
    sprites = os.path.join(stage, "bundles", "spriteset", "sprite_sample")
    write(os.path.join(sprites, "LoginBG.png"), backdrop(72, 128, (28, 40, 92), (120, 70, 140), (255, 255, 255)))
    write(os.path.join(sprites, "CityBG.png"), backdrop(72, 128, (80, 150, 210), (60, 120, 60), (255, 255, 210)))
    write(os.path.join(sprites, "ButtonBG.png"), rounded_box(48, 16, 6, (230, 170, 60), (120, 70, 20)))
    write(os.path.join(sprites, "PanelBG.png"), rounded_box(32, 32, 8, (20, 24, 40), (200, 200, 220)))
    audio = os.path.join(stage, "bundles", "audio", "UI_Click")
    os.makedirs(audio, exist_ok=True)
    click_wav(os.path.join(audio, "UI_Click.wav"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
