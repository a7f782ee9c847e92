#!/usr/bin/env python3
"""Lists the include edges between the folders of src/core and fails on any cycle.

Usage: core_layers.py [repo root] [--edges]
With --edges every folder-level edge is printed with the includes that make it.
Exit status 1 when some folders include each other, directly or through others.
"""
import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]core/([^/">]+)/([^">]+)[">]')


def folder_edges(core):
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    for folder in sorted(os.listdir(core)):
        top = os.path.join(core, folder)
        if not os.path.isdir(top):
            continue
        edges[folder]
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding='utf-8') as source:
                    for line in source:
                        match = INCLUDE.match(line)
                        if match and match.group(1) != folder:
                            edges[folder][match.group(1)].append(
                                f'{os.path.relpath(path, core)} -> {match.group(1)}/{match.group(2)}')
    return edges


def cycles(edges):
    """Strongly connected components with more than one folder (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for succ in edges.get(node, {}):
            if succ not in index:
                visit(succ)
                low[node] = min(low[node], low[succ])
            elif succ in on_stack:
                low[node] = min(low[node], index[succ])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main(argv):
    args = [a for a in argv[1:] if not a.startswith('--')]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    edges = folder_edges(os.path.join(root, 'src', 'core'))
    if '--edges' in argv:
        for source in sorted(edges):
            for target in sorted(edges[source]):
                print(f'{source} -> {target} ({len(edges[source][target])})')
    failed = False
    for component in cycles(edges):
        failed = True
        members = set(component)
        print('cycle between ' + ', '.join(component) + ':')
        for source in component:
            for target in sorted(edges[source]):
                if target in members:
                    for include in edges[source][target]:
                        print('  ' + include)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
