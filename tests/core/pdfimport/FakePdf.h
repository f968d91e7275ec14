#pragma once

#include "pdfimport/PdfDocumentSource.h"
#include "pdfimport/Token.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Pages and documents for the PDF import tests, made of positioned text without any PDF.
namespace vivevod::pdftest {

// A page whose text is written line by line, each character with its own box. Lines are set in a
// fixed pitch: every character (blanks too) advances `charWidth` points.
class FakePage final : public PdfPageSource {
  public:
    explicit FakePage(double height = 792) : m_media{0, 0, 612, height} {}

    // A text line starting at (x, y) (y the bottom edge of its boxes), in `font`.
    FakePage& line(const QString& text, double x, double y, double charWidth = 7.2,
                   double height = 12, const QString& font = QString()) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            append(text[i], PdfRect{x + double(i) * charWidth, y, charWidth, height}, font);
        }
        return newLine();
    }
    // Characters with the given boxes (one per UTF-16 unit), continuing the current line.
    FakePage& characters(const QString& text, const std::vector<PdfRect>& boxes,
                         const QString& font = QString()) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            append(text[i], boxes[std::size_t(i)], font);
        }
        return *this;
    }
    FakePage& newLine() {
        append(u'\n', PdfRect{}, QString());
        return *this;
    }
    // No attributed text at all (a page without font information).
    FakePage& withoutFonts() {
        m_hasAttributedText = false;
        return *this;
    }

    QString string() const override { return m_text; }
    qsizetype characterCount() const override { return m_text.size(); }
    PdfRect mediaBox() const override { return m_media; }
    PdfRect characterBounds(qsizetype index) const override {
        return index >= 0 && index < qsizetype(m_boxes.size()) ? m_boxes[std::size_t(index)]
                                                               : PdfRect{};
    }
    std::optional<PdfRect> selectionBounds(qsizetype start, qsizetype end) const override {
        if (start < 0 || end > m_text.size() || start >= end) {
            return std::nullopt;
        }
        std::optional<PdfRect> bounds;
        for (qsizetype i = start; i < end; ++i) {
            const PdfRect& box = m_boxes[std::size_t(i)];
            if (box.isZero()) {
                continue;
            }
            if (!bounds) {
                bounds = box;
                continue;
            }
            const double left = std::min(bounds->x, box.x);
            const double bottom = std::min(bounds->y, box.y);
            const double right = std::max(bounds->x + bounds->width, box.x + box.width);
            const double top = std::max(bounds->y + bounds->height, box.y + box.height);
            bounds = PdfRect{left, bottom, right - left, top - bottom};
        }
        return bounds.value_or(PdfRect{});
    }
    std::optional<PdfAttributedText> attributedText() const override {
        if (!m_hasAttributedText) {
            return std::nullopt;
        }
        return PdfAttributedText{m_text.size(), m_runs};
    }

  private:
    void append(QChar c, const PdfRect& box, const QString& font) {
        const qsizetype position = m_text.size();
        m_text += c;
        m_boxes.push_back(box);
        if (!font.isEmpty()) {
            m_runs.push_back({position, 1, font});
        }
    }

    QString m_text;
    std::vector<PdfRect> m_boxes;
    std::vector<PdfFontRun> m_runs;
    PdfRect m_media;
    bool m_hasAttributedText = true;
};

// A document of pages made on demand; a page factory that returns nothing stands for a page the
// document cannot produce.
class FakeDocument final : public PdfDocumentSource {
  public:
    using PageFactory = std::function<std::unique_ptr<PdfPageSource>(int index)>;
    FakeDocument(int pageCount, PageFactory factory)
        : m_pageCount(pageCount), m_factory(std::move(factory)) {}

    int pageCount() const override { return m_pageCount; }
    std::unique_ptr<PdfPageSource> page(int index) const override { return m_factory(index); }

  private:
    int m_pageCount;
    PageFactory m_factory;
};

// An opener that hands out a document built by `make` for every path.
inline PdfDocumentOpener openerOf(std::function<std::unique_ptr<PdfDocumentSource>()> make) {
    return [make](const QString&) { return make(); };
}

// A token of text at (x, y), 7.2 points a character wide and 12 high.
inline Token token(const QString& text, double x, double y, double height = 12) {
    Token t;
    t.text = text;
    t.x = x;
    t.y = y;
    t.width = double(text.size()) * 7.2;
    t.height = height;
    return t;
}

inline PageTokens pageOf(int number, std::vector<Token> tokens, double height = 792) {
    return PageTokens{number, 612, height, std::move(tokens)};
}

}  // namespace vivevod::pdftest
