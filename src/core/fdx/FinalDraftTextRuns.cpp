// Paragraph text to "Text" runs and script notes, the two escapes of the writer, and the plain
// visible text of a paragraph.
#include "fdx/FdxText.h"
#include "fdx/FinalDraftExporter.h"

#include <QChar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <queue>
#include <utility>

namespace vivevod {

using namespace Qt::Literals::StringLiterals;

namespace {

// The user-perceived characters (grapheme clusters) of a string, found once: which code units
// start one. Holds one bit per code unit, so a long paragraph costs little beside its text.
class Characters {
  public:
    explicit Characters(QStringView text) : m_text(text), m_starts(std::size_t(text.size()) + 1) {
        m_starts[0] = true;
        m_starts[std::size_t(text.size())] = true;
        if (!needsFinder(text)) {
            std::fill(m_starts.begin(), m_starts.end(), true);
            return;
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
        for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary()) {
            m_starts[std::size_t(p)] = true;
        }
    }

    qsizetype size() const { return m_text.size(); }
    bool startsCharacter(qsizetype u) const { return m_starts[std::size_t(u)]; }
    // The code units from `u` to the start of the next character.
    qsizetype characterEnd(qsizetype u) const {
        do {
            ++u;
        } while (u < size() && !m_starts[std::size_t(u)]);
        return u;
    }
    // The character at unit `u` is the one unit `c` alone.
    bool is(qsizetype u, char16_t c) const {
        return u < size() && m_text[u] == c && m_starts[std::size_t(u)] &&
               m_starts[std::size_t(u) + 1];
    }

  private:
    // Printable ASCII, tab and line feed each form a character of their own.
    static bool needsFinder(QStringView text) {
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (c >= 0x7F || (c < 0x20 && c != u'\t' && c != u'\n')) {
                return true;
            }
        }
        return false;
    }

    QStringView m_text;
    std::vector<bool> m_starts;
};

// A backslash escapes the code unit after it when that is '*', '_' or '\\', even where a combining
// mark joins that unit into a larger character: the importer escapes every such unit of the text
// it reads, so a '*' that a mark follows reads back as it was written.
bool isEscapable(QStringView text, qsizetype u) {
    if (u >= text.size()) {
        return false;
    }
    const char16_t c = text[u].unicode();
    return c == u'*' || c == u'_' || c == u'\\';
}

// Appends `c` unless XML 1.0 cannot carry it; surrogates are handled by the caller.
bool isForbiddenInXml(char16_t c) {
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

// Whether a note run ("[[...]]") leaves nothing a reader keeps once written: its body holds only
// white space and characters XML cannot carry. Such a note is not written, and neither are the
// spaces a note brings.
bool writesNoNote(QStringView note) {
    if (note.startsWith(u"[[")) {
        note = note.sliced(2);
    }
    if (note.endsWith(u"]]")) {
        note.chop(2);
    }
    const qsizetype n = note.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = note[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n &&
            QChar::isLowSurrogate(note[i + 1].unicode())) {
            return false;
        }
        if (!QChar::isSurrogate(c) && !isForbiddenInXml(c) && !fdxtext::isWhitespaceOrNewline(c)) {
            return false;
        }
    }
    return true;
}

template <typename Replace>
void appendEscaped(QString& out, QStringView text, Replace replace) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
                out.append(text[i]);
                out.append(text[i + 1]);
                ++i;
            }
            continue;  // an unpaired high surrogate is left out
        }
        if (QChar::isLowSurrogate(c) || isForbiddenInXml(c)) {
            continue;
        }
        if (!replace(c, out)) {
            out.append(QChar(c));
        }
    }
}

template <typename Replace>
QString escaped(QStringView text, Replace replace) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    appendEscaped(out, text, replace);
    return out;
}

// A stretch of text with uniform formatting, as the parsing and the cutting by revision level hand
// it on. The text is only valid during the call that hands it on: the writer streams pieces into
// the document without keeping a run object (and a string) per stretch.
struct RunPiece {
    QStringView text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::int64_t revisionLevel = 0;
    bool isNote = false;
};

