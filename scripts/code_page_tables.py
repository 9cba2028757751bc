#!/usr/bin/env python3
"""Writes platform/host/terminal/code_page_tables.h: bytes 80h..FFh of each DOS code page
the host can draw, as Unicode, from Python's codecs (which are built from the code pages'
published mapping tables). 0 marks a byte the page leaves undefined. Run it again only to
add a page; the committed file is the one the build uses, and a unit test holds it against
the C library's converter.

Usage: scripts/code_page_tables.py > platform/host/terminal/code_page_tables.h
"""
import sys

PAGES = (850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869)


def upper_half(page):
    characters = []
    for byte in range(0x80, 0x100):
        try:
            characters.append(ord(bytes([byte]).decode("cp%d" % page)))
        except UnicodeDecodeError:
            characters.append(0)
    return characters


def main():
    out = sys.stdout
    out.write("#pragma once\n")
    out.write("// Written by scripts/code_page_tables.py from the code pages' published tables: bytes\n")
    out.write("// 80h..FFh of each page as Unicode, 0 where the page defines no character.\n")
    out.write("// Included by code_pages.cpp alone.\n\n")
    for page in PAGES:
        out.write("constexpr char32_t UPPER_%d[128] = {\n" % page)
        characters = upper_half(page)
        for start in range(0, 128, 8):
            row = ", ".join("0x%04X" % c for c in characters[start:start + 8])
            note = "  // %02Xh" % (0x80 + start) if start % 16 == 0 else ""
            out.write("    %s,%s\n" % (row, note))
        out.write("};\n\n")


if __name__ == "__main__":
    main()
