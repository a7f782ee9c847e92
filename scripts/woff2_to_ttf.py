#!/usr/bin/env python3
"""Writes a WOFF2 font as a plain TrueType file, so loading it needs no Brotli decode.

    woff2_to_ttf.py INPUT.woff2 OUTPUT.ttf
"""
import sys

from fontTools.ttLib import TTFont


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    font = TTFont(sys.argv[1])
    font.flavor = None
    font.save(sys.argv[2])


if __name__ == "__main__":
    main()
