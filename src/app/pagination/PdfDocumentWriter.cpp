/*
 * Turns QPainter calls into the bytes of a PDF document. The paint device hands out one engine,
 * which writes text runs, paths and clips as operators into the current page's content stream and
 * registers fonts and glyphs for the whole document on first use. A page that ends goes to a
 * packing thread; finish then writes pages, fonts, shared resources, page tree and cross-reference
 * table, and works once, after the painter has ended. Drawing calls report no failure themselves:
 * they leave a message in m_error, which makes finish fail. The engine remembers which colours,
 * font, stroke style and clip the stream is under, and that memory has to be reset wherever the
 * stream restores its graphics state.
 */
#include "pagination/PdfDocumentWriter.h"

#include "pagination/TrueTypeOutlines.h"

#include <QGlyphRun>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QThreadPool>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vivevod {
namespace {

// Content streams are short runs of text operators; a fast level compresses them nearly as well
// as the slow ones.
constexpr int kDeflateLevel = 1;
// Characters below this are mapped to glyphs through a table per font and size.
constexpr char16_t kDirectChars = 0x0600;

// Glyphs of a face without outlines (a colour bitmap face, as emoji come) are drawn as
// monochrome shapes made from the glyph's image at this many pixels to the em: inked where the
// image is opaque and dark, or opaque within kMaskEdge pixels of its edge (so a light glyph keeps
// its outline).
constexpr int kMaskEm = 64;
// The test looks this far in each direction, so it covers a square of 5 by 5 pixels.
constexpr int kMaskEdge = 2;

// The ink of `glyph` of `face` as rectangles of pixels at kMaskEm pixels to the em, from the
// glyph's origin on its baseline (y down), each run of ink in a row merged with the same run in
// the rows below it.
std::vector<QRect> monochromeGlyph(const QRawFont& face, quint32 glyph) {
    // Resized as a copy, so the caller's face keeps its own size.
    QRawFont raw = face;
    raw.setPixelSize(kMaskEm);
    QRectF bounds = raw.boundingRect(glyph);
    // A face may give no bounds for a glyph; the box is then its advance wide and reaches from the
    // ascent to the descent. value(0) yields a zero advance if none came back.
    if (bounds.isEmpty()) {
        const QList<QPointF> advance = raw.advancesForGlyphIndexes({glyph});
        bounds = QRectF(0, -raw.ascent(), advance.value(0).x(), raw.ascent() + raw.descent());
    }
    // One more pixel on each side leaves room for soft edges. A box over 8 em, 512 pixels, in
    // either direction gives no ink at all, which limits the image's size.
    const QRect box = bounds.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (box.isEmpty() || box.width() > 8 * kMaskEm || box.height() > 8 * kMaskEm) {
        return {};
    }
    QImage image(box.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read. Shifting by the box's corner puts
        // the whole glyph inside the image, and the rectangles add the corner back.
        QPainter painter(&image);
        QGlyphRun one;
        one.setRawFont(raw);
        one.setGlyphIndexes({glyph});
        one.setPositions({QPointF(0, 0)});
        painter.drawGlyphRun(QPointF(-box.left(), -box.top()), one);
    }
    const int width = image.width();
    const int height = image.height();
    // Points outside the image count as not opaque, so the tests near the border need no checks of
    // their own.
    const auto opaque = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && qAlpha(image.pixel(x, y)) >= 128;
    };
    const auto ink = [&](int x, int y) {
        if (!opaque(x, y)) {
            return false;
        }
        if (qGray(image.pixel(x, y)) < 128) {
            return true;
        }
        // A light pixel is inked only near a pixel that is not opaque, which leaves light shapes
        // hollow: of a white square 10 pixels wide, the two outer rings are inked and the inner 6
        // by 6 stay empty.
        for (int dy = -kMaskEdge; dy <= kMaskEdge; ++dy) {
            for (int dx = -kMaskEdge; dx <= kMaskEdge; ++dx) {
                if (!opaque(x + dx, y + dy)) {
                    return true;
                }
            }
        }
        return false;
    };
    std::vector<QRect> rects;
    std::map<std::pair<int, int>, std::size_t> above;  // the runs of the row above
    for (int y = 0; y < height; ++y) {
        // Keyed by the first column and the column after the last, with the index of the rectangle
        // the run belongs to. A run joins the one above only when both ends are equal, so a
        // slanted edge starts a new rectangle in each row where it moves.
        std::map<std::pair<int, int>, std::size_t> here;
        for (int x = 0; x < width;) {
            if (!ink(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && ink(x, y)) {
                ++x;
            }
            const std::pair<int, int> run{start, x};
            if (const auto found = above.find(run); found != above.end()) {
                // The bottom of a QRect is inclusive, so setting it to this row makes the
                // rectangle one row taller.
                rects[found->second].setBottom(box.top() + y);
                here.emplace(run, found->second);
            } else {
                rects.emplace_back(box.left() + start, box.top() + y, x - start, 1);
                here.emplace(run, rects.size() - 1);
            }
        }
        // Only runs of the row directly above can grow; a row without the run ends its rectangle.
        above = std::move(here);
    }
    return rects;
}

// The most characters writeNumber writes.
constexpr std::size_t kNumberChars = 40;

// Writes `v` as a PDF number (at most four decimals, no trailing zeros) at `out`, which has room
// for kNumberChars characters; the end of what it wrote.
char* writeNumber(char* out, double v) {
    // Without this a tiny negative value such as -0.00003 would come out as "-0".
    if (std::abs(v) < 0.00005) {
        *out = '0';
        return out + 1;
    }
    const double rounded = std::round(v);
    std::to_chars_result r;
    // Values within rounding of a whole number are written without a decimal point. The limit of
    // 1e15 keeps the cast inside the range of long long.
    if (std::abs(v - rounded) < 0.00005 && std::abs(rounded) < 1e15) {
        r = std::to_chars(out, out + kNumberChars, static_cast<long long>(rounded));
    } else {
        // Four fixed decimals, then trimmed: 12.5 is first "12.5000" and ends as "12.5". The
        // trimming stops at the point at the latest, so zeros of the whole part stay.
        r = std::to_chars(out, out + kNumberChars, v, std::chars_format::fixed, 4);
        while (r.ptr[-1] == '0') {
            --r.ptr;
        }
        if (r.ptr[-1] == '.') {
            --r.ptr;
        }
    }
    return r.ptr;
}

void appendNumber(QByteArray& out, double v) {
    char buffer[kNumberChars];
    out.append(buffer, writeNumber(buffer, v) - buffer);
}

// The numbers each followed by a space, appended at once.
void appendNumbers(QByteArray& out, std::initializer_list<double> values) {
    constexpr std::size_t kMost = 6;
    char buffer[kMost * (kNumberChars + 1)];
    char* end = buffer;
    std::size_t written = 0;
    for (const double v : values) {
        // The buffer has room for six numbers with their spaces, so a longer list is flushed in
        // batches of six.
        if (written == kMost) {
            out.append(buffer, end - buffer);
            end = buffer;
            written = 0;
        }
        end = writeNumber(end, v);
        *end++ = ' ';
        ++written;
    }
    out.append(buffer, end - buffer);
}

// The four upper-case hexadecimal digits of the low 16 bits of `v`.
void hex4(char* out, quint32 v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out[0] = digits[(v >> 12) & 15];
    out[1] = digits[(v >> 8) & 15];
    out[2] = digits[(v >> 4) & 15];
    out[3] = digits[v & 15];
}

void appendHex4(QByteArray& out, quint32 v) {
    char hex[4];
    hex4(hex, v);
    out.append(hex, 4);
}

// A name object: every byte outside the printable ASCII range and every delimiter escaped.
QByteArray nameObject(const QString& text) {
    QByteArray out("/");
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = quint8(ch);
        // Works byte by byte on the UTF-8 form: "A#1" becomes "/A#231", and an "é" becomes
        // "#C3#A9".
        if (c <= 0x20 || c >= 0x7f || QByteArrayView("#()<>[]{}/%").contains(char(c))) {
            static constexpr char digits[] = "0123456789ABCDEF";
            out.append('#');
            out.append(digits[c >> 4]);
            out.append(digits[c & 15]);
        } else {
            out.append(char(c));
        }
    }
    return out;
}

