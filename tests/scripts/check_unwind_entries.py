#!/usr/bin/env python3
"""Fails when an executable holds an unwind entry that covers no code.

Such an entry starts where the next function starts. The unwinder's sorted search table may then
pick it for that function's first addresses, find the address outside it, and see no handler: a
handled exception thrown through that function ends the process. Which function follows an empty
one is up to the link order, so the build must leave none.
"""
import re
import subprocess
import sys

frames = subprocess.run(["readelf", "--debug-dump=frames", sys.argv[1]],
                        capture_output=True, text=True, check=True).stdout
empty = re.findall(r"FDE cie=\S+ pc=([0-9a-f]+)\.\.\1$", frames, re.MULTILINE)
if empty:
    print(f"{len(empty)} unwind entries cover no code, the first at 0x{empty[0]}")
    sys.exit(1)
print("every unwind entry covers code")
