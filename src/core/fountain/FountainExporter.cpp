#include "fountain/FountainExporter.h"

#include "fountain/FountainImporter.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

namespace {

using namespace fountaintext;
using State = FountainImporter::SpeechState;
using Reading = FountainImporter::LineReading;

// The keys written first, in this order; the others follow in ascending order.
constexpr std::array<const char16_t*, 9> leadingTitleKeys = {
    u"title",      u"credit",  u"author",    u"authors", u"source",
    u"draft date", u"contact", u"copyright", u"notes",
};

// A heading that starts like this is written without the forcing full stop.
const icu::RegexPattern& headingPrefixPattern() {
    static const icu::RegexPattern* const pattern = compileConstantPattern(
        uR"re(^(?:INT|EXT|EST|I\/E|INT\/EXT|INT\.\/EXT\.)[\.\s])re", UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

// Stands for the line after a cue while that line is not yet written: a line of dialogue, which
// lets the cue stand. The real next line is checked once the text is complete.
QStringView continuingLine() {
    return u"x";
}

// Each piece between spaces gets its first user-perceived character upper-cased, unless the
// capital lower-cases to another character ("ϑ" would read back as "θ"): the reader
// lower-cases keys.
QString titleCased(const QString& key) {
    QStringList pieces = key.split(u' ', Qt::SkipEmptyParts);
    for (QString& piece : pieces) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
        const qsizetype firstEnd = std::max<qsizetype>(finder.toNextBoundary(), 1);
        const qsizetype split = std::min(firstEnd, piece.size());
        const QStringView first = QStringView(piece).first(split);
        const QString capital = upperCased(first);
        if (lowerCased(capital) == lowerCased(first)) {
            piece = capital + piece.sliced(split);
        }
    }
    return pieces.join(u' ');
}

// "Key: value". A value of several lines is written as the key alone followed by its lines
// indented, the form in which the title page reads back; blank lines inside it are left out,
// since a blank line ends the title page.
void appendTitleEntry(QStringList& lines, const QString& key, const QString& value) {
    if (!value.contains(u'\n')) {
        lines.append(titleCased(key) + QStringLiteral(": ") + value);
        return;
    }
    QStringList pieces;
    for (const QString& piece : value.split(u'\n')) {
        const QString trimmed = trimmedBlanks(piece);
        if (!trimmed.isEmpty()) {
            pieces.append(trimmed);
        }
    }
    if (pieces.size() == 1) {
        lines.append(titleCased(key) + QStringLiteral(": ") + pieces.first());
        return;
    }
    lines.append(titleCased(key) + u':');
    for (const QString& piece : pieces) {
        lines.append(QStringLiteral("    ") + piece);
    }
}

// Values that are empty, or hold nothing but white space, are not written: such a line would
// either read back as a different value or end the title page early.
bool isWrittenTitleValue(const QString& value) {
    return !trimmedWhitespaceAndNewlines(value).isEmpty();
}

// Whether the entries, written one under the other, hold a boneyard ("/*" up to a later "*/")
// that the reader would take out.
bool holdsBoneyard(const std::vector<QStringList>& entries) {
    QStringList lines;
    for (const QStringList& entry : entries) {
        lines.append(entry);
    }
    const QString text = lines.join(u'\n');
    return text.contains(u"/*") && FountainImporter::strippingBoneyard(text) != text;
}

// Where an entry goes when the order must keep every "*/" before every "/*": entries that only
// close one, then those with neither, then one that closes and then opens, then those that open.
int boneyardRank(const QStringList& entry) {
    const QString text = entry.join(u'\n');
    const bool closes = text.contains(u"*/");
    const bool opens = text.contains(u"/*");
    return closes ? (opens ? 2 : 0) : (opens ? 3 : 1);
}

// The usual keys first, then the others in key order; but the first entry must be one that
// opens a title page (a key that begins with a body mark, such as "!", or reads as a scene
// heading cannot), so the first entry that can is moved to the front. When none can, no title
// page is written: its lines would read back as paragraphs of the script.
//
// The reader took every boneyard out, but in another order the entries can make one: a "/*" in
// one entry before a "*/" in another. Then the entries go in the order that keeps every "*/"
// before every "/*", with the first of them that opens a title page and keeps that order in
// front; when none does, no title page is written. Gives whether a title page with something to
// write was left out.
bool appendTitlePage(QStringList& lines, const std::map<QString, QString>& metadata) {
    // Keys that differ only in their runs of spaces are written alike and the reader keeps the
    // last it reads: only the last of them in key order is written, so that the order below
    // cannot change which one that is.
    std::map<QString, QString> lastOfKey;
    for (const auto& [key, value] : metadata) {
        if (isWrittenTitleValue(value)) {
            lastOfKey.insert_or_assign(key.split(u' ', Qt::SkipEmptyParts).join(u' '), key);
        }
    }
    const auto written = [&](const QString& key, const QString& value) {
        return isWrittenTitleValue(value) &&
               lastOfKey[key.split(u' ', Qt::SkipEmptyParts).join(u' ')] == key;
    };
    std::vector<QStringList> entries;
    for (const char16_t* key : leadingTitleKeys) {
        const auto it = metadata.find(QString::fromUtf16(key));
        if (it != metadata.end() && written(it->first, it->second)) {
            appendTitleEntry(entries.emplace_back(), it->first, it->second);
        }
    }
    for (const auto& [key, value] : metadata) {
        const bool leading = std::any_of(leadingTitleKeys.begin(), leadingTitleKeys.end(),
                                         [&](const char16_t* k) { return key == k; });
        if (!leading && written(key, value)) {
            appendTitleEntry(entries.emplace_back(), key, value);
        }
    }
    const auto startsPage = [](const QStringList& e) {
        return FountainImporter::startsTitlePage(
            e.first(), e.size() > 1 ? std::optional<QStringView>(e[1]) : std::nullopt);
    };
    const auto opens = std::find_if(entries.begin(), entries.end(), startsPage);
    if (opens == entries.end()) {
        return !entries.empty();
    }
    std::rotate(entries.begin(), opens, std::next(opens));
    if (holdsBoneyard(entries)) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const QStringList& a, const QStringList& b) {
                             return boneyardRank(a) < boneyardRank(b);
                         });
        bool kept = false;
        for (std::size_t i = 0; i < entries.size() && !kept; ++i) {
            if (!startsPage(entries[i])) {
                continue;
            }
            std::vector<QStringList> candidate = entries;
            std::rotate(candidate.begin(), candidate.begin() + std::ptrdiff_t(i),
                        candidate.begin() + std::ptrdiff_t(i) + 1);
            if (!holdsBoneyard(candidate)) {
                entries = std::move(candidate);
                kept = true;
            }
        }
        if (!kept) {
            // No order keeps the boneyard out: written, the title page would lose what lies
            // between its "/*" and "*/", and the rest of it would read as lines of the script. It
            // is left out, as one that no entry can open is.
            return true;
        }
    }
    for (const QStringList& entry : entries) {
        lines.append(entry);
    }
    return false;
}

