#!/usr/bin/env python3
"""Writes the PDF seeds of the pdftext fuzzer (tests/fuzz/corpus/pdftext) and, through the PDF
text helper, the helper answer streams of the pdfimport fuzzer (tests/fuzz/corpus/pdfimport).

  tests/fuzz/tools/make-pdf-seeds.py HELPER

HELPER is a built vivevod-pdftext. The PDFs are screenplays laid out as screenwriting programs
print them (Courier 12 at the usual columns, page numbers, a title page, dual dialogue side by
side, a large watermark on every page, a turned page) and small broken files. The screenplay
text is the bundled sample's (resources/samples/sample-short.fountain), cut into kinds with a
few plain rules: the layout is what matters here, not a faithful Fountain reading. PDFs kept in
the corpus as they came, exported by the application ("app-*.pdf") or printed by another
screenwriting tool ("peer-*.pdf"), get their helper answers too.
"""
import os
import struct
import re
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PDF_OUT = os.path.join(ROOT, "tests/fuzz/corpus/pdftext")
FRAMES_OUT = os.path.join(ROOT, "tests/fuzz/corpus/pdfimport")

# Columns in points from the page's left edge, and widths in characters.
COLUMNS = {
    "scene": (108, 60), "action": (108, 60), "character": (266.4, 38), "dialogue": (180, 35),
    "parenthetical": (223.2, 25), "transition": (396, 20),
}
TOP, LINE, PER_PAGE, PITCH = 72, 12, 54, 7.2


def escape(text):
    return text.encode("cp1252", "replace").replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")


def document(objects, pages_id, kids):
    """The file of `objects` (numbered from 1) with the page tree at `pages_id` holding `kids`, a
    catalog, and the cross-reference table."""
    objects[pages_id - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    objects.append(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
    catalog = len(objects)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    return bytes(out)


def pdf(pages, compress=False, rotate=0):
    """A PDF of pages, each a list of (x, y_from_top, size, text) in Courier."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>")
    bold = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>")
    pages_id = len(objects) + 1
    add(b"")  # the page tree, filled in below
    kids = []
    for page in pages:
        ops = [b"BT"]
        for x, y, size, text, *style in page:
            f = b"/F2" if style and style[0] == "bold" else b"/F1"
            if style and style[0] == "watermark":
                ops.append(b"0.85 g %s %d Tf 0.7071 0.7071 -0.7071 0.7071 %.2f %.2f Tm (%s) Tj 0 g" % (
                    f, size, x, 792 - y, escape(text)))
            else:
                ops.append(b"%s %d Tf 1 0 0 1 %.2f %.2f Tm (%s) Tj" % (f, size, x, 792 - y, escape(text)))
        ops.append(b"ET")
        content = b"\n".join(ops)
        if compress:
            content = zlib.compress(content)
            stream = b"<< /Length %d /Filter /FlateDecode >>\nstream\n%s\nendstream" % (len(content), content)
        else:
            stream = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)
        contents = add(stream)
        extra = b" /Rotate %d" % rotate if rotate else b""
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                        b"/Resources << /Font << /F1 %d 0 R /F2 %d 0 R >> >>%s >>" % (
                            pages_id, contents, font, bold, extra)))
    return document(objects, pages_id, kids)


def font_places():
    """A PDF whose glyphs take their fonts from the places poppler's font scan looks: the page's
    resources, a form XObject's, a form nested in a form, an annotation's appearance, a font dict
    given in place rather than by reference (page 2); with a font entry that is no font and one
    that does not load."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    def stream(head, content):
        return b"<< %s /Length %d >>\nstream\n%s\nendstream" % (head, len(content), content)

    def base(name):
        return add(b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /Encoding /WinAnsiEncoding >>" % name)

    page_font, form_font, inner_font, note_font = (
        base(b"Courier"), base(b"Helvetica"), base(b"Times-Roman"), base(b"Courier-Oblique"))
    not_a_font = add(b"42")
    broken_font = add(b"<< /Type /Font /Subtype /Type0 /BaseFont /Broken >>")
    inner = add(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                       b"/Resources << /Font << /F3 %d 0 R >> >>" % inner_font,
                       b"BT /F3 12 Tf 72 560 Td (INNER FORM TEXT) Tj ET"))
    form = add(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                      b"/Resources << /Font << /F2 %d 0 R >> /XObject << /X3 %d 0 R >> >>" % (
                          form_font, inner),
                      b"BT /F2 12 Tf 72 600 Td (FORM TEXT) Tj ET /X3 Do"))
    note = add(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 228 40] "
                      b"/Resources << /Font << /F4 %d 0 R >> >>" % note_font,
                      b"BT /F4 12 Tf 2 14 Td (NOTE TEXT) Tj ET"))
    annot = add(b"<< /Type /Annot /Subtype /Square /Rect [72 400 300 440] /AP << /N %d 0 R >> >>" % note)
    pages_id = add(b"")
    first = add(stream(b"", b"BT /F1 12 Tf 72 700 Td (PAGE TEXT) Tj /F6 12 Tf (LOST) Tj ET /X1 Do"))
    second = add(stream(b"", b"BT /F1 12 Tf 72 700 Td (FONT GIVEN IN PLACE) Tj ET"))
    kids = [
        add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
            b"/Resources << /Font << /F1 %d 0 R /F5 %d 0 R /F6 %d 0 R >> /XObject << /X1 %d 0 R >> >> "
            b"/Annots [%d 0 R] >>" % (pages_id, first, page_font, not_a_font, broken_font, form, annot)),
        add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
            b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >> >> >> >>" % (
                pages_id, second)),
    ]
    return document(objects, pages_id, kids)


