#!/usr/bin/env python3
"""The layering check over small trees of its own: which links and includes
it refuses, and the figures --report prints."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "CheckModuleLayers.py")


class Tree:
    """A source tree with its module graph: modules maps a name to (folder,
    links), tests a module to its test target's links; sources maps a path to
    the files it includes."""

    def __init__(self, root, modules, sources, tests):
        self.root = root
        with open(os.path.join(root, "graph.txt"), "w") as f:
            for name, (folder, links) in modules.items():
                f.write(f"module {name} {folder} {' '.join(links)}\n")
            for name, links in tests.items():
                f.write(f"tests {name} {' '.join(links)}\n")
        with open(os.path.join(root, "cycles.txt"), "w") as f:
            f.write("# none\n")
        for path, includes in sources.items():
            full = os.path.join(root, "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.writelines(f'#include "{name}"\n' for name in includes)

    def run(self, *extra):
        result = subprocess.run([sys.executable, CHECK, "--graph", os.path.join(self.root, "graph.txt"),
                                 "--cycles", os.path.join(self.root, "cycles.txt"),
                                 "--source", os.path.join(self.root, "src"), *extra],
                                capture_output=True, text=True)
        return result.returncode, result.stdout


# Base at the bottom, Audio on it, the player assembling both, the shell on top.
MODULES = {
    "Base": ("Runtime/Base", []),
    "Audio": ("Runtime/Audio", ["Base"]),
    "Player": ("Runtime/Player", ["Audio", "Base"]),
    "Classes": ("Classes", ["Player", "Audio", "Base"]),
}
SOURCES = {
    "Runtime/Base/Base.cpp": [],
    "Runtime/Audio/Audio.cpp": ["Runtime/Base/Base.h"],
    "Runtime/Audio/Tests/AudioTests.cpp": ["Runtime/Player/Player.h"],
    "Runtime/Player/Player.cpp": ["Runtime/Audio/Audio.h"],
    "Classes/Shell.cpp": ["Runtime/Player/Player.h"],
}
# The audio tests drive the whole player.
TESTS = {"Audio": ["Audio", "Player"]}


class LayeringCheck(unittest.TestCase):
    def tree(self, modules=MODULES, sources=SOURCES, tests=TESTS):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return Tree(folder.name, modules, sources, tests)

    def test_a_player_on_top_holds(self):
        code, out = self.tree().run()
        self.assertEqual(code, 0, out)
        self.assertIn("4 modules, layering holds", out)

    def test_engine_modules_linking_the_player_are_refused_and_the_shell_is_not(self):
        cases = [
            # (module that links Player, its folder, refused)
            ("Audio", "Runtime/Audio", True),
            ("Kit", "Platform/Kit", True),
            ("Plugin", "Assets/Plugin", False),
        ]
        for name, folder, refused in cases:
            with self.subTest(module=name):
                modules = {"Base": ("Runtime/Base", []), "Player": ("Runtime/Player", ["Base"]),
                           name: (folder, ["Player", "Base"]),
                           "Classes": ("Classes", ["Player", "Base"])}
                sources = {"Runtime/Base/Base.cpp": [], "Runtime/Player/Player.cpp": [],
                           f"{folder}/{name}.cpp": ["Runtime/Player/Player.h"],
                           "Classes/Shell.cpp": ["Runtime/Player/Player.h"]}
                code, out = self.tree(modules, sources, {}).run()
                self.assertEqual(code != 0, refused, out)
                self.assertEqual(f"{folder}: {name} links Player" in out, refused, out)
                self.assertNotIn("Classes: Classes links Player", out)

    def test_an_include_of_a_module_not_linked_names_the_line(self):
        sources = dict(SOURCES)
        sources["Runtime/Base/Base.cpp"] = ["Runtime/Audio/Audio.h"]
        code, out = self.tree(sources=sources).run()
        self.assertNotEqual(code, 0)
        self.assertIn('Runtime/Base/Base.cpp:1: #include "Runtime/Audio/Audio.h"', out)
        self.assertIn("Base does not link Audio", out)

    def test_the_report_counts_layers_player_links_and_upward_includes(self):
        modules = dict(MODULES)
        modules["Audio"] = ("Runtime/Audio", ["Player", "Base"])
        modules["Player"] = ("Runtime/Player", ["Base"])
        sources = dict(SOURCES)
        sources["Runtime/Player/Player.cpp"] = ["Runtime/Base/Base.h"]
        sources["Runtime/Base/Tests/BaseTests.cpp"] = ["Runtime/Audio/Audio.h", "Runtime/Player/Player.h"]
        code, out = self.tree(modules, sources, {}).run("--report")
        self.assertEqual(code, 0, out)
        lines = out.splitlines()
        self.assertIn("4 modules on 4 layers", lines)
        self.assertIn("modules linking Player: 2 (Audio, Classes)", lines)
        self.assertIn("includes pointing up from library sources: 0", lines)
        self.assertIn("includes pointing up from test and fuzz sources: 2", lines)
        self.assertIn("    Runtime/Base/Tests/BaseTests.cpp:1: Base (0) -> Audio (2)", lines)


if __name__ == "__main__":
    unittest.main()
