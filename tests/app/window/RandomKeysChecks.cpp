#include "RandomKeys.h"

#include "editor/engine/EditorBuffer.h"
#include "editor/engine/HeadingCapitals.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "fountain/FountainForceMarker.h"
#include "fountain/FountainPatterns.h"
#include "text/ScreenplayText.h"
#include "window/DocumentExports.h"

namespace vivevod::randomkeys {

// ---- what the writer sees

QString describe(const Line& line) {
    QString out = QStringLiteral("\"%1\" %2").arg(line.text, rawValue(line.type));
    if (line.marks.contains(QLatin1Char('^'))) {
        out += QStringLiteral(" marks=") + line.marks;
    }
    if (line.forced) {
        out += QStringLiteral(" forced");
    }
    if (line.centred) {
        out += QStringLiteral(" centred");
    }
    if (line.level) {
        out += QStringLiteral(" level=%1").arg(*line.level);
    }
    return out;
}

QString describe(const std::vector<Line>& lines) {
    QStringList out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << QStringLiteral("  %1: ").arg(i) + describe(lines[i]);
    }
    return out.join(QLatin1Char('\n'));
}

Shown shown(const TextStorage& storage) {
    Shown out;
    out.elements = EditorBuffer::elements(storage);
    const QString s = storage.string();
    qsizetype start = 0;
    while (start < s.size()) {
        qsizetype end = s.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = s.size();
        }
        Line line;
        line.text = s.mid(start, end - start);
        const TextAttributes attrs = storage.attributes(start);
        line.type = textattr::elementType(attrs);
        line.forced = textattr::isTrue(attrs, TextAttributeKey::forced);
        line.centred = textattr::isTrue(attrs, TextAttributeKey::isCentered);
        for (qsizetype i = start; i < end; ++i) {
            line.marks += textattr::isTrue(storage.attributes(i), TextAttributeKey::forceMarkerChar)
                              ? QLatin1Char('^')
                              : QLatin1Char('.');
        }
        const std::size_t index = out.lines.size();
        if (index < out.elements.size() && line.type == ElementType::section) {
            line.level = out.elements[index].level;
        }
        out.lines.push_back(line);
        start = end + 1;
    }
    return out;
}

namespace {

// Whether a centred line ends with its closing mark.
bool closedByMark(const Line& line) {
    return line.centred && line.text.size() > 1 && line.text.endsWith(QLatin1Char('<')) &&
           line.marks.endsWith(QLatin1Char('^'));
}

// The scene number of a heading or transition: the "#…#" that ends its text (before a centred
// line's closing mark).
std::optional<text::Match> sceneNumberOf(const Line& line) {
    if (line.type != ElementType::sceneHeading && line.type != ElementType::transition) {
        return std::nullopt;
    }
    return text::firstMatch(FountainPatterns::sceneNumber(),
                            QStringView(line.text).chopped(closedByMark(line) ? 1 : 0));
}

// The last unit of `text` that is not a blank; -1 for none.
qsizetype lastNonBlank(QStringView text) {
    qsizetype last = text.size() - 1;
    while (last >= 0 && text::isBlank(text.at(last))) {
        --last;
    }
    return last;
}

// A line as the script opened from its file shows it. Where the editor shows a line otherwise
// by design, the line is brought to the opened form:
// - a section or synopsis typed with its "#" or "=" keeps them on screen; one read from a file
//   shows its text alone, the "#" being its level (EditorBuffer::outlineMarks());
// - an empty line centred by key shows "><" to type between; an empty centred element loads
//   without marks;
// - a force marker typed on an empty line shows there until the writer types text on it (it is
//   what the writer typed); a forced element with no text, or blanks only, loads without one;
// - a blank line that holds spaces is saved as an action line that keeps them, and a blank
//   element keeps its kind alone, without flags;
// - a scene number is styled as marker characters by the edits of its line, not by loading.
Line asOpened(Line line, const TextAttributes& start) {
    const qsizetype lead = line.marks.startsWith(QLatin1Char('^')) ? 1 : 0;
    const EditorBuffer::OutlineMarks outline =
        EditorBuffer::outlineMarks(start, QStringView(line.text).mid(lead));
    line.text.remove(lead, outline.length);
    line.marks.remove(lead, outline.length);
    if (line.centred && line.text == QLatin1String("><")) {
        line.text.clear();
        line.marks.clear();
    }
    if (line.forced && line.marks.startsWith(QLatin1Char('^')) &&
        text::trimmedBlanks(QStringView(line.text).mid(1)).isEmpty()) {
        line.text.remove(0, 1);
        line.marks.remove(0, 1);
    }
    if (line.type == ElementType::none && !line.text.isEmpty()) {
        line.type = ElementType::action;
    }
    if (line.type == ElementType::none) {
        line.forced = false;
        line.centred = false;
    }
    if (const std::optional<text::Match> number = sceneNumberOf(line)) {
        line.marks.replace(number->location, number->length,
                           QString(number->length, QLatin1Char('.')));
    }
    return line;
}

}  // namespace