def text_states():
    """Pages whose text states make poppler place glyphs out of their order (mirrored, upside down
    against the page, running backwards, with no size or no advance), a page turned as a whole,
    and text inside deeply nested graphics states: each a title page and a script page."""
    title = [(250, 500, "THE LAST LIGHT"), (270, 450, "Written by"), (270, 420, "Jane Doe")]
    body = [(108, 720, "INT. KITCHEN - DAY"), (108, 696, "The kettle whistles."),
            (252, 672, "LENA"), (180, 660, "Tea?")]

    def lines(rows, state=b""):
        return b"".join(b"BT /F1 12 Tf %s %d %d Td (%s) Tj ET\n" % (state, x, y, escape(t)) for x, y, t in rows)

    def matrix(rows, m, turned):
        out = b""
        for x, y, t in rows:
            at = (612 - x, 792 - y) if turned else (x + len(t) * PITCH, y)
            out += b"BT /F1 12 Tf %s %.1f %.1f Tm (%s) Tj ET\n" % (m, at[0], at[1], escape(t))
        return out

    def document_of(contents, font_extra=b""):
        objects = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier %s >>" % font_extra, b""]
        kids = []
        for content in contents:
            # Compressed, so that the long runs of operators make a small seed.
            packed = zlib.compress(content)
            objects.append(b"<< /Length %d /Filter /FlateDecode >>\nstream\n%s\nendstream" % (
                len(packed), packed))
            objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                           b"/Resources << /Font << /F1 1 0 R >> >> >>" % len(objects))
            kids.append(len(objects))
        return document(objects, 2, kids)

    negative_widths = b"/FirstChar 32 /LastChar 126 /Widths [%s]" % b" ".join([b"-600"] * 95)
    one_line_upside_down = (b"BT /F1 -12 Tf 237.6 732 Td (INT. KITCHEN - DAY) Tj ET\n" +
                            lines(body[1:]))
    return {
        "state-turned-upside-down.pdf": document_of([matrix(title, b"-1 0 0 -1", True),
                                                     matrix(body, b"-1 0 0 -1", True)]),
        "state-one-line-upside-down.pdf": document_of([lines(title), one_line_upside_down]),
        "state-zero-font-size.pdf": document_of([lines(title, b"/F1 0 Tf"), lines(body, b"/F1 0 Tf")]),
        "state-zero-scaling.pdf": document_of([lines(title), lines(body, b"0 Tz")]),
        "state-negative-scaling.pdf": document_of([lines(title, b"-100 Tz"), lines(body, b"-100 Tz")]),
        "state-huge-first-char.pdf": document_of(
            [lines(title), lines(body)], b"/FirstChar 4294967295 /LastChar 4294967295 /Widths [600]"),
        "state-negative-widths.pdf": document_of([lines(title), lines(body)], negative_widths),
        "state-mirrored-matrix.pdf": document_of([matrix(title, b"-1 0 0 1", False),
                                                  matrix(body, b"-1 0 0 1", False)]),
        "state-nested-graphics.pdf": document_of([lines(title),
                                                  b"q " * 100000 + lines(body) + b"Q " * 100000]),
    }


