#pragma once

// Shared set-up of the pagination tests: an editor view holding a script, with its live
// paginator, and the line texts of the editor's layout and of an exported PDF.
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/TextStorage.h"
#include "editor/view/EditorCanvas.h"
#include "model/ScriptElement.h"
#include "pagination/LivePaginator.h"
#include "quicklook/PdfText.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <poppler-page-renderer.h>

#include <memory>
#include <vector>

namespace vivevod::pgtest {

inline ScriptElement element(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    return e;
}

// `count` one-line actions "Line 1" ... with no blank lines between them.
inline std::vector<ScriptElement> oneLineActions(int count) {
    std::vector<ScriptElement> out;
    for (int i = 1; i <= count; ++i) {
        out.push_back(element(ElementType::action, QStringLiteral("Line %1").arg(i)));
    }
    return out;
}

struct EditorFixture {
    EditorController controller;
    EditorEngine document;
    EditorCanvas view{document};
    std::unique_ptr<LivePaginator> paginator;

    explicit EditorFixture(const std::vector<ScriptElement>& elements,
                           std::optional<ScriptMetadata> metadata = std::nullopt) {
        view.setController(&controller);
        view.resize(700, 900);
        controller.setScriptMetadata(metadata);
        partsOf(view).document->loadAttributedString(
            EditorBuffer::attributedString(elements, partsOf(view).document->style().source()));
        paginator = LivePaginator::attach(document);
        paginator->computeBreaksSync();
    }

    AttributedString text() {
        const TextStorage& storage = partsOf(view).document->textStorage();
        return storage.attributedSubstring(TextRange{0, storage.length()});
    }
};

// The text of every line of the editor's layout as a print with the default options shows it:
// white space collapsed, the marks that force a kind or centre a paragraph left out, empty lines,
// sections and synopses left out.
inline QStringList editorLines(EditorCanvas& view) {
    QStringList lines;
    QTextDocument* doc = partsOf(view).document->textStorage().document();
    const TextStorage& storage = partsOf(view).document->textStorage();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.position() < storage.length()) {
            const ElementType type = textattr::elementType(storage.attributes(block.position()));
            if (type == ElementType::section || type == ElementType::synopsis) {
                continue;
            }
        }
        doc->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QString printed;
            for (int c = line.textStart(); c < line.textStart() + line.textLength(); ++c) {
                if (!textattr::isTrue(storage.attributes(block.position() + c),
                                      TextAttributeKey::forceMarkerChar)) {
                    printed += block.text().at(c);
                }
            }
            const QString text = printed.simplified();
            if (!text.isEmpty()) {
                lines << text;
            }
        }
    }
    return lines;
}

// A page of a PDF drawn by poppler at `dpi` dots per inch (at 72, one pixel a point).
inline QImage renderedPage(const QByteArray& pdf, int pageIndex = 0, double dpi = 72) {
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(pdf.constData(), int(pdf.size())));
    if (!document) {
        return {};
    }
    std::unique_ptr<poppler::page> page(document->create_page(pageIndex));
    if (!page) {
        return {};
    }
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    if (!image.is_valid()) {
        return {};
    }
    return QImage(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(),
                  image.bytes_per_row(), QImage::Format_ARGB32)
        .convertToFormat(QImage::Format_RGB32);
}

// The body lines of a PDF page (between y 72 and 756), top to bottom.
inline QStringList bodyLines(const test::PdfPage& page) {
    QStringList lines;
    for (const test::PdfLine& line : page.lines()) {
        if (line.box.top() >= 70 && line.box.bottom() <= 758 &&
            line.text != QStringLiteral("(MORE)")) {
            lines << line.text;
        }
    }
    return lines;
}

// `count` distinct words "<stem>1 <stem>2 ...", one paragraph's text.
inline QString words(const QString& stem, int count) {
    QStringList out;
    for (int i = 1; i <= count; ++i) {
        out << stem + QString::number(i);
    }
    return out.join(QLatin1Char(' '));
}

// Checks that nothing of the body prints outside the body (no line cut at a page's foot or
// top, whole or in part): every line of every page lies inside the body, or is a page label,
// "(MORE)" or a continuing speaker's cue above the body.
inline bool onlyBodyTextInBody(const test::PdfContent& pdf, QString* failure) {
    for (std::size_t p = 0; p < pdf.pages.size(); ++p) {
        for (const test::PdfLine& line : pdf.pages[p].lines()) {
            const bool inBody = line.box.top() >= 70 && line.box.bottom() <= 758;
            const bool mark =
                line.text == QStringLiteral("(MORE)") ||
                (line.box.bottom() <= 72 && (line.text.endsWith(QStringLiteral("(CONT'D)")) ||
                                             line.text == QStringLiteral("%1.").arg(p + 1)));
            if (!inBody && !mark) {
                *failure = QStringLiteral("page %1: \"%2\" at %3")
                               .arg(p + 1)
                               .arg(line.text)
                               .arg(line.box.top());
                return false;
            }
        }
    }
    return true;
}

}  // namespace vivevod::pgtest
