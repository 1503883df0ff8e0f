#!/usr/bin/env python3
"""Checks the module layering over the #include lines of the sources.

A module is a folder whose CMake target is declared with velmo_declare_module
(every velmo_library is); the modules it may use are the in-project
libraries its target links. The check fails when
  - a library source includes a module its target does not link,
  - a test source (a Tests/ or fuzz/ folder) includes a module its test target
    does not link, directly or through the libraries it links,
  - a source lies in a folder that is no module,
  - the modules' links form a cycle that is not listed in the cycles file,
  - a module of the engine (Runtime/, Platform/) links Player: the player
    assembles the engine's modules, and only the shell and the plug-ins
    above it (Classes/, Assets/) build on it.
Each failure names the file and include line, or the links that close the cycle.

With --report it prints the shape of the graph instead of checking it: the
modules and their layers (a module's layer is one above the highest module it
links), the modules that link Player, and the #include lines of a module's
folder that name a module of a higher layer, library sources and test or fuzz
sources counted apart.
"""
import argparse
import os
import re
import sys

SOURCE_ROOTS = ("Runtime", "Platform", "Classes", "Assets")
SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# The module that assembles the engine, and the roots whose modules may link it.
PLAYER = "Player"
ABOVE_PLAYER_ROOTS = ("Classes", "Assets")