// Resolves the inline notation of `text` into pieces, handing each to `sink` in order (see
// FinalDraftExporter::parseInlineRuns).
template <typename Sink>
void forEachInlineRun(QStringView text, Sink&& sink) {
    const Characters c(text);
    const qsizetype n = c.size();

    // The first "]]" (two characters) at or after a unit, found by a search that only moves
    // forward, so that many unclosed openers stay linear.
    qsizetype searchedTo = 0;
    qsizetype foundClose = -1;
    const auto nextClose = [&](qsizetype from) {
        if (foundClose >= from) {
            return foundClose;
        }
        for (qsizetype k = std::max(from, searchedTo); k + 1 < n; ++k) {
            if (c.is(k, u']') && c.is(k + 1, u']')) {
                searchedTo = k;
                foundClose = k;
                return k;
            }
        }
        searchedTo = n;
        foundClose = -1;
        return n;
    };

    // One buffer for every run: emptied, never freed, between runs.
    QString buffer;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    const auto flush = [&] {
        if (!buffer.isEmpty()) {
            sink(RunPiece{buffer, bold, italic, underline, 0, false});
            buffer.truncate(0);
        }
    };
    // Appends the character at `u` and gives the unit after it.
    const auto take = [&](QString& into, qsizetype u) {
        const qsizetype end = c.characterEnd(u);
        into.append(text.sliced(u, end - u));
        return end;
    };

    qsizetype h = 0;
    while (h < n) {
        if (c.is(h, u'\\') && isEscapable(text, h + 1)) {
            buffer.append(text[h + 1]);
            h += 2;
            continue;
        }
        if (c.is(h, u'[') && c.is(h + 1, u'[') && h + 2 <= n) {
            const qsizetype k = nextClose(h + 2);
            if (k < n) {
                flush();
                QString body;
                for (qsizetype j = h + 2; j < k;) {
                    if (c.is(j, u'\\') && j + 1 < k && isEscapable(text, j + 1)) {
                        body.append(text[j + 1]);
                        j += 2;
                        continue;
                    }
                    if (c.is(j, u'*') || c.is(j, u'_')) {
                        ++j;
                        continue;
                    }
                    j = take(body, j);
                }
                const QString note = u"[["_s + body + u"]]"_s;
                sink(RunPiece{note, false, false, false, 0, true});
                h = k + 2;
                continue;
            }
        }
        if (c.is(h, u'*') && c.is(h + 1, u'*') && c.is(h + 2, u'*')) {
            flush();
            bold = !bold;
            italic = !italic;
            h += 3;
            continue;
        }
        if (c.is(h, u'*') && c.is(h + 1, u'*')) {
            flush();
            bold = !bold;
            h += 2;
            continue;
        }
        if (c.is(h, u'*')) {
            flush();
            italic = !italic;
            h += 1;
            continue;
        }
        if (c.is(h, u'_')) {
            flush();
            underline = !underline;
            h += 1;
            continue;
        }
        h = take(buffer, h);
    }
    flush();
}

}  // namespace

std::vector<FinalDraftExporter::TextRun> FinalDraftExporter::parseInlineRuns(QStringView text) {
    std::vector<TextRun> runs;
    forEachInlineRun(text, [&runs](const RunPiece& piece) {
        runs.push_back(TextRun{piece.text.toString(), piece.bold, piece.italic, piece.underline, 0,
                               piece.isNote});
    });
    return runs;
}

namespace {

// Where the highest revision level changes along the laid-out text: each entry holds the level
// from its position to the next entry's. Built from the marks in time n log n in their number,
// never touching the positions they cover.
struct LevelChange {
    qsizetype at;
    std::int64_t level;
};

std::vector<LevelChange> revisionLevels(const RevisionRanges& revisions, qsizetype length) {
    struct Mark {
        qsizetype from;
        qsizetype to;
        std::int64_t level;
    };
    std::vector<Mark> marks;
    for (const auto& [key, pairs] : revisions.ranges) {
        const std::optional<std::int64_t> level = fdxtext::parseDecimalInteger(key);
        if (!level || *level < 1) {
            continue;
        }
        for (const auto& pair : pairs) {
            if (pair.size() != 2 || pair[0] < 0 || pair[1] < 1 || pair[0] >= length) {
                continue;
            }
            const qsizetype from = qsizetype(pair[0]);
            marks.push_back(
                {from, from + qsizetype(std::min<std::int64_t>(pair[1], length - from)), *level});
        }
    }
    std::vector<LevelChange> changes;
    if (marks.empty()) {
        return changes;
    }
    std::sort(marks.begin(), marks.end(),
              [](const Mark& a, const Mark& b) { return a.from < b.from; });
    // Open marks by level; a mark that has ended is dropped when it reaches the top.
    std::priority_queue<std::pair<std::int64_t, qsizetype>> open;
    std::size_t next = 0;
    qsizetype at = 0;
    std::int64_t current = 0;
    changes.push_back({0, 0});
    while (at < length) {
        while (next < marks.size() && marks[next].from <= at) {
            open.push({marks[next].level, marks[next].to});
            ++next;
        }
        while (!open.empty() && open.top().second <= at) {
            open.pop();
        }
        const std::int64_t level = open.empty() ? 0 : open.top().first;
        if (level != current) {
            if (changes.back().at == at) {
                changes.back().level = level;
            } else {
                changes.push_back({at, level});
            }
            current = level;
        }
        // The next place where the level can change: a mark begins, or the top one ends.
        qsizetype step = length;
        if (next < marks.size()) {
            step = std::min(step, marks[next].from);
        }
        if (!open.empty()) {
            step = std::min(step, open.top().second);
        }
        at = std::max(step, at + 1);
    }
    return changes;
}

}  // namespace

