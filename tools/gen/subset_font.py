#!/usr/bin/python3
"""Writes a copy of a font with only the characters scripts can show: the
runtime decodes all text from CP932, so no other character ever reaches the
text service. The glyphs kept are the font's own, drawn the same.
Needs Debian's python3-fonttools.
Usage: tools/gen/subset_font.py FONT OUT"""
import logging
import os
import sys

from fontTools import subset

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_cp932 import repertoire  # noqa: E402


def main():
    font, out = sys.argv[1:3]
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    options = subset.Options()
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.glyph_names = True
    # The font's Unicode-range bits stay as they are; recomputing them
    # fails on ranges newer than fontTools knows.
    options.prune_unicode_ranges = False
    loaded = subset.load_font(font, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(repertoire()))
    subsetter.subset(loaded)
    subset.save_font(loaded, out, options)


if __name__ == "__main__":
    main()
