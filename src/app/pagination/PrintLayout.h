#pragma once

#include "editor/engine/AttributedText.h"
#include "editor/engine/TextRange.h"
#include "pagemodel/ParagraphMeasurement.h"
#include "renderkit/ParagraphStyle.h"
#include "renderkit/ScreenplayLayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QTextLayout>

#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

// A prepared text laid out for print in one column 432 points wide: every
// paragraph broken into lines by the rendering kit's ParagraphLineBreaker with
// the editor's fonts and paragraph styles, one paragraph under the other, so
// that its lines and heights are the editor's own. The paragraphs of a
// dual-dialogue pair (marked by PrintAttributeKey::dualDialogueColumn) stand in
// two columns 216 points wide side by side, and the pair counts as one unit of
// pagination as tall as its taller column. Positions are in points from the
// column's top-left corner. Read on the thread that built it.
//
// A long text is laid out on two threads: the building thread takes the first paragraphs, a
// helper thread the rest, each with fonts of its own (Qt's font engines belong to the thread
// that made them), from texts and formats the building thread copied out for it. Paragraphs
// are laid out one by one whatever thread does it, so the lines are those of one thread. The
// helper thread is kept, idle, until the layout is destroyed: the font engines of the lines it
// laid out live as long as that thread does.
class PrintLayout {
  public:
    static constexpr double columnWidth = ScreenplayLayout::contentWidthPoints;
    static constexpr double dualColumnWidth = columnWidth / 2;

    // The threads that lay out a text's paragraphs: the building thread alone, or, for a text
    // of at least helperMinimumCharacters characters (some 20 pages), it and a helper thread.
    enum class Threads { one, two };
    static constexpr qsizetype helperMinimumCharacters = 40000;
    // The helper's own start (its fonts) costs about as much as laying out this many characters
    // of a script, so the building thread takes that many more than the helper.
    static constexpr qsizetype helperStartCharacters = 12000;

    struct Paragraph {
        TextRange range;  // the paragraph's characters, its line feed included
        ElementType type = ElementType::action;
        TextAttributes attributes;  // of its first character
        std::unique_ptr<QTextLayout> layout;
        double x = 0;  // left edge of the paragraph's column
        double y = 0;  // top
        double height = 0;
        int column = 0;        // 0 outside dual dialogue, 1 left, 2 right
        std::size_t unit = 0;  // index of the unit of pagination it belongs to
    };
    // A unit of pagination: one paragraph, or the paragraphs of a dual-dialogue
    // pair.
    struct Unit {
        std::size_t first = 0;
        std::size_t last = 0;
        double y = 0;
        double height = 0;
    };

    // Lays `text` out; the text must outlive the layout (measurements() reads it again).
    class BodyFont;

    explicit PrintLayout(const AttributedText& text, Threads threads = Threads::two);
    ~PrintLayout();
    PrintLayout(const PrintLayout&) = delete;
    PrintLayout& operator=(const PrintLayout&) = delete;

    const std::vector<Paragraph>& paragraphs() const { return m_paragraphs; }
    const std::vector<Unit>& units() const { return m_units; }
    double height() const { return m_height; }

    // One measurement per unit of non-zero length, in order, with its lines' bottoms
    // where a page may cut it (for a pair, pairLineBottoms()) and, for a long speech, its
    // sentences (sentences()). A pair is typed action (it holds its neighbours no more than an
    // action does). With `withCharacterNames`, a character cue carries its name (cueNameText()), so
    // that breaks inside its speech carry the speaker. `firstParagraphs`, when given, receives
    // the index of the first paragraph of each measurement's unit.
    std::vector<ParagraphMeasurement> measurements(
        bool withCharacterNames, std::vector<std::size_t>* firstParagraphs = nullptr) const;

    // Dialogue at least this tall may be cut after a sentence: a speech long enough to run over
    // a page.
    static constexpr double sentenceCutMinimumHeight = ScreenplayLayout::contentHeightPoints / 2;
    // At most this many of a speech's sentences are told apart; the rest of it counts as the
    // last of them.
    static constexpr std::size_t maximumSentences = 64;
    // The sentences of the paragraph `range` of `text`, laid out `height` tall in the text
    // column, each with the lines of the paragraph's text from its start on laid out alone in the
    // text column, in `bodyFont`: where a page may cut the paragraph after a sentence
    // (ParagraphMeasurement::sentences). None unless the paragraph is dialogue at least
    // sentenceCutMinimumHeight tall with two sentences or more (Unicode sentence boundaries). The
    // editor's pages and the print measure with this one function.
    static std::vector<ParagraphMeasurement::Sentence> sentences(const AttributedText& text,
                                                                 TextRange range, double height,
                                                                 const BodyFont& bodyFont);

    // The paragraph style of an element in a column of a dual-dialogue pair.
    static ParagraphStyle columnParagraphStyle(ElementType type, bool centered);
    // The paragraph style of an element in the text column.
    static ParagraphStyle paragraphStyle(ElementType type, bool centered);