// The zlib stream of `data` (what a FlateDecode filter reads).
QByteArray deflated(const QByteArray& data) {
    QByteArray out = qCompress(data, kDeflateLevel);
    out.remove(0, 4);  // qCompress's own length prefix
    return out;
}

// The text as UTF-16 units in hexadecimal, the form a ToUnicode map takes. A character beyond the
// 16-bit range gives its two surrogates: U+1F600 becomes D83DDE00.
QByteArray unicodeHex(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        appendHex4(out, c.unicode());
    }
    return out;
}

// Whether a character can be placed as one glyph without shaping. Control characters, the soft
// hyphen and the combining marks from 0x0300 on are refused, and so is everything outside the
// listed ranges; a refusal costs only the slower path through a text layout.
bool isPlainTextChar(char16_t c) {
    if (c == u'\t') {
        return true;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0xad) {
        return false;
    }
    if (c < 0x0300) {
        return true;
    }
    if (c >= 0x0370 && c < 0x0483) {
        return true;  // Greek and Cyrillic letters
    }
    if (c >= 0x2010 && c < 0x2028) {
        return true;  // dashes, quotes, bullets, ellipsis
    }
    return c >= 0x20a0 && c < 0x20c0;  // currency signs
}

}  // namespace

// One font face of the document, with the glyphs used from it so far.
struct PdfEmbeddedFont {
    QRawFont face;
    QString postScriptName;
    QByteArray header;  // the face's header table
    int resource = 0;
    std::vector<quint16> cidOfGlyph;  // by glyph index; 0: not used yet (glyph 0 is CID 0)
    std::vector<quint32> glyphs{0};   // by CID
    std::vector<double> widths{0};    // by CID, in thousandths of the size
    // By CID, what the glyph stands for; empty when unknown. glyphs, widths and texts grow
    // together, and entry 0 is the font's missing glyph.
    std::vector<QString> texts{QString()};
    // Set when CIDs 0 to 65534 are all taken. Further glyphs then get CID 0, and finish refuses
    // the document.
    bool full = false;

    // The CID of `glyph`, registered with its width and text on first use.
    quint16 cid(quint32 glyph, double width, QStringView text) {
        if (glyph == 0) {
            return 0;
        }
        if (glyph >= cidOfGlyph.size()) {
            // Grown with 64 entries to spare, and before the reference below is taken, since
            // resizing would leave that reference dangling.
            cidOfGlyph.resize(std::size_t(glyph) + 64, 0);
        }
        quint16& slot = cidOfGlyph[glyph];
        if (slot == 0) {
            if (glyphs.size() >= 65535) {
                full = true;
                return 0;
            }
            slot = quint16(glyphs.size());
            glyphs.push_back(glyph);
            // Three decimals survive writeNumber's four, so the width in the file is exactly the
            // one emitGlyphs reckons with: 500.12345 is kept as 500.123.
            widths.push_back(std::round(width * 1000) / 1000);
            texts.push_back(text.toString());
        } else if (texts[slot].isEmpty() && !text.isEmpty()) {
            // A glyph first met without text takes it from a later use; a text once known is not
            // replaced.
            texts[slot] = text.toString();
        }
        return slot;
    }
};

// A font as text is drawn with it: one face at one size.
struct PdfFontUse {
    QFont font;
    QRawFont raw;
    // Owned by the engine. Null when the face has no outlines; its text then goes through
    // drawShapedText.
    PdfEmbeddedFont* embedded = nullptr;
    double size = 0;
    // By character: -1 is not looked up yet, 0 is a character the font lacks.
    std::vector<qint32> glyphOfChar = std::vector<qint32>(kDirectChars, -1);
    std::vector<double> advanceOfGlyph;
    // By character: the CID and advance it was placed with last (CID 0: not placed yet).
    struct PlacedChar {
        quint16 cid = 0;
        double advance = 0;
    };
    std::vector<PlacedChar> placedChars = std::vector<PlacedChar>(kDirectChars);

    // The advance of `glyph` at this font's size, measured on first use. Not-a-number marks what
    // is unmeasured, because 0 is a real advance, for instance of a mark.
    double advance(quint32 glyph) {
        if (glyph >= advanceOfGlyph.size()) {
            advanceOfGlyph.resize(std::size_t(glyph) + 64,
                                  std::numeric_limits<double>::quiet_NaN());
        }
        double& slot = advanceOfGlyph[glyph];
        if (std::isnan(slot)) {
            QPointF a;
            raw.advancesForGlyphIndexes(&glyph, &a, 1);
            slot = a.x();
        }
        return slot;
    }
};