def read_graph(path):
    """module name -> folder, module name -> linked names, module name -> test target links.
    A module whose library target has another name (Classes: VelmoShell) is
    linked by that target name; links are given as module names."""
    folders, links, test_links, aliases = {}, {}, {}, {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "module":
                folders[words[1]] = words[2]
                links[words[1]] = words[3:]
            elif words[0] == "tests":
                # A module may have several test targets: each adds its links.
                test_links.setdefault(words[1], []).extend(words[2:])
            elif words[0] == "target":
                aliases[words[1]] = words[2]
    def rename(names):
        return [aliases.get(n, n) for n in names]
    return folders, {m: rename(n) for m, n in links.items()}, {m: rename(n) for m, n in test_links.items()}


def read_cycles(path):
    """Groups of modules allowed to use each other, each with its reason."""
    groups = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            names, _, reason = line.partition(":")
            if not reason.strip():
                sys.exit(f"{path}:{number}: a justified cycle needs a reason after ':'")
            groups.append((frozenset(names.split()), reason.strip()))
    return groups


def strongly_connected(nodes, edges):
    index, low, stack, on_stack, result = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                result.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return result


def cycle_in(component, edges):
    """One cycle through the component's first module, as a list of modules."""
    members = set(component)
    start = component[0]
    parent = {start: None}
    queue = [start]
    while queue:
        v = queue.pop(0)
        for w in sorted(edges.get(v, ())):
            if w == start:
                path = [v]
                while parent[path[-1]] is not None:
                    path.append(parent[path[-1]])
                return list(reversed(path)) + [start]
            if w in members and w not in parent:
                parent[w] = v
                queue.append(w)
    return component


def module_sources(source, owner):
    """(relative path, module or None, is a test or fuzz source) of every source under the roots."""
    for root in SOURCE_ROOTS:
        for directory, subdirs, files in os.walk(os.path.join(source, root)):
            subdirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                relative = os.path.relpath(os.path.join(directory, name), source).replace(os.sep, "/")
                module, folder = owner(relative)
                inner = relative[len(folder) + 1:].split("/")[:-1] if module is not None else []
                yield relative, module, "Tests" in inner or "fuzz" in inner


def included_modules(source, relative, owner):
    """(line number, line, included module or None) of every #include "..." line of a source."""
    with open(os.path.join(source, relative), errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, line, owner(match.group(1))[0]


def report(source, folders, uses, owner):
    layer = {}

    def layer_of(module, path=()):
        if module not in layer:
            # A module on a cycle counts its cycle's other members as below it.
            below = [layer_of(n, path + (module,)) for n in uses[module] if n not in path]
            layer[module] = 1 + max(below, default=-1)
        return layer[module]

    for module in sorted(folders):
        layer_of(module)
    up = {False: [], True: []}
    for relative, module, is_test in module_sources(source, owner):
        if module is None:
            continue
        for number, _, included in included_modules(source, relative, owner):
            if included is not None and layer[included] > layer[module]:
                up[is_test].append(f"{relative}:{number}: {module} ({layer[module]}) -> "
                                   f"{included} ({layer[included]})")
    linking_player = sorted(m for m in folders if PLAYER in uses[m])
    print(f"{len(folders)} modules on {max(layer.values()) + 1} layers")
    print(f"modules linking Player: {len(linking_player)} ({', '.join(linking_player) or 'none'})")
    for is_test, what in ((False, "library sources"), (True, "test and fuzz sources")):
        print(f"includes pointing up from {what}: {len(up[is_test])}")
        for entry in up[is_test]:
            print(f"    {entry}")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--graph", required=True)
    parser.add_argument("--cycles", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--report", action="store_true",
                        help="print the layers, the modules linking Player and the includes pointing up; check nothing")
    args = parser.parse_args()

    folders, raw_links, raw_test_links = read_graph(args.graph)
    modules = set(folders)
    uses = {m: {n for n in raw_links[m] if n in modules and n != m} for m in modules}
    test_uses = {m: {n for n in names if n in modules} for m, names in raw_test_links.items()}
    module_of_folder = {folder: m for m, folder in folders.items()}

    def closure(start):
        seen, todo = set(), list(start)
        while todo:
            m = todo.pop()
            if m not in seen:
                seen.add(m)
                todo.extend(uses[m])
        return seen

    def owner(relative):
        parts = relative.split("/")
        for depth in range(len(parts) - 1, 0, -1):
            module = module_of_folder.get("/".join(parts[:depth]))
            if module is not None:
                return module, "/".join(parts[:depth])
        return None, None

    if args.report:
        return report(args.source, folders, uses, owner)

    failures = []
    # Where each module-to-module include first appears, to show why a link exists.
    witness = {}
    for relative, module, is_test in module_sources(args.source, owner):
        if module is None:
            failures.append(f"{relative}: lies in no module (no velmo_library or velmo_declare_module for its folder)")
            continue
        if is_test:
            allowed = closure({module} | test_uses.get(module, set()))
        else:
            allowed = {module} | uses[module]
        for number, line, included in included_modules(args.source, relative, owner):
            if included is None or included in allowed:
                if included is not None and included != module and not is_test:
                    witness.setdefault((module, included), f"{relative}:{number}")
                continue
            what = f"{module} tests" if is_test else module
            failures.append(f"{relative}:{number}: {line.strip()}\n"
                            f"    {what} does not link {included}; "
                            f"declared: {', '.join(sorted(allowed - {module})) or 'nothing'}")

    for module in sorted(modules):
        if PLAYER in uses[module] and folders[module].split("/")[0] not in ABOVE_PLAYER_ROOTS:
            failures.append(f"{folders[module]}: {module} links {PLAYER} ({witness.get((module, PLAYER), 'linked, not included')}); "
                            f"the player assembles the engine's modules, so only {' and '.join(ABOVE_PLAYER_ROOTS)} "
                            f"build on it: move what {module} needs from it below, or its glue into {PLAYER}")

    groups = read_cycles(args.cycles)
    for group, _ in groups:
        unknown = sorted(group - modules)
        if unknown:
            failures.append(f"{os.path.basename(args.cycles)}: no module named {', '.join(unknown)}")
    components = strongly_connected(modules, uses)
    for group, reason in groups:
        if not any(set(component) & group for component in components):
            print(f"note: {' '.join(sorted(group))} no longer form a cycle; "
                  f"their line in {os.path.basename(args.cycles)} can go ({reason})")
    for component in components:
        if any(set(component) <= group for group, _ in groups):
            continue
        path = cycle_in(component, uses)
        steps = []
        for a, b in zip(path, path[1:]):
            seen = witness.get((a, b), "linked, not included")
            steps.append(f"    {a} -> {b}  ({seen})")
        failures.append(f"cycle among {', '.join(component)} (not in {os.path.basename(args.cycles)}):\n"
                        + "\n".join(steps))

    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} layering violation(s)")
        return 1
    print(f"{len(modules)} modules, layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