    // The body font (ScreenplayLayout::bodyFont()), made once for a whole layout: as it is, and
    // marked to be laid out without shaping for text that shaping cannot change. That is text
    // of printable Latin-1 characters the face holds, when the face has no tables that substitute
    // or position glyphs (Courier Prime has none, and kerning is off): shaping then gives every
    // character its glyph from the character map at its advance, as laying out without it does.
    class BodyFont {
      public:
        BodyFont();
        const QFont& font() const { return m_font; }
        // The font to lay out `text` in with no formats: the unshaped one where shaping cannot
        // change it, else font().
        const QFont& fontFor(QStringView text) const;
        // The point device the font is made for.
        QPaintDevice* device() const { return m_device.get(); }
        // The advance of `text` in font() on the point device, as QFontMetricsF measures it. Where
        // shaping cannot change the text no character moves another, and it is the sum of its
        // characters' advances, each measured once; other text is measured whole. Asked on one
        // thread.
        double width(const QString& text) const;

      private:
        // The point device the fonts are made for: a layout on it shares their font data (and the
        // font engines found for it) instead of copying them for its own resolution.
        std::unique_ptr<QPaintDevice> m_device;
        QFont m_font;
        QFont m_unshaped;
        QFontMetricsF m_metrics;
        // The Latin-1 characters that shaping leaves alone: none when the face has tables that
        // substitute or position glyphs.
        std::bitset<256> m_unshapable;
        // The advances of the characters width() has measured (NaN for one not measured yet).
        mutable std::array<double, 256> m_advances;
    };
    // The body font the building thread laid out its paragraphs in.
    const BodyFont& bodyFont() const { return m_bodyFont; }

    // What a paragraph is laid out from: its characters without the line feed and the formats
    // of its runs, or none when it is one run that draws as the plain body font.
    struct ParagraphText {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        bool plain = false;
    };
    // What is known of the formats of a text's runs, asked about run by run: whether a format
    // draws as the plain body font, and its copy made afresh for another thread. A script's
    // paragraphs share a handful of formats, and reading a format's properties copies them; the
    // formats asked about first are remembered, told apart by equality. Used on one thread.
    class RunFormats {
      public:
        explicit RunFormats(const QFont& body) : m_body(body) {}
        // Whether text in `format` lays out and draws as text in the body font with no format.
        bool drawsAsBody(const QTextCharFormat& format);
        // A format equal to `format` that shares nothing with it.
        QTextCharFormat ownCopy(const QTextCharFormat& format);

      private:
        struct Known {
            QTextCharFormat format;
            bool drawsAsBody = false;
            std::optional<QTextCharFormat> own;
        };
        Known& known(const QTextCharFormat& format);
        static constexpr std::size_t maximumKnown = 64;
        QFont m_body;
        std::vector<Known> m_known;
        Known m_unknown;  // a format past the maximum, looked at afresh each time
    };
    // The text of the paragraph `range` of `text`. With `ownFormats`, the formats are copies
    // that share nothing with `text`'s, for laying out on another thread.
    static ParagraphText paragraphText(const AttributedText& text, TextRange range,
                                       RunFormats& formats, bool ownFormats = false);
    // Lays out one paragraph in a box, in the body font where its formats set no other.
    static std::unique_ptr<QTextLayout> layParagraph(const ParagraphText& paragraph,
                                                     const ParagraphStyle& style, double width,
                                                     QPaintDevice* device, const BodyFont& bodyFont,
                                                     double* height);
    // The same for the paragraph `range` of `text` (without its line feed), whose formats are
    // asked about through `formats` (made for bodyFont's font).
    static std::unique_ptr<QTextLayout> layParagraph(const AttributedText& text, TextRange range,
                                                     RunFormats& formats,
                                                     const ParagraphStyle& style, double width,
                                                     QPaintDevice* device, const BodyFont& bodyFont,
                                                     double* height);

    // How many of the paragraphs of `ranges`, a column of a dual-dialogue pair from its top,
    // take room in it: all but the blank ones at its foot. Those stand in the script between
    // the first speech and the second cue; in print the pair stands in their place, and the
    // blank line after it in the script is the one that parts it from what follows. The
    // editor's pages and the print lay a column out by this one rule.
    static std::size_t columnParagraphsWithRoom(const AttributedText& text,
                                                const std::vector<TextRange>& ranges);
    // The bottoms of the lines of the paragraphs of `ranges` one under the other in
    // a column of a dual-dialogue pair, from its top (the last is its height); the blank
    // paragraphs at its foot take no room (columnParagraphsWithRoom()).
    static std::vector<double> columnLineBottoms(const AttributedText& text,
                                                 const std::vector<TextRange>& ranges);
    // Where a page may cut a dual-dialogue pair whose columns' lines end at `left` and
    // `right` (from the pair's top): every line bottom of either column that cuts no
    // line of the other.
    static std::vector<double> pairLineBottoms(const std::vector<double>& left,
                                               const std::vector<double>& right);

  private:
    class Helper;

    const AttributedText& m_text;
    std::unique_ptr<QPaintDevice> m_device;
    // One font for every paragraph, so that their layouts share it.
    BodyFont m_bodyFont;
    // Declared before the paragraphs, so that it outlives their layouts.
    std::unique_ptr<Helper> m_helper;
    std::vector<Paragraph> m_paragraphs;
    std::vector<Unit> m_units;
    double m_height = 0;
};

}  // namespace vivevod
