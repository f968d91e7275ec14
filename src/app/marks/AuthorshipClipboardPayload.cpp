/*
 * Turns the authorship attribute of a stretch of text into a small JSON record and back. collect()
 * gathers the runs from the text, encode() writes them out, and decode() rebuilds the payload or
 * yields nothing. Run positions count from the start of the copied text, so they hold wherever
 * that text is later inserted.
 */
#include "marks/AuthorshipClipboardPayload.h"

#include "editor/engine/AttributedText.h"
#include "editor/engine/TextAttributeKey.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vivevod {

namespace {

// A JSON number that is a whole value.
std::optional<qsizetype> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The round trip through qint64 drops any fraction, so 5.0 passes and 5.5 is refused.
    if (number != double(qint64(number))) {
        return std::nullopt;
    }
    return qsizetype(number);
}

// For the text ai the array is ["ai"] and the result is "ai", quotes included.
QByteArray quoted(const QString& text) {
    // QJsonDocument escapes a string inside an array; the brackets are dropped.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

bool AuthorshipClipboardPayload::isMarkedSource(const QString& source) {
    return source == QLatin1String("ai") || source == QLatin1String("pasted");
}

AuthorshipClipboardPayload AuthorshipClipboardPayload::collect(const AttributedText& text,
                                                               TextRange selection) {
    AuthorshipClipboardPayload payload;
    // Clamped first, so that the length and the run positions describe only characters the text
    // has.
    const TextRange range = selection.clamped(text.length());
    payload.length = range.length;
    text.enumerateAttribute(
        TextAttributeKey::authorship, range, [&](TextRange run, const QVariant& value) {
            if (value.typeId() == QMetaType::QString && value.toString() == QLatin1String("ai")) {
                // With a selection starting at 100, a run at 103 is stored with loc 3.
                payload.runs.push_back(
                    Run{run.location - range.location, run.length, value.toString()});
            }
        });
    return payload;
}

QByteArray AuthorshipClipboardPayload::encode() const {
    // Written by hand: the keys keep the order of the format.
    QByteArray out = "{\"length\":" + QByteArray::number(qint64(length)) + ",\"runs\":[";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += "{\"loc\":" + QByteArray::number(qint64(runs[i].loc)) +
               ",\"len\":" + QByteArray::number(qint64(runs[i].len)) +
               ",\"source\":" + quoted(runs[i].source) + '}';
    }
    out += "]}";
    return out;
}

std::optional<AuthorshipClipboardPayload> AuthorshipClipboardPayload::decode(
    const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const auto length = wholeNumber(root.value(QLatin1String("length")));
    // An empty array is accepted and gives a payload without runs.
    if (!length || !root.value(QLatin1String("runs")).isArray()) {
        return std::nullopt;
    }
    AuthorshipClipboardPayload payload;
    payload.length = *length;
    // One malformed run rejects the whole record, so a caller gets either the full list or
    // nothing.
    for (const QJsonValue& item : root.value(QLatin1String("runs")).toArray()) {
        if (!item.isObject()) {
            return std::nullopt;
        }
        const QJsonObject run = item.toObject();
        const auto loc = wholeNumber(run.value(QLatin1String("loc")));
        const auto len = wholeNumber(run.value(QLatin1String("len")));
        const QJsonValue source = run.value(QLatin1String("source"));
        if (!loc || !len || !source.isString()) {
            return std::nullopt;
        }
        // The source is kept as read, whatever the string; isMarkedSource() tells whether it
        // counts.
        payload.runs.push_back(Run{*loc, *len, source.toString()});
    }
    return payload;
}

}  // namespace vivevod