std::vector<Line> asOpened(const TextStorage& storage, const std::vector<Line>& lines) {
    std::vector<Line> out;
    qsizetype start = 0;
    for (const Line& line : lines) {
        out.push_back(asOpened(line, storage.attributes(start)));
        start += line.text.size() + 1;
    }
    return out;
}

// Where a line shows a marker character that is none of its own: its leading force marker or
// the ">" that opens a centred line, the "<" that closes one, the scene number of a heading and
// the "^" that ends a right-hand cue. Any other is a marker left inside its text.
std::optional<qsizetype> misplacedMarker(const Line& line) {
    const std::optional<text::Match> number = sceneNumberOf(line);
    const qsizetype lastText = lastNonBlank(line.text);
    for (qsizetype i = 1; i < line.marks.size(); ++i) {
        if (line.marks.at(i) != QLatin1Char('^')) {
            continue;
        }
        const QChar c = line.text.at(i);
        const bool closing = closedByMark(line) && i == line.text.size() - 1;
        const bool inNumber =
            number && i >= number->location && i < number->location + number->length;
        const bool dualCaret = line.type == ElementType::dualDialogueCharacter && i == lastText &&
                               c == QLatin1Char('^');
        if (!closing && !inNumber && !dualCaret) {
            return i;
        }
    }
    return std::nullopt;
}

const QString kMarkerCharacters = QStringLiteral(".@!~><");

// How many of each marker character the text holds as text: all but those that stand as a
// line's leading marker or a centred line's closing mark. (A marker character anywhere else is
// reported by misplacedMarker(), or is the writer's text shown as a marker: "#7.1#".)
std::map<QChar, int> markerCharactersAsText(const std::vector<Line>& lines) {
    std::map<QChar, int> out;
    for (const Line& line : lines) {
        const qsizetype last = line.text.size() - 1;
        for (qsizetype i = 0; i <= last; ++i) {
            const QChar c = line.text.at(i);
            const bool marker = line.marks.at(i) == QLatin1Char('^') &&
                                (i == 0 || (closedByMark(line) && i == last));
            if (!marker && kMarkerCharacters.contains(c)) {
                ++out[c];
            }
        }
    }
    return out;
}

// ---- what the writer wrote

