#!/usr/bin/env python3
"""The house in folders: every quoted include of src/ names its folder, and no file includes a
header of a layer above its own. The layers, top to bottom, in the order the data flows."""
import os, re, sys

LAYERS = ["app", "modes", "files", "cli", "parallel", "merge", "map_pass", "line_pass", "maps", "xmltv", "codecs", "streams", "work", "platform"]
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
faults = []
for layer in os.listdir(root):
    if layer not in LAYERS:
        faults.append(f"src/{layer}: a folder that is no layer")
        continue
    for name in sorted(os.listdir(os.path.join(root, layer))):
        text = open(os.path.join(root, layer, name), encoding="utf-8").read()
        for header in include.findall(text):
            folder = header.split("/")[0] if "/" in header else None
            if folder not in LAYERS:
                faults.append(f"src/{layer}/{name}: \"{header}\" names no layer's folder")
            elif LAYERS.index(folder) < LAYERS.index(layer):
                faults.append(f"src/{layer}/{name}: \"{header}\" is of a layer above {layer}")
for fault in faults:
    print(fault)
print(f"{0 if faults else 1} passed, {1 if faults else 0} failed")
sys.exit(1 if faults else 0)
