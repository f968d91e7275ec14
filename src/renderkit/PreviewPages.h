#pragma once

#include "pagemodel/ParagraphMeasurement.h"
#include "project/FolFile.h"
#include "renderkit/ParagraphStyle.h"
#include "renderkit/PreviewRenderer.h"
#include "renderkit/ScreenplayFonts.h"
#include "renderkit/ScreenplayLayout.h"

#include <QPaintDevice>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QPainter;

namespace vivevod {

// The laid-out pages of a preview (see PreviewRenderer): a title page when the script has one,
// then the body pages, or the single placeholder page of a file that could not be read. Paints
// one page at a time onto a painter whose units are points with the origin at the page's
// top-left corner.
//
// The body is what a PDF export with the default settings prints, cut into pages by the same
// page model: the paragraphs that take room in that print (sections and synopses do not), in the
// faces it prints them in with their emphasis, centred where centred; forced scene numbers taken
// out of the headings' text and printed in both margins with the script's numbering; a line's
// revision asterisks at the right margin, beyond a heading's number. It differs where the preview
// has its own page: the page body it is given (648 points, ScreenplayLayout), no (MORE) or
// (CONT'D), dual dialogue one speech after the other, and a long speech cut between lines.
class PreviewPages {
  public:
    // The pages of a decoded file, with the body laid out up to `maxBodyPages` pages of
    // `bodyHeight` points.
    PreviewPages(const FolFile& file, int maxBodyPages,
                 qreal bodyHeight = ScreenplayLayout::previewBodyHeightPoints);
    // The placeholder page for a file that could not be decoded.
    explicit PreviewPages(const FolFileError& error);
    ~PreviewPages();
    PreviewPages(const PreviewPages&) = delete;
    PreviewPages& operator=(const PreviewPages&) = delete;

    int pageCount() const;
    void paint(int page, QPainter& painter) const;
    // The text of every line on `page`, top to bottom.
    QStringList lineTexts(int page) const;

    // The placeholder's message for a decoding error.
    static QString placeholderMessage(const FolFileError& error);

    // The work of the pages built on the calling thread so far (PreviewRenderer::Work).
    static PreviewRenderer::Work threadWork();

  private:
    struct Paragraph {
        QString text;
        FontFace face = FontFace::regular;
        ParagraphStyle style;
        // The emphasis of the body's paragraphs; none for plain text.
        QList<QTextLayout::FormatRange> formats;
        ElementType type = ElementType::action;
        // The revision level of each character of the text (empty when it has none).
        std::vector<qint64> revisionLevels;
        // A scene heading's number, printed in both margins.
        QString sceneNumber;
    };
    // One laid-out line: its layout, its index there, its page and its top within the page's
    // text area (or, for the title page's blocks, within the block); on the body's pages, the
    // scene number printed beside it and its revision level.
    struct PlacedLine {
        std::size_t layout = 0;
        int line = 0;
        int page = 0;
        qreal y = 0;
        QString sceneNumber;
        qint64 revisionLevel = 0;
    };
    // A block of paragraphs laid out at the column width.
    struct Block {
        std::vector<PlacedLine> lines;
        qreal height = 0;
        qreal top = 0;
    };

    // A paragraph's text in its face, broken into lines by ParagraphLineBreaker: as many as
    // `maxHeight` points of them need (no more is drawn of it).
    std::unique_ptr<QTextLayout> paragraphLayout(
        const Paragraph& paragraph, qreal maxHeight = std::numeric_limits<qreal>::infinity()) const;
    Block layBlock(const std::vector<Paragraph>& paragraphs, qreal maxHeight);
    // The body laid out so far: each paragraph's layout and measurement, one under the other,
    // until they hold enough lines to fill `limit` points of pages.
    struct BodyLayout {
        qreal limit = 0;
        qreal y = 0;
        std::vector<std::size_t> layouts;
        std::vector<ParagraphMeasurement> measurements;
        // Of each paragraph laid out: its scene number and its characters' revision levels.
        std::vector<QString> sceneNumbers;
        std::vector<std::vector<qint64>> revisionLevels;
        bool full() const { return y > limit; }
    };
    // Hands the paragraphs of the script's body that take room in a print with the default
    // settings to `take`, in order, until it returns false. Which of them take room is settled
    // first, from each paragraph's kind alone; a paragraph is made ready (its text, emphasis and
    // revision levels) only when it is handed on, so the work stops with the layout.
    static void forEachPrintedParagraph(const std::vector<ScriptElement>& elements,
                                        const std::function<bool(Paragraph&&)>& take);
    // Lays one more body paragraph; false once the body holds enough to fill the pages.
    bool layBodyParagraph(const Paragraph& paragraph, BodyLayout& body);
    // Places the lines of the body on pages by the page model's line cuts.
    void placeBody(const BodyLayout& body, int maxPages);
    void drawLines(QPainter& painter, const std::vector<PlacedLine>& lines, int page,
                   QPointF origin) const;
    // The scene numbers and revision asterisks of a body page, in the margins.
    void drawMarginLabels(QPainter& painter, int page) const;

    std::unique_ptr<QPaintDevice> m_device;
    std::vector<std::unique_ptr<QTextLayout>> m_layouts;
    bool m_hasTitlePage = false;
    Block m_titleCentre;
    Block m_titleLowerLeft;
    bool m_isPlaceholder = false;
    Block m_placeholder;
    std::vector<PlacedLine> m_body;
    int m_bodyPages = 1;
    qreal m_bodyHeight = ScreenplayLayout::previewBodyHeightPoints;
};

}  // namespace vivevod