namespace {

// For each unit of the text, whether it is a marker standing where markers stand: a force
// marker or centring mark flagged as a marker and the first character of its line, the last of
// a centred line ("<"), or the last but blanks of a right-hand cue ("^"). A scene number, though
// shown as a marker, is the writer's text.
std::vector<bool> markersInPlace(const TextStorage& storage) {
    const QString s = storage.string();
    std::vector<bool> out(std::size_t(s.size()), false);
    qsizetype start = 0;
    while (start < s.size()) {
        qsizetype end = s.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = s.size();
        }
        const TextAttributes attrs = storage.attributes(start);
        const bool centred = textattr::isTrue(attrs, TextAttributeKey::isCentered);
        const bool dualCue = textattr::elementType(attrs) == ElementType::dualDialogueCharacter;
        const qsizetype last = start + lastNonBlank(QStringView(s).mid(start, end - start));
        for (qsizetype i = start; i < end; ++i) {
            if (!textattr::isTrue(storage.attributes(i), TextAttributeKey::forceMarkerChar)) {
                continue;
            }
            const QChar c = s.at(i);
            out[std::size_t(i)] = (i == start && kMarkerCharacters.contains(c)) ||
                                  (centred && i == end - 1 && c == QLatin1Char('<')) ||
                                  (dualCue && i == last && c == QLatin1Char('^'));
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

std::vector<Unit> writtenUnits(const TextStorage& storage, bool withMarkers) {
    const QString s = storage.string();
    std::vector<bool> markers = markersInPlace(storage);
    if (withMarkers) {
        markers.assign(markers.size(), false);
    }
    std::vector<Unit> out;
    qsizetype start = 0;
    qsizetype paragraph = 0;
    while (start < s.size()) {
        qsizetype end = s.indexOf(QLatin1Char('\n'), start);
        const bool lineFeed = end >= 0;
        if (!lineFeed) {
            end = s.size();
        }
        const ElementType kind = textattr::elementType(storage.attributes(start));
        for (qsizetype i = start; i < end; ++i) {
            if (text::isBlank(s.at(i)) || markers[std::size_t(i)]) {
                continue;
            }
            const TextAttributes attrs = storage.attributes(i);
            const bool capital = textattr::isTrue(attrs, TextAttributeKey::shownInCapitals) ||
                                 textattr::string(attrs, TextAttributeKey::shownInCapitals);
            out.push_back(Unit{s.at(i), i, paragraph, kind, capital});
        }
        if (lineFeed) {
            out.push_back(Unit{QLatin1Char('\n'), end, paragraph, kind, false});
        }
        start = end + 1;
        ++paragraph;
    }
    return out;
}

QString writtenText(const TextStorage& storage, TextRange range) {
    const QString s = storage.string();
    const std::vector<bool> markers = markersInPlace(storage);
    QString out;
    for (qsizetype i = std::max<qsizetype>(0, range.location); i < std::min(range.end(), s.size());
         ++i) {
        if (!markers[std::size_t(i)]) {
            out += s.at(i);
        }
    }
    return out;
}

namespace {

QString unitName(const Unit& unit) {
    return unit.c == QLatin1Char('\n')
               ? QStringLiteral("the line break after paragraph %1").arg(unit.paragraph)
               : QStringLiteral("\"%1\" of paragraph %2").arg(unit.c).arg(unit.paragraph);
}

bool inAny(const std::vector<TextRange>& ranges, qsizetype at) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [at](const TextRange& r) { return at >= r.location && at < r.end(); });
}

}  // namespace

std::optional<QString> lostOrRecased(const std::vector<Unit>& before,
                                     const std::vector<Unit>& after, const Allowance& allowance) {
    // What the step keeps, in three runs: before what it selected, after it, and (Replace All)
    // between the ranges it selected. The first run is found from the start of the text after
    // the step, the last from its end, so that what the step typed stands between them; each
    // kept character is paired with the one it became.
    qsizetype first = allowance.at;
    qsizetype last = allowance.at;
    if (!allowance.removable.empty()) {
        first = allowance.removable.front().location;
        last = allowance.removable.front().end();
        for (const TextRange& r : allowance.removable) {
            first = std::min(first, r.location);
            last = std::max(last, r.end());
        }
    }
    std::vector<const Unit*> head;
    std::vector<const Unit*> middle;
    std::vector<const Unit*> tail;
    for (const Unit& u : before) {
        if (inAny(allowance.removable, u.at)) {
            continue;
        }
        (u.at < first ? head : u.at >= last ? tail : middle).push_back(&u);
    }
    const auto same = [](QChar a, QChar b) {
        return a == b || a.toCaseFolded() == b.toCaseFolded();
    };
    const auto lost = [](const Unit& u) {
        return QStringLiteral("the edit took away %1").arg(unitName(u));
    };
    std::vector<std::pair<const Unit*, const Unit*>> pairs;
    const qsizetype n = qsizetype(after.size());
    qsizetype j = 0;
    for (const Unit* u : head) {
        while (j < n && !same(after[std::size_t(j)].c, u->c)) {
            ++j;
        }
        if (j == n) {
            return lost(*u);
        }
        pairs.emplace_back(u, &after[std::size_t(j++)]);
    }
    qsizetype k = n;
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        while (k > j && !same(after[std::size_t(k - 1)].c, (*it)->c)) {
            --k;
        }
        if (k == j) {
            return lost(**it);
        }
        pairs.emplace_back(*it, &after[std::size_t(--k)]);
    }
    // Between the ranges of a Replace All, the replacements may hold the same letters in
    // another case: only what stays is checked there, not its case.
    for (const Unit* u : middle) {
        while (j < k && !same(after[std::size_t(j)].c, u->c)) {
            ++j;
        }
        if (j == k) {
            return lost(*u);
        }
        ++j;
    }
    for (const auto& [was, is] : pairs) {
        if (was->c == is->c || inAny(allowance.recased, was->at)) {
            continue;
        }
        // A paragraph that becomes a heading, transition or cue shows its letters in capitals,
        // and one that stops being one shows the writer's own lower case again.
        if (was->kind != is->kind) {
            if (HeadingCapitals::showsCapitals(is->kind) && is->c.isUpper()) {
                continue;
            }
            if (!HeadingCapitals::showsCapitals(is->kind) && was->shownInCapitals &&
                is->c.isLower()) {
                continue;
            }
        }
        return QStringLiteral("the edit changed %1 to \"%2\" (paragraph %3)")
            .arg(unitName(*was))
            .arg(is->c)
            .arg(is->paragraph);
    }
    return std::nullopt;
}

