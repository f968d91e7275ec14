/*
 * Translates emphasis between marks in plain text (stars and underscores, with a backslash before
 * a literal one) and bold, italic and underline in text attributes. parse() gathers text up to a
 * mark, gives it the traits in force through applyTraits(), then switches the trait. serialize()
 * goes the other way, reading the runs with readTraits() and writing a mark where a trait changes.
 * escape() has to cover exactly the characters that parse() unescapes, which isEscapable() settles
 * for both.
 */
#include "editor/engine/InlineFormat.h"

#include "text/EmphasisMarkup.h"
#include "text/ScreenplayText.h"

#include <QFont>

#include <algorithm>

namespace vivevod {

namespace {

bool isEscapable(QStringView grapheme) {
    return grapheme == u"*" || grapheme == u"_" || grapheme == u"\\";
}

}  // namespace

EmphasisTraits InlineFormat::readTraits(const TextAttributes& attributes) {
    EmphasisTraits traits;
    traits.bold = attributes.hasProperty(QTextFormat::FontWeight) &&
                  attributes.fontWeight() >= QFont::DemiBold;
    traits.italic = attributes.fontItalic();
    // When both properties are set the style decides, so a style of 0 reads as no underline
    // whatever FontUnderline says.
    if (attributes.hasProperty(QTextFormat::TextUnderlineStyle)) {
        traits.underline = attributes.intProperty(QTextFormat::TextUnderlineStyle) != 0;
    } else {
        traits.underline = attributes.boolProperty(QTextFormat::FontUnderline);
    }
    return traits;
}

TextAttributes InlineFormat::applyTraits(const TextAttributes& base, bool bold, bool italic,
                                         bool underline, bool preserveBaseTraits) {
    const EmphasisTraits own = readTraits(base);
    // With preserveBaseTraits the base can add bold and italic; underline follows its argument
    // alone.
    const bool wantBold = preserveBaseTraits ? (bold || own.bold) : bold;
    const bool wantItalic = preserveBaseTraits ? (italic || own.italic) : italic;
    // A base that holds these very values already is given back as it is, sharing its data.
    const auto holds = [&](int key, const QVariant& value) {
        const QVariant held = base.property(key);
        return held.metaType() == value.metaType() && held == value;
    };
    if (!underline && !base.hasProperty(QTextFormat::FontUnderline) &&
        !base.hasProperty(QTextFormat::TextUnderlineStyle) &&
        holds(QTextFormat::FontWeight, QVariant(int(wantBold ? QFont::Bold : QFont::Normal))) &&
        holds(QTextFormat::FontItalic, QVariant(wantItalic))) {
        return base;
    }
    TextAttributes result = base;
    result.setFontWeight(wantBold ? QFont::Bold : QFont::Normal);
    result.setFontItalic(wantItalic);
    // Underline is kept in one property, the style, so that no leftover FontUnderline contradicts
    // it.
    result.clearProperty(QTextFormat::FontUnderline);
    if (underline) {
        result.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    } else {
        result.clearProperty(QTextFormat::TextUnderlineStyle);
    }
    return result;
}

QString InlineFormat::escape(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const QStringView g = QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]);
        if (isEscapable(g)) {
            out.append(QLatin1Char('\\'));
        }
        out.append(g);
    }
    return out;
}

