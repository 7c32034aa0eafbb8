#!/usr/bin/env python3
"""Writes the sample armature "sample_flag" as a DragonBones 5.5 export: the skeleton
(sample_flag_ske.json), its atlas (sample_flag_tex.json) and the atlas image (sample_flag_tex.png).

    make_skeleton.py OUT_DIR [OUT_DIR ...]

The flag: a pole (an image stored rotated in the atlas), a knob on top, and a cloth that is a
weighted mesh of 4 x 3 vertices over a chain of three bones. Clips: "idle" (still), "wave"
(loops, the bones swing, a "flap" frame event and a "UI_Click" sound event per pass) and "hit"
(plays once, the cloth flashes white through its colour timeline).
Everything is computed here, so the repository holds no binary asset.
"""

import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_assets import png  # noqa: E402

ATLAS_W, ATLAS_H = 128, 128
CLOTH = (0, 0, 90, 60)          # x, y, width, height in the atlas (y down)
KNOB = (96, 0, 16, 16)
POLE = (0, 70, 8, 120)          # upright 8 x 120, stored turned: 120 wide, 8 high


def mat(x, y, deg):
    r = math.radians(deg)
    return [math.cos(r), math.sin(r), -math.sin(r), math.cos(r), x, y]


def mul(m, n):
    a, b, c, d, tx, ty = m
    return [a * n[0] + c * n[1], b * n[0] + d * n[1], a * n[2] + c * n[3], b * n[2] + d * n[3],
            a * n[4] + c * n[5] + tx, b * n[4] + d * n[5] + ty]


def inv_apply(m, p):
    a, b, c, d, tx, ty = m
    det = a * d - b * c
    x, y = p[0] - tx, p[1] - ty
    return [(d * x - c * y) / det, (-b * x + a * y) / det]


def r4(v):
    return round(v, 4)


def skeleton():
    # Bones (data space: y down, angles clockwise). The pole points up, the cloth chain right.
    bones = [
        {"name": "root"},
        {"name": "pole", "parent": "root", "length": 120, "transform": {"skX": -90, "skY": -90}},
        {"name": "c0", "parent": "pole", "length": 30, "transform": {"x": 110, "skX": 90, "skY": 90}},
        {"name": "c1", "parent": "c0", "length": 30, "transform": {"x": 30}},
        {"name": "c2", "parent": "c1", "length": 30, "transform": {"x": 30}},
    ]
    world = {"root": mat(0, 0, 0)}
    for b in bones[1:]:
        t = b.get("transform", {})
        world[b["name"]] = mul(world[b["parent"]], mat(t.get("x", 0), t.get("y", 0), t.get("skY", 0)))
    index = {b["name"]: i for i, b in enumerate(bones)}

    # The cloth: columns at x 0, 30, 60, 90 hang from the pole top (y -110) down to y -50.
    verts, uvs, weights = [], [], []
    col_weights = [[("c0", 1)], [("c0", 0.5), ("c1", 0.5)], [("c1", 0.5), ("c2", 0.5)], [("c2", 1)]]
    slot_pose = world["c0"]
    for row in range(3):
        for col in range(4):
            p = [col * 30, -110 + row * 30]
            verts += [r4(v) for v in inv_apply(slot_pose, p)]
            uvs += [r4(col / 3), r4(row / 2)]
            ws = col_weights[col]
            weights.append(len(ws))
            for name, w in ws:
                weights += [index[name], w]
    tris = []
    for row in range(2):
        for col in range(3):
            i = row * 4 + col
            tris += [i, i + 1, i + 5, i, i + 5, i + 4]
    bone_pose = []
    for name in ("c0", "c1", "c2"):
        bone_pose += [index[name]] + [r4(v) for v in world[name]]

    def swing(amp, phase):
        frames = []
        for k in range(4):
            frames.append({"duration": 6, "tweenEasing": 0,
                           "rotate": r4(amp * math.sin(math.pi / 2 * k + phase))})
        frames.append({"duration": 0, "rotate": r4(amp * math.sin(phase))})
        return frames

    return {
        "frameRate": 24, "name": "sample_flag", "version": "5.5", "compatibleVersion": "5.5",
        "armature": [{
            "type": "Armature", "frameRate": 24, "name": "sample_flag",
            "aabb": {"x": -10, "y": -140, "width": 110, "height": 140},
            "bone": bones,
            "slot": [{"name": "pole", "parent": "pole"}, {"name": "knob", "parent": "pole"},
                     {"name": "cloth", "parent": "c0"}],
            "skin": [{"slot": [
                {"name": "pole", "display": [{"name": "flag_pole", "transform": {"x": 60, "skX": 90, "skY": 90}}]},
                {"name": "knob", "display": [{"name": "flag_knob", "transform": {"x": 122, "skX": 90, "skY": 90}}]},
                {"name": "cloth", "display": [{
                    "type": "mesh", "name": "flag_cloth", "width": 90, "height": 60,
                    "vertices": verts, "uvs": uvs, "triangles": tris, "weights": weights,
                    "slotPose": [r4(v) for v in slot_pose], "bonePose": bone_pose,
                    "edges": [0, 1, 1, 2], "userEdges": []}]},
            ]}],
            "animation": [
                {"name": "idle", "duration": 0, "playTimes": 0},
                {"name": "wave", "duration": 24, "playTimes": 0,
                 "frame": [{"duration": 12}, {"duration": 12, "events": [{"name": "flap"}], "sound": "UI_Click"}],
                 "bone": [{"name": "c0", "rotateFrame": swing(6, 0)},
                          {"name": "c1", "rotateFrame": swing(12, 0.8)},
                          {"name": "c2", "rotateFrame": swing(18, 1.6)}]},
                {"name": "hit", "duration": 12, "playTimes": 1, "fadeInTime": 0.1,
                 "slot": [{"name": "cloth", "colorFrame": [
                     {"duration": 6, "tweenEasing": 0},
                     {"duration": 6, "tweenEasing": 0, "value": {"rM": 100, "gM": 30, "bM": 30}},
                     {"duration": 0}]}]},
            ],
            "defaultActions": [{"gotoAndPlay": "wave"}],
        }],
    }