def wrap(text, width):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = ""
        line = (line + " " + word) if line else word
    return lines + ([line] if line else [])


def read_sample():
    title, elements = {}, []
    with open(os.path.join(ROOT, "resources/samples/sample-short.fountain"), encoding="utf-8") as f:
        blocks = f.read().split("\n\n")
    for line in blocks[0].splitlines():
        key, _, value = line.partition(":")
        title[key.strip()] = value.strip()
    for block in blocks[1:]:
        lines = [l for l in block.splitlines() if l.strip()]
        if not lines:
            continue
        first = lines[0].strip()
        if re.match(r"^(INT|EXT)[. ]", first):
            elements.append(("scene", first))
        elif first.endswith(("TO:", "IN:", "OUT.")) and first.isupper():
            elements.append(("transition", first))
        elif first.isupper() and len(lines) > 1 and len(first) < 40:
            elements.append(("character", first))
            for line in lines[1:]:
                kind = "parenthetical" if line.strip().startswith("(") else "dialogue"
                elements.append((kind, line.strip()))
        else:
            elements.append(("action", " ".join(l.strip() for l in lines)))
    return title, elements


def title_page(title):
    page = [(306 - len(title.get("Title", "")) * PITCH / 2, 300, 12, title.get("Title", "").upper())]
    y = 336
    for key in ("Credit", "Author"):
        text = title.get(key, "")
        page.append((306 - len(text) * PITCH / 2, y, 12, text))
        y += 24
    page.append((108, 700, 12, "Draft: " + title.get("Draft date", "")))
    page.append((108, 712, 12, "nell@example.com"))
    return page


def body_pages(elements, watermark=None, dual=False):
    pages, page, line = [], None, PER_PAGE
    previous = None

    def new_page():
        nonlocal page, line
        page = []
        pages.append(page)
        line = 0
        if len(pages) > 1:
            page.append((504, 36, 12, "%d." % len(pages)))
        if watermark:
            page.append((160, 560, 72, watermark, "watermark"))

    i = 0
    while i < len(elements):
        kind, text = elements[i]
        if dual and kind == "character" and i + 3 < len(elements) and elements[i + 2][0] == "character":
            # Two speakers side by side.
            left = [(elements[i][1], 0)] + [(l, 0) for l in wrap(elements[i + 1][1], 24)]
            right = [(elements[i + 2][1], 0)] + [(l, 0) for l in wrap(elements[i + 3][1], 24)]
            if line + 1 + max(len(left), len(right)) > PER_PAGE:
                new_page()
            elif page is None:
                new_page()
            line += 1
            for row in range(max(len(left), len(right))):
                y = TOP + LINE * (line + 1)
                if row < len(left):
                    page.append((140 + (40 if row == 0 else 0), y, 12, left[row][0]))
                if row < len(right):
                    page.append((340 + (40 if row == 0 else 0), y, 12, right[row][0]))
                line += 1
            previous = "dialogue"
            i += 4
            continue
        x, width = COLUMNS[kind]
        lines = wrap(text, width)
        if page is None or line + len(lines) + 1 > PER_PAGE:
            new_page()
        elif previous is not None and kind not in ("dialogue", "parenthetical"):
            line += 1
        for l in lines:
            lx = x + (width - len(l)) * PITCH if kind == "transition" else x
            page.append((lx, TOP + LINE * (line + 1), 12, l, "bold") if kind == "scene" else
                        (lx, TOP + LINE * (line + 1), 12, l))
            line += 1
        previous = kind
        i += 1
    return pages


