#!/usr/bin/env python3
"""Compiles every source the given targets build, one file at a time and only
as far as the compiler's checks go (-fsyntax-only), with the flags of a
configured build without unity batches or precompiled headers. A source that
uses what it does not include fails here, though a unity batch or a
precompiled header lets it build elsewhere.

  CompileAlone.py <build folder> <jobs> <target>...

At most <jobs> compiles at once, no more than the processors this process may
run on, and no more than VELMO_JOBS when set (the scripts' own job limit).

Exit status 1 names each failing source with the compiler's first lines."""
import json
import os
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ERROR_LINES = 30


def object_of(arguments):
    for index, argument in enumerate(arguments[:-1]):
        if argument == "-o":
            return arguments[index + 1]
    return None


def syntax_only(arguments):
    """The compile without its output: no -o <file>, no -c."""
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument == "-o":
            skip = True
        elif argument != "-c":
            kept.append(argument)
    return kept[:1] + ["-fsyntax-only"] + kept[1:]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    build, jobs, targets = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    jobs = min(jobs, len(os.sched_getaffinity(0)))
    if os.environ.get("VELMO_JOBS", "").isdigit():
        jobs = min(jobs, int(os.environ["VELMO_JOBS"]))
    jobs = max(1, jobs)
    # What building the targets would compile: their own sources and those of
    # every library below them.
    listed = subprocess.run(["ninja", "-C", build, "-t", "commands", *targets],
                            capture_output=True, text=True)
    if listed.returncode != 0:
        sys.exit(f"ninja cannot list the commands of {' '.join(targets)}:\n{listed.stdout}{listed.stderr}")
    wanted = set()
    for line in listed.stdout.splitlines():
        arguments = shlex.split(line)
        if "-c" in arguments and object_of(arguments):
            wanted.add(object_of(arguments))
    with open(os.path.join(build, "compile_commands.json")) as file:
        entries = json.load(file)
    compiles = []
    for entry in entries:
        arguments = shlex.split(entry["command"])
        if object_of(arguments) in wanted:
            compiles.append((entry["file"], syntax_only(arguments), entry["directory"]))
    if len(compiles) != len(wanted):
        sys.exit(f"{len(wanted)} objects to build but {len(compiles)} of them in compile_commands.json")
    # A unity batch would name several sources at once.
    batched = [source for source, _, _ in compiles if "/Unity/unity_" in source]
    if batched:
        sys.exit(f"the build compiles unity batches ({batched[0]}): configure it with -DVELMO_UNITY_BUILD=OFF")

    def run(compile):
        source, command, directory = compile
        done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return source, done.returncode, done.stdout + done.stderr

    start = time.time()
    failed = []
    with ThreadPoolExecutor(jobs) as pool:
        for source, status, output in pool.map(run, compiles):
            if status != 0:
                failed.append(source)
                lines = output.splitlines()
                print(f"FAILED: {source}\n" + "\n".join(lines[:ERROR_LINES]), flush=True)
    print(f"{len(compiles)} sources of {len(targets)} targets compiled one by one in {time.time() - start:.0f}s "
          f"({jobs} jobs): {len(failed)} failed")
    if failed:
        print("Each source includes what it uses: add the header that declares what the compiler names above.")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