// Paints into page content streams, keeping two sets of state: what the painter has set (pen,
// brush, transform, clip) and what the stream has last been told (colours, alpha, stroke style,
// font, written clip). Drawing compares the two and writes only the differences. Points are mapped
// through the painter's transform before they are written, so the stream's own coordinate system
// stays the page's.
class PdfPageEngine : public QPaintEngine {
  public:
    // AllFeatures makes QPainter hand its state and calls over without emulating any of it, so
    // whatever this class cannot express has to be refused through unsupported().
    PdfPageEngine(QSizeF pageSize, QPaintDevice* device)
        : QPaintEngine(AllFeatures), m_pageSize(pageSize), m_device(device) {
        // The comment line of bytes above 127 marks the file as binary for tools that would
        // otherwise treat it as text. Object offsets count from the start of m_out, so nothing may
        // be put in front later.
        m_out.append("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
        // One thread packs the pages one after another, in the order they end.
        m_packing.setMaxThreadCount(1);
    }

    bool begin(QPaintDevice*) override {
        if (m_finished) {
            return false;
        }
        // Only the first painter opens a page; a later painter on the same device goes on with the
        // page that is open.
        if (m_pages.empty()) {
            startPage();
        }
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState& changed) override {
        const DirtyFlags flags = changed.state();
        if (flags & DirtyPen) {
            m_pen = changed.pen();
        }
        if (flags & DirtyBrush) {
            m_brush = changed.brush();
        }
        if (flags & DirtyTransform) {
            m_transform = changed.transform();
        }
        if (flags & DirtyOpacity) {
            m_opacity = changed.opacity();
        }
        // Stays after the transform, because updateClip maps the new clip through m_transform.
        if (flags & (DirtyClipEnabled | DirtyClipRegion | DirtyClipPath)) {
            updateClip(changed);
        }
    }

    using QPaintEngine::drawLines;
    using QPaintEngine::drawPolygon;
    using QPaintEngine::drawRects;

    void drawTextItem(const QPointF& p, const QTextItem& item) override;
    void drawRects(const QRectF* rects, int count) override {
        // Each rectangle is a path of its own: in one path with the odd-even rule, the overlap of
        // two rectangles would be left unfilled.
        for (int i = 0; i < count; ++i) {
            QPainterPath path;
            path.addRect(rects[i]);
            drawPath(path);
        }
    }
    void drawLines(const QLineF* lines, int count) override {
        if (m_pen.style() == Qt::NoPen) {
            return;
        }
        // All lines are stroked as one path, so translucent lines that cross are not painted twice
        // at the crossing.
        QPainterPath path;
        for (int i = 0; i < count; ++i) {
            path.moveTo(lines[i].p1());
            path.lineTo(lines[i].p2());
        }
        strokePath(path);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (count < 2) {
            return;
        }
        QPainterPath path(points[0]);
        for (int i = 1; i < count; ++i) {
            path.lineTo(points[i]);
        }
        // A polyline stays open and is not filled, whatever the brush.
        if (mode == PolylineMode) {
            strokePath(path);
            return;
        }
        path.closeSubpath();
        path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
        drawPath(path);
    }
    void drawPath(const QPainterPath& path) override {
        // The fill comes first, so the inner half of the outline lies over it.
        fillPath(path);
        if (m_pen.style() != Qt::NoPen) {
            strokePath(path);
        }
    }
    // Images are refused rather than skipped: the message makes finish fail, so no document comes
    // out with a picture silently lacking.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {
        unsupported(QStringLiteral("an image"));
    }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
        unsupported(QStringLiteral("an image"));
    }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {
        unsupported(QStringLiteral("an image"));
    }

    // Pages not packed yet are left unpacked (a document given up before it was finished).
    ~PdfPageEngine() override {
        for (const std::unique_ptr<PackedPage>& page : m_packedPages) {
            [[maybe_unused]] const bool taken = m_packing.tryTake(page.get());
        }
        // Members are destroyed in reverse order, the packed pages before the pool. Without this
        // wait, the page being packed would be freed while its thread still uses it.
        m_packing.waitForDone();
    }

    // Needs an open page to end, which the first begin() provides. The transform, pen and clip the
    // painter has set carry over; the new stream is told of them as it is drawn on.
    void newPage() {
        endPage();
        startPage();
    }

    std::optional<QByteArray> finish(QString* error);

  private:
    // A glyph's place relative to its run's origin, in the painter's units with y down.
    struct Placed {
        quint16 cid = 0;
        double x = 0;
        double y = 0;
    };

    void startPage();
    void endPage();
    void updateClip(const QPaintEngineState& changed);
    void applyClip();
    void beginText();
    void endText();
    void setFillColour(const QColor& colour);
    void setStrokeColour(const QColor& colour);
    // The fill or stroke colour (`current`, set with the operator `op`) and the alpha.
    void setColour(const QColor& colour, QColor& current, const char* op);
    void setAlpha(double alpha);
    void appendPath(const QPainterPath& path);
    void fillPath(const QPainterPath& path);
    void strokePath(const QPainterPath& path);
    void emitGlyphs(PdfEmbeddedFont& font, double size, QPointF origin,
                    const std::vector<Placed>& glyphs);
    bool placePlainText(PdfFontUse& use, const QString& text, double width);
    void drawShapedText(const QPointF& p, const QTextItem& item);
    // The glyphs of a run whose face has no outlines, as monochrome shapes (monochromeGlyph) in
    // the pen's colour where the run places them.
    void drawMonochromeGlyphs(QPointF origin, const QGlyphRun& run);
    PdfFontUse* fontUse(const QFont& font);
    PdfEmbeddedFont* embeddedFont(const QRawFont& raw);
    // Keeps a message that is already there and lets drawing go on; finish reports it.
    void unsupported(const QString& what) {
        if (m_error.isEmpty()) {
            m_error = QStringLiteral("the PDF writer cannot draw %1").arg(what);
        }
    }
    // Reserves a number without writing anything, so that an object can be referred to before its
    // bytes exist. Each reserved number must reach startObject before finish writes the table, or
    // its offset would still be -1. Entry 0 stands for the table's free entry.
    int newObject() {
        m_offsets.push_back(-1);
        return int(m_offsets.size()) - 1;
    }
    // Records where the object begins, so the object's bytes have to follow at once.
    void startObject(int number) {
        m_offsets[std::size_t(number)] = m_out.size();
        m_out.append(QByteArray::number(number));
        m_out.append(" 0 obj\n");
    }
    void writeStream(int number, const QByteArray& dictionaryEntries, const QByteArray& data);
    void writePackedStream(int number, const QByteArray& dictionaryEntries,
                           const QByteArray& packed);
    // Writes the pages' content streams packed so far, in page order.
    void writePackedPages();

    QSizeF m_pageSize;
    QPaintDevice* m_device;
    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
    double m_opacity = 1;
    std::optional<QRectF> m_clip;  // in page coordinates; nothing when it holds the page
    // The clip the content stream is under now; applyClip brings it in line with m_clip just
    // before something is drawn.
    std::optional<QRectF> m_writtenClip;

    QByteArray m_out;
    std::vector<qint64> m_offsets{-1};
    std::vector<int> m_pages;  // content stream objects
    QByteArray m_content;
    // The pages' content streams are packed on a thread of their own while the next pages are
    // drawn, and written in page order when the document is finished: nothing else is written
    // between them, so the document's bytes are those of packing each page as it ends.
    // A page's content stream, packed by whoever gets to it first: the packing thread, or the
    // writer when it is finished (so that a page is written even when no thread could start).
    class PackedPage : public QRunnable {
      public:
        explicit PackedPage(QByteArray content) : m_content(std::move(content)) {
            // The engine's unique_ptr owns the task, so the pool must not delete it.
            setAutoDelete(false);
        }
        // A promise takes one value only, so a page may run once: either the pool does it or
        // tryTake has taken it back first. The exchange lets the unpacked stream go as soon as it
        // is packed.
        void run() override { m_packed.set_value(deflated(std::exchange(m_content, {}))); }
        std::future<QByteArray> packed() { return m_packed.get_future(); }

      private:
        QByteArray m_content;
        std::promise<QByteArray> m_packed;
    };
    QThreadPool m_packing;
    std::vector<std::unique_ptr<PackedPage>> m_packedPages;
    std::vector<std::future<QByteArray>> m_packedContents;
    // Pages before this index are in m_out; their futures have been read and cannot be read again.
    std::size_t m_writtenPages = 0;
    bool m_inText = false;
    bool m_finished = false;
    // Null when the stream has no font since its state was last restored, which forces a new Tf.
    const PdfEmbeddedFont* m_textFont = nullptr;
    double m_textSize = 0;
    QColor m_fillColour;
    QColor m_strokeColour;
    QByteArray m_strokeStyle;
    double m_alpha = 1;
    std::map<int, int> m_alphaStates;  // resource index by alpha in thousandths
    QString m_error;

    // Held by pointer because PdfFontUse::embedded, m_textFont and m_lastUse point to the
    // elements, which must not move when these lists grow.
    std::vector<std::unique_ptr<PdfEmbeddedFont>> m_fonts;
    std::vector<std::unique_ptr<PdfFontUse>> m_uses;
    PdfFontUse* m_lastUse = nullptr;
    std::vector<Placed> m_placed;
    // monochromeGlyph() of each glyph drawn so far, by face and glyph.
    std::map<std::tuple<QString, QString, quint32>, std::vector<QRect>> m_monochromeGlyphs;
    // The string of glyphs emitGlyphs is writing, in a buffer kept from run to run that only
    // grows, written through a pointer.
    std::vector<char> m_shown;
};