// ---- what a file read back shows

namespace {

// Runs of blanks as one space.
void collapseBlanks(Line& line) {
    QString text;
    QString marks;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        const bool blank = text::isBlank(line.text.at(i));
        if (!blank || text.isEmpty() || text.back() != QLatin1Char(' ')) {
            text += blank ? QLatin1Char(' ') : line.text.at(i);
            marks += line.marks.at(i);
        }
    }
    line.text = text;
    line.marks = marks;
}

// The line without blanks at its ends, nor inside its centring marks.
void trimBlanks(Line& line) {
    const bool marked = line.centred && line.text.size() > 1 &&
                        line.marks.startsWith(QLatin1Char('^')) &&
                        line.marks.endsWith(QLatin1Char('^'));
    const qsizetype from = marked ? 1 : 0;
    const QString inner = line.text.mid(from, line.text.size() - 2 * from);
    const qsizetype last = lastNonBlank(inner);
    qsizetype first = 0;
    while (first <= last && text::isBlank(inner.at(first))) {
        ++first;
    }
    const QString kept = inner.mid(first, last + 1 - first);
    const QString keptMarks = line.marks.mid(from + first, kept.size());
    line.text = marked ? line.text.front() + kept + line.text.back() : kept;
    line.marks = marked ? line.marks.front() + keptMarks + line.marks.back() : keptMarks;
}

}  // namespace

