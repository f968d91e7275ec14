/*
 * Builds a complete TrueType file in memory from glyph outlines that Qt hands out as painter
 * paths. Each glyph goes through contoursOf, which turns its path into whole-unit points, and then
 * glyphRecord, which packs those points into a glyf entry. The build method runs that loop,
 * gathers the maxima and extremes on the way and only afterwards writes the tables that need them.
 * The tables are joined last, because the directory needs their sizes and checksums and head needs
 * a checksum over the whole file. Outlines are taken at one pixel per design unit, so path
 * coordinates need no scaling.
 */
#include "pagination/TrueTypeOutlines.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vivevod {
namespace {

struct OutlinePoint {
    int x = 0;
    int y = 0;
    bool onCurve = true;
};

using Contour = std::vector<OutlinePoint>;

// Big-endian writing into a font table.
struct TableBytes {
    QByteArray bytes;
    void u8(int v) { bytes.append(char(quint8(v))); }
    // Writes the low 16 bits, so a negative value comes out in two's complement: -2 becomes FF FE.
    // Signed and unsigned fields can therefore share this writer, as long as the caller keeps the
    // value within 16 bits.
    void u16(int v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(quint32 v) {
        u16(int(v >> 16));
        u16(int(v & 0xffff));
    }
    // A 16.16 number given as its two halves: fixed(1, 0) writes 00 01 00 00.
    void fixed(int whole, int fraction) {
        u16(whole);
        u16(fraction);
    }
    void zeros(int n) { bytes.append(n, '\0'); }
};

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int roundedUnit(double v) {
    return int(std::lround(v));
}

// The contours of a glyph's path (y down, in design units) as TrueType points (y up): straight
// segments as on-curve points, each cubic as a chain of quadratics close enough to it.
std::vector<Contour> contoursOf(const QPainterPath& path) {
    constexpr double tolerance = 0.25;  // design units
    std::vector<Contour> contours;
    // The pen position, kept unrounded so that the rounding of stored points does not creep into
    // the curve that follows.
    QPointF current;
    // Negating y turns Qt's downward axis into the font's upward one. Both lambdas write to the
    // last contour, so one must exist before they are called.
    const auto addOn = [&](QPointF p) {
        contours.back().push_back({roundedUnit(p.x()), roundedUnit(-p.y()), true});
    };
    const auto addOff = [&](QPointF p) {
        contours.back().push_back({roundedUnit(p.x()), roundedUnit(-p.y()), false});
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            contours.emplace_back();
            current = e;
            addOn(current);
        } else if (e.isLineTo()) {
            if (contours.empty()) {
                contours.emplace_back();
            }
            current = e;
            addOn(current);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            if (contours.empty()) {
                contours.emplace_back();
            }
            const QPointF p0 = current;
            const QPointF c1 = e;
            const QPointF c2 = path.elementAt(i + 1);
            const QPointF p3 = path.elementAt(i + 2);
            // Qt stores a cubic as three elements. The last two are skipped here and the loop's
            // own step passes the first.
            i += 2;
            // The distance of a cubic from its best quadratic, shrinking with the cube of the
            // number of pieces it is cut into.
            const QPointF third = p3 - 3 * c2 + 3 * c1 - p0;
            // A quadratic written as a cubic has a zero difference here and stays one piece. A
            // difference of 1000 units gives an error of about 48.1, which is 192 times the
            // tolerance; the cube root is 5.77, so the curve is cut into 6. The lower limit of 1
            // makes sure the end point is written, and the upper one bounds the number of points.
            const double error = std::hypot(third.x(), third.y()) * std::sqrt(3.0) / 36;
            const int pieces = std::clamp(int(std::ceil(std::cbrt(error / tolerance))), 1, 16);
            const auto at = [&](double t) {
                const double u = 1 - t;
                return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
            };
            const auto slope = [&](double t) {
                const double u = 1 - t;
                return 3 * u * u * (c1 - p0) + 6 * u * t * (c2 - c1) + 3 * t * t * (p3 - c2);
            };
            for (int k = 0; k < pieces; ++k) {
                const double t0 = double(k) / pieces;
                const double t1 = double(k + 1) / pieces;
                // The inner control points of a cubic lie a third of the parameter step along the
                // tangent at each end, which is how b and c are found for the piece from t0 to t1.
                const double h = (t1 - t0) / 3;
                const QPointF a = at(t0);
                const QPointF d = at(t1);
                const QPointF b = a + h * slope(t0);
                const QPointF c = d - h * slope(t1);
                // The mean of the two control points that the ends suggest, (3b - a) / 2 and (3c -
                // d) / 2. With a and d at 0 and b and c at 4 it gives 6, the point of the
                // quadratic that this cubic repeats.
                addOff((3 * (b + c) - a - d) / 4);
                addOn(d);
            }
            // The exact end, not the rounded point just stored, starts the next segment.
            current = p3;
        }
    }
    // TrueType contours close themselves: a last point on the first is dropped, and so are
    // contours too short to enclose anything.
    std::vector<Contour> out;
    for (Contour& contour : contours) {
        // A loop, because rounding to whole units can leave several trailing points on the first
        // one. It stops at an off-curve point, which still shapes the closing curve, and at a
        // single point, so front() and back() stay valid.
        while (contour.size() > 1 && contour.back().onCurve &&
               contour.back().x == contour.front().x && contour.back().y == contour.front().y) {
            contour.pop_back();
        }
        if (contour.size() >= 2) {
            out.push_back(std::move(contour));
        }
    }
    return out;
}

// Extremes over the stored points, off-curve ones included, so the box can be larger than the ink
// itself.
struct GlyphBounds {
    int xMin = 0;
    int yMin = 0;
    int xMax = 0;
    int yMax = 0;
};

// A simple glyph's record (no instructions); empty for a glyph without contours.
QByteArray glyphRecord(const std::vector<Contour>& contours, GlyphBounds* bounds, int* points) {
    *points = 0;
    // A blank glyph such as a space takes no bytes in glyf; two equal neighbouring offsets in loca
    // say so.
    if (contours.empty()) {
        *bounds = {};
        return {};
    }
    // Starts inside out, so the first point replaces all four values.
    GlyphBounds box{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                    std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
    for (const Contour& contour : contours) {
        for (const OutlinePoint& p : contour) {
            box.xMin = std::min(box.xMin, p.x);
            box.yMin = std::min(box.yMin, p.y);
            box.xMax = std::max(box.xMax, p.x);
            box.yMax = std::max(box.yMax, p.y);
        }
    }
    *bounds = box;
    TableBytes out;
    out.u16(int(contours.size()));
    out.u16(box.xMin);
    out.u16(box.yMin);
    out.u16(box.xMax);
    out.u16(box.yMax);
    // The format stores the index of each contour's last point, counted through the whole glyph:
    // contours of 4 and 3 points write 3 and 6, and the point count is 7.
    int end = -1;
    for (const Contour& contour : contours) {
        end += int(contour.size());
        out.u16(end);
    }
    *points = end + 1;
    out.u16(0);  // no instructions
    // Collected apart because the format lists all the flags first, then all the x moves, then all
    // the y moves.
    QByteArray flags;
    TableBytes xs;
    TableBytes ys;
    // Points are stored as moves from the previous point. The first move starts at the origin, and
    // the position carries over from one contour to the next.
    int x = 0;
    int y = 0;
    for (const Contour& contour : contours) {
        for (const OutlinePoint& p : contour) {
            quint8 flag = p.onCurve ? 0x01 : 0x00;
            // A coordinate's move: none (the "same" bit alone), a byte with the "short" bit and
            // the sign in the "same" bit, or a signed 16-bit word.
            const auto encode = [&flag](int delta, quint8 shortBit, quint8 sameBit,
                                        TableBytes& to) {
                if (delta == 0) {
                    flag |= sameBit;
                } else if (delta > -256 && delta < 256) {
                    flag |= shortBit | (delta > 0 ? sameBit : 0);
                    to.u8(std::abs(delta));
                } else {
                    to.u16(delta);
                }
            };
            // For x, a move of 5 sets 0x12 and writes 05, a move of -5 sets only 0x02 and also
            // writes 05, and a move of 300 sets neither bit and writes 01 2C.
            encode(p.x - x, 0x02, 0x10, xs);
            encode(p.y - y, 0x04, 0x20, ys);
            flags.append(char(flag));
            x = p.x;
            y = p.y;
        }
    }
    out.bytes += flags;
    out.bytes += xs.bytes;
    out.bytes += ys.bytes;
    // The padding belongs to the record, so the next glyph starts at a multiple of four in glyf.
    while (out.bytes.size() % 4 != 0) {
        out.u8(0);
    }
    return out.bytes;
}

// Adds the data up as big-endian 32-bit words, wrapping on overflow. A short tail counts as if
// filled with zeros, which matches the padding in the file: 00 00 00 01 02 gives 0x02000001.
quint32 tableChecksum(const QByteArray& data) {
    quint32 sum = 0;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k) {
            word = (word << 8) | (i + k < n ? quint8(data[i + k]) : 0u);
        }
        sum += word;
    }
    return sum;
}