void PdfPageEngine::startPage() {
    m_content.clear();
    // Turns the page's upward y axis into the painter's downward one: on a page 792 points high, y
    // = 72 lands at 792 - 72 = 720. The q after it saves this flipped state, to which each change
    // of clip returns.
    m_content.append("1 0 0 -1 0 ");
    appendNumber(m_content, m_pageSize.height());
    m_content.append(" cm\nq\n");
    m_inText = false;
    m_textFont = nullptr;
    // These are the values a PDF page starts with, so a first drawing in opaque black writes no
    // colour. applyClip resets the same fields; one added here belongs there too. m_textSize needs
    // no reset, since a null m_textFont already forces the font to be written.
    m_fillColour = QColor(Qt::black);
    m_strokeColour = QColor(Qt::black);
    m_strokeStyle = "1 w 0 J 0 j [] 0 d";
    m_alpha = 1;
    m_writtenClip.reset();
    // Only the number is taken here; the stream is written under it in writePackedPages.
    m_pages.push_back(newObject());
}

void PdfPageEngine::endPage() {
    // A text object may not stay open across the Q that follows.
    endText();
    m_content.append("Q\n");
    // The page's task, its future and its object number sit at the same index of m_packedPages,
    // m_packedContents and m_pages, and writePackedPages relies on that.
    m_packedPages.push_back(std::make_unique<PackedPage>(std::move(m_content)));
    m_packedContents.push_back(m_packedPages.back()->packed());
    m_packing.start(m_packedPages.back().get());
    // The moved-from array is replaced by one that is known to be empty.
    m_content = QByteArray();
}

void PdfPageEngine::writePackedPages() {
    // Waits for each page in turn through its future, so the order in the file does not depend on
    // how far the packing thread has got.
    for (; m_writtenPages < m_packedPages.size(); ++m_writtenPages) {
        // A page the packing thread has not started on is packed here.
        if (m_packing.tryTake(m_packedPages[m_writtenPages].get())) {
            m_packedPages[m_writtenPages]->run();
        }
        writePackedStream(m_pages[m_writtenPages], QByteArray(),
                          m_packedContents[m_writtenPages].get());
    }
}

void PdfPageEngine::writeStream(int number, const QByteArray& entries, const QByteArray& data) {
    writePackedStream(number, entries, deflated(data));
}

// `packed` must already be a zlib stream, as the filter is declared unconditionally and /Length
// counts the packed bytes. `entries` follows the filter's name directly, so it must be empty or
// begin with a space.
void PdfPageEngine::writePackedStream(int number, const QByteArray& entries,
                                      const QByteArray& packed) {
    startObject(number);
    m_out.append("<< /Length ");
    m_out.append(QByteArray::number(packed.size()));
    m_out.append(" /Filter /FlateDecode");
    m_out.append(entries);
    m_out.append(" >>\nstream\n");
    m_out.append(packed);
    m_out.append("\nendstream\nendobj\n");
}

// The clip as the painter sets it, in its coordinates when set (the transform is up to date by
// then): only rectangles are drawn, and one that holds the page is none.
void PdfPageEngine::updateClip(const QPaintEngineState& changed) {
    // No clip asked for: the stream's old clip stays until the next drawing calls applyClip.
    if (!changed.isClipEnabled() || changed.clipOperation() == Qt::NoClip) {
        m_clip.reset();
        return;
    }
    QRectF bounds;
    bool rectangular = false;
    if (changed.state() & DirtyClipPath) {
        const QPainterPath path = changed.clipPath();
        bounds = path.boundingRect();
        QPainterPath box;
        box.addRect(bounds);
        rectangular = path.elementCount() <= 5 && (path - box).isEmpty();
    } else {
        const QRegion region = changed.clipRegion();
        bounds = region.boundingRect();
        rectangular = region.rectCount() <= 1;
    }
    // Moving and scaling keep a rectangle upright. Under rotation or shear, mapRect would give
    // only the box around it, so such a clip is refused.
    rectangular = rectangular && m_transform.type() <= QTransform::TxScale;
    bounds = m_transform.mapRect(bounds);
    if (!rectangular) {
        unsupported(QStringLiteral("a clip that is not a rectangle"));
    }
    // Dropping a clip that holds the page keeps m_clip equal to the unclipped state, and applyClip
    // then writes nothing for it.
    if (bounds.contains(QRectF(QPointF(0, 0), m_pageSize))) {
        m_clip.reset();
    } else {
        m_clip = bounds;
    }
}

// Must run before a drawing method writes colour, font or style, because changing the clip throws
// those away.
void PdfPageEngine::applyClip() {
    if (m_clip == m_writtenClip) {
        return;
    }
    // Saving and restoring the state is not allowed inside a text object.
    endText();
    // A clip in a PDF can only shrink, so the old one is removed by going back to the state saved
    // when the page began; the new q keeps that state for the next change.
    m_content.append("Q q\n");
    // The Q has also undone font, colours, stroke style and alpha. If these fields kept their old
    // values, the next drawing would take them as set and come out wrong.
    m_textFont = nullptr;
    m_fillColour = QColor(Qt::black);
    m_strokeColour = QColor(Qt::black);
    m_strokeStyle = "1 w 0 J 0 j [] 0 d";
    m_alpha = 1;
    if (m_clip) {
        appendNumbers(m_content, {m_clip->x(), m_clip->y(), m_clip->width(), m_clip->height()});
        m_content.append("re W n\n");
    }
    m_writtenClip = m_clip;
}

void PdfPageEngine::beginText() {
    if (!m_inText) {
        m_content.append("BT\n");
        m_inText = true;
    }
}

