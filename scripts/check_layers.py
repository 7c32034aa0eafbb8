#!/usr/bin/env python3
"""Checks the include lines of src/ against the layer order written in docs/architecture.md.

A file may include files of its own layer and of the layers listed before it; src/engine/ may
include nothing outside src/engine/. Every folder under src/ must have a place in the order.
Prints every offending line and exits with 1 when there is one.

Usage: check_layers.py [repository root]
"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
src = os.path.join(root, "src")
doc = os.path.join(root, "docs", "architecture.md")

# The order is the fenced block after the "<!-- layers -->" marker: one layer a line, lowest first;
# a line may name several folders (prefixes of src/, ending in "/"), each on its own rank in turn.
text = open(doc, encoding="utf-8").read()
m = re.search(r"<!-- layers -->\s*```[^\n]*\n(.*?)```", text, re.S)
if not m:
    sys.exit(f"{doc}: no layer block (a fenced block after <!-- layers -->)")
ranks = []  # (prefix, rank)
for line in m.group(1).splitlines():
    line = line.split("#", 1)[0].strip()
    if not line:
        continue
    for prefix in line.split():
        ranks.append((prefix.rstrip("/") + "/", len(ranks)))


def layer_of(path):
    """The (prefix, rank) of the longest matching prefix, or None."""
    best = None
    for prefix, rank in ranks:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, rank)
    return best


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
problems = []
for dirpath, _, files in os.walk(src):
    for name in sorted(files):
        if not name.endswith((".h", ".hpp", ".cpp", ".c", ".inl")):
            continue
        rel = os.path.relpath(os.path.join(dirpath, name), src).replace(os.sep, "/")
        own = layer_of(rel)
        if own is None:
            problems.append(f"src/{rel}: its folder has no place in the layer order of docs/architecture.md")
            continue
        with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                inc = include.match(line)
                if not inc:
                    continue
                target = inc.group(1)
                if not os.path.isfile(os.path.join(src, target)):
                    continue  # a neighbour ("x.h" beside the file) or a third-party header
                where = f"src/{rel}:{number}: {line.strip()}"
                if rel.startswith("engine/") and not target.startswith("engine/"):
                    problems.append(f"{where}  (engine/ includes only engine/)")
                    continue
                dest = layer_of(target)
                if dest is None:
                    continue  # reported for the target file itself
                if dest[1] > own[1]:
                    problems.append(f"{where}  ({own[0]} may not include the higher layer {dest[0]})")

for p in problems:
    print(p)
if problems:
    print(f"check_layers: {len(problems)} include(s) against the layer order")
    sys.exit(1)
print(f"check_layers: every include of src/ follows the layer order ({len(ranks)} layers)")
