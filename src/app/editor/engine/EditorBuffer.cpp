#include "editor/engine/EditorBuffer.h"

#include "editor/engine/ElementStyle.h"
#include "editor/engine/ForceMarkers.h"
#include "editor/engine/InlineFormat.h"
#include "editor/engine/RevisionType.h"
#include "editor/engine/TextStorage.h"
#include "fountain/FountainForceMarker.h"
#include "fountain/FountainPatterns.h"
#include "fountain/FountainRevisionMarkers.h"
#include "model/DualDialoguePairing.h"
#include "model/MarkRanges.h"
#include "text/ScreenplayText.h"

#include <array>
#include <limits>

namespace vivevod {

namespace {

// "<generation>:<type>" keys of typed revision ranges.
std::optional<std::pair<std::int64_t, std::int64_t>> parseTypeKey(QStringView key) {
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return std::nullopt;
    }
    const auto level = text::parseDecimalInteger(key.left(colon));
    const auto type = text::parseDecimalInteger(key.mid(colon + 1));
    if (!level || !type) {
        return std::nullopt;
    }
    return std::pair{*level, *type};
}

void setRevision(AttributedString& text, TextRange range, std::int64_t level, std::int64_t type) {
    text.modifyAttributes(range, [&](TextAttributes& a) {
        textattr::set(a, TextAttributeKey::revisionLevel, QVariant::fromValue(qlonglong(level)));
        textattr::set(a, TextAttributeKey::revisionType, QVariant::fromValue(qlonglong(type)));
    });
}

bool isApplicable(const std::vector<std::int64_t>& entry, qsizetype textLength) {
    return markranges::isApplicablePair(entry, textLength);
}

}  // namespace

QString EditorBuffer::revisionTypeKey(std::int64_t generation, std::int64_t type) {
    return QString::number(generation) + QLatin1Char(':') + QString::number(type);
}

namespace {

// The attributes every element of `type` carries: its font, colour and kind.
TextAttributes typeAttributes(ElementType type, const EditorStyleSource* style) {
    TextAttributes a;
    ElementStyle::applyBaseFont(a, type, style);
    textattr::setForeground(a, ElementStyle::textColor(type, style));
    textattr::set(a, TextAttributeKey::elementType, rawValue(type));
    return a;
}

// Whether the element is a section or synopsis shown with the "#" or "=" it is typed with: a
// synopsis, and a section of a level that can be typed ("#" to "######"), whose text does not
// begin with a blank (which the marks would take as theirs). A section without a level, as an
// earlier build kept a typed one, shows what it holds.
bool outlineMarksShown(const ScriptElement& element) {
    const QString content = element.content.value_or(QString());
    if (!content.isEmpty() && text::isBlank(content.front())) {
        return false;
    }
    return element.type == ElementType::synopsis ||
           (element.type == ElementType::section && element.level && *element.level >= 1 &&
            *element.level <= 6);
}

// `a` (the attributes of the element's type) with those of the element itself.
TextAttributes withElementAttributes(TextAttributes a, const ScriptElement& element) {
    if (element.id) {
        textattr::set(a, TextAttributeKey::elementId, *element.id);
    }
    if (element.sceneNumber && !element.sceneNumber->isEmpty()) {
        textattr::set(a, TextAttributeKey::sceneNumber, *element.sceneNumber);
    }
    if (element.isCentered.value_or(false)) {
        textattr::set(a, TextAttributeKey::isCentered, true);
    }
    if (element.type == ElementType::section && element.level) {
        textattr::set(a, TextAttributeKey::sectionLevel,
                      QVariant::fromValue(qlonglong(*element.level)));
    } else if (element.type == ElementType::section && !element.forced.value_or(false)) {
        // Only a section an earlier build kept as typed is without a level: the "#" marks
        // before its text are its level, as when it was typed.
        textattr::set(a, TextAttributeKey::typedOutlineMarks, true);
    }
    if (outlineMarksShown(element)) {
        // Shown with the marks it is typed with (addOutlineMarks()).
        textattr::set(a, TextAttributeKey::typedOutlineMarks, true);
    }
    if (element.forced.value_or(false)) {
        textattr::set(a, TextAttributeKey::forced, true);
    }
    return a;
}

}  // namespace

