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
  model/SampleHero/SampleHero.glb the character of the hero panel: a glTF 2.0 model of boxes
                                  (body, head, legs, one arm) and a skinned arm with two bones
                                  that waves (animation "Wave"); the body wears a checker texture
  sample_flag/, dbanimapping/     the armature "sample_flag" (make_skeleton.py)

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


def hero_glb():
    """A small glTF 2.0 binary: boxes for the body, head, legs and left arm, and a skinned right
    arm (bones Shoulder and Elbow) with the animation "Wave". Right-handed, y up, metres."""
    import json

    blob = bytearray()
    views, accessors = [], []

    def view(data):
        while len(blob) % 4:
            blob.append(0)
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)})
        blob.extend(data)
        return len(views) - 1

    def acc(values, fmt, comp, kind, count, bounds=False):
        a = {"bufferView": view(struct.pack("<%d%s" % (len(values), fmt), *values)),
             "componentType": comp, "type": kind, "count": count}
        if bounds:
            n = len(values) // count
            a["min"] = [min(values[i::n]) for i in range(n)]
            a["max"] = [max(values[i::n]) for i in range(n)]
        accessors.append(a)
        return len(accessors) - 1

    FLOAT, USHORT, UBYTE = 5126, 5123, 5121
    # Faces of an axis-aligned box: outward normal and two edge directions with u x v = n, so the
    # corners (-u-v, +u-v, +u+v, -u+v) wind counter-clockwise seen from outside.
    faces = [((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
             ((0, 1, 0), (0, 0, 1), (1, 0, 0)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (0, 1, 0), (1, 0, 0))]

    def box(centre, size, pos, nrm, uv, idx):
        h = [s / 2 for s in size]
        for n, u, v in faces:
            base = len(pos) // 3
            for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                for k in range(3):
                    pos.append(centre[k] + n[k] * h[k] + u[k] * su * h[k] + v[k] * sv * h[k])
                nrm.extend(n)
                uv.extend(((su + 1) / 2, (1 - sv) / 2))
            idx.extend((base, base + 1, base + 2, base, base + 2, base + 3))

    def mesh(boxes, material, skin_weights=None):
        pos, nrm, uv, idx = [], [], [], []
        for centre, size in boxes:
            box(centre, size, pos, nrm, uv, idx)
        attrs = {"POSITION": acc(pos, "f", FLOAT, "VEC3", len(pos) // 3, True),
                 "NORMAL": acc(nrm, "f", FLOAT, "VEC3", len(nrm) // 3),
                 "TEXCOORD_0": acc(uv, "f", FLOAT, "VEC2", len(uv) // 2)}
        if skin_weights:
            joints, weights = [], []
            for i in range(len(pos) // 3):
                w = skin_weights(pos[i * 3])
                joints.extend((0, 1, 0, 0))
                weights.extend((1 - w, w, 0, 0))
            attrs["JOINTS_0"] = acc(joints, "B", UBYTE, "VEC4", len(joints) // 4)
            attrs["WEIGHTS_0"] = acc(weights, "f", FLOAT, "VEC4", len(weights) // 4)
        return {"primitives": [{"attributes": attrs, "indices": acc(idx, "H", USHORT, "SCALAR", len(idx)),
                                "material": material}]}

    # The checker the body wears.
    checker = png(16, 16, lambda x, y: (240, 240, 250, 255) if (x // 4 + y // 4) % 2 else (70, 90, 170, 255))
    image_view = view(checker)

    shoulder, elbow = (0.35, 0.45, 0.0), (0.70, 0.45, 0.0)
    arm = [((0.35 + 0.0875 + 0.175 * i, 0.45, 0.0), (0.175, 0.18, 0.18)) for i in range(4)]

    def arm_weight(x):  # 0: all Shoulder, 1: all Elbow
        return max(0.0, min(1.0, (x - 0.62) / 0.16))

    meshes = [
        mesh([((0, 0, 0), (0.7, 0.8, 0.4))], 1),            # body, cloth
        mesh([((0, 0, 0), (0.45, 0.45, 0.45))], 0),         # head, skin
        mesh([((0, 0, 0), (0.22, 0.7, 0.25))], 2),          # a leg, boots
        mesh([((0, 0, 0), (0.18, 0.7, 0.18))], 0),          # the left arm, skin
        mesh(arm, 0, arm_weight),                           # the right arm, skinned
    ]
    ibm = []
    for j in (shoulder, elbow):
        ibm.extend((1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -j[0], -j[1], -j[2], 1))

    def zrot(deg):
        r = math.radians(deg) / 2
        return (0.0, 0.0, math.sin(r), math.cos(r))

    times = acc([0.0, 1.0, 2.0], "f", FLOAT, "SCALAR", 3, True)
    elbow_keys = acc([c for d in (0, 70, 0) for c in zrot(d)], "f", FLOAT, "VEC4", 3)
    shoulder_keys = acc([c for d in (0, 25, 0) for c in zrot(d)], "f", FLOAT, "VEC4", 3)

    gltf = {
        "asset": {"version": "2.0", "generator": "ashclient sample make_assets.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [
            {"name": "Obj", "children": [1, 2, 3, 4, 5, 6, 7]},
            {"name": "Body", "mesh": 0, "translation": [0, 0.1, 0]},
            {"name": "Head", "mesh": 1, "translation": [0, 0.75, 0]},
            {"name": "LegL", "mesh": 2, "translation": [-0.18, -0.65, 0]},
            {"name": "LegR", "mesh": 2, "translation": [0.18, -0.65, 0]},
            {"name": "ArmL", "mesh": 3, "translation": [-0.46, 0.15, 0]},
            {"name": "ArmR", "mesh": 4, "skin": 0},
            {"name": "Shoulder", "translation": list(shoulder), "children": [8]},
            {"name": "Elbow", "translation": [elbow[0] - shoulder[0], 0, 0]},
        ],
        "meshes": meshes,
        "skins": [{"joints": [7, 8], "inverseBindMatrices": acc(ibm, "f", FLOAT, "MAT4", 2)}],
        "materials": [
            {"name": "Skin", "pbrMetallicRoughness": {"baseColorFactor": [0.96, 0.78, 0.62, 1]}},
            {"name": "Cloth", "pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 1], "baseColorTexture": {"index": 0}}},
            {"name": "Boots", "pbrMetallicRoughness": {"baseColorFactor": [0.36, 0.22, 0.12, 1]}},
            {"name": "Gold", "pbrMetallicRoughness": {"baseColorFactor": [1.0, 0.78, 0.2, 1]}},
        ],
        "images": [{"bufferView": image_view, "mimeType": "image/png"}],
        "samplers": [{"magFilter": 9728, "minFilter": 9728, "wrapS": 10497, "wrapT": 10497}],
        "textures": [{"source": 0, "sampler": 0}],
        "animations": [{"name": "Wave",
                        "samplers": [{"input": times, "output": elbow_keys}, {"input": times, "output": shoulder_keys}],
                        "channels": [{"sampler": 0, "target": {"node": 8, "path": "rotation"}},
                                     {"sampler": 1, "target": {"node": 7, "path": "rotation"}}]}],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": 0}],
    }
    while len(blob) % 4:
        blob.append(0)
    gltf["buffers"][0]["byteLength"] = len(blob)
    js = json.dumps(gltf, separators=(",", ":")).encode()
    js += b" " * (-len(js) % 4)
    body = struct.pack("<I4s", len(js), b"JSON") + js + struct.pack("<I4s", len(blob), b"BIN\0") + bytes(blob)
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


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
    write(os.path.join(stage, "bundles", "model", "SampleHero", "SampleHero.glb"), hero_glb())
    import make_skeleton
    for folder in ("sample_flag", "dbanimapping"):
        make_skeleton.write_all(os.path.join(stage, "bundles", folder))
    return 0


if __name__ == "__main__":
    sys.exit(main())
