/*
 * Turns PDF bytes into plain values that tests can compare and keep after poppler's own objects
 * are gone. One function copies out each page's size and words, the fonts and the information
 * keys; the page type then regroups its words by position whenever lines or text are asked for.
 * Reading order therefore comes from where words stand on the page, not from the order in which
 * they were drawn.
 */
#pragma once

// Reads PDFs back for the tests: pages, words with their boxes and fonts, and the fonts of the
// document, through poppler.
#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <poppler-document.h>
#include <poppler-font.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace vivevod::test {

struct PdfWord {
    QString text;
    QRectF box;  // points, origin at the top-left corner of the page
    QString font;
};

// Words of one baseline, left to right.
struct PdfLine {
    QString text;  // words joined by single spaces
    QRectF box;
    QStringList fonts;
};

struct PdfPage {
    QSizeF size;
    std::vector<PdfWord> words;

    // Words grouped into lines by their vertical position, top to bottom.
    std::vector<PdfLine> lines() const {
        // Sorts a copy, which leaves the page's words in the order poppler gave them.
        std::vector<PdfWord> sorted = words;
        std::sort(sorted.begin(), sorted.end(), [](const PdfWord& a, const PdfWord& b) {
            if (std::abs(a.box.top() - b.box.top()) > 2) {
                return a.box.top() < b.box.top();
            }
            return a.box.left() < b.box.left();
        });
        std::vector<PdfLine> result;
        for (const PdfWord& word : sorted) {
            if (result.empty() || std::abs(result.back().box.top() - word.box.top()) > 2) {
                result.push_back(PdfLine{word.text, word.box, {word.font}});
            } else {
                result.back().text += QLatin1Char(' ') + word.text;
                result.back().box = result.back().box.united(word.box);
                result.back().fonts << word.font;
            }
        }
        return result;
    }

    // Lines without words do not appear, so blank lines on the page leave no trace here; their
    // room shows in the boxes only.
    QString text() const {
        QStringList out;
        for (const PdfLine& line : lines()) {
            out << line.text;
        }
        return out.join(QLatin1Char('\n'));
    }

    // The whole line has to match, including scene numbers in the margins, which join the heading
    // on its baseline. Of several equal lines the topmost is returned.
    std::optional<PdfLine> line(const QString& text) const {
        for (const PdfLine& l : lines()) {
            if (l.text == text) {
                return l;
            }
        }
        return std::nullopt;
    }
};

struct PdfFont {
    QString name;
    bool embedded = false;
};

struct PdfContent {
    std::vector<PdfPage> pages;
    std::vector<PdfFont> fonts;
    QStringList infoKeys;  // the keys of the document's information, in poppler's order
};

// The bytes carry no terminating null, so their count is passed along.
inline QString fromPoppler(const poppler::ustring& text) {
    const poppler::byte_array utf8 = text.to_utf8();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Gives nothing for bytes that do not parse, for a document locked by a password and for a page
// that cannot be opened, rather than a partial result. Poppler reads from the given buffer without
// copying it; data outlives the document, which ends with this function.
inline std::optional<PdfContent> readPdf(const QByteArray& data) {
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(data.constData(), int(data.size())));
    if (!document || document->is_locked()) {
        return std::nullopt;
    }
    PdfContent content;
    for (const std::string& key : document->info_keys()) {
        content.infoKeys << QString::fromStdString(key);
    }
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) {
            return std::nullopt;
        }
        PdfPage out;
        const poppler::rectf rect = page->page_rect();
        out.size = QSizeF(rect.width(), rect.height());
        // get_font_name() needs the list to be made with this option.
        for (const poppler::text_box& box :
             page->text_list(poppler::page::text_list_include_font)) {
            const poppler::rectf b = box.bbox();
            out.words.push_back(PdfWord{fromPoppler(box.text()),
                                        QRectF(b.x(), b.y(), b.width(), b.height()),
                                        QString::fromStdString(box.get_font_name())});
        }
        content.pages.push_back(std::move(out));
    }
    std::unique_ptr<poppler::font_iterator> fonts(document->create_font_iterator());
    // Each step of the iterator gives the fonts of one more page.
    while (fonts && fonts->has_next()) {
        for (const poppler::font_info& font : fonts->next()) {
            content.fonts.push_back(
                PdfFont{QString::fromStdString(font.name()), font.is_embedded()});
        }
    }
    return content;
}

}  // namespace vivevod::test