TextAttributes EditorBuffer::attributes(const ScriptElement& element,
                                        const EditorStyleSource* style) {
    return withElementAttributes(typeAttributes(element.type, style), element);
}

void EditorBuffer::applyRevisions(const RevisionRanges& revisions, AttributedString& to) {
    const qsizetype length = to.length();
    if (length == 0) {
        return;
    }
    for (const auto& [key, entries] : revisions.ranges) {
        const std::optional<std::int64_t> level = text::parseDecimalInteger(key);
        if (!level) {
            continue;
        }
        for (const auto& entry : entries) {
            if (isApplicable(entry, length)) {
                setRevision(to, TextRange{qsizetype(entry[0]), qsizetype(entry[1])}, *level,
                            rawValue(RevisionType::addition));
            }
        }
    }
    // Typed ranges go over the additions, whatever the order of the keys.
    for (const auto& [key, entries] : revisions.ranges) {
        const auto typed = parseTypeKey(key);
        if (!typed) {
            continue;
        }
        for (const auto& entry : entries) {
            if (isApplicable(entry, length)) {
                setRevision(to, TextRange{qsizetype(entry[0]), qsizetype(entry[1])}, typed->first,
                            typed->second);
            }
        }
    }
}

void EditorBuffer::applyNoteAttributes(AttributedString& text) {
    if (text.isEmpty()) {
        return;
    }
    text.removeAttribute(TextAttributeKey::folNote, TextRange{0, text.length()});
    // Every note opens with "[["; most paragraphs hold none, and the search would find nothing.
    if (!text::containsLiteral(text.text(), u"[[")) {
        return;
    }
    for (const text::Match& m : text::allMatches(FountainPatterns::noteFinder(), text.text())) {
        text.addAttribute(TextAttributeKey::folNote, true, TextRange{m.location, m.length});
    }
}

std::optional<RevisionRanges> EditorBuffer::extractRevisionRanges(TextRange in,
                                                                  qsizetype offsetOrigin,
                                                                  const AttributedText& from) {
    if (in.isEmpty()) {
        return std::nullopt;
    }
    RevisionRanges result;
    // Runs of one (generation, type) pair, to record the typed ranges.
    struct TypedRun {
        TextRange range;
        std::int64_t level = 0;
        std::int64_t type = 0;
    };
    std::optional<TypedRun> typed;
    const auto flushTyped = [&] {
        if (typed) {
            result.ranges[revisionTypeKey(typed->level, typed->type)].push_back(
                {std::int64_t(typed->range.location - offsetOrigin),
                 std::int64_t(typed->range.length)});
            typed.reset();
        }
    };
    from.enumerateAttribute(
        TextAttributeKey::revisionLevel, in, [&](TextRange run, const QVariant& value) {
            if (const auto level = textattr::integerValue(value)) {
                result.ranges[QString::number(*level)].push_back(
                    {std::int64_t(run.location - offsetOrigin), std::int64_t(run.length)});
            }
        });
    from.enumerateRuns(in, [&](TextRange run, const TextAttributes& attributes) {
        const auto level = textattr::integer(attributes, TextAttributeKey::revisionLevel);
        const auto type = textattr::integer(attributes, TextAttributeKey::revisionType);
        if (!level || !type || *type == rawValue(RevisionType::addition)) {
            flushTyped();
            return;
        }
        if (typed && typed->level == *level && typed->type == *type &&
            typed->range.end() == run.location) {
            typed->range.length += run.length;
            return;
        }
        flushTyped();
        typed = TypedRun{run, *level, *type};
    });
    flushTyped();
    if (result.ranges.empty()) {
        return std::nullopt;
    }
    return result;
}

void EditorBuffer::applyAuthorship(const AuthorshipRanges& authorship, AttributedString& to) {
    const qsizetype length = to.length();
    if (length == 0) {
        return;
    }
    for (const auto& [key, entries] : authorship.ranges) {
        if (key != QLatin1String("ai") && key != QLatin1String("pasted")) {
            continue;
        }
        for (const auto& entry : entries) {
            if (isApplicable(entry, length)) {
                to.addAttribute(TextAttributeKey::authorship, QStringLiteral("ai"),
                                TextRange{qsizetype(entry[0]), qsizetype(entry[1])});
            }
        }
    }
}

