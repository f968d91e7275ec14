#include "editor/view/ScreenplayClipboardPayload.h"

#include "editor/engine/AttributedString.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/InlineFormat.h"
#include "fountain/FountainRevisionMarkers.h"
#include "json/JsonDecoder.h"
#include "json/JsonWriter.h"
#include "text/ScreenplayText.h"

namespace vivevod {

namespace {

// The deepest a record nests: the root, its elements, an element.
constexpr int kMaxDepth = 4;
constexpr std::int64_t kMaxSectionLevel = 99;

// What the record keeps of an element: its kind, text and flags, nothing that names or marks it
// (a paste is new text: new paragraphs, the paste's own authorship and revision marks).
ScriptElement lineOf(const ScriptElement& element) {
    ScriptElement line;
    line.type = element.type;
    line.content = element.content;
    if (element.type == ElementType::section) {
        line.level = element.level;
    }
    if (element.isCentered.value_or(false)) {
        line.isCentered = true;
    }
    if (element.forced.value_or(false)) {
        line.forced = true;
    }
    return line;
}

// The letters, digits and other signs of a line that are neither markers nor blanks, in one case.
QString signsOf(QStringView line) {
    static const QString markers = QStringLiteral("@.!><~^#=");
    QString out;
    out.reserve(line.size());
    for (const QChar c : line) {
        if (!c.isSpace() && !markers.contains(c)) {
            out.append(c);
        }
    }
    return text::upperCased(out);
}

// The text an element's line shows, its markers aside.
QString shownText(const ScriptElement& element) {
    const auto [clean, revisions] =
        stripFountainRevisionMarkers(element.content.value_or(QString()));
    (void)revisions;
    return InlineFormat::parse(clean, TextAttributes()).text();
}

bool holdsLineBreak(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == 0x000B || u == 0x000C || u == 0x0085 ||
               u == 0x2028 || u == 0x2029;
    });
}

}  // namespace

std::optional<ScreenplayClipboardPayload> ScreenplayClipboardPayload::collect(
    const AttributedText& text, TextRange selection) {
    const TextRange range = selection.clamped(text.length());
    if (range.isEmpty()) {
        return std::nullopt;
    }
    const AttributedString copied = text.attributedSubstring(range);
    const QString plain = copied.text();
    const qsizetype lines =
        plain.count(QLatin1Char('\n')) + (plain.endsWith(QLatin1Char('\n')) ? 0 : 1);
    const std::vector<ScriptElement> elements = EditorBuffer::elements(copied);
    if (qsizetype(elements.size()) != lines) {
        return std::nullopt;
    }
    ScreenplayClipboardPayload payload;
    payload.length = range.length;
    payload.elements.reserve(elements.size());
    for (const ScriptElement& element : elements) {
        payload.elements.push_back(lineOf(element));
    }
    // Inside a line's text: after where its text starts (its markers and outline marks).
    const QString whole = text.string();
    const qsizetype lineStart =
        range.location == 0 ? 0 : whole.lastIndexOf(QLatin1Char('\n'), range.location - 1) + 1;
    const qsizetype contentStart = EditorBuffer::contentRange(text, lineStart).location;
    payload.opensInside = range.location > contentStart;
    if (range.location > lineStart) {
        // A piece of a line is of that line's kind, read from the whole line: the characters
        // copied may be none but its line feed, or lack the markers that give a section its
        // level or a line its forcing.
        qsizetype lineEnd = whole.indexOf(QLatin1Char('\n'), range.location);
        lineEnd = lineEnd < 0 ? whole.size() : lineEnd;
        const std::vector<ScriptElement> line = EditorBuffer::elements(
            text.attributedSubstring(TextRange{lineStart, lineEnd - lineStart}));
        if (!line.empty()) {
            ScriptElement& first = payload.elements.front();
            const ScriptElement kind = lineOf(line.front());
            first.type = kind.type;
            first.level = kind.level;
            first.forced = kind.forced;
            first.isCentered = kind.isCentered;
            if (range.location < contentStart &&
                (first.type == ElementType::section || first.type == ElementType::synopsis)) {
                // Begun among an outline line's marks: the blanks copied of them are no text.
                QString content = first.content.value_or(QString());
                qsizetype blanks = 0;
                while (blanks < content.size() && text::isBlank(content.at(blanks))) {
                    ++blanks;
                }
                first.content = content.mid(blanks);
            }
        }
    }
    return payload;
}

bool ScreenplayClipboardPayload::sameSigns(QStringView a, QStringView b) {
    return signsOf(a) == signsOf(b);
}

QByteArray ScreenplayClipboardPayload::encode() const {
    json::Writer writer(json::Writer::Style::Canonical);
    json::writeRecord(writer, *this);
    return writer.finish().value_or(QByteArray());
}

std::optional<ScreenplayClipboardPayload> ScreenplayClipboardPayload::read(
    const QByteArray& data, const QString& plainText) {
    QStringList lines = plainText.split(QLatin1Char('\n'));
    if (plainText.endsWith(QLatin1Char('\n'))) {
        lines.removeLast();
    }
    // Room for each line's text written out (at most 6 bytes a unit, as "\uXXXX") and its keys.
    const qsizetype bound = 6 * plainText.size() + 256 * (lines.size() + 1);
    if (plainText.isEmpty() || data.isEmpty() || data.size() > bound) {
        return std::nullopt;
    }
    const auto decoded = json::decodeBytes<ScreenplayClipboardPayload>(
        data,
        [](json::Ref root, json::DecodeContext& ctx) {
            return json::readRecord<ScreenplayClipboardPayload>(root, ctx);
        },
        json::Limits{bound, kMaxDepth});
    if (!decoded || decoded->length != plainText.size() ||
        qsizetype(decoded->elements.size()) != lines.size()) {
        return std::nullopt;
    }
    ScreenplayClipboardPayload payload;
    payload.length = decoded->length;
    payload.opensInside = decoded->opensInside;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ScriptElement line = lineOf(decoded->elements[std::size_t(i)]);
        const QString content = line.content.value_or(QString());
        const bool blank = line.type == ElementType::none;
        if (holdsLineBreak(content) || (blank && !content.isEmpty()) ||
            (line.level && (*line.level < 1 || *line.level > kMaxSectionLevel)) ||
            signsOf(shownText(line)) != signsOf(lines.at(i))) {
            return std::nullopt;
        }
        payload.elements.push_back(line);
    }
    return payload;
}

}  // namespace vivevod
