#!/usr/bin/env python3
"""The install step: `cmake --install` into a fresh prefix puts the program, its desktop entry and
its icons where desktops look, and the entry is valid and starts the installed program.

    install_test.py <build dir> <application folder> <executable name>
"""
import configparser
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import json
import unittest
from pathlib import Path

BUILD, APP, BINARY = sys.argv[1:4]
del sys.argv[1:4]


def png_size(path):
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


class InstallStep(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="trov-install-"))
        self.addCleanup(shutil.rmtree, self.root)
        config = json.loads((Path(APP) / "shell.json").read_text())
        self.identifier = config["identifier"]
        self.name = config.get("productName", self.identifier)
        self.icons = sorted(p.stem for p in (Path(APP) / "icons").glob("*.png"))

    def install(self, prefix):
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())

    def check_prefix(self, prefix):
        files = self.install(prefix)
        entry_path = f"share/applications/{self.identifier}.desktop"
        icon_paths = [f"share/icons/hicolor/{size}/apps/{self.identifier}.png" for size in self.icons]
        self.assertEqual(files, sorted([f"bin/{BINARY}", entry_path] + icon_paths))

        self.assertTrue(os.access(prefix / "bin" / BINARY, os.X_OK))
        for size, path in zip(self.icons, icon_paths):
            width, height = png_size(prefix / path)
            self.assertEqual(f"{width}x{height}", size, path)

        validated = subprocess.run(["desktop-file-validate", str(prefix / entry_path)], capture_output=True, text=True)
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))

        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(prefix / entry_path, encoding="utf-8")
        entry = parser["Desktop Entry"]
        self.assertEqual(entry["Name"], self.name)
        self.assertEqual(entry["Icon"], self.identifier)
        self.assertEqual(entry["StartupWMClass"], self.identifier)
        # Exec runs the installed program, whatever the prefix.
        self.assertEqual(shlex.split(entry["Exec"].replace("\\\\", "\\")), [str(prefix / "bin" / BINARY)])

    def test_installs_program_entry_and_icons(self):
        self.check_prefix(self.root / "prefix")

    def test_a_prefix_with_spaces_is_quoted_in_the_entry(self):
        self.check_prefix(self.root / "my programs")


if __name__ == "__main__":
    unittest.main()
