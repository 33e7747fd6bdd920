#!/usr/bin/env python3
"""Checks that no #include runs upward in the layers docs/architecture.md draws.

Each source file belongs to the first layer whose prefix its path starts with; a file may include
headers of its own layer and of the layers below it. Prints every include that runs upward and
exits 1 when there is one. Tests, benchmarks, the testbed and the build tree are not checked.
"""
import pathlib
import re
import sys

# Bottom first: a layer may include itself and everything before it.
LAYERS = [
    ("profile", ["config/Profile", "config/Text", "config/Files", "config/Values", "config/AddressCache"]),
    ("module interfaces", ["libs/tlslink/TlsLinkApi.h", "libs/waplink/WapLinkApi.h"]),
    ("platform", ["platform/"]),
    ("acct", ["libs/acct/"]),
    ("vasp", ["libs/vasp/"]),
    ("config", ["config/Directories"]),
    ("tlslink module", ["libs/tlslink/"]),
    ("ui", ["platform/ui/"]),
    ("subsystems", ["services/", "status/", "modem/", "queues/", "messaging/", "users/"]),
    ("waplink module", ["libs/waplink/"]),
    ("app", ["app/"]),
]
# platform/ui lies below platform's folder name but above it in the layers.
SPECIFIC_FIRST = sorted(((p, i) for i, (_, ps) in enumerate(LAYERS) for p in ps), key=lambda x: -len(x[0]))
SKIPPED = ("tests/", "bench/", "testbed/", "build/", "resources/", "packaging/")


def layer_of(path):
    for prefix, index in SPECIFIC_FIRST:
        if path.startswith(prefix):
            return index
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    upward = []
    checked = 0
    for file in sorted(root.rglob("*")):
        rel = file.relative_to(root).as_posix()
        if file.suffix not in (".cpp", ".h") or rel.startswith(SKIPPED):
            continue
        own = layer_of(rel)
        if own is None:
            continue
        checked += 1
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            m = include.match(line)
            if not m:
                continue
            target = m.group(1)
            if target.startswith("ui_") or "/" not in target:
                continue  # generated forms and headers beside the file
            theirs = layer_of(target)
            if theirs is not None and theirs > own:
                upward.append(f"{rel}:{number}: {LAYERS[own][0]} includes {target} ({LAYERS[theirs][0]})")
    for line in upward:
        print(line)
    print(f"{checked} files checked, {len(upward)} includes run upward")
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