AttributedString InlineFormat::parse(const QString& markup, const TextAttributes& base,
                                     std::vector<qsizetype>* sourceToOutput) {
    AttributedString result;
    if (sourceToOutput) {
        // One entry for each code unit and one for the end, filled before the early return so that
        // empty markup still yields a map holding a single 0.
        sourceToOutput->assign(std::size_t(markup.size()) + 1, 0);
    }
    if (markup.isEmpty()) {
        return result;
    }
    // Most paragraphs hold no marker at all: one run of the whole text, without walking its
    // graphemes (only the source map needs them).
    if (!sourceToOutput && !emphasis::holdsNotation(markup)) {
        return AttributedString(markup, applyTraits(base, false, false, false, true));
    }
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(markup);
    const std::size_t count = bounds.size() - 1;
    const auto grapheme = [&](std::size_t i) {
        return QStringView(markup).mid(bounds[i], bounds[i + 1] - bounds[i]);
    };
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString buffer;
    qsizetype produced = 0;
    // Maps the source units of these graphemes to the output offset reached so far, so it has to
    // run before `produced` moves on. A mark gets the offset of the text after it.
    const auto mark = [&](std::size_t from, std::size_t to) {
        if (!sourceToOutput) {
            return;
        }
        for (qsizetype u = bounds[from]; u < bounds[to]; ++u) {
            (*sourceToOutput)[std::size_t(u)] = produced;
        }
    };
    // Runs before each switch of a trait, since the waiting text belongs to the old traits.
    const auto flush = [&] {
        if (!buffer.isEmpty()) {
            result.append(buffer, applyTraits(base, bold, italic, underline, true));
            buffer.clear();
        }
    };
    const auto isStar = [&](std::size_t i) { return i < count && grapheme(i) == u"*"; };
    std::size_t i = 0;
    while (i < count) {
        const QStringView g = grapheme(i);
        // A backslash before another character, or at the end, is text. In "a\*b" the units 0 to 3
        // map to 0, 1, 1, 2 and the end to 3.
        if (g == u"\\" && i + 1 < count && isEscapable(grapheme(i + 1))) {
            mark(i, i + 2);
            buffer.append(grapheme(i + 1));
            produced += grapheme(i + 1).size();
            i += 2;
        } else if (isStar(i) && isStar(i + 1) && isStar(i + 2)) {
            mark(i, i + 3);
            flush();
            bold = !bold;
            italic = !italic;
            i += 3;
        } else if (isStar(i) && isStar(i + 1)) {
            // Tested before the single star, as two singles would switch italic on and off again
            // and leave bold alone.
            mark(i, i + 2);
            flush();
            bold = !bold;
            i += 2;
        } else if (g == u"*") {
            mark(i, i + 1);
            flush();
            italic = !italic;
            i += 1;
        } else if (g == u"_") {
            mark(i, i + 1);
            flush();
            underline = !underline;
            i += 1;
        } else {
            mark(i, i + 1);
            buffer.append(g);
            produced += g.size();
            i += 1;
        }
    }
    flush();
    if (sourceToOutput) {
        (*sourceToOutput)[std::size_t(markup.size())] = produced;
    }
    return result;
}

QString InlineFormat::serialize(const AttributedText& text, TextRange range, EmphasisTraits base) {
    QString out;
    bool openBold = false;
    bool openItalic = false;
    bool openUnderline = false;
    const QString source = text.substring(range);
    const TextRange r = range.clamped(text.length());
    out.reserve(source.size() + 8);
    text.enumerateRuns(r, [&](TextRange run, const TextAttributes& attributes) {
        const EmphasisTraits traits = readTraits(attributes);
        // A trait the base already has gets no mark; parse() takes bold and italic from the same
        // base again.
        const bool bold = traits.bold && !base.bold;
        const bool italic = traits.italic && !base.italic;
        const bool underline = traits.underline && !base.underline;
        // Where runs meet, underline closes first and opens last. Italic "a" before bold "b" gives
        // "*a***b**": the three stars close italic and open bold, and parse() switches both at
        // once on them.
        if (openUnderline && !underline) {
            out.append(QLatin1Char('_'));
        }
        if (openItalic && !italic) {
            out.append(QLatin1Char('*'));
        }
        if (bold != openBold) {
            out.append(QLatin1String("**"));
        }
        if (!openItalic && italic) {
            out.append(QLatin1Char('*'));
        }
        if (underline && !openUnderline) {
            out.append(QLatin1Char('_'));
        }
        // Escaping keeps a literal star next to a mark from being read as part of it.
        out.append(escape(source.mid(run.location - r.location, run.length)));
        openBold = bold;
        openItalic = italic;
        openUnderline = underline;
    });
    // Marks still open at the end of the range are closed here, so the result stands by itself:
    // text with all three traits begins with "***_" and ends with "_***".
    if (openUnderline) {
        out.append(QLatin1Char('_'));
    }
    if (openItalic) {
        out.append(QLatin1Char('*'));
    }
    if (openBold) {
        out.append(QLatin1String("**"));
    }
    return out;
}

}  // namespace vivevod