std::optional<AuthorshipRanges> EditorBuffer::extractAuthorshipRanges(TextRange in,
                                                                      qsizetype offsetOrigin,
                                                                      const AttributedText& from) {
    if (in.isEmpty()) {
        return std::nullopt;
    }
    AuthorshipRanges result;
    from.enumerateAttribute(
        TextAttributeKey::authorship, in, [&](TextRange run, const QVariant& value) {
            if (value.metaType().id() == QMetaType::QString &&
                value.toString() == QLatin1String("ai")) {
                result.ranges[QStringLiteral("ai")].push_back(
                    {std::int64_t(run.location - offsetOrigin), std::int64_t(run.length)});
            }
        });
    if (result.ranges.empty()) {
        return std::nullopt;
    }
    return result;
}

namespace {

// Gives each paragraph of a forced element's `body` the visible marker that the editor shows
// while the writer types it: where its text alone would read as another type
// (ForceMarkers::textNeedsMarker()), so that a reopened script shows what was typed.
void addForceMarkers(AttributedString& body, ElementType type, std::optional<ElementType> previous,
                     const TextAttributes& attrs, const EditorStyleSource* style) {
    const std::optional<QChar> marker = ForceMarkers::markerShownFor(type);
    if (!marker || body.isEmpty()) {
        return;
    }
    std::vector<qsizetype> starts;
    const QString text = body.text();
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = text.size();
        }
        QString paragraph = text.mid(start, end - start);
        if (type == ElementType::dualDialogueCharacter) {
            // Read as it shows, with its caret (addDualCaret()).
            paragraph += QStringLiteral(" ^");
        }
        // A blank line shows no marker, nor does a right-hand cue without a name
        // (ForceMarkers::ensureForceMarker()).
        if (!text::trimmedWhitespaceAndNewlines(text.mid(start, end - start)).isEmpty() &&
            ForceMarkers::textNeedsMarker(paragraph, start == 0 ? previous : type, type)) {
            starts.push_back(start);
        }
        start = end + 1;
    }
    if (starts.empty()) {
        return;
    }
    TextAttributes markerAttrs = attrs;
    textattr::setForeground(markerAttrs, ElementStyle::color(ThemeColorRole::dimGlyph, style));
    textattr::set(markerAttrs, TextAttributeKey::forceMarkerChar, true);
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        body.insert(*it, AttributedString(QString(*marker), markerAttrs));
    }
}

// Shows a section or synopsis as the writer types it, its level as "#" marks ("## Act Two") or its
// "=" before its text (a blank between them), so that a script opened again shows what was typed;
// the marks are its markup (EditorBuffer::outlineMarks()), and the element keeps its text alone.
void addOutlineMarks(AttributedString& body, const ScriptElement& element,
                     const TextAttributes& attrs) {
    const QChar mark = element.type == ElementType::section ? QLatin1Char('#') : QLatin1Char('=');
    QString marks(element.type == ElementType::section ? qsizetype(*element.level) : 1, mark);
    if (!body.isEmpty()) {
        marks += QLatin1Char(' ');
    }
    body.insert(0, AttributedString(marks, attrs));
}

// Shows the caret of a dual-dialogue cue as typing shows it: a "^" in the marker style at the end
// of the name, after a blank, unless the name already ends in one (which then takes that style);
// the caret alone for a cue without a name. Stored cues keep their name only; the caret is what
// makes the line read as the right-hand cue.
void addDualCaret(AttributedString& body, const TextAttributes& attrs,
                  const EditorStyleSource* style) {
    const QString text = body.text();
    qsizetype last = text.size() - 1;
    while (last >= 0 && text::isBlank(text.at(last))) {
        --last;
    }
    TextAttributes markerAttrs = attrs;
    textattr::setForeground(markerAttrs, ElementStyle::color(ThemeColorRole::dimGlyph, style));
    textattr::set(markerAttrs, TextAttributeKey::forceMarkerChar, true);
    if (last < 0) {
        // Without a name it shows its caret alone.
        body.append(QStringLiteral("^"), markerAttrs);
        return;
    }
    if (text.at(last) == QLatin1Char('^')) {
        body.modifyAttributes(TextRange{last, 1}, [&](TextAttributes& a) {
            textattr::set(a, TextAttributeKey::forceMarkerChar, true);
            textattr::setForeground(a, ElementStyle::color(ThemeColorRole::dimGlyph, style));
        });
        return;
    }
    body.append(QStringLiteral(" "), attrs);
    body.append(QStringLiteral("^"), markerAttrs);
}

}  // namespace