// How a line reads back compared with the element it was written for.
enum class Fit { other, sameKind, same };

Fit fit(bool sameKind, bool sameText) {
    return !sameKind ? Fit::other : sameText ? Fit::same : Fit::sameKind;
}

// One element's line: the preferred form, and the forms to fall back on, in order, when the
// preferred one would read back as something else.
struct Candidates {
    QString preferred;
    std::vector<QString> fallbacks;
    // How what a candidate reads back as fits the element.
    std::function<Fit(const ScriptElement&)> readsBack;
    // The last fallback is the forced form of the element (a force marker, not an escape).
    bool lastFallbackForces = true;
};

// The line that is written, and the forced form of it, if it has one.
struct Line {
    Line(QString written) : text(std::move(written)) {}

    QString text;
    std::optional<QString> forced;
    // A cue written without "@" that reads back as a cue as long as the next line can be its
    // speech.
    bool unforcedCue = false;
    // The text reads back as the element it was written for.
    bool verified = false;
    // The text reads back as the element's kind, whatever its text.
    bool keepsKind = true;
};

// The first candidate that reads back as the element; failing that, the first that reads back
// as its kind; failing that, the preferred one.
Line choose(const Candidates& candidates, State state) {
    std::vector<QString> all{candidates.preferred};
    all.insert(all.end(), candidates.fallbacks.begin(), candidates.fallbacks.end());
    std::vector<Fit> fits;
    fits.reserve(all.size());
    for (const QString& text : all) {
        fits.push_back(candidates.readsBack(
            FountainImporter::readBodyLine(text, continuingLine(), state).element));
    }

    Line line(candidates.preferred);
    if (candidates.lastFallbackForces && !candidates.fallbacks.empty()) {
        line.forced = candidates.fallbacks.back();
    }
    for (const Fit wanted : {Fit::same, Fit::sameKind}) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (fits[i] == wanted) {
                line.text = all[i];
                line.verified = wanted == Fit::same;
                return line;
            }
        }
    }
    line.keepsKind = false;
    return line;
}