void PdfPageEngine::endText() {
    if (m_inText) {
        m_content.append("ET\n");
        m_inText = false;
    }
}

// Alphas are told apart by thousandths, and one number serves both fill and stroke. The states
// belong to the document and are numbered as they first occur: if 0.5 comes first it has key 500
// and is written "/A0 gs", for which finish writes the value 0.5. Full opacity gets a state only
// when a page returns to it from another alpha.
void PdfPageEngine::setAlpha(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    const int key = int(std::lround(alpha * 1000));
    if (key == int(std::lround(m_alpha * 1000))) {
        return;
    }
    m_alpha = alpha;
    auto it = m_alphaStates.find(key);
    if (it == m_alphaStates.end()) {
        it = m_alphaStates.emplace(key, int(m_alphaStates.size())).first;
    }
    m_content.append("/A");
    m_content.append(QByteArray::number(it->second));
    m_content.append(" gs\n");
}

void PdfPageEngine::setFillColour(const QColor& colour) {
    setColour(colour, m_fillColour, "rg\n");
}

void PdfPageEngine::setStrokeColour(const QColor& colour) {
    setColour(colour, m_strokeColour, "RG\n");
}

void PdfPageEngine::setColour(const QColor& colour, QColor& current, const char* op) {
    // The alpha is settled first and apart from the colour, because rgb() leaves it out: the same
    // red at half opacity changes only the alpha. The painter's opacity multiplies that of the
    // colour.
    setAlpha(colour.alphaF() * m_opacity);
    if (colour.rgb() == current.rgb()) {
        return;
    }
    current = colour;
    appendNumbers(m_content, {colour.redF(), colour.greenF(), colour.blueF()});
    m_content.append(op);
}

void PdfPageEngine::appendPath(const QPainterPath& path) {
    // Mapped here, so the points written are page coordinates.
    const QPainterPath mapped = m_transform.map(path);
    for (int i = 0; i < mapped.elementCount(); ++i) {
        const QPainterPath::Element e = mapped.elementAt(i);
        if (e.isMoveTo()) {
            appendNumbers(m_content, {e.x, e.y});
            m_content.append("m\n");
        } else if (e.isLineTo()) {
            appendNumbers(m_content, {e.x, e.y});
            m_content.append("l\n");
        } else if (e.isCurveTo() && i + 2 < mapped.elementCount()) {
            const QPainterPath::Element c2 = mapped.elementAt(i + 1);
            const QPainterPath::Element end = mapped.elementAt(i + 2);
            appendNumbers(m_content, {e.x, e.y, c2.x, c2.y, end.x, end.y});
            m_content.append("c\n");
            // Qt stores a curve as three elements, the first control point and two data elements;
            // the two already used are passed over.
            i += 2;
        }
    }
}

void PdfPageEngine::fillPath(const QPainterPath& path) {
    if (m_brush.style() == Qt::NoBrush || path.isEmpty()) {
        return;
    }
    // Gradients, patterns and textures cannot be written, so they fail the document instead of
    // being approximated.
    if (m_brush.style() != Qt::SolidPattern) {
        unsupported(QStringLiteral("a fill that is not a solid colour"));
        return;
    }
    // The order matters: applyClip may reset the colour, a path may not be built inside a text
    // object, and the colour must be set before the path begins, since nothing may come between a
    // path and its painting operator.
    applyClip();
    endText();
    setFillColour(m_brush.color());
    appendPath(path);
    m_content.append(path.fillRule() == Qt::WindingFill ? "f\n" : "f*\n");
}

void PdfPageEngine::strokePath(const QPainterPath& path) {
    if (m_pen.style() == Qt::NoPen || path.isEmpty()) {
        return;
    }
    if (m_pen.brush().style() != Qt::SolidPattern) {
        unsupported(QStringLiteral("a line that is not a solid colour"));
        return;
    }
    applyClip();
    endText();
    setStrokeColour(m_pen.color());
    // The stream's coordinates are not scaled, so the width has to be. The root of the determinant
    // is the mean scale: 2 by 2 doubles the width, and so does 1 by 4. A cosmetic pen keeps its
    // width under any transform.
    const double scale = m_pen.isCosmetic() ? 1.0 : std::sqrt(std::abs(m_transform.determinant()));
    const double width = m_pen.widthF() * scale;
    QByteArray style;
    appendNumber(style, width);
    style.append(" w ");
    style.append(m_pen.capStyle() == Qt::RoundCap    ? "1"
                 : m_pen.capStyle() == Qt::SquareCap ? "2"
                                                     : "0");
    style.append(" J ");
    style.append(m_pen.joinStyle() == Qt::RoundJoin   ? "1"
                 : m_pen.joinStyle() == Qt::BevelJoin ? "2"
                                                      : "0");
    style.append(" j [");
    if (m_pen.style() != Qt::SolidLine) {
        // Qt gives dashes in multiples of the pen's width: a pen 2 wide with dashes 3 and 1 writes
        // "[6 2 ]". Pens thinner than 1 use 1 as the unit, so their dashes do not vanish.
        const double unit = std::max(width, 1.0);
        for (const qreal dash : m_pen.dashPattern()) {
            appendNumber(style, dash * unit);
            style.append(' ');
        }
    }
    style.append("] 0 d");
    // Compared as text, so the default that startPage and applyClip set must be spelled exactly as
    // it is built here; a solid pen of width 1 with flat caps and mitred joins then writes
    // nothing.
    if (style != m_strokeStyle) {
        m_content.append(style);
        m_content.append('\n');
        m_strokeStyle = style;
    }
    appendPath(path);
    m_content.append("S\n");
}

// The document's font for the face of `raw`. Faces are told apart by their header table, which
// holds a checksum of the whole font file: some packagings give the files of all the weights of
// a family one name and style.
PdfEmbeddedFont* PdfPageEngine::embeddedFont(const QRawFont& raw) {
    QString name = raw.familyName() + QLatin1Char('-') + raw.styleName();
    name.remove(u' ');
    const QByteArray header = raw.fontTable("head");
    for (const auto& font : m_fonts) {
        if (font->postScriptName == name && font->header == header &&
            font->face.weight() == raw.weight() && font->face.style() == raw.style()) {
            return font.get();
        }
    }
    auto font = std::make_unique<PdfEmbeddedFont>();
    font->face = raw;
    font->postScriptName = name;
    font->header = header;
    // Taken before the font is added, so it is the font's index: the first is /F0, the name both
    // emitGlyphs and finish use.
    font->resource = int(m_fonts.size());
    m_fonts.push_back(std::move(font));
    return m_fonts.back().get();
}

PdfFontUse* PdfPageEngine::fontUse(const QFont& font) {
    // Checked before the search through all uses, since successive runs often share a font.
    if (m_lastUse && m_lastUse->font == font) {
        return m_lastUse;
    }
    for (const auto& use : m_uses) {
        if (use->font == font) {
            m_lastUse = use.get();
            return m_lastUse;
        }
    }
    auto use = std::make_unique<PdfFontUse>();
    use->font = font;
    use->raw = QRawFont::fromFont(font);
    use->size = use->raw.pixelSize();
    if (use->raw.isValid() && TrueTypeOutlines::hasOutlines(use->raw)) {
        // Size plays no part in embeddedFont, so one face at 12 and at 24 gives two uses but one
        // embedded font with one set of CIDs.
        use->embedded = embeddedFont(use->raw);
    }
    m_uses.push_back(std::move(use));
    m_lastUse = m_uses.back().get();
    return m_lastUse;
}

