#!/usr/bin/env python3
"""Makes the link order file (bench/link-order.txt) from callgrind profiles of the console.

Release builds place every function named in that file first in the executable's code, in the
file's order, so the code a start and the dashboard run shares a few pages and the rest of the
executable is never faulted in. Profile a run, then write the file:

    valgrind --tool=callgrind --demangle=no --dump-line=no \\
        --callgrind-out-file=/tmp/cg.%p build-rel/bench/memory_bench
    bench/link_order.py --object memory_bench --binary build-rel/bench/memory_bench \\
        /tmp/cg.* > bench/link-order.txt

Several profiles (both renderers, say) are merged: a function run by any of them is listed.
Functions are listed by the instructions they ran, most first, so the hottest share pages.
Functions of other objects (Qt, libc) are left out; names the linker does not find later (code
changed since the profile) are skipped by it. After them come the compiled units (`qmlData`) of
the QML files whose compiled bindings ran: the engine reads a file's unit when it loads the
type, and units of unused pages left between them would be faulted in around the used ones.
Bytecode-only builds (KESTRUNE_QML_NATIVE=OFF) run no compiled bindings, so --units adds the
units of the QML files a run loaded, as memory_bench writes them (MEMORY_BENCH_QML_UNITS=<file>).
With --binary (the traced executable), the data every start reads whatever the screen follows:
the meta-object tables (read when the QML types are registered) and the resource trees (read
on every lookup of a bundled file).
"""
import argparse
import re
import subprocess
import sys

_ID = re.compile(r'\((\d+)\)(?:\s+(.*))?$')
# The namespace qmlcachegen gives each QML file's code, as mangled: <length><name>.
_QML_UNIT = re.compile(r'21QmlCacheGeneratedCode(\d+)')


def qml_unit(name):
    """The mangled qmlData symbol of the QML file a generated function belongs to, or None."""
    match = _QML_UNIT.search(name)
    if not match:
        return None
    length = int(match.group(1))
    file_part = name[match.end():match.end() + length]
    if len(file_part) != length or not file_part.startswith('_qt_qml_'):
        return None
    return f'_ZN21QmlCacheGeneratedCode{length}{file_part}7qmlDataE'


def functions(path, object_part):
    """Instructions run per function of the objects whose path contains object_part."""
    names = {'ob': {}, 'fn': {}}

    def resolve(kind, value):
        # Callgrind compresses names: "(id) name" the first time, "(id)" after.
        match = _ID.match(value)
        if not match:
            return value
        key, name = match.group(1), match.group(2)
        if name is not None:
            names[kind][key] = name
            return name
        return names[kind].get(key, '')

    cost = {}
    current = None
    obj = ''
    after_call = False
    with open(path, errors='replace') as profile:
        for line in profile:
            head = line[:4]
            if line.startswith('ob='):
                obj = resolve('ob', line[3:].strip())
            elif head == 'cob=':
                resolve('ob', line[4:].strip())
            elif line.startswith('fn='):
                name = resolve('fn', line[3:].strip())
                current = name if object_part in obj else None
                if current is not None:
                    cost.setdefault(current, 0)
            elif head == 'cfn=':
                resolve('fn', line[4:].strip())
            elif line.startswith('calls='):
                after_call = True  # the next cost line is the callee's, not this function's
            elif current is not None and line[:1] in '0123456789+-*':
                if after_call:
                    after_call = False
                    continue
                fields = line.split()
                if len(fields) >= 2 and fields[1].isdigit():
                    cost[current] += int(fields[1])
            else:
                after_call = False
    return cost


# Data read at every start: the meta-object tables, the resource trees (a static of each
# resource object), the static plugins' metadata, the meta types' names and the type names
# (read as types are registered and the console's parts are made). Small items, but each one
# left between the compiled units would fault in the units around it.
_START_DATA = re.compile(r'qt_meta_stringdata_|qt_meta_data_|^_ZL\d+qt_resource_(struct|name)$'
                         r'|qt_plugin_query_metadata|^_ZTS'
                         r'|^_ZN9QtPrivate16QMetaTypeForType.*4nameE$')


def start_data(binary):
    """Names of the data symbols of the binary that every start reads (weak ones too: most
    type names are)."""
    listing = subprocess.run(['nm', '--defined-only', binary], capture_output=True, text=True,
                             check=True).stdout
    names = set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in 'rRdDV' and _START_DATA.search(fields[2]):
            names.add(fields[2])
    return sorted(names)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--object', required=True,
                        help='part of the traced executable\'s path (e.g. memory_bench)')
    parser.add_argument('--binary', help='the traced executable, for the data every start reads')
    parser.add_argument('--units', action='append', default=[],
                        help='compiled QML units a run loaded, one a line (memory_bench)')
    parser.add_argument('profiles', nargs='+', help='callgrind output files')
    args = parser.parse_args()

    total = {}
    for path in args.profiles:
        for name, instructions in functions(path, args.object).items():
            total[name] = total.get(name, 0) + instructions
    if not total:
        sys.exit(f'no function of an object matching "{args.object}" in the profiles')
    # Most run first; ties by name, so the file does not churn between equal profiles.
    units = {}
    for name in sorted(total, key=lambda n: (-total[n], n)):
        # The profiler's own labels (a PLT stub, an address without a symbol) are no symbols.
        if name.startswith('0x') or "'" in name or ' ' in name:
            continue
        print(name)
        unit = qml_unit(name)
        if unit:
            units[unit] = units.get(unit, 0) + total[name]
    for unit in sorted(units, key=lambda n: (-units[n], n)):
        print(unit)
    loaded = set()
    for path in args.units:
        with open(path) as listing:
            loaded.update(line.strip() for line in listing if line.strip())
    for unit in sorted(loaded - units.keys()):
        print(unit)
    if args.binary:
        for name in start_data(args.binary):
            print(name)


if __name__ == '__main__':
    main()