// What a format cannot say of a script, left out of both sides of the comparison:
// - a paragraph's forcing (Final Draft has none; a Fountain export forces what it must, and
//   an action line in capitals whether it must or not): a leading force marker is no text;
// - the blank lines between paragraphs: Fountain separates paragraphs by one (where the
//   editor has none, as between a speech and the right-hand cue after it, the file has one),
//   and Final Draft writes none, its reader putting one after each paragraph that stands
//   apart;
// - the blanks at either end of a line, or inside a centred line's marks, which both readers
//   trim (a centred line of blanks is a blank line);
// - a heading's scene number: read from a file, it is the heading's number beside its text
//   (`sceneNumber`), written here after the text as the editor shows a typed one; in
//   Fountain, the blanks between a heading's text and a number typed after it, which the
//   reader trims off the text; in Final Draft, the blanks inside a typed number's marks,
//   the number being held apart from the text as the numbering reads it;
// - a page break's "===", which is how Fountain writes one, not its text;
// - the level of a section saved without one (made by Insert ▸ Section), which is the first
//   (the outline reads it so) and which a file states;
// - in Fountain, the parentheses of a parenthetical (written around its text when it has
//   none); an empty line of a speech, which has no text to compare (inside its speech it is
//   written with the escape that keeps the speech going, alone as an empty line); a line of a
//   speech with no cue, speech line or lyric of a speech right above it (written as action
//   with its text) and a cue with no line of its speech right below it, which a reader takes
//   for action (or, forced, for a cue); the centring of a line of a speech or of a lyric,
//   which Fountain cannot say; a transition that ends in "<", which Fountain reads as centred
//   text and which is written as action;
// - in Final Draft, a lyric (written as action, so that the lines of a right-hand speech after
//   it read back as ordinary ones) and a synopsis, held only as the summary of the scene whose
//   heading it follows (several there join in one), action elsewhere.
std::vector<Line> interchangeForm(DocumentExports::Format format, const std::vector<Line>& lines,
                                  const std::vector<ScriptElement>& elements) {
    const bool fountain = format == DocumentExports::Format::fountain;
    const auto speech = [](ElementType type) {
        return isAnyDialogueBody(type) || isAnyParenthetical(type);
    };
    std::vector<Line> out;
    std::vector<bool> underAbove;           // for each line out, whether it is right below the last
    ElementType above = ElementType::none;  // the kind of the line right above
    bool lyricInSpeech = false;  // the line right above is a lyric inside a speech, which goes on
    ElementType aboveText = ElementType::none;  // the kind of the last line not blank
    bool afterLyric = false;  // in Final Draft, a lyric with text has ended a right-hand speech
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line line = lines[i];
        if (line.type == ElementType::none) {
            line.type = ElementType::action;  // a blank line
        }
        if (line.marks.startsWith(QLatin1Char('^')) && !line.centred) {
            line.text.remove(0, 1);
            line.marks.remove(0, 1);
        }
        line.forced = false;
        const bool inSpeech = isAnyCharacterCue(above) || speech(above) || lyricInSpeech;
        if (fountain && line.centred &&
            ((speech(line.type) && inSpeech) || line.type == ElementType::lyric)) {
            line.centred = false;
            if (line.marks.startsWith(QLatin1Char('^'))) {
                line.text.remove(0, 1);
                line.marks.remove(0, 1);
            }
            if (line.marks.endsWith(QLatin1Char('^'))) {
                line.text.chop(1);
                line.marks.chop(1);
            }
        }
        const std::optional<QString> number =
            i < elements.size() ? elements[i].sceneNumber : std::nullopt;
        if (number && !number->isEmpty()) {
            line.text += QStringLiteral(" #%1#").arg(*number);
            line.marks += QString(number->size() + 3, QLatin1Char('.'));
        }
        trimBlanks(line);
        if (fountain && line.type == ElementType::sceneHeading && line.text.endsWith(u'#')) {
            // The text before a number typed at a heading's end is trimmed as its end is.
            const qsizetype hash = line.text.lastIndexOf(u'#', -2);
            qsizetype from = std::max<qsizetype>(hash, 0);
            while (from > 1 && text::isBlank(line.text.at(from - 1)) &&
                   text::isBlank(line.text.at(from - 2))) {
                --from;
            }
            line.text.remove(from, std::max<qsizetype>(hash, 0) - from);
            line.marks.remove(from, std::max<qsizetype>(hash, 0) - from);
        }
        if (!fountain && line.type == ElementType::sceneHeading && line.text.endsWith(u'#')) {
            // Final Draft holds a typed number apart from the text, as the numbering reads it:
            // without blanks inside its marks.
            const qsizetype hash = line.text.lastIndexOf(u'#', -2);
            if (hash >= 0) {
                Line inner;
                inner.text = line.text.mid(hash + 1, line.text.size() - hash - 2);
                inner.marks = line.marks.mid(hash + 1, line.text.size() - hash - 2);
                trimBlanks(inner);
                line.text = line.text.left(hash + 1) + inner.text + u'#';
                line.marks = line.marks.left(hash + 1) + inner.marks + line.marks.back();
            }
        }
        if (fountain && line.type == ElementType::transition && !line.centred &&
            line.text.endsWith(QLatin1Char('<'))) {
            line.type = ElementType::action;
        }
        if (line.centred && (line.text == QLatin1String("><") || line.text.isEmpty())) {
            line = Line{};  // blanks between the marks only, or nothing: a blank line
        }
        if (line.type == ElementType::section && !line.level) {
            line.level = 1;
        }
        if (line.type == ElementType::pageBreak) {
            line.text.clear();
            line.marks.clear();
        }
        if (fountain) {
            if (isAnyParenthetical(line.type) && !line.centred &&
                !(line.text.size() > 1 && line.text.startsWith(QLatin1Char('(')) &&
                  line.text.endsWith(QLatin1Char(')')))) {
                line.text = QLatin1Char('(') + line.text + QLatin1Char(')');
                line.marks = QLatin1Char('.') + line.marks + QLatin1Char('.');
            }
            if (speech(line.type) && line.text.isEmpty() && inSpeech) {
                // Written with the escape that keeps it in its speech: no line of its own to
                // compare, the speech going on.
                continue;
            }
            if (speech(line.type) && line.text.isEmpty()) {
                line.type = ElementType::action;
            } else if (speech(line.type) && !inSpeech) {
                // Its text read alone: any kind.
                line.type = ElementType::none;
            }
        } else {
            if (isAnyCharacterCue(line.type) ||
                !(speech(line.type) || line.type == ElementType::lyric || line.text.isEmpty())) {
                afterLyric = false;
            }
            if (afterLyric && line.type == ElementType::dualDialogue) {
                line.type = ElementType::dialogue;
            } else if (afterLyric && line.type == ElementType::dualDialogueParenthetical) {
                line.type = ElementType::parenthetical;
            }
            if (line.type == ElementType::lyric) {
                afterLyric = afterLyric || !line.text.isEmpty();
                line.type = ElementType::action;
            }
            if (line.type == ElementType::synopsis && !line.text.isEmpty()) {
                if (aboveText == ElementType::synopsis && !out.empty()) {
                    out.back().text += QLatin1Char(' ') + line.text;
                    out.back().marks += QString(line.text.size() + 1, QLatin1Char('.'));
                    continue;
                }
                if (aboveText != ElementType::sceneHeading) {
                    line.type = ElementType::action;
                }
            } else if (line.type == ElementType::synopsis) {
                line.type = ElementType::action;
            }
        }
        if (!fountain) {
            collapseBlanks(line);
        }
        if (line.text.isEmpty() && line.type == ElementType::action) {
            above = ElementType::none;
            lyricInSpeech = false;
            continue;
        }
        underAbove.push_back(above != ElementType::none);
        lyricInSpeech = line.type == ElementType::lyric && inSpeech;
        above = line.type;
        aboveText = line.type;
        out.push_back(line);
    }
    if (fountain) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const bool spoken = i + 1 < out.size() && underAbove[i + 1] && speech(out[i + 1].type);
            if (isAnyCharacterCue(out[i].type) && !spoken) {
                out[i].type = ElementType::action;
            }
        }
    }
    return out;
}

