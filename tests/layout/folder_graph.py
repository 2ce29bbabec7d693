#!/usr/bin/env python3
"""Checks the source folders' include graph.

Every `#include "core/..."`, `"agent/..."`, `"app/..."` or `"cli/..."` line makes an arrow from the
including file's folder to the included file's folder. The graph must have no loop, no folder may
include one above it (app/Chat/Rows never includes app/Chat), the libraries keep their order
(core < agent < app, and cli uses only core), and the two agent protocols never include each other.

    folder_graph.py ROOT             exits 1 and prints each fault when the tree breaks a rule
    folder_graph.py --self-test      plants faults in small trees and checks each is caught
"""
import collections
import pathlib
import re
import sys
import tempfile

LIBRARIES = ("core", "agent", "app", "cli", "ictool")
# What each top folder may include besides itself.
ALLOWED = {"core": set(), "agent": {"core"}, "app": {"core", "agent"}, "cli": {"core"}, "ictool": {"core"}}
APART = [("agent/Claude", "agent/Codex")]
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:core|agent|app|cli)/[^"]+)"', re.MULTILINE)


def graph_of(root):
    graph = collections.defaultdict(set)
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h") or not path.is_file():
            continue
        relative = path.relative_to(root)
        if relative.parts[0] not in LIBRARIES:
            continue
        source = str(relative.parent)
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            target = str(pathlib.PurePosixPath(included).parent)
            if target != source:
                graph[source].add((target, str(relative)))
    return graph


def faults_in(root):
    graph = graph_of(pathlib.Path(root))
    faults = []
    for source, arrows in sorted(graph.items()):
        for target, file in sorted(arrows):
            top_source, top_target = source.split("/")[0], target.split("/")[0]
            if top_target != top_source and top_target not in ALLOWED[top_source]:
                faults.append(f"{file}: {top_source} must not include {top_target} ({target})")
            if source.startswith(target + "/"):
                faults.append(f"{file}: {source} includes {target}, a folder above it")
            for a, b in APART:
                if {source, target} == {a, b} or (source.startswith(a) and target.startswith(b)) or (
                        source.startswith(b) and target.startswith(a)):
                    faults.append(f"{file}: {source} and {target} must not include each other")
    # Loops, by depth-first search over folder arrows.
    arrows = {s: sorted({t for t, _ in a}) for s, a in graph.items()}
    state, stack = {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in arrows.get(node, []):
            if state.get(nxt) == "open":
                faults.append("folder loop: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(arrows):
        if node not in state:
            visit(node)
    return faults


def self_test():
    cases = [
        ("clean", {"core/Base/A.hpp": "", "core/Store/B.hpp": '#include "core/Base/A.hpp"'}, False),
        ("loop", {"core/Base/A.hpp": '#include "core/Store/B.hpp"', "core/Store/B.hpp": '#include "core/Base/A.hpp"'}, True),
        ("long loop", {"core/A/x.hpp": '#include "core/B/y.hpp"', "core/B/y.hpp": '#include "core/C/z.hpp"',
                       "core/C/z.hpp": '#include "core/A/x.hpp"'}, True),
        ("core includes agent", {"core/Base/A.cpp": '#include "agent/Conversation/E.hpp"', "agent/Conversation/E.hpp": ""}, True),
        ("agent includes app", {"agent/Claude/A.cpp": '#include "app/Chat/S.hpp"', "app/Chat/S.hpp": ""}, True),
        ("cli includes agent", {"cli/Main.cpp": '#include "agent/Conversation/E.hpp"', "agent/Conversation/E.hpp": ""}, True),
        ("upward", {"app/Chat/Rows/R.hpp": '#include "app/Chat/S.hpp"', "app/Chat/S.hpp": ""}, True),
        ("downward", {"app/Chat/S.hpp": '#include "app/Chat/Rows/R.hpp"', "app/Chat/Rows/R.hpp": ""}, False),
        ("claude to codex", {"agent/Claude/A.cpp": '#include "agent/Codex/B.hpp"', "agent/Codex/B.hpp": ""}, True),
    ]
    failed = 0
    for name, files, broken in cases:
        with tempfile.TemporaryDirectory() as folder:
            for file, text in files.items():
                path = pathlib.Path(folder, file)
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text + "\n")
            found = bool(faults_in(folder))
            if found != broken:
                print(f"self-test '{name}': expected {'a fault' if broken else 'none'}, got {'a fault' if found else 'none'}")
                failed += 1
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    faults = faults_in(sys.argv[1] if len(sys.argv) > 1 else ".")
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)