// Places the glyphs of a run of simple text (no shaping, one glyph per character) from its
// font's character map and advances; false when a character needs more than that.
bool PdfPageEngine::placePlainText(PdfFontUse& use, const QString& text, double width) {
    // Needs use.embedded to be set. When the result is false, m_placed holds an unfinished run
    // that must not be emitted; drawShapedText clears it before using it.
    m_placed.clear();
    double x = 0;
    int tabs = 0;
    // One glyph per character, set in place.
    m_placed.resize(std::size_t(text.size()));
    Placed* out = m_placed.data();
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // Both tables of the font use have kDirectChars entries, so this test has to come before
        // they are indexed.
        if (c >= kDirectChars || !isPlainTextChar(c)) {
            return false;
        }
        // A tab is placed as a space; the widening at the end makes up the rest of its width.
        const char16_t mapped = c == u'\t' ? u' ' : c;
        PdfFontUse::PlacedChar& placed = use.placedChars[mapped];
        // A character placed before in this font needs no lookup, measuring or registration.
        if (placed.cid != 0) {
            *out++ = {placed.cid, x, 0};
            x += placed.advance;
            tabs += c == u'\t';
            continue;
        }
        qint32& glyph = use.glyphOfChar[mapped];
        if (glyph < 0) {
            quint32 index = 0;
            int count = 1;
            const QChar one(mapped);
            // A failed lookup and a missing character are both remembered as 0, so the font is
            // asked once per character.
            if (!use.raw.glyphIndexesForChars(&one, 1, &index, &count) || count != 1) {
                index = 0;
            }
            glyph = qint32(index);
        }
        // The font lacks the character; the text layout can pick a fallback font for it.
        if (glyph == 0) {
            return false;
        }
        const double advance = use.advance(quint32(glyph));
        const QChar unit(mapped);
        // Widths are kept in thousandths of the size, which makes them the same at every size: an
        // advance of 7.2 at size 12 is 600.
        const quint16 cid =
            use.embedded->cid(quint32(glyph), advance / use.size * 1000, QStringView(&unit, 1));
        placed = {cid, advance};
        *out++ = {cid, x, 0};
        x += advance;
        tabs += c == u'\t';
    }
    // The item's width includes the real tab stops and x does not. With a width of 50, x at 30 and
    // two tabs, each tab gets 10: glyphs after the first move by 10, those after the second by 20.
    // emitGlyphs then writes the difference as a gap.
    if (tabs > 0 && std::abs(width - x) > 0.001) {
        // Tabs stretch to their tab stops: the space after each one takes its share.
        const double extra = (width - x) / tabs;
        double shift = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            m_placed[std::size_t(i)].x += shift;
            if (text[i] == u'\t') {
                shift += extra;
            }
        }
    }
    return true;
}

void PdfPageEngine::drawTextItem(const QPointF& p, const QTextItem& item) {
    const QString text = item.text();
    if (text.isEmpty() || m_pen.style() == Qt::NoPen) {
        return;
    }
    PdfFontUse* use = fontUse(item.font());
    if (!use->raw.isValid()) {
        m_error = QStringLiteral("the font %1 could not be read").arg(item.font().family());
        return;
    }
    // The quick path needs a face with outlines, left-to-right text and plain characters
    // throughout; a single other character sends the whole item through the layout.
    if (use->embedded && !(item.renderFlags() & QTextItem::RightToLeft) &&
        placePlainText(*use, text, item.width())) {
        emitGlyphs(*use->embedded, use->size, p, m_placed);
        return;
    }
    drawShapedText(p, item);
}

// Text that needs shaping (another script, marks, a character the font lacks): laid out again
// on its own, which shapes it and picks fallback fonts as the original layout did.
void PdfPageEngine::drawShapedText(const QPointF& p, const QTextItem& item) {
    const QString text = item.text();
    // Laid out for this device, whose 72 dots per inch make one layout unit one PDF point.
    QTextLayout layout(text, item.font(), m_device);
    QTextOption option;
    option.setTextDirection((item.renderFlags() & QTextItem::RightToLeft) ? Qt::RightToLeft
                                                                          : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    layout.endLayout();
    // The layout measures from the top left of its line, while `p` lies on the baseline. Taking
    // off the ascent and the left edge puts the first glyph where the painter asked for it.
    const QPointF origin = p - QPointF(line.naturalTextRect().left(), line.ascent());
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (!raw.isValid()) {
            m_error = QStringLiteral("the font %1 could not be read").arg(item.font().family());
            return;
        }
        // A fallback font may have only bitmaps, as emoji fonts can; just this run is then drawn
        // as shapes, and no text is recorded for it.
        if (!TrueTypeOutlines::hasOutlines(raw)) {
            drawMonochromeGlyphs(origin, run);
            continue;
        }
        PdfEmbeddedFont* font = embeddedFont(raw);
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        // The characters each glyph stands for, where the font's character map says so.
        std::map<quint32, QString> textOf;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
            const QString one = text.mid(i, pair ? 2 : 1);
            const QList<quint32> mapped = raw.glyphIndexesForString(one);
            // A ligature or a contextual form is not what the character map gives for a character,
            // so it finds no text here. When two characters share a glyph, the first one in the
            // text is kept.
            if (mapped.size() == 1 && mapped[0] != 0) {
                textOf.emplace(mapped[0], one);
            }
            i += pair ? 1 : 0;
        }
        m_placed.clear();
        const double size = raw.pixelSize();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const auto found = textOf.find(glyphs[i]);
            // value(i) counts a missing advance as 0 instead of reading past the list.
            const quint16 cid = font->cid(glyphs[i], advances.value(i).x() / size * 1000,
                                          found == textOf.end() ? QString() : found->second);
            m_placed.push_back({cid, positions[i].x(), positions[i].y()});
        }
        // Left to right, as the page shows them (a right-to-left run lists them the other way),
        // so that the glyphs of a word follow each other and readers find the words.
        std::stable_sort(m_placed.begin(), m_placed.end(),
                         [](const Placed& a, const Placed& b) { return a.x < b.x; });
        emitGlyphs(*font, size, origin, m_placed);
    }
}

