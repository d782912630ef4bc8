#!/usr/bin/python3
"""The C++ sources' layers: every include of src/ names its folder and points down.

The folders of src/, from the bottom: common, parallel, numerics, then each scheme's folder under
numerics/ (which may include numerics/), then numerics/scheme (the table of schemes, which includes
every scheme's folder), then src/ itself (run control and the run's files). A unit may include units
of its own folder and of the folders below it; a scheme's folder no other scheme's. Prints every
include that breaks this, and exits 1 if there is one.

Usage: include_layers.py [SOURCE_ROOT]   (default: the checkout this file is in)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer(unit):
    """The rank of a unit (a path under src/, e.g. "numerics/press.hpp") and its folder."""
    folder = os.path.dirname(unit)
    if folder == "common":
        return 0, folder
    if folder == "parallel":
        return 1, folder
    if folder == "numerics":
        return (4 if os.path.basename(unit).startswith("scheme.") else 2), folder
    if folder.startswith("numerics/"):
        return 3, folder
    if folder == "":
        return 5, folder
    return None, folder


def problems(src):
    found = []
    for root, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(root, name)
            unit = os.path.relpath(path, src).replace(os.sep, "/")
            rank, folder = layer(unit)
            if rank is None:
                found.append(f"{unit}: in a folder of no layer")
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(src, target)):
                    found.append(f"{unit}: includes {target}, which is not a path under src/")
                    continue
                to_rank, to_folder = layer(target)
                if to_rank is None or to_rank > rank or (
                        to_rank == rank and to_folder != folder):
                    found.append(f"{unit}: includes {target}, a layer above or beside its own")
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = problems(os.path.join(root, "src"))
    for line in found:
        print(line)
    if found:
        return 1
    print("include_layers: every include of src/ names its folder and points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