def atlas():
    sub = [{"name": "flag_cloth", "x": CLOTH[0], "y": CLOTH[1], "width": CLOTH[2], "height": CLOTH[3]},
           {"name": "flag_knob", "x": KNOB[0], "y": KNOB[1], "width": KNOB[2], "height": KNOB[3]},
           {"name": "flag_pole", "x": POLE[0], "y": POLE[1], "width": POLE[2], "height": POLE[3], "rotated": True}]
    return {"name": "sample_flag", "imagePath": "sample_flag_tex.png", "width": ATLAS_W, "height": ATLAS_H,
            "scale": 1, "SubTexture": sub}


def atlas_pixel(x, y):
    cx, cy, cw, ch = CLOTH
    if cx <= x < cx + cw and cy <= y < cy + ch:
        u, v = (x - cx) / cw, (y - cy) / ch
        if (u * 90 - 28) ** 2 + (v * 60 - 24) ** 2 < 13 ** 2:
            return (255, 240, 200, 255)        # a pale disc near the top left
        if v > 0.8:
            return (250, 200, 40, 255)         # a yellow hem along the bottom
        return (200, 30 + int(40 * u), 40, 255)
    kx, ky, kw, kh = KNOB
    if kx <= x < kx + kw and ky <= y < ky + kh:
        d = math.hypot(x - kx - 7.5, y - ky - 7.5)
        return (255, 210, 60, 255) if d < 7.5 else (0, 0, 0, 0)
    px, py = POLE[0], POLE[1]
    if px <= x < px + POLE[3] and py <= y < py + POLE[2]:
        # Stored turned a quarter clockwise: the upright top lies at the right end.
        top = (px + POLE[3] - 1 - x) < 14
        return (250, 250, 250, 255) if top else (110, 70, 35, 255)
    return (0, 0, 0, 0)


def write_all(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "sample_flag_ske.json"), "w") as f:
        json.dump(skeleton(), f, indent=1)
    with open(os.path.join(out_dir, "sample_flag_tex.json"), "w") as f:
        json.dump(atlas(), f, indent=1)
    with open(os.path.join(out_dir, "sample_flag_tex.png"), "wb") as f:
        f.write(png(ATLAS_W, ATLAS_H, atlas_pixel))


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    for d in sys.argv[1:]:
        write_all(d)
    return 0


if __name__ == "__main__":
    sys.exit(main())
