// Paragraph text to "Text" runs and script notes, the two escapes of the writer, and the plain
// visible text of a paragraph.
#include "fdx/FdxText.h"
#include "fdx/FinalDraftExporter.h"

#include <QChar>
#include <QStringList>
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

bool isEscapable(const Characters& c, qsizetype u) {
    return c.is(u, u'*') || c.is(u, u'_') || c.is(u, u'\\');
}

// Appends `c` unless XML 1.0 cannot carry it; surrogates are handled by the caller.
bool isForbiddenInXml(char16_t c) {
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

template <typename Replace>
QString escaped(QStringView text, Replace replace) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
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
    return out;
}

}  // namespace

std::vector<FinalDraftExporter::TextRun> FinalDraftExporter::parseInlineRuns(QStringView text) {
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

    std::vector<TextRun> runs;
    QString buffer;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    const auto flush = [&] {
        if (!buffer.isEmpty()) {
            runs.push_back(TextRun{buffer, bold, italic, underline, 0, false});
            buffer.clear();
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
        if (c.is(h, u'\\') && isEscapable(c, h + 1)) {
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
                    if (c.is(j, u'\\') && j + 1 < k && isEscapable(c, j + 1)) {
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
                runs.push_back(TextRun{u"[["_s + body + u"]]"_s, false, false, false, 0, true});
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

std::vector<FinalDraftExporter::TextRun> FinalDraftExporter::textRuns(
    const ScriptElement& element) {
    if (!element.content || element.content->isEmpty()) {
        return {};
    }
    std::vector<TextRun> parsed = parseInlineRuns(*element.content);
    qsizetype length = 0;
    for (const TextRun& run : parsed) {
        length += run.text.size();
    }
    const std::vector<LevelChange> changes =
        element.revisions ? revisionLevels(*element.revisions, length) : std::vector<LevelChange>{};

    // Each run is cut where the level changes; a user-perceived character takes the highest
    // level of any of its code units. Notes are never marked as revised. Neighbouring pieces
    // with equal formatting are merged.
    std::vector<TextRun> runs;
    const auto place = [&](TextRun piece) {
        if (!runs.empty() && !piece.isNote && !runs.back().isNote &&
            runs.back().bold == piece.bold && runs.back().italic == piece.italic &&
            runs.back().underline == piece.underline &&
            runs.back().revisionLevel == piece.revisionLevel) {
            runs.back().text.append(piece.text);
            return;
        }
        runs.push_back(std::move(piece));
    };
    std::size_t change = 0;  // the entry in force at the current unit
    qsizetype offset = 0;    // of the run in the laid-out text
    for (TextRun& run : parsed) {
        const qsizetype runLength = run.text.size();
        if (run.isNote || changes.empty()) {
            run.revisionLevel = 0;
            offset += runLength;
            place(std::move(run));
            continue;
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
            place(std::move(run));
            continue;
        }
        const Characters characters(run.text);
        qsizetype pieceFrom = 0;
        std::int64_t pieceLevel = -1;
        for (qsizetype u = 0; u < runLength;) {
            const qsizetype end = characters.characterEnd(u);
            const std::int64_t level = levelOver(offset + u, offset + end);
            if (level != pieceLevel && u > pieceFrom) {
                place(TextRun{run.text.sliced(pieceFrom, u - pieceFrom), run.bold, run.italic,
                              run.underline, pieceLevel, false});
                pieceFrom = u;
            }
            pieceLevel = level;
            u = end;
        }
        place(TextRun{run.text.sliced(pieceFrom), run.bold, run.italic, run.underline, pieceLevel,
                      false});
        offset += runLength;
    }
    return runs;
}

QString FinalDraftExporter::textRunXML(const TextRun& run, int indent) {
    const QString pad(indent, u' ');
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
            return {};
        }
        QString out;
        out += pad + u"  <ScriptNote>\n"_s;
        out += pad + u"    <Paragraph Type=\"General\">\n"_s;
        out += pad + u"      <Text>"_s + escapeText(trimmed) + u"</Text>\n"_s;
        out += pad + u"    </Paragraph>\n"_s;
        out += pad + u"  </ScriptNote>\n"_s;
        return out;
    }
    QString line = pad + u"  <Text"_s;
    QStringList styles;
    if (run.bold) {
        styles << u"Bold"_s;
    }
    if (run.italic) {
        styles << u"Italic"_s;
    }
    if (run.underline) {
        styles << u"Underline"_s;
    }
    if (!styles.isEmpty()) {
        line += u" Style=\""_s + styles.join(u'+') + u'"';
    }
    if (run.revisionLevel > 0) {
        line += u" RevisionID=\""_s + QString::number(run.revisionLevel) + u'"';
    }
    line += u'>' + escapeText(run.text) + u"</Text>\n"_s;
    return line;
}

QString FinalDraftExporter::escapeText(QStringView text) {
    return escaped(text, [](char16_t c, QString& out) {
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
    });
}

QString FinalDraftExporter::escapeAttribute(QStringView text) {
    return escaped(text, [](char16_t c, QString& out) {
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
            case u'\r':
                out += u"&#13;"_s;
                return true;
            default:
                return false;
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