AttributedString EditorBuffer::attributedString(const std::vector<ScriptElement>& from,
                                                const EditorStyleSource* style) {
    AttributedString result;
    // The attributes of each type are built once and shared by its elements.
    std::array<std::optional<TextAttributes>, allElementTypes.size()> typed;
    // The type of the nearest earlier element that is not blank.
    std::optional<ElementType> previous;
    for (const ScriptElement& element : from) {
        const QString content =
            TextStorage::normalizedLineBreaks(element.content.value_or(QString()));
        const auto [clean, markupRevisions] = stripFountainRevisionMarkers(content);
        const std::size_t typeIndex = std::size_t(element.type);
        TextAttributes attrs;
        if (typeIndex < typed.size()) {
            std::optional<TextAttributes>& base = typed[typeIndex];
            if (!base) {
                base = typeAttributes(element.type, style);
            }
            attrs = withElementAttributes(*base, element);
        } else {
            attrs = attributes(element, style);
        }
        std::vector<qsizetype> offsets;
        AttributedString body =
            InlineFormat::parse(clean, attrs, markupRevisions ? &offsets : nullptr);
        if (!body.isEmpty()) {
            applyNoteAttributes(body);
        }
        if (markupRevisions) {
            // The markup's ranges count the clean content; the emphasis markers that parsing
            // removed must not shift them.
            RevisionRanges visible;
            for (const auto& [key, entries] : markupRevisions->ranges) {
                for (const auto& entry : entries) {
                    const qsizetype start = offsets[std::size_t(entry[0])];
                    const qsizetype end = offsets[std::size_t(entry[0] + entry[1])];
                    if (end > start) {
                        visible.ranges[key].push_back(
                            {std::int64_t(start), std::int64_t(end - start)});
                    }
                }
            }
            applyRevisions(visible, body);
        }
        if (element.revisions && !element.revisions->ranges.empty()) {
            applyRevisions(*element.revisions, body);
        }
        if (element.authorship && !element.authorship->ranges.empty()) {
            applyAuthorship(*element.authorship, body);
        }
        if (outlineMarksShown(element)) {
            addOutlineMarks(body, element, attrs);
        }
        if (element.forced.value_or(false) && !element.isCentered.value_or(false)) {
            addForceMarkers(body, element.type, previous, attrs, style);
        }
        if (element.type == ElementType::dualDialogueCharacter &&
            !element.isCentered.value_or(false)) {
            addDualCaret(body, attrs, style);
        }
        if (element.type != ElementType::none) {
            previous = element.type;
        }
        if (element.isCentered.value_or(false) && !body.isEmpty()) {
            TextAttributes marker = attrs;
            textattr::set(marker, TextAttributeKey::forceMarkerChar, true);
            body.insert(0, AttributedString(QStringLiteral(">"), marker));
            body.append(QStringLiteral("<"), marker);
        }
        result.append(body);
        result.append(QStringLiteral("\n"), attrs);
    }
    return result;
}

