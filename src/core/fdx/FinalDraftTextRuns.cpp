// Paragraph text to "Text" runs and script notes, the two escapes of the writer, and the plain
// visible text of a paragraph.
#include "fdx/FdxText.h"
#include "fdx/FinalDraftExporter.h"

#include <QChar>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vivevod {

using namespace Qt::Literals::StringLiterals;

namespace {

// Boundaries of the user-perceived characters of `text`: b[0] = 0, ..., b[n] = text.size().
std::vector<qsizetype> graphemeBounds(QStringView text) {
    std::vector<qsizetype> bounds;
    bounds.reserve(text.size() + 1);
    bounds.push_back(0);
    if (text.isEmpty()) {
        return bounds;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary()) {
        bounds.push_back(p);
    }
    if (bounds.back() != text.size()) {
        bounds.push_back(text.size());
    }
    return bounds;
}

// The characters of a string, each compared exactly with a one-unit marker.
class Characters {
  public:
    explicit Characters(QStringView text) : text_(text), bounds_(graphemeBounds(text)) {}

    std::size_t size() const { return bounds_.size() - 1; }
    QStringView at(std::size_t i) const {
        return text_.sliced(bounds_[i], bounds_[i + 1] - bounds_[i]);
    }
    bool is(std::size_t i, char16_t c) const {
        return i < size() && bounds_[i + 1] - bounds_[i] == 1 && text_[bounds_[i]] == c;
    }

  private:
    QStringView text_;
    std::vector<qsizetype> bounds_;
};

bool isEscapable(const Characters& c, std::size_t i) {
    return c.is(i, u'*') || c.is(i, u'_') || c.is(i, u'\\');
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
    const std::size_t n = c.size();

    // nextClose[i]: the first k >= i with c[k] and c[k + 1] both "]", or n when there is none.
    // Computed once so that many unclosed openers stay linear.
    std::vector<std::size_t> nextClose(n + 1, n);
    for (std::size_t i = n; i-- > 0;) {
        nextClose[i] = (c.is(i, u']') && c.is(i + 1, u']')) ? i : nextClose[i + 1];
    }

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

    std::size_t h = 0;
    while (h < n) {
        if (c.is(h, u'\\') && isEscapable(c, h + 1)) {
            buffer.append(c.at(h + 1));
            h += 2;
            continue;
        }
        if (c.is(h, u'[') && c.is(h + 1, u'[') && h + 2 <= n && nextClose[h + 2] < n) {
            const std::size_t k = nextClose[h + 2];
            flush();
            QString body;
            for (std::size_t j = h + 2; j < k;) {
                if (c.is(j, u'\\') && j + 1 < k && isEscapable(c, j + 1)) {
                    body.append(c.at(j + 1));
                    j += 2;
                    continue;
                }
                if (!c.is(j, u'*') && !c.is(j, u'_')) {
                    body.append(c.at(j));
                }
                ++j;
            }
            runs.push_back(TextRun{u"[["_s + body + u"]]"_s, false, false, false, 0, true});
            h = k + 2;
            continue;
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
        buffer.append(c.at(h));
        h += 1;
    }
    flush();
    return runs;
}

std::vector<FinalDraftExporter::TextRun> FinalDraftExporter::textRuns(
    const ScriptElement& element) {
    if (!element.content || element.content->isEmpty()) {
        return {};
    }
    const std::vector<TextRun> parsed = parseInlineRuns(*element.content);

    // Lay the runs out as one text; one cell per user-perceived character.
    struct Cell {
        qsizetype from = 0;  // UTF-16 offset in the laid-out text
        qsizetype to = 0;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        std::int64_t level = 0;
        int note = 0;
    };
    QString laidOut;
    std::vector<Cell> cells;
    int noteCount = 0;
    for (const TextRun& run : parsed) {
        const int note = run.isNote ? ++noteCount : 0;
        const std::vector<qsizetype> bounds = graphemeBounds(run.text);
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            cells.push_back(Cell{laidOut.size() + bounds[i], laidOut.size() + bounds[i + 1],
                                 run.bold, run.italic, run.underline, 0, note});
        }
        laidOut.append(run.text);
    }

    // Revision levels per UTF-16 unit, then per character (the highest level on any unit).
    const qsizetype length = laidOut.size();
    if (element.revisions && !element.revisions->ranges.empty() && length > 0) {
        std::vector<std::int64_t> unitLevels(std::size_t(length), 0);
        bool any = false;
        for (const auto& [key, pairs] : element.revisions->ranges) {
            const std::optional<std::int64_t> level = fdxtext::parseDecimalInteger(key);
            if (!level || *level < 1) {
                continue;
            }
            for (const auto& pair : pairs) {
                if (pair.size() != 2 || pair[0] < 0 || pair[1] < 1 || pair[0] >= length) {
                    continue;
                }
                const std::int64_t start = pair[0];
                const std::int64_t end = start + std::min<std::int64_t>(pair[1], length - start);
                for (std::int64_t p = start; p < end; ++p) {
                    unitLevels[std::size_t(p)] = std::max(unitLevels[std::size_t(p)], *level);
                }
                any = true;
            }
        }
        if (any) {
            for (Cell& cell : cells) {
                for (qsizetype p = cell.from; p < cell.to; ++p) {
                    cell.level = std::max(cell.level, unitLevels[std::size_t(p)]);
                }
            }
        }
    }

    // Notes are never styled or marked as revised.
    for (Cell& cell : cells) {
        if (cell.note != 0) {
            cell.bold = cell.italic = cell.underline = false;
            cell.level = 0;
        }
    }

    // Merge maximal stretches of equal formatting.
    std::vector<TextRun> runs;
    std::size_t i = 0;
    while (i < cells.size()) {
        const Cell& first = cells[i];
        std::size_t j = i + 1;
        while (j < cells.size() && cells[j].bold == first.bold && cells[j].italic == first.italic &&
               cells[j].underline == first.underline && cells[j].level == first.level &&
               cells[j].note == first.note) {
            ++j;
        }
        const qsizetype to = cells[j - 1].to;
        runs.push_back(TextRun{laidOut.sliced(first.from, to - first.from), first.bold,
                               first.italic, first.underline, first.level, first.note != 0});
        i = j;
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
