#include "platform/PdfTextProtocol.h"

#include "pdftext/PdfTextTags.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <bit>

namespace vivevod::pdftext {

namespace {

void write(QDataStream& out, const PdfRect& rect) {
    out << rect.x << rect.y << rect.width << rect.height;
}

// Whether two glyph fonts are the same, a null name apart from an empty one.
bool sameFont(const QString& a, const QString& b) {
    return a.isNull() == b.isNull() && a == b;
}

// Writes the font of a glyph: as a string, or as kSameFontAsBefore when the glyph before on the
// page had the same one.
void writeFont(QDataStream& out, const QString& font, const QString*& before) {
    if (before && sameFont(*before, font)) {
        out << kSameFontAsBefore;
    } else {
        out << font;
    }
    before = &font;
}

// Reads the values of a payload as QDataStream writes them (big-endian), straight from its
// bytes: a page answer holds some hundred thousand values, which a QDataStream reads one device
// call at a time. A read past the end or of a malformed string fails the reader; every read after
// that gives zero.
class PayloadReader {
  public:
    explicit PayloadReader(const QByteArray& payload)
        : m_at(payload.constData()), m_end(payload.constData() + payload.size()) {}

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_end; }
    qint64 size() const { return m_size; }

    quint32 u32() {
        const char* bytes = take(4);
        return bytes ? qFromBigEndian<quint32>(bytes) : 0;
    }
    bool boolean() {
        const char* byte = take(1);
        return byte && *byte != 0;
    }
    double real() {
        const char* bytes = take(8);
        return bytes ? std::bit_cast<double>(qFromBigEndian<quint64>(bytes)) : 0.0;
    }
    PdfRect rect() {
        PdfRect r;
        r.x = real();
        r.y = real();
        r.width = real();
        r.height = real();
        return r;
    }
    // A string whose length field (in bytes, or 0xffffffff for a null string) was read already.
    QString string(quint32 length) {
        if (length == 0xffffffffu) {
            return QString();
        }
        if (length == 0) {
            return QStringLiteral("");
        }
        const char* bytes = length % 2 == 0 ? take(qint64(length)) : nullptr;
        if (!bytes) {
            m_ok = false;
            return QString();
        }
        QString out(qsizetype(length / 2), Qt::Uninitialized);
        qFromBigEndian<char16_t>(bytes, out.size(), out.data());
        return out;
    }
    QString string() { return string(u32()); }

  private:
    const char* take(qint64 count) {
        if (!m_ok || m_end - m_at < count) {
            m_ok = false;
            return nullptr;
        }
        const char* bytes = m_at;
        m_at += count;
        return bytes;
    }

    const char* m_at;
    const char* m_end;
    const qint64 m_size = m_end - m_at;
    bool m_ok = true;
};

// Reads the font of a glyph (see writeFont); false when the answer is broken, or repeats a font
// before the first glyph's.
bool readFont(PayloadReader& in, const QString*& before, QString& font) {
    const quint32 length = in.u32();
    if (length == kSameFontAsBefore) {
        if (!before) {
            return false;
        }
        font = *before;  // shared, not copied
    } else {
        font = in.string(length);
    }
    before = &font;
    return in.ok();
}

}  // namespace

QByteArray framed(const QByteArray& payload) {
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << quint32(payload.size());
    frame += payload;
    return frame;
}

std::optional<QByteArray> takeFrame(QByteArray& buffer, qint64 maximumPayload, bool& oversized) {
    oversized = false;
    if (buffer.size() < 4) {
        return std::nullopt;
    }
    const auto byte = [&](int i) { return quint32(quint8(buffer[i])); };
    const quint32 length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (qint64(length) > maximumPayload) {
        oversized = true;
        return std::nullopt;
    }
    if (buffer.size() - 4 < qint64(length)) {
        return std::nullopt;
    }
    if (buffer.size() == 4 + qsizetype(length)) {
        // The buffer holds this frame alone (the usual case): its bytes become the payload
        // without a copy (dropping bytes at the front of a QByteArray moves its start).
        QByteArray payload = std::move(buffer);
        buffer = QByteArray();
        payload.remove(0, 4);
        return payload;
    }
    QByteArray payload = buffer.mid(4, qsizetype(length));
    buffer.remove(0, 4 + qsizetype(length));
    return payload;
}

QByteArray encodeOpened(int pageCount) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << kOpenedTag << qint32(pageCount);
    return payload;
}

std::optional<int> decodeOpened(const QByteArray& payload) {
    QDataStream in(payload);
    qint32 tag = 0;
    qint32 count = 0;
    in >> tag >> count;
    if (in.status() != QDataStream::Ok || tag != kOpenedTag || !in.atEnd()) {
        return std::nullopt;
    }
    return count;
}

QByteArray encodePage(const std::optional<PdfPageWords>& page) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << kPageTag << bool(page);
    if (!page) {
        return payload;
    }
    write(out, page->mediaBox);
    out << quint32(page->words.size());
    const QString* fontBefore = nullptr;
    for (const PdfWord& word : page->words) {
        out << word.text << word.spaceAfter << quint32(word.glyphBoxes.size());
        for (const PdfRect& box : word.glyphBoxes) {
            write(out, box);
        }
        out << quint32(word.glyphFonts.size());
        for (const QString& font : word.glyphFonts) {
            writeFont(out, font, fontBefore);
        }
    }
    out << page->glyphsLeftOut;
    return payload;
}

std::optional<std::optional<PdfPageWords>> decodePage(const QByteArray& payload) {
    PayloadReader in(payload);
    const auto tag = qint32(in.u32());
    const bool present = in.boolean();
    if (!in.ok() || tag != kPageTag) {
        return std::nullopt;
    }
    if (!present) {
        return std::optional<PdfPageWords>();
    }
    PdfPageWords page;
    page.mediaBox = in.rect();
    const quint32 words = in.u32();
    // Every word takes some bytes, so a count beyond the payload's size is a broken stream.
    if (!in.ok() || words > quint32(in.size())) {
        return std::nullopt;
    }
    page.words.reserve(words);
    const QString* fontBefore = nullptr;
    for (quint32 w = 0; w < words && in.ok(); ++w) {
        PdfWord word;
        word.text = in.string();
        word.spaceAfter = in.boolean();
        const quint32 boxes = in.u32();
        if (!in.ok() || boxes > quint32(in.size())) {
            return std::nullopt;
        }
        word.glyphBoxes.resize(boxes);
        for (PdfRect& box : word.glyphBoxes) {
            box = in.rect();
        }
        const quint32 fonts = in.u32();
        if (!in.ok() || fonts > quint32(in.size())) {
            return std::nullopt;
        }
        word.glyphFonts.resize(fonts);
        for (QString& font : word.glyphFonts) {
            if (!readFont(in, fontBefore, font)) {
                return std::nullopt;
            }
        }
        page.words.push_back(std::move(word));
        if (!page.words.back().glyphFonts.empty()) {
            fontBefore = &page.words.back().glyphFonts.back();
        }
    }
    if (in.ok() && !in.atEnd()) {
        page.glyphsLeftOut = in.u32();
    }
    if (!in.ok() || !in.atEnd()) {
        return std::nullopt;
    }
    return std::optional<PdfPageWords>(std::move(page));
}

}  // namespace vivevod::pdftext