EditorBuffer::OutlineMarks EditorBuffer::outlineMarks(const TextAttributes& paragraphStart,
                                                      QStringView text) {
    const ElementType type = textattr::elementType(paragraphStart);
    // A section without a level holds it in its marks, as one read from a file does
    // (withElementAttributes()): typed after an undo, its kind came from the typing attributes,
    // not from its text.
    const bool levelInMarks = type == ElementType::section &&
                              !textattr::has(paragraphStart, TextAttributeKey::sectionLevel) &&
                              !textattr::isTrue(paragraphStart, TextAttributeKey::forced);
    if ((type != ElementType::section && type != ElementType::synopsis) ||
        (!textattr::isTrue(paragraphStart, TextAttributeKey::typedOutlineMarks) && !levelInMarks)) {
        return {};
    }
    const QChar mark = type == ElementType::section ? QLatin1Char('#') : QLatin1Char('=');
    qsizetype at = 0;
    while (at < text.size() && text::isBlank(text.at(at))) {
        ++at;
    }
    qsizetype marks = 0;
    // A synopsis has one "=" ("==" opens no synopsis).
    while (at + marks < text.size() && text.at(at + marks) == mark &&
           (type == ElementType::section || marks == 0)) {
        ++marks;
    }
    if (marks == 0) {
        return {};
    }
    at += marks;
    while (at < text.size() && text::isBlank(text.at(at))) {
        ++at;
    }
    OutlineMarks result;
    result.length = at;
    if (type == ElementType::section) {
        result.level = std::int64_t(marks);
    }
    return result;
}

namespace {

// The "^" that ends a right-hand cue is its markup, shown as a marker while the cue is typed and
// after it is opened again (attributedString() puts it back): the element holds the name alone,
// as a cue read from a file does. Moves `contentEnd` before the caret and the blanks around it.
void dropDualCaret(const AttributedText& from, qsizetype contentStart, qsizetype& contentEnd) {
    if (contentStart >= contentEnd) {
        return;
    }
    const QString text = from.substring(TextRange{contentStart, contentEnd - contentStart});
    qsizetype end = text.size();
    while (end > 0 && text::isBlank(text.at(end - 1))) {
        --end;
    }
    if (end == 0 || text.at(end - 1) != QLatin1Char('^')) {
        return;
    }
    --end;
    while (end > 0 && text::isBlank(text.at(end - 1))) {
        --end;
    }
    contentEnd = contentStart + end;
}

// Where the content of the paragraph whose characters run from `start` to `contentsEnd` (its line
// feed not included) lies, and the outline marks before it. `last` is its last character.
struct ContentBounds {
    TextRange range;
    EditorBuffer::OutlineMarks marks;
};

ContentBounds contentBounds(const AttributedText& from, qsizetype start, qsizetype contentsEnd,
                            QChar last) {
    const TextAttributes attrs = from.attributes(start);
    qsizetype contentStart = start;
    if (start < contentsEnd && textattr::isTrue(attrs, TextAttributeKey::forceMarkerChar)) {
        ++contentStart;
    }
    qsizetype contentEnd = contentsEnd;
    const bool centered = textattr::isTrue(attrs, TextAttributeKey::isCentered);
    if (centered && contentStart < contentsEnd && last == QLatin1Char('<') &&
        textattr::isTrue(from.attributes(contentsEnd - 1), TextAttributeKey::forceMarkerChar)) {
        --contentEnd;
    }
    if (!centered && textattr::elementType(attrs) == ElementType::dualDialogueCharacter) {
        dropDualCaret(from, contentStart, contentEnd);
    }
    EditorBuffer::OutlineMarks marks;
    if (contentStart < contentEnd) {
        marks = EditorBuffer::outlineMarks(
            attrs, from.substring(TextRange{contentStart, contentEnd - contentStart}));
        contentStart += marks.length;
    }
    return {TextRange{contentStart, std::max<qsizetype>(0, contentEnd - contentStart)}, marks};
}

// The element of the paragraph whose characters run from `start` to `contentsEnd` (its line feed
// not included); nothing for a proposal paragraph. `last` is the paragraph's last character.
std::optional<ScriptElement> paragraphElement(const AttributedText& from, qsizetype start,
                                              qsizetype contentsEnd, QChar last) {
    const TextAttributes attrs = from.attributes(start);
    if (textattr::has(attrs, TextAttributeKey::proposedEdit)) {
        return std::nullopt;
    }
    const auto [contentRange, marks] = contentBounds(from, start, contentsEnd, last);
    const bool centered = textattr::isTrue(attrs, TextAttributeKey::isCentered);
    // A blank paragraph holds no text; one that holds some all the same is an action line, so
    // that its text is kept and never saved under the blank kind.
    ElementType type = textattr::elementType(attrs);
    if (type == ElementType::none && !contentRange.isEmpty()) {
        type = ElementType::action;
    }
    const qsizetype contentStart = contentRange.location;
    const QString content =
        contentRange.isEmpty()
            ? QStringLiteral("")
            : InlineFormat::serialize(from, contentRange, ElementStyle::baseTraits(type));
    std::optional<RevisionRanges> revisions;
    std::optional<AuthorshipRanges> authorship;
    if (!contentRange.isEmpty()) {
        revisions = EditorBuffer::extractRevisionRanges(contentRange, contentStart, from);
        authorship = EditorBuffer::extractAuthorshipRanges(contentRange, contentStart, from);
    }
    ScriptElement element;
    element.type = type;
    element.revisions = revisions;
    element.authorship = authorship;
    if (type == ElementType::none) {
        // A blank paragraph keeps only its type and marks.
    } else {
        element.id = textattr::string(attrs, TextAttributeKey::elementId);
        element.content = content;
        element.sceneNumber = textattr::string(attrs, TextAttributeKey::sceneNumber);
        if (type == ElementType::section) {
            element.level = marks.level ? marks.level
                                        : textattr::integer(attrs, TextAttributeKey::sectionLevel);
        }
        if (centered) {
            element.isCentered = true;
        }
        if (textattr::isTrue(attrs, TextAttributeKey::forced)) {
            element.forced = true;
        }
    }
    return element;
}

// The element a paragraph of the editor's document was last read as, kept on its block until an
// edit touches the block (TextStorage drops it then).
class CachedParagraphElement final : public QTextBlockUserData {
  public:
    explicit CachedParagraphElement(std::optional<ScriptElement> element)
        : m_element(std::move(element)) {}
    const std::optional<ScriptElement>& element() const { return m_element; }