// The caller must make sure that both bytes exist. The casts to quint8 keep bytes of 0x80 and
// above from being sign-extended.
quint16 bigEndian16(const QByteArray& data, qsizetype at) {
    return quint16((quint8(data[at]) << 8) | quint8(data[at + 1]));
}

// The advances of `glyphs` in design units, read from the font's horizontal metrics (a glyph
// past the last full record has the last record's advance, as readers take it); nothing when the
// font has no readable metrics or has variations, whose advances the table alone does not give.
std::optional<std::vector<int>> tableAdvances(const QRawFont& font,
                                              const std::vector<quint32>& glyphs) {
    if (!font.fontTable("fvar").isEmpty()) {
        return std::nullopt;
    }
    const QByteArray hhea = font.fontTable("hhea");
    const QByteArray hmtx = font.fontTable("hmtx");
    // The number of full hmtx records is the last field of hhea, at byte 34, so a shorter table
    // cannot supply it.
    if (hhea.size() < 36) {
        return std::nullopt;
    }
    const int records = bigEndian16(hhea, 34);
    // Rules out zero records, for which records - 1 below would wrap, and guarantees that each
    // record looked up lies inside hmtx.
    if (records == 0 || hmtx.size() < qsizetype(records) * 4) {
        return std::nullopt;
    }
    std::vector<int> advances;
    advances.reserve(glyphs.size());
    for (const quint32 glyph : glyphs) {
        // With 3 records, glyph 7 reads record 2, at byte 8. A record is four bytes: the advance,
        // then the left side bearing.
        const qsizetype record = qsizetype(std::min(glyph, quint32(records - 1)));
        advances.push_back(bigEndian16(hmtx, record * 4));
    }
    return advances;
}

}  // namespace

