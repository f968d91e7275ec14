#include "PdfTextProtocol.h"

#include "pdftext/PdfTextTags.h"

#include <QDataStream>
#include <QIODevice>

namespace vivevod::pdftext {

namespace {

void write(QDataStream& out, const PdfRect& rect) {
    out << rect.x << rect.y << rect.width << rect.height;
}

void read(QDataStream& in, PdfRect& rect) {
    in >> rect.x >> rect.y >> rect.width >> rect.height;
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
    for (const PdfWord& word : page->words) {
        out << word.text << word.spaceAfter << quint32(word.glyphBoxes.size());
        for (const PdfRect& box : word.glyphBoxes) {
            write(out, box);
        }
        out << quint32(word.glyphFonts.size());
        for (const QString& font : word.glyphFonts) {
            out << font;
        }
    }
    return payload;
}

std::optional<std::optional<PdfPageWords>> decodePage(const QByteArray& payload) {
    QDataStream in(payload);
    qint32 tag = 0;
    bool present = false;
    in >> tag >> present;
    if (in.status() != QDataStream::Ok || tag != kPageTag) {
        return std::nullopt;
    }
    if (!present) {
        return std::optional<PdfPageWords>();
    }
    PdfPageWords page;
    read(in, page.mediaBox);
    quint32 words = 0;
    in >> words;
    // Every word takes some bytes, so a count beyond the payload's size is a broken stream.
    if (in.status() != QDataStream::Ok || words > quint32(payload.size())) {
        return std::nullopt;
    }
    page.words.reserve(words);
    for (quint32 w = 0; w < words && in.status() == QDataStream::Ok; ++w) {
        PdfWord word;
        quint32 boxes = 0;
        in >> word.text >> word.spaceAfter >> boxes;
        if (boxes > quint32(payload.size())) {
            return std::nullopt;
        }
        word.glyphBoxes.resize(boxes);
        for (PdfRect& box : word.glyphBoxes) {
            read(in, box);
        }
        quint32 fonts = 0;
        in >> fonts;
        if (fonts > quint32(payload.size())) {
            return std::nullopt;
        }
        word.glyphFonts.resize(fonts);
        for (QString& font : word.glyphFonts) {
            in >> font;
        }
        page.words.push_back(std::move(word));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        return std::nullopt;
    }
    return std::optional<PdfPageWords>(std::move(page));
}

}  // namespace vivevod::pdftext
