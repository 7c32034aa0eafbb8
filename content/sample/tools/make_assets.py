#!/usr/bin/env python3
"""Draws the sample game's pictures and sounds into a staged content source folder.

    make_assets.py STAGE_DIR

Writes, below STAGE_DIR/bundles/:
  spriteset/sprite_sample/*.png   the sprites of the login and city panels (one sprite per image)
  spriteset/sprite_titlemap/*.png the four quarters of the city map, preloaded by the scene flow
  spriteset/sprite_common_outworld1, _outworld2, sprite_pvp_withalpha, sprite_pvp_noalpha
                                  one small icon each: the sprite sets the city scene preloads
  UI/spark.png, effect_ui/spark.png  the soft round dot of the click and panel effects' particles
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
            base = [lerp(base[i], stripe[i], 0.12) for i in range(3)]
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


def map_quarter(size, base, right, top):
    """A quarter of a tiled map: grass tiles with a road along the inner edges."""
    def pixel(x, y):
        tile = ((x // 8) + (y // 8)) % 2
        colour = [c * (0.92 if tile else 1.0) for c in base]
        road_x = x >= size - 6 if not right else x < 6
        road_y = y >= size - 6 if top else y < 6
        if road_x or road_y:
            colour = (170, 150, 110)
        return (*colour, 255)
    return png(size, size, pixel)


def icon(size, colour):
    """A round icon with a darker rim."""
    def pixel(x, y):
        r = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2)
        if r > size / 2:
            return (0, 0, 0, 0)
        shade = 0.6 if r > size / 2 - 2 else 1.0
        return (*[c * shade for c in colour], 255)
    return png(size, size, pixel)


def spark(size):
    """A white dot whose alpha falls off from the centre: particles tint it."""
    def pixel(x, y):
        d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2)
        a = max(0.0, 1 - d) ** 1.5
        return (255, 255, 255, 255 * a)
    return png(size, size, pixel)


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
    write(os.path.join(sprites, "button.png"), rounded_box(48, 16, 6, (230, 170, 60), (120, 70, 20)))
    write(os.path.join(sprites, "PanelBG.png"), rounded_box(32, 32, 8, (20, 24, 40), (200, 200, 220)))
    sets = os.path.join(stage, "bundles", "spriteset")
    for name, right, top in (("TitleMapLD", False, False), ("TitleMapLU", False, True),
                             ("TitleMapRD", True, False), ("TitleMapRU", True, True)):
        write(os.path.join(sets, "sprite_titlemap", name + ".png"), map_quarter(64, (90, 150, 70), right, top))
    for folder, name, colour in (("sprite_common_outworld1", "icon_building", (200, 120, 60)),
                                 ("sprite_common_outworld2", "icon_road", (170, 150, 110)),
                                 ("sprite_pvp_withalpha", "icon_flag", (200, 40, 40)),
                                 ("sprite_pvp_noalpha", "icon_banner", (40, 80, 200))):
        write(os.path.join(sets, folder, name + ".png"), icon(24, colour))
    write(os.path.join(stage, "bundles", "UI", "spark.png"), spark(32))
    write(os.path.join(stage, "bundles", "effect_ui", "spark.png"), spark(32))
    audio = os.path.join(stage, "bundles", "audio", "UI_Click")
    os.makedirs(audio, exist_ok=True)
    click_wav(os.path.join(audio, "UI_Click.wav"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