bool TrueTypeOutlines::hasOutlines(const QRawFont& font) {
    // Table tags have four characters, so the one for CFF carries a trailing space.
    return !font.fontTable("glyf").isEmpty() || !font.fontTable("CFF ").isEmpty() ||
           !font.fontTable("CFF2").isEmpty();
}

std::optional<TrueTypeOutlines::Program> TrueTypeOutlines::build(const QRawFont& font,
                                                                 const std::vector<quint32>& glyphs,
                                                                 QString* error) {
    // The caller may pass a null error, and the reason is then dropped.
    const auto fail = [&](const QString& why) -> std::optional<Program> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    const QString name = font.familyName() + QLatin1Char(' ') + font.styleName();
    if (!font.isValid()) {
        return fail(QStringLiteral("the font %1 could not be read").arg(name));
    }
    if (!hasOutlines(font)) {
        return fail(QStringLiteral("the font %1 has no outlines to embed").arg(name));
    }
    const int unitsPerEm = int(std::lround(font.unitsPerEm()));
    // The head table allows 16 to 16384 units per em, and the glyph count has to fit the 16-bit
    // fields of maxp and hhea.
    if (unitsPerEm < 16 || unitsPerEm > 16384 || glyphs.empty() || glyphs.size() > 65535) {
        return fail(QStringLiteral("the font %1 could not be read").arg(name));
    }
    QRawFont design = font;
    // At this size one pixel is one design unit. The size is set on a copy, so the caller's font
    // keeps its own.
    design.setPixelSize(unitsPerEm);

    Program program;
    program.unitsPerEm = unitsPerEm;
    program.ascent = design.ascent();
    // Qt gives the descent as a positive distance below the baseline, while the font tables want
    // it negative.
    program.descent = -design.descent();
    // From the metrics table when it gives them: asking the font engine loads every glyph's
    // outline a second time.
    std::optional<std::vector<int>> advances = tableAdvances(font, glyphs);
    if (!advances) {
        const QList<QPointF> measured = design.advancesForGlyphIndexes(
            QList<quint32>(glyphs.begin(), glyphs.end()), QRawFont::UseDesignMetrics);
        // The loop below looks up advances by position, so there has to be one for each glyph.
        if (measured.size() != qsizetype(glyphs.size())) {
            return fail(QStringLiteral("the font %1 could not be read").arg(name));
        }
        advances.emplace();
        for (const QPointF& advance : measured) {
            // An advance in hmtx is unsigned, so a negative one is raised to zero.
            advances->push_back(std::max(0, roundedUnit(advance.x())));
        }
    }

    QByteArray glyf;
    TableBytes loca;
    TableBytes hmtx;
    GlyphBounds all{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                    std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
    int maxPoints = 0;
    int maxContours = 0;
    int advanceMax = 0;
    int minLeft = std::numeric_limits<int>::max();
    int minRight = std::numeric_limits<int>::max();
    int maxExtent = 0;
    bool anyInk = false;
    // Position i becomes the glyph's number in the program, so loca, hmtx and program.advances
    // must all gain their entry in this same order.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const std::vector<Contour> contours = contoursOf(design.pathForGlyph(glyphs[i]));
        GlyphBounds box;
        int points = 0;
        const QByteArray record = glyphRecord(contours, &box, &points);
        if (points > 65535) {
            return fail(QStringLiteral("a glyph of the font %1 is too complex").arg(name));
        }
        // Written before the record is added, so it is the offset where the glyph starts. Records
        // of 0 and 40 bytes give the offsets 0, 0 and, with the closing entry after the loop, 40.
        loca.u32(quint32(glyf.size()));
        glyf += record;
        const int advance = (*advances)[i];
        program.advances.push_back(advance);
        hmtx.u16(advance);
        hmtx.u16(box.xMin);
        advanceMax = std::max(advanceMax, advance);
        maxPoints = std::max(maxPoints, points);
        maxContours = std::max(maxContours, int(contours.size()));
        // A blank glyph has an all-zero box, which would pull the font's bounds and bearings
        // towards the origin.
        if (!record.isEmpty()) {
            anyInk = true;
            all.xMin = std::min(all.xMin, box.xMin);
            all.yMin = std::min(all.yMin, box.yMin);
            all.xMax = std::max(all.xMax, box.xMax);
            all.yMax = std::max(all.yMax, box.yMax);
            minLeft = std::min(minLeft, box.xMin);
            // Negative when the ink reaches past the advance: 500 - 520 gives -20.
            minRight = std::min(minRight, advance - box.xMax);
            maxExtent = std::max(maxExtent, box.xMax);
        }
    }
    loca.u32(quint32(glyf.size()));
    // Without ink the starting extremes are still in place and would end up in head and hhea.
    if (!anyInk) {
        all = {};
        minLeft = minRight = 0;
    }
    // With y up, top() of this rectangle holds yMin and bottom() holds yMax.
    program.boundingBox = QRectF(QPointF(all.xMin, all.yMin), QPointF(all.xMax, all.yMax));
    const int count = int(glyphs.size());

    TableBytes head;
    head.fixed(1, 0);
    head.fixed(1, 0);
    head.u32(0);  // checksum adjustment, set below
    head.u32(0x5F0F3CF5);
    head.u16(0x000B);
    head.u16(unitsPerEm);
    head.zeros(16);  // created, modified
    head.u16(all.xMin);
    head.u16(all.yMin);
    head.u16(all.xMax);
    head.u16(all.yMax);
    head.u16(0);  // mac style
    head.u16(8);  // lowest readable size
    head.u16(2);  // direction hint
    head.u16(1);  // long offsets in loca
    head.u16(0);

    TableBytes hhea;
    hhea.fixed(1, 0);
    hhea.u16(roundedUnit(program.ascent));
    hhea.u16(roundedUnit(program.descent));
    hhea.u16(roundedUnit(design.leading()));
    hhea.u16(advanceMax);
    hhea.u16(minLeft);
    hhea.u16(minRight);
    hhea.u16(maxExtent);
    hhea.u16(1);  // caret slope: upright
    hhea.u16(0);
    hhea.u16(0);
    hhea.zeros(8);
    hhea.u16(0);
    // The number of full hmtx records; it equals the glyph count because each glyph wrote its own
    // advance and bearing.
    hhea.u16(count);

    TableBytes maxp;
    maxp.fixed(1, 0);
    maxp.u16(count);
    maxp.u16(maxPoints);
    maxp.u16(maxContours);
    maxp.zeros(4);  // composite points and contours
    maxp.u16(2);    // zones
    maxp.zeros(16);

    TableBytes post;
    post.fixed(3, 0);
    post.zeros(28);

    struct Table {
        const char* tag;
        QByteArray data;
    };
    // In the order of their tags, as the table directory wants them.
    std::vector<Table> tables = {{"glyf", glyf},       {"head", head.bytes}, {"hhea", hhea.bytes},
                                 {"hmtx", hmtx.bytes}, {"loca", loca.bytes}, {"maxp", maxp.bytes},
                                 {"post", post.bytes}};
    const int tableCount = int(tables.size());
    int power = 1;
    int log2 = 0;
    // Finds the largest power of two not above the table count. Seven tables give 4 and 2, so the
    // three search fields hold 64, 2 and 112 - 64 = 48.
    while (power * 2 <= tableCount) {
        power *= 2;
        ++log2;
    }
    TableBytes file;
    file.fixed(1, 0);
    file.u16(tableCount);
    file.u16(power * 16);
    file.u16(log2);
    file.u16(tableCount * 16 - power * 16);
    // The data starts after 12 header bytes and 16 directory bytes per table, at 124 for seven
    // tables.
    quint32 offset = quint32(12 + 16 * tableCount);
    for (const Table& table : tables) {
        file.bytes.append(table.tag, 4);
        file.u32(tableChecksum(table.data));
        file.u32(offset);
        file.u32(quint32(table.data.size()));
        // The directory records the true size, but the next table starts at a multiple of four:
        // the 54 bytes of head move the offset by 56. The padding loop below must round the same
        // way.
        offset += quint32((table.data.size() + 3) & ~3);
    }
    qsizetype headOffset = 0;
    for (const Table& table : tables) {
        if (qstrcmp(table.tag, "head") == 0) {
            headOffset = file.bytes.size();
        }
        file.bytes += table.data;
        while (file.bytes.size() % 4 != 0) {
            file.u8(0);
        }
    }
    // Taken while the field in head is still zero. Filling in the difference afterwards makes the
    // words of the whole file add up to the constant. The checksum of head in the directory stays
    // the one computed with the zero.
    const quint32 adjustment = 0xB1B0AFBAu - tableChecksum(file.bytes);
    for (int k = 0; k < 4; ++k) {
        // The field follows two four-byte values at the start of head and is stored high byte
        // first.
        file.bytes[headOffset + 8 + k] = char(quint8(adjustment >> (24 - 8 * k)));
    }
    program.data = std::move(file.bytes);
    return program;
}

}  // namespace vivevod