namespace {

// Hands on the runs of a paragraph (see FinalDraftExporter::textRuns) to `sink`, in order, each
// whole: neighbouring pieces with equal formatting are merged in one reused buffer first.
template <typename Sink>
void forEachTextRun(const ScriptElement& element, Sink&& sink) {
    if (!element.content || element.content->isEmpty()) {
        return;
    }
    const QStringView content = *element.content;
    std::vector<LevelChange> changes;
    if (element.revisions) {
        qsizetype length = 0;
        forEachInlineRun(content,
                         [&length](const RunPiece& piece) { length += piece.text.size(); });
        changes = revisionLevels(*element.revisions, length);
    }

    // Each run is cut where the level changes; a user-perceived character takes the highest
    // level of any of its code units. Notes are never marked as revised. Neighbouring pieces
    // with equal formatting are merged.
    QString pendingText;
    RunPiece pending;
    bool hasPending = false;
    const auto release = [&] {
        if (hasPending) {
            pending.text = pendingText;
            sink(pending);
            hasPending = false;
        }
    };
    const auto place = [&](const RunPiece& piece) {
        if (hasPending && !piece.isNote && !pending.isNote && pending.bold == piece.bold &&
            pending.italic == piece.italic && pending.underline == piece.underline &&
            pending.revisionLevel == piece.revisionLevel) {
            pendingText.append(piece.text);
            return;
        }
        release();
        pending = piece;
        pendingText.truncate(0);
        pendingText.append(piece.text);
        hasPending = true;
    };
    // The reader puts a space before a note that follows text not ending in white space, and one
    // after every note; white space then collapses, but not across emphasis markers. So the
    // writer keeps a space on each side of a note where reading would add one: before it in the
    // style of the text it follows, after it plain. The document then reads back as written.
    const QString space(u' ');
    const auto keptCharacter = [](QStringView text, qsizetype i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            return i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
        }
        if (QChar::isLowSurrogate(c)) {
            return i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
        }
        return !isForbiddenInXml(c);
    };
    const auto spaceBeforeNote = [&] {
        if (!hasPending || pending.isNote) {
            return;
        }
        for (qsizetype i = pendingText.size() - 1; i >= 0; --i) {
            if (keptCharacter(pendingText, i)) {
                if (!fdxtext::isWhitespaceOrNewline(pendingText[i].unicode())) {
                    place(
                        RunPiece{space, pending.bold, pending.italic, pending.underline, 0, false});
                }
                return;
            }
        }
    };
    const auto spaceAfterNote = [&](const RunPiece& next) {
        if (!hasPending || !pending.isNote) {
            return;
        }
        if (!next.isNote && !next.bold && !next.italic && !next.underline) {
            for (qsizetype i = 0; i < next.text.size(); ++i) {
                if (keptCharacter(next.text, i)) {
                    if (fdxtext::isPatternSpace(next.text[i].unicode())) {
                        return;
                    }
                    break;
                }
            }
        }
        place(RunPiece{space, false, false, false, 0, false});
    };
    std::size_t change = 0;  // the entry in force at the current unit
    qsizetype offset = 0;    // of the run in the laid-out text
    forEachInlineRun(content, [&](const RunPiece& parsed) {
        RunPiece run = parsed;
        const qsizetype runLength = run.text.size();
        if (run.isNote && writesNoNote(run.text)) {
            offset += runLength;
            return;
        }
        spaceAfterNote(run);
        if (run.isNote) {
            spaceBeforeNote();
        }
        if (run.isNote || changes.empty()) {
            run.revisionLevel = 0;
            offset += runLength;
            place(run);
            return;
        }
        const auto levelOver = [&](qsizetype from, qsizetype to) {
            while (change + 1 < changes.size() && changes[change + 1].at <= from) {
                ++change;
            }
            std::int64_t level = changes[change].level;
            for (std::size_t k = change + 1; k < changes.size() && changes[k].at < to; ++k) {
                level = std::max(level, changes[k].level);
            }
            return level;
        };
        // Pieces break only where a change falls inside the run.
        std::size_t firstInside = change;
        while (firstInside < changes.size() && changes[firstInside].at <= offset) {
            ++firstInside;
        }
        if (firstInside >= changes.size() || changes[firstInside].at >= offset + runLength) {
            run.revisionLevel = levelOver(offset, offset + runLength);
            offset += runLength;
            place(run);
            return;
        }
        const Characters characters(run.text);
        qsizetype pieceFrom = 0;
        std::int64_t pieceLevel = -1;
        for (qsizetype u = 0; u < runLength;) {
            const qsizetype end = characters.characterEnd(u);
            const std::int64_t level = levelOver(offset + u, offset + end);
            if (level != pieceLevel && u > pieceFrom) {
                place(RunPiece{run.text.sliced(pieceFrom, u - pieceFrom), run.bold, run.italic,
                               run.underline, pieceLevel, false});
                pieceFrom = u;
            }
            pieceLevel = level;
            u = end;
        }
        place(RunPiece{run.text.sliced(pieceFrom), run.bold, run.italic, run.underline, pieceLevel,
                       false});
        offset += runLength;
    });
    release();
}

