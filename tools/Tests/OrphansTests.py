#!/usr/bin/env python3
"""The orphan list over a small tree of its own: which functions it names,
and how the allow list keeps, hides and names stale entries."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "orphans")

HEADER = """#pragma once
void UsedByTheEngine();
void UsedByTestsOnly();
void UsedByNobody();
class Widget
{
    VELMO_OBJECT_CLASS(Widget, Object, 1, 2)
    void MemberNobodyCalls();
};
"""
ENGINE = '#include "Runtime/Mod/Mod.h"\nvoid Caller() { UsedByTheEngine(); }\n'
TEST = '#include "Runtime/Mod/Mod.h"\nvoid Check() { UsedByTestsOnly(); }\n'


def tree(root, allow=None):
    files = {"Runtime/Mod/Mod.h": HEADER, "Runtime/Mod/Mod.cpp": ENGINE, "Runtime/Mod/Tests/ModTests.cpp": TEST}
    if allow is not None:
        files["tools/orphans.allow"] = allow
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def run(root, *extra):
    result = subprocess.run([sys.executable, TOOL, "--root", root, *extra], capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


class OrphansTest(unittest.TestCase):
    def test_names_each_orphan_with_its_status_and_leaves_used_ones_out(self):
        with tempfile.TemporaryDirectory() as root:
            tree(root)
            code, out, _ = run(root)
            self.assertEqual(code, 0)
            self.assertIn("Runtime/Mod/Mod.h:3: UsedByTestsOnly  (tests only)", out)
            self.assertIn("Runtime/Mod/Mod.h:4: UsedByNobody  (no caller)", out)
            # Members after the object-class macro are public ones.
            self.assertIn("Widget::MemberNobodyCalls  (no caller)", out)
            self.assertNotIn("UsedByTheEngine", out)
            self.assertIn("2 with no caller, 1 called by tests only, 0 allowed", out)

    def test_allowed_entries_are_hidden_unless_asked_for_and_stale_ones_are_named(self):
        allow = ("# kept on purpose\n"
                 "Runtime/Mod/Mod.h  UsedByNobody  called by scripts through the binding table\n"
                 "Runtime/Mod/Mod.h  Gone  once needed\n")
        with tempfile.TemporaryDirectory() as root:
            tree(root, allow)
            code, out, _ = run(root)
            self.assertEqual(code, 0)
            self.assertNotIn("UsedByNobody", out)
            self.assertIn("tools/orphans.allow: Runtime/Mod/Mod.h Gone  (allowed, but it has a non-test caller or is gone)", out)
            self.assertIn("1 with no caller, 1 called by tests only, 1 allowed", out)
            _, everything, _ = run(root, "--all")
            self.assertIn("UsedByNobody  (allowed: called by scripts through the binding table)", everything)

    def test_an_allow_line_without_a_reason_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            tree(root, "Runtime/Mod/Mod.h  UsedByNobody\n")
            code, _, err = run(root)
            self.assertEqual(code, 2)
            self.assertIn("orphans.allow:1", err)


if __name__ == "__main__":
    unittest.main()
