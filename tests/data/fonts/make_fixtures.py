#!/usr/bin/python3
"""Writes the small font files the registry tests scan, into OUT_DIR.

Usage: make_fixtures.py OUT_DIR

Every font is a tiny TrueType (or, where said, CFF) font with a hand-written
`name` table, so each file shows one rule of family naming and registration.
"""
import array
import os
import shutil
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import cmap_classes
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

EN, JA, DE = 0x0409, 0x0411, 0x0407


def raw_name_table(records):
    """A `name` table whose records stay in the given order (fontTools would
    sort them). records: (platform, encoding, language, name_id, text)."""
    storage = b""
    recs = b""
    for plat, enc, lang, nid, text in records:
        data = text if isinstance(text, bytes) else text.encode("utf-16-be")
        recs += struct.pack(">6H", plat, enc, lang, nid, len(data), len(storage))
        storage += data
    return struct.pack(">3H", 0, len(records), 6 + 12 * len(records)) + recs + storage


def names(family, sub="Regular", ja=None, ps=None, lang=EN):
    recs = [(3, 1, lang, 1, family), (3, 1, lang, 2, sub)]
    if ja is not None:
        recs.append((3, 1, JA, 1, ja))
    recs.append((3, 1, EN, 6, ps if ps is not None else family.replace(" ", "") + "-" + sub))
    return recs


GLYPHS = [".notdef", "A", "A2", "B", "C", "D", "smile", "space"]


def square(pen_cls, width):
    pen = pen_cls(None) if pen_cls is TTGlyphPen else pen_cls(width, None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((width - 50, 700))
    pen.lineTo((width - 50, 0))
    pen.closePath()
    return pen


def build(name_records, cff=False, cmap=None, advances=None):
    fb = FontBuilder(1000, isTTF=not cff)
    fb.setupGlyphOrder(GLYPHS)
    fb.setupCharacterMap(cmap if cmap is not None else {0x41: "A", 0x42: "B", 0x20: "space"})
    adv = {g: 600 for g in GLYPHS}
    adv["space"] = 250
    if advances:
        adv.update(advances)
    if cff:
        fb.setupCFF("CffTest-Regular", {"FullName": "Cff Test"},
                    {g: square(T2CharStringPen, adv[g]).getCharString() for g in GLYPHS}, {})
    else:
        fb.setupGlyf({g: square(TTGlyphPen, adv[g]).glyph() for g in GLYPHS})
    fb.setupHorizontalMetrics({g: (adv[g], 50) for g in GLYPHS})
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=880, usWinDescent=120)
    fb.setupPost()
    fb.setupNameTable({"familyName": "x", "styleName": "Regular"})
    raw = DefaultTable("name")
    raw.data = raw_name_table(name_records)
    fb.font["name"] = raw
    return fb.font