void PdfPageEngine::drawMonochromeGlyphs(QPointF origin, const QGlyphRun& run) {
    const QRawFont raw = run.rawFont();
    // From mask pixels to the font's size: at 16 pixels the scale is 0.25, so a run of 8 mask
    // pixels is drawn 2 units wide.
    const double scale = raw.pixelSize() / kMaskEm;
    // Written as a negation so that not-a-number is turned away as well.
    if (!(scale > 0)) {
        return;
    }
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    applyClip();
    endText();
    setFillColour(m_pen.color());
    const bool upright = m_transform.type() <= QTransform::TxScale;
    bool drawn = false;
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        // The size is left out of the key because the shapes are made at kMaskEm and scaled when
        // drawn; an empty result is remembered too.
        const auto key = std::make_tuple(raw.familyName(), raw.styleName(), glyphs[i]);
        auto found = m_monochromeGlyphs.find(key);
        if (found == m_monochromeGlyphs.end()) {
            found = m_monochromeGlyphs.emplace(key, monochromeGlyph(raw, glyphs[i])).first;
        }
        const QPointF at = origin + positions[i];
        for (const QRect& pixels : found->second) {
            const QRectF placed(at.x() + pixels.x() * scale, at.y() + pixels.y() * scale,
                                pixels.width() * scale, pixels.height() * scale);
            // Without rotation or shear a rectangle stays one and fits a single "re"; otherwise
            // its four corners are mapped and written as a path.
            if (upright) {
                const QRectF mapped = m_transform.mapRect(placed);
                appendNumbers(m_content, {mapped.x(), mapped.y(), mapped.width(), mapped.height()});
                m_content.append("re\n");
            } else {
                QPainterPath path;
                path.addRect(placed);
                appendPath(path);
            }
            drawn = true;
        }
    }
    // One fill paints the whole run. With no rectangle written there is no path, and a fill
    // operator would have nothing to act on.
    if (drawn) {
        m_content.append("f\n");
    }
}

void PdfPageEngine::emitGlyphs(PdfEmbeddedFont& font, double size, QPointF origin,
                               const std::vector<Placed>& glyphs) {
    // The gaps below are divided by the size.
    if (glyphs.empty() || size <= 0) {
        return;
    }
    // applyClip comes first, since it may end the text object and forget the font and colour that
    // the next steps then write again.
    applyClip();
    setFillColour(m_pen.color());
    beginText();
    if (m_textFont != &font || m_textSize != size) {
        m_content.append("/F");
        m_content.append(QByteArray::number(font.resource));
        m_content.append(' ');
        appendNumber(m_content, size);
        m_content.append(" Tf\n");
        m_textFont = &font;
        m_textSize = size;
    }
    std::size_t i = 0;
    while (i < glyphs.size()) {
        // One text matrix for the glyphs on one baseline, and their string with the gaps that
        // their widths do not account for.
        const double baseline = glyphs[i].y;
        // The page's y axis is flipped, which would turn letters upside down, so the matrix flips
        // them back before moving and transforming them. With no transform, an origin at 72, 100
        // and a first glyph at 0, 0, it is "1 0 0 -1 72 100 Tm".
        const QTransform matrix =
            QTransform(1, 0, 0, -1, 0, 0) *
            QTransform::fromTranslate(origin.x() + glyphs[i].x, origin.y() + baseline) *
            m_transform;
        appendNumbers(m_content, {matrix.m11(), matrix.m12(), matrix.m21(), matrix.m22(),
                                  matrix.dx(), matrix.dy()});
        m_content.append("Tm\n");
        const double start = glyphs[i].x;
        double pen = start;
        bool adjusted = false;
        // At most a gap ("> " number " <") and four hexadecimal digits a glyph, and the brackets.
        const std::size_t most = (glyphs.size() - i) * (4 + kNumberChars + 4) + 2;
        if (m_shown.size() < most) {
            m_shown.resize(most);
        }
        char* const shown = m_shown.data();
        char* end = shown;
        *end++ = '<';
        // A glyph on another baseline ends the string, and the outer loop starts a new matrix
        // there. The first glyph always matches its own baseline, so each round takes at least
        // one.
        for (; i < glyphs.size() && std::abs(glyphs[i].y - baseline) < 0.001; ++i) {
            const Placed& g = glyphs[i];
            if (std::abs(g.x - pen) > 0.001) {
                *end++ = '>';
                *end++ = ' ';
                // The number is in thousandths of the size and is subtracted from the position,
                // hence the minus: a gap of 1.2 at size 12 is written as -100.
                end = writeNumber(end, -(g.x - pen) / size * 1000);
                *end++ = ' ';
                *end++ = '<';
                adjusted = true;
                pen = g.x;
            }
            // The font's Identity-H encoding reads two bytes a character, so each CID takes
            // exactly four digits.
            hex4(end, g.cid);
            end += 4;
            // Moves on by the width written in the file, as a PDF reader does, not by the layout's
            // advance. Rounding and kerning thus show up as a difference at the next glyph and are
            // corrected once they pass 0.001, instead of adding up along the line.
            pen += font.widths[g.cid] / 1000 * size;
        }
        *end++ = '>';
        // A string without gaps needs no array and takes the shorter operator.
        if (adjusted) {
            m_content.append('[');
            m_content.append(shown, end - shown);
            m_content.append("] TJ\n");
        } else {
            m_content.append(shown, end - shown);
            m_content.append(" Tj\n");
        }
    }
}

