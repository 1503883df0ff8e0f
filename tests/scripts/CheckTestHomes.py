#!/usr/bin/env python3
"""Every test CTest lists runs through the home launcher (cmake/VelmoTestHome.cmake).

    CheckTestHomes.py <ctest> <build folder> <launcher> <homes folder>

Names each test whose command does not begin with the launcher and the homes
folder: such a test would run in the user's own home.
"""
import json
import subprocess
import sys


def main():
    ctest, build, launcher, homes = sys.argv[1:5]
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True, text=True)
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
        for name in outside:
            print(f"  {name}")
        return 1
    print(f"all {len(tests)} tests run in a home of their own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