// The reader trims the blanks around a line, so only a forced or escaped line can carry blanks
// at its start; blanks at the end never survive, and a line that keeps all but those keeps its
// text.
bool sameContent(const ScriptElement& read, const QString& content) {
    qsizetype end = content.size();
    while (end > 0 && isBlank(content.at(end - 1).unicode())) {
        --end;
    }
    return read.content.value_or(QString()) == QStringView(content).first(end);
}

// The name of a cue: the content trimmed, a trailing caret removed.
QString cueName(const QString& content) {
    QString name = trimmedBlanks(content);
    if (name.endsWith(u'^')) {
        name = trimmedBlanks(QStringView(name).chopped(1));
    }
    return name;
}

Line cueLine(const QString& content, ElementType type, State state) {
    const QString name = cueName(content);
    const QString caret =
        type == ElementType::dualDialogueCharacter ? QStringLiteral(" ^") : QString();
    const auto readsBack = [&](const ScriptElement& read) {
        return fit(read.type == type, read.content == name);
    };
    Line line = choose({name + caret, {u'@' + name + caret}, readsBack}, state);
    if (!line.verified) {
        // A name that begins with a combining mark takes an "@" before it into its first
        // character; a blank between them keeps the marker apart.
        const QString spaced = QStringLiteral("@ ") + name + caret;
        Line apart = choose({spaced, {spaced}, readsBack}, state);
        if (apart.verified) {
            line = std::move(apart);
        }
    }
    line.unforcedCue = line.verified && !line.text.startsWith(u'@');
    return line;
}

// The kinds a reader keeps inside a speech.
bool isSpeechLine(ElementType type) {
    return isAnyDialogueBody(type) || isAnyParenthetical(type) || type == ElementType::lyric;
}

// A centred element with some text is written as centred text, whatever its kind, except a line
// of a speech that goes on: centred text there reads back as centred action and ends the speech,
// so the line is written as a line of its speech, its centring left out (Fountain has no way to
// centre a line inside a speech). A lyric is never written centred: its "~" and the centring
// marks cannot both hold one line, and centred text would lose the kind.
bool writtenCentred(const ScriptElement& e, State state) {
    return e.isCentered.value_or(false) &&
           !trimmedBlanks(e.content.value_or(QString())).isEmpty() &&
           !(state.inSpeech && isSpeechLine(e.type)) && e.type != ElementType::lyric;
}

Line elementLine(const ScriptElement& e, State state);

// A line of dialogue or a transition that no form of its kind reads back as (a line of a speech
// with no speech to belong to, a transition that ends in "<", which reads as centred text) is
// written as action, so that its text comes back whole though its kind cannot.
Line keepingText(Line line, const ScriptElement& e, State state) {
    if (line.keepsKind) {
        return line;
    }
    ScriptElement action = e;
    action.type = ElementType::action;
    if (e.type == ElementType::transition) {
        action.content = trimmedBlanks(e.content.value_or(QString()));
    }
    return elementLine(action, state);
}