std::optional<QByteArray> PdfPageEngine::finish(QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    if (m_finished) {
        return fail(QStringLiteral("the document was already finished"));
    }
    // Set before the next check, so a call made while a painter is active uses up the document as
    // well: later calls to begin and finish fail.
    m_finished = true;
    if (isActive()) {
        return fail(QStringLiteral("the painter has not ended"));
    }
    // A document that was never painted on still gets one blank page.
    if (m_pages.empty()) {
        startPage();
    }
    endPage();
    writePackedPages();
    for (const auto& font : m_fonts) {
        if (font->full) {
            m_error =
                QStringLiteral("the font %1 has too many glyphs in use").arg(font->postScriptName);
        }
    }
    if (!m_error.isEmpty()) {
        return fail(m_error);
    }

    // The fonts: Type 0 over a TrueType CID font whose CIDs are its glyphs.
    QByteArray fontResources;
    for (const auto& font : m_fonts) {
        QString why;
        // The glyphs are passed in CID order, which is what lets the font below map CIDs to glyphs
        // with /Identity.
        const auto program = TrueTypeOutlines::build(font->face, font->glyphs, &why);
        if (!program) {
            return fail(why);
        }
        // Font units to thousandths of an em: with 2048 units to the em, an ascent of 1900 becomes
        // 927.7 and is written as 928.
        const double perEm = 1000.0 / program->unitsPerEm;
        const QByteArray name = nameObject(font->postScriptName);
        const int file = newObject();
        // /Length1 is the size of the font before packing, unlike /Length, which writePackedStream
        // adds.
        writeStream(file, " /Length1 " + QByteArray::number(program->data.size()), program->data);

        const int descriptor = newObject();
        startObject(descriptor);
        int flags = 4;  // symbolic
        if (font->face.style() != QFont::StyleNormal) {
            flags |= 64;
        }
        const std::vector<double>& advances = program->advances;
        // Glyph 0 is left out of the comparison, as the missing glyph may have a width of its own;
        // the size test makes sure there is an advances[1].
        if (advances.size() > 1 && std::all_of(advances.begin() + 1, advances.end(),
                                               [&](double a) { return a == advances[1]; })) {
            flags |= 1;  // fixed pitch
        }
        QByteArray d = "<< /Type /FontDescriptor /FontName " + name + " /Flags " +
                       QByteArray::number(flags) + " /FontBBox [";
        const QRectF box = program->boundingBox;
        // Rounded outwards, so the box does not cut into a glyph.
        appendNumbers(d, {std::floor(box.left() * perEm), std::floor(box.top() * perEm),
                          std::ceil(box.right() * perEm), std::ceil(box.bottom() * perEm)});
        d.append("] /ItalicAngle 0 /Ascent ");
        appendNumber(d, std::round(program->ascent * perEm));
        d.append(" /Descent ");
        appendNumber(d, std::round(program->descent * perEm));
        d.append(" /CapHeight ");
        appendNumber(d, std::round(program->ascent * perEm));
        d.append(" /StemV 80 /FontFile2 " + QByteArray::number(file) + " 0 R >>\nendobj\n");
        m_out.append(d);

        const int cidFont = newObject();
        startObject(cidFont);
        QByteArray c = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
                       ">> /FontDescriptor " +
                       QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity /W [0 [";
        // One list that starts at CID 0, so the widths have to stand in CID order without gaps.
        for (const double w : font->widths) {
            appendNumber(c, w);
            c.append(' ');
        }
        c.append("]] >>\nendobj\n");
        m_out.append(c);

        QByteArray cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << "
            "/Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n/CMapName "
            "/Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> "
            "<FFFF>\nendcodespacerange\n";
        std::vector<std::size_t> mapped;
        // CID 0 is skipped because it stands for characters without a glyph. Glyphs whose text is
        // unknown are left out of the map.
        for (std::size_t cid = 1; cid < font->texts.size(); ++cid) {
            if (!font->texts[cid].isEmpty()) {
                mapped.push_back(cid);
            }
        }
        // A bfchar block may hold at most 100 entries: 250 mapped glyphs are written as blocks of
        // 100, 100 and 50.
        for (std::size_t start = 0; start < mapped.size(); start += 100) {
            const std::size_t end = std::min(mapped.size(), start + 100);
            cmap.append(QByteArray::number(qulonglong(end - start)) + " beginbfchar\n");
            for (std::size_t k = start; k < end; ++k) {
                cmap.append('<');
                appendHex4(cmap, quint32(mapped[k]));
                cmap.append("> <" + unicodeHex(font->texts[mapped[k]]) + ">\n");
            }
            cmap.append("endbfchar\n");
        }
        cmap.append("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
        const int toUnicode = newObject();
        writeStream(toUnicode, QByteArray(), cmap);

        const int type0 = newObject();
        startObject(type0);
        m_out.append("<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                     " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(cidFont) +
                     " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>\nendobj\n");
        fontResources.append(" /F" + QByteArray::number(font->resource) + ' ' +
                             QByteArray::number(type0) + " 0 R");
    }

    // All pages share this one dictionary, which works because font and alpha names are numbered
    // across the document, not per page.
    const int resources = newObject();
    startObject(resources);
    m_out.append("<< /ProcSet [/PDF /Text] /Font <<" + fontResources + " >>");
    if (!m_alphaStates.empty()) {
        m_out.append(" /ExtGState <<");
        for (const auto& [thousandths, index] : m_alphaStates) {
            QByteArray alpha;
            appendNumber(alpha, thousandths / 1000.0);
            m_out.append(" /A" + QByteArray::number(index) + " << /ca " + alpha + " /CA " + alpha +
                         " >>");
        }
        m_out.append(" >>");
    }
    m_out.append(" >>\nendobj\n");

    // Each page names the page tree as its parent, so the tree's number is reserved now and the
    // object written once the list of kids is known.
    const int pages = newObject();
    QByteArray mediaBox = "[0 0 ";
    appendNumbers(mediaBox, {m_pageSize.width()});
    appendNumber(mediaBox, m_pageSize.height());
    mediaBox.append(']');
    QByteArray kids;
    for (const int content : m_pages) {
        const int page = newObject();
        startObject(page);
        m_out.append("<< /Type /Page /Parent " + QByteArray::number(pages) + " 0 R /MediaBox " +
                     mediaBox + " /Resources " + QByteArray::number(resources) + " 0 R /Contents " +
                     QByteArray::number(content) + " 0 R >>\nendobj\n");
        kids.append(QByteArray::number(page) + " 0 R ");
    }
    startObject(pages);
    m_out.append("<< /Type /Pages /Kids [" + kids + "] /Count " +
                 QByteArray::number(qulonglong(m_pages.size())) + " >>\nendobj\n");

    const int catalog = newObject();
    startObject(catalog);
    m_out.append("<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>\nendobj\n");

    // Taken before the table is appended, because startxref has to give the table's own first
    // byte.
    const qint64 xref = m_out.size();
    m_out.append("xref\n0 " + QByteArray::number(qulonglong(m_offsets.size())) +
                 "\n0000000000 65535 f \n");
    for (std::size_t n = 1; n < m_offsets.size(); ++n) {
        // Readers find an entry by its position, so each must be exactly 20 bytes: ten digits of
        // offset, five of generation, the flag, and a space with the line end.
        m_out.append(QByteArray::number(m_offsets[n]).rightJustified(10, '0') + " 00000 n \n");
    }
    m_out.append("trailer\n<< /Size " + QByteArray::number(qulonglong(m_offsets.size())) +
                 " /Root " + QByteArray::number(catalog) + " 0 R >>\nstartxref\n" +
                 QByteArray::number(xref) + "\n%%EOF\n");
    // The bytes are moved out rather than copied; m_finished keeps the engine from writing to them
    // again.
    return std::move(m_out);
}

// The engine's constructor only stores the device pointer, so it may be given `this` while the
// device is still being built.
PdfDocumentWriter::PdfDocumentWriter(QSizeF pageSize)
    : m_engine(std::make_unique<PdfPageEngine>(pageSize, this)), m_pageSize(pageSize) {}

PdfDocumentWriter::~PdfDocumentWriter() = default;

void PdfDocumentWriter::newPage() {
    m_engine->newPage();
}

std::optional<QByteArray> PdfDocumentWriter::finish(QString* error) {
    return m_engine->finish(error);
}

QPaintEngine* PdfDocumentWriter::paintEngine() const {
    return m_engine.get();
}

// Makes one painter unit one PDF point. Width and height are rounded to whole units here, while
// the engine keeps the exact page size; a page 612 points wide reports 612 units and, at 25.4 / 72
// millimetres each, 216 mm.
int PdfDocumentWriter::metric(PaintDeviceMetric metric) const {
    switch (metric) {
        case PdmWidth:
            return int(std::lround(m_pageSize.width()));
        case PdmHeight:
            return int(std::lround(m_pageSize.height()));
        case PdmWidthMM:
            return int(std::lround(m_pageSize.width() * 25.4 / 72));
        case PdmHeightMM:
            return int(std::lround(m_pageSize.height() * 25.4 / 72));
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
    }
}

}  // namespace vivevod