// Appends `text` escaped for the text between tags.
void appendEscapedText(QString& out, QStringView text);

// Appends the lines of one run (see FinalDraftExporter::textRunXML).
void appendTextRunXML(QString& out, const RunPiece& run, int indent) {
    if (run.isNote) {
        QStringView note = run.text;
        if (note.startsWith(u"[[")) {
            note = note.sliced(2);
        }
        if (note.endsWith(u"]]")) {
            note.chop(2);
        }
        const QString trimmed = fdxtext::trimmedBlanks(note);
        if (trimmed.isEmpty()) {
            return;
        }
        const QString pad(indent, u' ');
        out += pad + u"  <ScriptNote>\n"_s;
        out += pad + u"    <Paragraph Type=\"General\">\n"_s;
        out += pad + u"      <Text>"_s;
        appendEscapedText(out, trimmed);
        out += u"</Text>\n"_s;
        out += pad + u"    </Paragraph>\n"_s;
        out += pad + u"  </ScriptNote>\n"_s;
        return;
    }
    out.append(QString(indent + 2, u' '));
    out += u"<Text"_s;
    if (run.bold || run.italic || run.underline) {
        out += u" Style=\""_s;
        bool first = true;
        const auto style = [&](bool on, QStringView name) {
            if (on) {
                if (!first) {
                    out += u'+';
                }
                out += name;
                first = false;
            }
        };
        style(run.bold, u"Bold");
        style(run.italic, u"Italic");
        style(run.underline, u"Underline");
        out += u'"';
    }
    if (run.revisionLevel > 0) {
        out += u" RevisionID=\""_s + QString::number(run.revisionLevel) + u'"';
    }
    out += u'>';
    appendEscapedText(out, run.text);
    out += u"</Text>\n"_s;
}

}  // namespace

std::vector<FinalDraftExporter::TextRun> FinalDraftExporter::textRuns(
    const ScriptElement& element) {
    std::vector<TextRun> runs;
    forEachTextRun(element, [&runs](const RunPiece& run) {
        runs.push_back(TextRun{run.text.toString(), run.bold, run.italic, run.underline,
                               run.revisionLevel, run.isNote});
    });
    return runs;
}

bool FinalDraftExporter::appendTextRunsXML(QString& out, const ScriptElement& element, int indent) {
    bool any = false;
    forEachTextRun(element, [&](const RunPiece& run) {
        any = true;
        appendTextRunXML(out, run, indent);
    });
    return any;
}

QString FinalDraftExporter::textRunXML(const TextRun& run, int indent) {
    QString out;
    appendTextRunXML(
        out, RunPiece{run.text, run.bold, run.italic, run.underline, run.revisionLevel, run.isNote},
        indent);
    return out;
}

namespace {

bool replaceInText(char16_t c, QString& out) {
    switch (c) {
        case u'&':
            out += u"&amp;"_s;
            return true;
        case u'<':
            out += u"&lt;"_s;
            return true;
        case u'>':
            out += u"&gt;"_s;
            return true;
        case u'\r':
            // A bare carriage return would read back as a line feed.
            out += u"&#13;"_s;
            return true;
        default:
            return false;
    }
}

void appendEscapedText(QString& out, QStringView text) {
    appendEscaped(out, text, replaceInText);
}

}  // namespace

QString FinalDraftExporter::escapeText(QStringView text) {
    return escaped(text, replaceInText);
}

QString FinalDraftExporter::escapeAttribute(QStringView text) {
    return escaped(text, [](char16_t c, QString& out) {
        switch (c) {
            case u'"':
                out += u"&quot;"_s;
                return true;
            case u'\'':
                out += u"&apos;"_s;
                return true;
            case u'\n':
                out += u"&#10;"_s;
                return true;
            case u'\t':
                out += u"&#9;"_s;
                return true;
            default:
                // "&", "<", ">" and a carriage return as in text.
                return replaceInText(c, out);
        }
    });
}

QString FinalDraftExporter::plainText(QStringView text) {
    QString joined;
    for (const TextRun& run : parseInlineRuns(text)) {
        if (!run.isNote) {
            joined += run.text;
        }
    }
    return fdxtext::trimmedBlanks(joined);
}

}  // namespace vivevod