Line elementLine(const ScriptElement& e, State state) {
    const QString content = e.content.value_or(QString());
    const QString trimmed = trimmedBlanks(content);

    if (writtenCentred(e, state)) {
        return {QStringLiteral("> ") + trimmed + QStringLiteral(" <")};
    }

    switch (e.type) {
        case ElementType::sceneHeading: {
            const QString number = e.sceneNumber.value_or(QString());
            const QString suffix =
                number.isEmpty() ? QString() : QStringLiteral(" #") + number + u'#';
            const QString preferred =
                search(headingPrefixPattern(), trimmed) ? trimmed : u'.' + trimmed;
            return choose({preferred + suffix,
                           {u'.' + trimmed + suffix, QStringLiteral(". ") + trimmed + suffix},
                           [&](const ScriptElement& read) {
                               return fit(read.type == ElementType::sceneHeading,
                                          read.content == trimmed && read.sceneNumber == number);
                           }},
                          state);
        }
        case ElementType::action: {
            if (content.isEmpty()) {
                // An empty centred line keeps its centring: "> <" reads back as one.
                return {e.isCentered.value_or(false) ? QStringLiteral("> <") : QString()};
            }
            const QString forced = u'!' + content;
            // The plain text is tried before the marker when the marker does not read back: a
            // text that starts with a combining mark takes the "!" into its first character.
            return choose({FountainExporter::actionWrittenForced(content) ? forced : content,
                           {content, forced},
                           [&](const ScriptElement& read) {
                               return fit(read.type == ElementType::action &&
                                              !read.isCentered.value_or(false),
                                          sameContent(read, content));
                           }},
                          state);
        }
        case ElementType::character:
        case ElementType::dualDialogueCharacter:
            return cueLine(content, e.type, state);
        case ElementType::dialogue:
        case ElementType::dualDialogue:
            // The backslash keeps a line in its speech; it forces nothing.
            return keepingText(choose({content,
                                       {u'\\' + content},
                                       [&](const ScriptElement& read) {
                                           return fit(isAnyDialogueBody(read.type),
                                                      sameContent(read, content));
                                       },
                                       false},
                                      state),
                               e, state);
        case ElementType::none:
            return {content};
        case ElementType::parenthetical:
        case ElementType::dualDialogueParenthetical:
            if (trimmed.isEmpty() && e.isCentered.value_or(false) && !state.inSpeech) {
                // A centred line of blanks with no speech to belong to is an empty centred
                // line, as an action's is; "()" would give it text.
                ScriptElement empty = e;
                empty.type = ElementType::action;
                empty.content = QString();
                return elementLine(empty, state);
            }
            {
                // Forced, the line opens no title page when it comes first.
                Line line(trimmed.startsWith(u'(') && trimmed.endsWith(u')')
                              ? trimmed
                              : u'(' + trimmed + u')');
                line.forced = u'!' + line.text;
                return line;
            }
        case ElementType::transition: {
            const QString forced = QStringLiteral("> ") + trimmed;
            const bool natural = isUpperCased(trimmed) && trimmed.endsWith(QLatin1String("TO:")) &&
                                 containsLetterAToZ(trimmed);
            return keepingText(choose({natural ? trimmed : forced,
                                       {forced},
                                       [&](const ScriptElement& read) {
                                           return fit(read.type == ElementType::transition,
                                                      read.content == trimmed);
                                       }},
                                      state),
                               e, state);
        }
        case ElementType::pageBreak:
            return {QStringLiteral("===")};
        case ElementType::lyric:
            return {QStringLiteral("~ ") + content};
        case ElementType::synopsis:
            return {QStringLiteral("= ") + content};
        case ElementType::section: {
            const std::int64_t level = std::clamp<std::int64_t>(e.level.value_or(1), 1, 6);
            return {QString(static_cast<qsizetype>(level), u'#') + u' ' + content};
        }
    }
    return {content};
}

}  // namespace

