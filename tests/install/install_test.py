#!/usr/bin/env python3
"""The install step: `cmake --install --strip`, as README.md gives it, into a fresh prefix puts the
program with its modules, without the build's debugging information, its desktop entry and its
icons where desktops look, and the entry is valid and starts the installed program. With a display (the engine tests' environment), the installed program also runs and
opens its modules from the prefix.

    install_test.py <build dir> <application folder> <executable name> <libdir> [test names]
"""
import configparser
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import json
import re
import unittest
from pathlib import Path

BUILD, APP, BINARY, LIBDIR = sys.argv[1:5]
del sys.argv[1:5]
MODULES = sorted(p.name for p in (Path(BUILD) / "modules").glob("*.so"))
# Libraries that only features opened on first use need (downloads, the tray, the shortcut,
# notifications, passkeys): their modules link them, the program does not, nor libcurl's TLS.
MODULE_LIBRARIES = ("libcurl", "libnotify", "appindicator", "keybinder", "libcrypto", "libpam")
NOT_IN_PROGRAM = MODULE_LIBRARIES + ("libssl",)


def needed_libraries(path):
    """The shared libraries an ELF file names as its direct dependencies."""
    done = subprocess.run(["readelf", "--dynamic", str(path)], capture_output=True, text=True, check=True)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", done.stdout)


def debug_sections(path):
    """The sections of an ELF file that hold debugging information."""
    done = subprocess.run(["readelf", "--section-headers", "--wide", str(path)], capture_output=True, text=True, check=True)
    return sorted(set(re.findall(r"\s(\.z?debug_\w+)\s", done.stdout)))


INSTALL = ["cmake", "--install", BUILD, "--strip", "--prefix"]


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
        done = subprocess.run(INSTALL + [str(prefix)], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())

    def check_prefix(self, prefix):
        files = self.install(prefix)
        entry_path = f"share/applications/{self.identifier}.desktop"
        icon_paths = [f"share/icons/hicolor/{size}/apps/{self.identifier}.png" for size in self.icons]
        module_paths = [f"{LIBDIR}/{BINARY}/{module}" for module in MODULES]
        self.assertTrue(module_paths)
        self.assertEqual(files, sorted([f"bin/{BINARY}", entry_path] + icon_paths + module_paths))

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

    def test_the_program_and_its_modules_come_without_debugging_information(self):
        prefix = self.root / "prefix"
        self.install(prefix)
        installed = [prefix / "bin" / BINARY] + [prefix / LIBDIR / BINARY / module for module in MODULES]
        # A build with debugging information carries it in its own executable, where the check
        # finds it.
        cache = (Path(BUILD) / "CMakeCache.txt").read_text()
        if re.search(r"^CMAKE_BUILD_TYPE:\w+=(Debug|RelWithDebInfo)$", cache, re.MULTILINE):
            self.assertIn(".debug_info", debug_sections(Path(BUILD) / "src" / BINARY))
        for path in installed:
            self.assertEqual(debug_sections(path), [], path)

    def test_the_modules_alone_link_the_libraries_of_features_used_later(self):
        prefix = self.root / "prefix"
        self.install(prefix)
        program = needed_libraries(prefix / "bin" / BINARY)
        self.assertTrue(any(name.startswith("libwebkit2gtk") for name in program), program)
        for name in program:
            self.assertFalse(any(library in name for library in NOT_IN_PROGRAM), f"the program links {name}")
        modules = [name for module in MODULES for name in needed_libraries(prefix / LIBDIR / BINARY / module)]
        for library in MODULE_LIBRARIES:
            self.assertTrue(any(library in name for name in modules), f"no module links {library}")


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
class InstalledProgram(unittest.TestCase):
    """The installed program finds its modules beside its own place, whatever the prefix: the
    packaged application has its tray on, so the program opens the desktop module at start."""

    def test_opens_its_desktop_module_from_the_prefix(self):
        root = Path(tempfile.mkdtemp(prefix="trov-installed-"))
        self.addCleanup(shutil.rmtree, root)
        prefix = root / "my programs"
        done = subprocess.run(INSTALL + [str(prefix)], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # Removing the build's own modules would prove nothing more: a program outside the build
        # folder never looks there.
        env = dict(os.environ)
        for name in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            folder = root / name.lower()
            folder.mkdir(mode=0o700)
            env[name] = str(folder)
        module = prefix / LIBDIR / BINARY / "desktop.so"
        with open(root / "stderr", "w+") as errors:
            program = subprocess.Popen([str(prefix / "bin" / BINARY)], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=errors)
            try:
                opened = False
                deadline = time.monotonic() + 60
                while not opened and program.poll() is None and time.monotonic() < deadline:
                    maps = Path(f"/proc/{program.pid}/maps").read_text()
                    opened = str(module) in maps
                    if not opened:
                        time.sleep(0.05)
            finally:
                program.terminate()
                program.wait(timeout=30)
            errors.seek(0)
            self.assertTrue(opened, f"{module} was not opened; the program wrote:\n{errors.read()}")
            # Started, the program has not loaded the download stack: no download has begun.
            self.assertNotIn("libcurl", maps)
            self.assertNotIn("download.so", maps)


if __name__ == "__main__":
    unittest.main()
