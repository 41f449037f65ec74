#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the notices of what Qt's source bundles, from its qt_attribution.json files.

Usage: qt-notices.py QT_SOURCE_DIR OUTPUT_FILE

Every attribution file of the source goes in except those under the folders in LEFT_OUT: parts
that the Windows build of scripts/lib/windows-qt.sh neither builds nor ships. Each entry names
the part, what Qt uses it for, its copyright and licence, followed by the licence text from the
file the entry names beside it. Qt writes these files with line breaks inside strings and with
repeated keys (the last one counts, as in Qt's own reader).
"""

import json
import sys
from pathlib import Path

LEFT_OUT = (
    "tests/", "examples/", "util/", "cmake/", "coin/",
    "src/network/", "src/dbus/", "src/testlib/", "src/sql/", "src/xml/",
    "src/gui/opengl/", "src/gui/vulkan/", "src/opengl/", "src/openglwidgets/",
    "src/3rdparty/VulkanMemoryAllocator/", "src/3rdparty/libpsl/", "src/3rdparty/android/",
    "src/3rdparty/gradle/", "src/3rdparty/wasm/", "src/3rdparty/xcb/",
    "src/plugins/platforms/cocoa/",
)


def entries(path):
    data = json.loads(path.read_text(encoding="utf-8"), strict=False)
    return data if isinstance(data, list) else [data]


def one_line(text):
    return " ".join(str(text).split())


def licence_files(folder, entry):
    names = entry.get("LicenseFiles") or ([entry["LicenseFile"]] if "LicenseFile" in entry else [])
    return [folder / name for name in names]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: qt-notices.py QT_SOURCE_DIR OUTPUT_FILE")
    source = Path(sys.argv[1])
    found = sorted(p for p in source.rglob("qt_attribution.json")
                   if not p.relative_to(source).as_posix().startswith(LEFT_OUT))
    if not found:
        sys.exit(f"no qt_attribution.json under {source}")
    parts = []
    for path in found:
        folder = path.parent
        for entry in entries(path):
            lines = [f"{one_line(entry['Name'])}"
                     + (f", version {one_line(entry['Version'])}" if "Version" in entry else "")]
            lines.append(f"In Qt's source: {folder.relative_to(source).as_posix()}")
            if "Homepage" in entry:
                lines.append(f"Home page: {entry['Homepage']}")
            lines.append(f"Used in Qt: {one_line(entry['QtUsage'])}")
            if "Copyright" in entry:
                lines.append("Copyright: " + str(entry["Copyright"]).strip())
            if "CopyrightFile" in entry:
                lines.append((folder / entry["CopyrightFile"]).read_text(encoding="utf-8",
                                                                        errors="replace").strip())
            lines.append(f"Licence: {one_line(entry['License'])}"
                         + (f" ({entry['LicenseId']})" if "LicenseId" in entry else ""))
            for licence in licence_files(folder, entry):
                if not licence.is_file():
                    sys.exit(f"{path}: the licence file {licence} is missing")
                lines += ["", licence.read_text(encoding="utf-8", errors="replace").strip()]
            parts.append("\n".join(lines))
    heading = ("The parts that Qt bundles, with their notices, as Qt's source lists them in its "
               "qt_attribution.json files.")
    rule = "\n\n" + "=" * 78 + "\n\n"
    text = heading + rule + rule.join(parts) + "\n"
    Path(sys.argv[2]).write_text(text.replace("\r\n", "\n").replace("\n", "\r\n"),
                                 encoding="utf-8", newline="")


if __name__ == "__main__":
    main()