bool FountainExporter::actionWrittenForced(const QString& content) {
    for (const char16_t mark : {u'.', u'@', u'!', u'>', u'~', u'#', u'='}) {
        if (firstCharacterIs(content, mark)) {
            return true;
        }
    }
    return isUpperCased(content) && containsLetterAToZ(content);
}

QString FountainExporter::exportDocument(const std::vector<ScriptElement>& elements,
                                         const std::map<QString, QString>& metadata) {
    return exportScript(elements, metadata).text;
}

FountainExporter::Export FountainExporter::exportScript(
    const std::vector<ScriptElement>& elements, const std::map<QString, QString>& metadata) {
    Export exported;
    QStringList lines;
    bool titlePageWritten = false;
    if (!metadata.empty()) {
        exported.titlePageLeftOut = appendTitlePage(lines, metadata);
        titlePageWritten = !lines.isEmpty();
        lines.append(QString());
    }
    const qsizetype bodyStart = lines.size();

    std::vector<Line> body;
    body.reserve(elements.size() + 1);
    State state;
    const auto append = [&](Line line) {
        state = FountainImporter::readBodyLine(line.text, continuingLine(), state).state;
        body.push_back(std::move(line));
    };
    for (const ScriptElement& e : elements) {
        Line line = elementLine(e, state);
        // A cue or a transition stands after an empty line (not when it is written as centred
        // text): other readers take one that follows a line directly as action.
        if ((isAnyCharacterCue(e.type) || e.type == ElementType::transition) &&
            !writtenCentred(e, state)) {
            const QString* last = !body.empty()      ? &body.back().text
                                  : !lines.isEmpty() ? &lines.last()
                                                     : nullptr;
            if (last != nullptr && !last->isEmpty()) {
                append({QString()});
                line = elementLine(e, state);
            }
        }
        append(std::move(line));
    }

    // A cue holds only when the next line can be its speech; otherwise it is forced.
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (!body[i].unforcedCue) {
            continue;
        }
        const std::optional<QStringView> next =
            i + 1 < body.size() ? std::optional<QStringView>(body[i + 1].text) : std::nullopt;
        // The cue was checked outside a speech, where the right-hand flag does not matter.
        const Reading asWritten = FountainImporter::readBodyLine(body[i].text, next, {});
        if (!isAnyCharacterCue(asWritten.element.type) && body[i].forced) {
            body[i].text = *body[i].forced;
        }
    }

    // Without a title page, the first line that is not blank must not open one.
    if (!titlePageWritten) {
        const auto first = std::find_if(body.begin(), body.end(), [](const Line& line) {
            return !trimmedBlanks(line.text).isEmpty();
        });
        if (first != body.end() && first->forced) {
            const std::optional<QStringView> second =
                first + 1 != body.end() ? std::optional<QStringView>((first + 1)->text)
                                        : std::nullopt;
            if (FountainImporter::startsTitlePage(first->text, second)) {
                first->text = *first->forced;
            }
        }
    }

    const bool endsWithEmptyLine = !body.empty() && body.back().text.isEmpty();
    lines.reserve(bodyStart + static_cast<qsizetype>(body.size()));
    for (Line& line : body) {
        lines.append(std::move(line.text));
    }
    QString text = lines.join(u'\n');
    // A line feed at the very end only ends the line before it, so an empty last line takes one
    // of its own.
    if (endsWithEmptyLine) {
        text += u'\n';
    }
    // The reader takes a byte order mark at the very start for the file's own and drops it: a
    // text that begins with one (an action or a title key that starts with U+FEFF) gets one of
    // its own in front, so that its first character is kept.
    if (text.startsWith(QChar(FountainImporter::byteOrderMark))) {
        text.prepend(QChar(FountainImporter::byteOrderMark));
    }
    exported.text = std::move(text);
    return exported;
}

}  // namespace vivevod