// Whether what a file read back shows what the editor showed, a line of `expected` of no
// kind (interchangeForm()) standing for a line of any kind with its text.
bool sameInterchange(const std::vector<Line>& seen, const std::vector<Line>& expected) {
    if (seen.size() != expected.size()) {
        return false;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Line& line = seen[i];
        const Line& wanted = expected[i];
        // Any kind, and so the marks that kind shows (the caret that ends a right-hand cue).
        const bool anyKind = wanted.type == ElementType::none;
        const bool kindKept = anyKind ? !wanted.level.has_value()
                                      : line.type == wanted.type && line.level == wanted.level;
        if (!kindKept || line.text != wanted.text || (!anyKind && line.marks != wanted.marks) ||
            line.forced != wanted.forced || line.centred != wanted.centred) {
            return false;
        }
    }
    return true;
}

// Whether two texts show the same lines, a blank line of no kind standing for an empty action
// line (both are a blank line to the writer, and in every output), and a heading's scene number
// alike whether or not an edit of its line styled it as marker characters (asOpened()).
bool sameButBlankLines(std::vector<Line> a, std::vector<Line> b) {
    for (std::vector<Line>* lines : {&a, &b}) {
        for (Line& line : *lines) {
            if (line.type == ElementType::none && line.text.isEmpty()) {
                line.type = ElementType::action;
            }
            if (const std::optional<text::Match> number = sceneNumberOf(line)) {
                line.marks.replace(number->location, number->length,
                                   QString(number->length, QLatin1Char('.')));
            }
        }
    }
    return a == b;
}

}  // namespace vivevod::randomkeys
