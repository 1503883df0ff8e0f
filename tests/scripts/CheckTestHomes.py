#!/usr/bin/env python3
"""Every test CTest lists runs through the home launcher (cmake/VelmoTestHome.cmake).

    CheckTestHomes.py <ctest> <build folder> <launcher> <homes folder>

Names each test whose command does not begin with the launcher and the homes
folder: such a test would run in the user's own home.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def list_tests(ctest, build):
    """CTest's listing of the tests of <build>, read from a copy of its test files:
    a listing in the build folder itself would replace the log of the run that
    is going on there."""
    with tempfile.TemporaryDirectory() as mirror:
        for folder, _, files in os.walk(build):
            if "CTestTestfile.cmake" in files:
                target = os.path.join(mirror, os.path.relpath(folder, build))
                os.makedirs(target, exist_ok=True)
                shutil.copy(os.path.join(folder, "CTestTestfile.cmake"), target)
        return subprocess.run([ctest, "--show-only=json-v1"], cwd=mirror, capture_output=True, text=True)


def main():
    ctest, build, launcher, homes = sys.argv[1:5]
    listing = list_tests(ctest, build)
    if listing.returncode != 0:
        print(f"{ctest} --show-only=json-v1 failed:\n{listing.stderr}")
        return 1
    tests = json.loads(listing.stdout)["tests"]
    if not tests:
        print(f"CTest lists no test in {build}")
        return 1
    outside = [test["name"] for test in tests if test.get("command", [])[:2] != [launcher, homes]]
    if outside:
        print(f"{len(outside)} of {len(tests)} tests run without {launcher} {homes} before their command, "
              "in the user's own home (add ${VELMO_TEST_HOME} before the command, cmake/VelmoTestHome.cmake):")
        for name in outside[:40]:
            print(f"  {name}")
        if len(outside) > 40:
            print(f"  ... and {len(outside) - 40} more")
        return 1
    print(f"all {len(tests)} tests run in a home of their own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