  private:
    std::optional<ScriptElement> m_element;
};

}  // namespace

TextRange EditorBuffer::contentRange(const AttributedText& from, qsizetype start) {
    const QString s = from.string();
    start = std::clamp<qsizetype>(start, 0, s.size());
    const qsizetype newline = s.indexOf(QLatin1Char('\n'), start);
    const qsizetype contentsEnd = newline < 0 ? s.size() : newline;
    const QChar last = contentsEnd > start ? s.at(contentsEnd - 1) : QChar();
    return contentBounds(from, start, contentsEnd, last).range;
}

std::vector<ScriptElement> EditorBuffer::elements(const AttributedText& from) {
    std::vector<ScriptElement> result;
    const QString s = from.string();
    const qsizetype length = s.size();
    if (length < 1) {
        return result;
    }
    qsizetype location = 0;
    while (true) {
        const qsizetype start = location;
        const qsizetype newline = s.indexOf(QLatin1Char('\n'), start);
        const qsizetype contentsEnd = newline < 0 ? length : newline;
        const qsizetype end = newline < 0 ? length : newline + 1;
        const QChar last = contentsEnd > start ? s.at(contentsEnd - 1) : QChar();
        if (std::optional<ScriptElement> element =
                paragraphElement(from, start, contentsEnd, last)) {
            result.push_back(std::move(*element));
        }
        if (end <= location || end >= length) {
            break;
        }
        location = end;
    }
    markDualDialoguePairs(result);
    return result;
}

std::vector<ScriptElement> EditorBuffer::elements(const TextStorage& from) {
    std::vector<ScriptElement> result;
    const qsizetype length = from.length();
    for (QTextBlock block = from.document()->begin(); block.isValid() && block.position() < length;
         block = block.next()) {
        const auto* cached = dynamic_cast<const CachedParagraphElement*>(block.userData());
        if (!cached) {
            const qsizetype start = block.position();
            const qsizetype contentsEnd = start + block.length() - 1;
            const QChar last = contentsEnd > start ? from.characterAt(contentsEnd - 1) : QChar();
            auto* fresh =
                new CachedParagraphElement(paragraphElement(from, start, contentsEnd, last));
            block.setUserData(fresh);  // the block owns it
            cached = fresh;
        }
        if (cached->element()) {
            result.push_back(*cached->element());
        }
    }
    markDualDialoguePairs(result);
    return result;
}

}  // namespace vivevod