def broken(whole):
    cut = whole[: len(whole) // 2]
    no_xref = whole[: whole.rfind(b"xref")]
    huge_count = whole.replace(b"/Count", b"/Count 2147483647 /Ignored", 1)
    bad_length = re.sub(rb"/Length \d+", b"/Length 999999", whole, count=1)
    nested = b"%PDF-1.4\n1 0 obj\n" + b"[" * 5000 + b"]" * 5000 + b"\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n"
    loop = (b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
            b"2 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 1 >>\nendobj\n"
            b"trailer\n<< /Root 1 0 R >>\n%%EOF\n")
    return {
        "broken-truncated.pdf": cut, "broken-no-xref.pdf": no_xref,
        "broken-huge-page-count.pdf": huge_count, "broken-stream-length.pdf": bad_length,
        "broken-deep-nesting.pdf": nested, "broken-page-tree-loop.pdf": loop,
        "broken-header-only.pdf": b"%PDF-1.7\n", "broken-empty.pdf": b"",
    }


def frames(helper, path):
    """What the helper answers for every page of the PDF at path."""
    probe = subprocess.run([helper, path], input=b"", capture_output=True, timeout=60)
    count = int.from_bytes(probe.stdout[8:12], "big", signed=True) if len(probe.stdout) >= 12 else -1
    requests = "".join("%d\n" % i for i in range(max(0, min(count, 3)))).encode()
    return subprocess.run([helper, path], input=requests, capture_output=True, timeout=120).stdout


def frame(payload):
    return len(payload).to_bytes(4, "big") + payload


def qstring(text):
    data = text.encode("utf-16-be", "surrogatepass")
    return len(data).to_bytes(4, "big") + data


# In place of a glyph's font: "the same font as the glyph before on the page".
SAME_FONT = object()


def font_field(font):
    return (0xFFFFFFFE).to_bytes(4, "big") if font is SAME_FONT else qstring(font)


def page_payload(media, words, out_of_order=None):
    """A page answer: words as (text, space_after, boxes, fonts), boxes as (x, y, w, h); a font
    may be SAME_FONT. The count of glyphs out of order that ends a helper's answer is written when
    given."""
    out = b"PDP1" + b"\x01" + b"".join(struct.pack(">d", v) for v in media)
    out += len(words).to_bytes(4, "big")
    for text, space, boxes, fonts in words:
        out += qstring(text) + (b"\x01" if space else b"\x00") + len(boxes).to_bytes(4, "big")
        out += b"".join(struct.pack(">dddd", *box) for box in boxes)
        out += len(fonts).to_bytes(4, "big") + b"".join(font_field(f) for f in fonts)
    if out_of_order is not None:
        out += out_of_order.to_bytes(4, "big")
    return out


def opened(count):
    return frame(b"PDO1" + struct.pack(">i", count))


def hand_made_streams():
    """Answer streams no PDF made: the oddities a hostile or broken helper answer can hold."""
    letter = (0, 0, 612, 792)
    nan, inf = float("nan"), float("inf")

    def word(text, x, y, w=7.2, h=12, font="Courier", space=True):
        return (text, space, [(x + i * w, y, w, h) for i in range(len(text))], [font] * len(text))

    heading = word("INT.", 108, 700)
    return {
        "hand-huge-page-count.frames": opened(2147483647),
        "hand-negative-page-count.frames": opened(-1),
        "hand-no-pages.frames": opened(0),
        "hand-missing-pages.frames": opened(3) + frame(page_payload(letter, [heading])),
        "hand-absent-page.frames": opened(2) + frame(b"PDP1\x00") + frame(page_payload(letter, [heading])),
        "hand-undecodable-page.frames": opened(1) + frame(b"PDP1\x01\x00"),
        "hand-oversized-frame.frames": opened(1) + (0x7FFFFFFF).to_bytes(4, "big"),
        "hand-odd-boxes.frames": opened(1) + frame(page_payload((0, 0, nan, -5), [
            word("HELLO", nan, inf), word("WORLD", -1e308, 1e308, w=-3, h=0),
            ("GLYPHS", False, [], []), ("A", True, [(0, 0, 0, 0)] * 9, ["Bold"] * 3),
            word("ZERO", 0, 0, w=0, h=0)])),
        "hand-zero-media-box.frames": opened(1) + frame(page_payload((0, 0, 0, 0), [heading])),
        "hand-one-column-of-letters.frames": opened(1) + frame(page_payload(letter, [
            word(chr(65 + i % 26), 300, 780 - i * 0.5) for i in range(400)])),
        "hand-giant-type.frames": opened(2) + 2 * frame(page_payload(letter, [
            word("DRAFT", 100, 300, w=90, h=150, font="Helvetica-Bold"),
            word("EXT. ROAD - DAY", 108, 700)])),
        "hand-same-font-runs.frames": opened(1) + frame(page_payload(letter, [
            ("INT.", True, [(108 + i * 7.2, 700, 7.2, 12) for i in range(4)],
             ["Courier-Bold"] + [SAME_FONT] * 3),
            ("HOUSE", False, [(144 + i * 7.2, 700, 7.2, 12) for i in range(5)],
             [SAME_FONT, "Courier", SAME_FONT, "", SAME_FONT])])),
        "hand-same-font-first.frames": opened(1) + frame(page_payload(letter, [
            ("A", True, [(108, 700, 7.2, 12)], [SAME_FONT])])),
        "hand-surrogates.frames": opened(1) + frame(page_payload(letter, [
            ("\U0001F600 \ud800", True, [(108, 700, 7.2, 12)] * 2, ["Courier"] * 2)])),
        "hand-out-of-order.frames": opened(2) + frame(page_payload(letter, [heading], 0)) +
        frame(page_payload(letter, [word("YAD", 108, 700)], 3)),
        "hand-trailing-bytes.frames": opened(1) + frame(page_payload(letter, [heading], 0) + b"\x00"),
    }


def main():
    helper = sys.argv[1]
    os.makedirs(PDF_OUT, exist_ok=True)
    os.makedirs(FRAMES_OUT, exist_ok=True)
    title, elements = read_sample()
    short = elements[:40]
    files = {
        "script-with-title-page.pdf": pdf([title_page(title)] + body_pages(elements)),
        "script-compressed.pdf": pdf(body_pages(short), compress=True),
        "script-dual-dialogue.pdf": pdf(body_pages(elements, dual=True)),
        "script-watermark.pdf": pdf(body_pages(short, watermark="DRAFT COPY")),
        "script-turned-page.pdf": pdf(body_pages(short[:12]), rotate=90),
        "title-page-only.pdf": pdf([title_page(title)]),
        "fonts-in-forms-and-annotations.pdf": font_places(),
    }
    files.update(broken(files["script-compressed.pdf"]))
    files.update(text_states())
    for name, data in files.items():
        with open(os.path.join(PDF_OUT, name), "wb") as f:
            f.write(data)
        answer = frames(helper, os.path.join(PDF_OUT, name))
        with open(os.path.join(FRAMES_OUT, name[:-4] + ".frames"), "wb") as f:
            f.write(answer)
    # PDFs kept as they came: exported by the application ("app-*.pdf") or printed by another
    # screenwriting tool ("peer-*.pdf"); only their helper answers are written here.
    for name in sorted(os.listdir(PDF_OUT)):
        if name.endswith(".pdf") and name.startswith(("app-", "peer-")):
            answer = frames(helper, os.path.join(PDF_OUT, name))
            with open(os.path.join(FRAMES_OUT, name[:-4] + ".frames"), "wb") as f:
                f.write(answer)
    for name, data in hand_made_streams().items():
        with open(os.path.join(FRAMES_OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