def save(font, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    font.save(path)


def cmap_rule_font():
    """Subtables in this record order: 0/3 maps A to A; 0/4 format 12 maps
    U+1F601 to D; 1/0 maps D; 3/0 (symbol) maps C; 3/1 maps A to A2 and B;
    3/10 format 12 maps U+1F600 and U+1F601 to smile. E maps past the last
    glyph."""
    font = build(names("Cmap Rule"))
    table = newTable("cmap")
    table.tableVersion = 0
    table.tables = []

    def sub(fmt, plat, enc, mapping):
        st = cmap_classes[fmt](fmt)
        st.platformID, st.platEncID, st.language = plat, enc, 0
        st.cmap = mapping
        table.tables.append(st)

    sub(4, 0, 3, {0x41: "A"})
    sub(12, 0, 4, {0x1F601: "D"})
    sub(6, 1, 0, {0x44: "D"})
    sub(4, 3, 0, {0x43: "C"})
    sub(4, 3, 1, {0x41: "A2", 0x42: "B", 0x45: "glyph00200"})  # E: a glyph the font lacks
    sub(12, 3, 10, {0x41: "A2", 0x42: "B", 0x1F600: "smile", 0x1F601: "smile"})
    font["cmap"] = table
    return font


def with_hinting(font):
    """Adds TrueType programs: fpgm, prep, cvt and instructions in every
    glyph with an outline (each just pushes a byte and pops it)."""
    def program():
        p = ttProgram.Program()
        p.fromBytecode(b"\xb0\x00\x21")
        return p
    for tag in ("fpgm", "prep"):
        font[tag] = newTable(tag)
        font[tag].program = program()
    font["cvt "] = newTable("cvt ")
    font["cvt "].values = array.array("h", [0, 100])
    for name in font.getGlyphOrder():
        glyph = font["glyf"][name]
        if glyph.numberOfContours > 0:
            glyph.program = program()
    return font


def break_table(path, tag, offset=None, length=None):
    """Points one table record somewhere else, leaving the rest intact."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    count = struct.unpack_from(">H", data, 4)[0]
    for i in range(count):
        rec = 12 + 16 * i
        if data[rec:rec + 4] == tag.encode("ascii"):
            if offset is not None:
                struct.pack_into(">I", data, rec + 8, offset)
            if length is not None:
                struct.pack_into(">I", data, rec + 12, length)
    with open(path, "wb") as f:
        f.write(data)


def hostile(family, ps, change, cmap=None):
    """A face that loads but whose cmap or metrics would lose its text:
    `change` spoils the built font in place."""
    font = build(names(family, ps=ps), cmap=cmap if cmap is not None else {0x41: "A", 0x42: "B", 0x43: "C"})
    font.recalcBBoxes = False  # a composite may point at a glyph that is not there
    change(font)
    return font


def empty_glyph(font, name):
    font["glyf"][name] = Glyph()


def composite_to_nowhere(font, name):
    """Glyph `name` becomes a composite of "smile", which point_to_nowhere
    turns into glyph 500 (the face lacks it) once the file is written."""
    part = GlyphComponent()
    part.glyphName = "smile"
    part.x = part.y = 0
    part.flags = 0
    g = Glyph()
    g.numberOfContours = -1
    g.components = [part]
    g.xMin = g.yMin = g.xMax = g.yMax = 0
    font["glyf"][name] = g


def point_to_nowhere(path, names):
    """The first component of each named composite glyph becomes glyph 500."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    tables = {}
    for i in range(struct.unpack_from(">H", data, 4)[0]):
        tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        tables[tag.decode("ascii")] = offset
    long_loca = struct.unpack_from(">h", data, tables["head"] + 50)[0] == 1
    for name in names:
        gid = GLYPHS.index(name)
        if long_loca:
            start = struct.unpack_from(">I", data, tables["loca"] + 4 * gid)[0]
        else:
            start = 2 * struct.unpack_from(">H", data, tables["loca"] + 2 * gid)[0]
        struct.pack_into(">H", data, tables["glyf"] + start + 12, 500)
    with open(path, "wb") as f:
        f.write(data)


def tall(font):
    font["hhea"].ascent = 30000
    font["hhea"].descent = 0
    font["OS/2"].sTypoAscender = 30000
    font["OS/2"].usWinAscent = 30000


def cff_offsets(path):
    """The file offsets of the CFF table, its CharStrings INDEX and the Top
    DICT's Private DICT."""
    font = TTFont(path)
    top = font["CFF "].cff.topDictIndex[0]
    with open(path, "rb") as f:
        data = f.read()
    for i in range(struct.unpack_from(">H", data, 4)[0]):
        tag, _, offset, _ = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        if tag == b"CFF ":
            size, private = top.rawDict["Private"]
            return offset, offset + top.rawDict["CharStrings"], offset + private, size


def patch(path, at, fmt, value):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    struct.pack_into(fmt, data, at, value)
    with open(path, "wb") as f:
        f.write(data)


def cff_with_subrs(family, glyph_a, subrs, global_subrs=()):
    """A CFF face whose glyph A runs `glyph_a` with local subroutines
    `subrs` (programs as fontTools writes them); B stays a plain square."""
    from fontTools.cffLib import GlobalSubrsIndex, SubrsIndex
    from fontTools.misc.psCharStrings import T2CharString
    font = build(names(family, ps=family.replace(" ", "")), cff=True, cmap={0x41: "A", 0x42: "B", 0x20: "space"})
    font.recalcBBoxes = False  # fontTools would run the charstrings
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    index = SubrsIndex()
    for program in subrs:
        index.append(T2CharString(program=program))
    top.Private.Subrs = index
    gindex = GlobalSubrsIndex()
    for program in global_subrs:
        gindex.append(T2CharString(program=program))
    cff.GlobalSubrs = gindex
    top.CharStrings["A"].program = glyph_a
    return font


def hostile_cff(out):
    """Damaged CFF faces, each named after what is wrong with it. A face
    whose structure is out of range is refused; one whose glyph A cannot be
    run keeps B."""
    d = os.path.join(out, "hostile-cff")
    # Counts and offsets of the INDEXes beyond the table.
    save(build(names("Cff Bad Count", ps="CffBadCount"), cff=True), os.path.join(d, "bad-count.otf"))
    _, charstrings, _, _ = cff_offsets(os.path.join(d, "bad-count.otf"))
    patch(os.path.join(d, "bad-count.otf"), charstrings, ">H", 0xFFFF)
    save(build(names("Cff Bad Offsets", ps="CffBadOffsets"), cff=True), os.path.join(d, "bad-offsets.otf"))
    _, charstrings, _, _ = cff_offsets(os.path.join(d, "bad-offsets.otf"))
    patch(os.path.join(d, "bad-offsets.otf"), charstrings + 3 + 2, ">B", 0xFF)  # second offset (size 1)
    square_a = [600, 50, 0, "rmoveto", 0, 700, 500, 0, 0, -700, "vlineto"]
    save(cff_with_subrs("Cff Huge Subrs", [600, -107, "callsubr", "endchar"], [square_a[1:] + ["return"]]),
         os.path.join(d, "huge-subrs.otf"))
    _, _, private, size = cff_offsets(os.path.join(d, "huge-subrs.otf"))
    font = TTFont(os.path.join(d, "huge-subrs.otf"))
    subrs_at = private + font["CFF "].cff.topDictIndex[0].Private.rawDict["Subrs"]
    patch(os.path.join(d, "huge-subrs.otf"), subrs_at, ">H", 60000)
    # Glyph A calls itself through a subroutine; the other runs a
    # subroutine tree 40 wide and 10 deep (within the nesting limit, far
    # beyond any real glyph's work); the third calls a global subroutine
    # that is not there.
    save(cff_with_subrs("Cff Recursion", [600, -107, "callsubr", "endchar"], [[-107, "callsubr", "return"]]),
         os.path.join(d, "recursion.otf"))
    tree = [[k + 1 - 107, "callsubr"] * 40 + ["return"] for k in range(9)] + [["return"]]
    save(cff_with_subrs("Cff Call Tree", [600, -107, "callsubr", "endchar"], tree), os.path.join(d, "call-tree.otf"))
    save(cff_with_subrs("Cff Missing Gsubr", [600, 4000, "callgsubr", "endchar"], [], [["return"]]),
         os.path.join(d, "missing-gsubr.otf"))
    # Not damaged: A drawn through a local and a global subroutine.
    save(cff_with_subrs("Cff Subrs Good", square_a[:4] + [-107, "callsubr", "endchar"],
                        [[-107, "callgsubr", "return"]], [square_a[4:] + ["return"]]),
         os.path.join(d, "good-subrs.otf"))
    # A CFF face whose licence forbids embedding.
    font = build(names("Cff Restricted", ps="CffRestricted"), cff=True)
    font["OS/2"].fsType = 2
    save(font, os.path.join(out, "restricted-cff", "restricted.otf"))


def main(out):
    if os.path.exists(out):
        shutil.rmtree(out)
    a, b = os.path.join(out, "a"), os.path.join(out, "b")

    # Folder a: one rule per file.
    save(build(names("Alpha Test", ps="ABC Font-Bold")), os.path.join(a, "Alpha-Regular.ttf"))
    save(build(names("Alpha Test", "Bold")), os.path.join(a, "ALPHA-BOLD.TTF"))
    save(build(names("Alpha Test", "Bold")), os.path.join(a, "alpha-bold-again.ttf"))
    save(build(names("Dot Name")), os.path.join(a, ".ttf"))
    save(build(names("No Extension")), os.path.join(a, "noext"))
    save(build(names("Wrong Extension")), os.path.join(a, "font.woff"))
    save(build(names("Kana File")), os.path.join(a, "フォント.TTF"))
    save(build(names("Fullwidth Extension")), os.path.join(a, "wide.\uff54\uff54\uff46"))
    save(build(names("Slanted", "Italic")), os.path.join(a, "slanted-italic.ttf"))
    save(build(names("Slanted", "Bold Oblique")), os.path.join(a, "slanted-boldoblique.ttf"))
    save(build(names("Heavy Only", "Bold")), os.path.join(a, "heavy-bold.ttf"))
    save(build([(3, 1, JA, 1, "日本語だけ"), (3, 1, EN, 2, "Regular")]), os.path.join(a, "ja-only.ttf"))
    save(build(names("Kana Test", ja="かなテスト")), os.path.join(a, "kana.ttf"))
    save(build(names("Same Name", ja="Same Name")), os.path.join(a, "same.ttf"))
    save(build(names("Zeta Test", ja="ぜーた")), os.path.join(a, "zeta.ttf"))
    save(build(names("Cff Test"), cff=True), os.path.join(a, "cff.otf"))
    save(build(names("Cff Named Ttf"), cff=True), os.path.join(a, "cff-as.ttf"))
    save(build(names("Outline Otf")), os.path.join(a, "glyf.otf"))
    # Another language first, then the English record replaces it; a later
    # other-language record does not.
    save(build([(3, 1, DE, 1, "Deutsch Name"), (3, 1, EN, 1, "Lang Test"), (3, 1, 0x040C, 1, "Nom Francais"),
                (3, 1, DE, 2, "Fett"), (3, 1, EN, 2, "Bold"), (3, 1, 0x040C, 2, "Italic")]),
         os.path.join(a, "lang.ttf"))
    # Only another language: that name is the family.
    save(build([(3, 1, DE, 1, "Nur Deutsch"), (3, 1, DE, 2, "Bold")]), os.path.join(a, "deutsch.ttf"))
    # An empty family name.
    save(build([(3, 1, EN, 1, ""), (3, 1, EN, 2, "Regular")]), os.path.join(a, "empty-name.ttf"))
    # Mac-platform names are not read.
    save(build([(1, 0, 0, 1, b"Mac Only"), (1, 0, 0, 2, b"Regular")]), os.path.join(a, "mac.ttf"))
    # A record pointing past the end of the table is skipped, the next one read.
    font = build([])
    good = raw_name_table([(3, 1, EN, 1, "X"), (3, 1, EN, 1, "Bounds Test")])
    bad = bytearray(good)
    struct.pack_into(">H", bad, 6 + 10, 0x7000)  # first record's offset
    font["name"].data = bytes(bad)
    save(font, os.path.join(a, "bounds.ttf"))
    save(cmap_rule_font(), os.path.join(a, "cmaprule.ttf"))
    # USE_TYPO_METRICS set: the OS/2 typographic ascender and descender count.
    font = build(names("Typo Test"))
    font["OS/2"].version = 4
    font["OS/2"].fsSelection |= 1 << 7
    save(font, os.path.join(a, "typo.ttf"))
    with open(os.path.join(a, "garbage.ttf"), "wb") as f:
        f.write(b"this is not a font at all")
    with open(os.path.join(a, "short.ttc"), "wb") as f:
        f.write(b"ttcf\x00\x01\x00\x00\xff\xff\xff\xff")
    with open(os.path.join(a, "empty.ttf"), "wb") as f:
        pass

    # A collection declaring 100 faces, each its own family.
    coll = TTCollection()
    coll.fonts = [build(names("Coll %03d" % i, ps="Coll%03d" % i)) for i in range(100)]
    coll.save(os.path.join(a, "hundred.ttc"))

    # Folder b: a regular face for a family folder a already has, under the
    # same file name, plus a nested folder.
    save(build(names("Alpha Test", ps="AlphaFromB")), os.path.join(b, "Alpha-Regular.ttf"))
    save(build(names("Beta Test")), os.path.join(b, "nested", "deeper", "beta.ttf"))
    # The same collection under an upper-case name.
    shutil.copy(os.path.join(a, "hundred.ttc"), os.path.join(b, "HUNDRED.TTC"))

    # Two different fonts under one file name in two folders. Both map A and
    # B; the second one's glyphs are wider.
    save(build(names("Twin One")), os.path.join(out, "twins", "one", "twin.ttf"))
    save(build(names("Twin Two"), advances={"A": 900, "B": 950}), os.path.join(out, "twins", "two", "twin.ttf"))

    # Damaged faces found before good ones of the same family. FreeType
    # cannot open the first (its head lies past the end of the file); it
    # opens the second, whose loca is too short to find any glyph.
    broken, mended = os.path.join(out, "broken"), os.path.join(out, "mended")
    for path, records, tag, change in [
            (os.path.join(broken, "broken-head.ttf"), names("Mended Test"), "head", {"offset": 0x7FFFFF00}),
            (os.path.join(broken, "broken-loca.ttf"), names("Mended Test", "Bold"), "loca", {"length": 2}),
            (os.path.join(broken, "aaa.ttf"), names("Aaa Broken"), "head", {"offset": 0x7FFFFF00})]:
        save(build(records), path)
        break_table(path, tag, **change)
    save(build(names("Mended Test", ps="MendedGood")), os.path.join(mended, "good.ttf"))
    save(build(names("Mended Test", "Bold", ps="MendedGoodBold")), os.path.join(mended, "good-bold.ttf"))

    # Hinted faces: an ordinary one, and one whose family name FreeType knows
    # as "tricky" (its outlines need the instructions).
    save(with_hinting(build(names("Hinted Test"))), os.path.join(out, "hinted", "hinted.ttf"))
    save(with_hinting(build(names("MingLiU"))), os.path.join(out, "hinted", "mingliu.ttf"))

    # Hostile faces, scanned before "hostile-good", whose one face claims the
    # default family; each maps A, B and C. A face of the default family found
    # first, whose every glyph (.notdef too) is a composite of a glyph it
    # lacks, so no subset could be made of it; the others keep what they can
    # draw.
    hostile_dir = os.path.join(out, "hostile")
    for file, family, ps, change in [
            ("claims-default.ttf", "BIZ UDPGothic", "ClaimsDefault",
             lambda f: [composite_to_nowhere(f, g) for g in (".notdef", "A", "B", "C")]),
            ("tall.ttf", "Tall Metrics", "TallMetrics", tall),
            ("wide.ttf", "Wide Advance", "WideAdvance", lambda f: f["hmtx"].metrics.update({"A": (60000, 50)})),
            ("empty.ttf", "Empty Outline", "EmptyOutline",
             lambda f: [empty_glyph(f, "A"), empty_glyph(f, "B")]),
            ("composite.ttf", "Broken Composite", "BrokenComposite", lambda f: composite_to_nowhere(f, "A"))]:
        save(hostile(family, ps, change), os.path.join(hostile_dir, file))
    point_to_nowhere(os.path.join(hostile_dir, "claims-default.ttf"), [".notdef", "A", "B", "C"])
    point_to_nowhere(os.path.join(hostile_dir, "composite.ttf"), ["A"])
    save(build(names("BIZ UDPGothic", ps="GoodDefault"), cmap={0x41: "A", 0x42: "B", 0x43: "C", 0x20: "space"}),
         os.path.join(out, "hostile-good", "good-default.ttf"))
    hostile_cff(out)


if __name__ == "__main__":
    main(sys.argv[1])
