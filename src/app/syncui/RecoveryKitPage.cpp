/*
 * Lays a recovery kit out as rich text and draws that one layout both on screen and on paper. The
 * widget measures through heightForWidth and draws in paintEvent, while print scales its painter
 * so that layout units become points. Both paths go through kitPageText, which builds the text
 * anew on each call, so measuring and drawing agree as long as they are given the same width.
 */
#include "RecoveryKitPage.h"

#include <QAbstractTextDocumentLayout>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

#include <algorithm>

namespace vivevod {

namespace {

constexpr int kInset = 24;

// The page as rich text, sized in pixels so that one pixel of the layout is one point.
std::unique_ptr<QTextDocument> kitPageText(const RecoveryKitDocument& document, int width,
                                           const QColor& text, const QColor& secondary) {
    // A single arg call with several strings fills the places in one pass, so a %1 inside an
    // e-mail address stays as typed. The document's strings are escaped because setHtml would read
    // a < or & in them as markup.
    auto html = QStringLiteral(
                    "<html><body style=\"color:%1; font-size:11px\">"
                    "<div style=\"font-family:serif; font-size:22px\">%2</div>"
                    "<div style=\"margin-top:18px; font-size:9px; color:%3\">Account</div>"
                    "<div style=\"margin-top:2px; font-weight:500\">%4</div>"
                    "<div style=\"margin-top:6px; font-size:9px; color:%3\">Recovery code</div>"
                    "<div style=\"margin-top:4px; font-family:monospace; font-size:15px\">%5</div>"
                    "<div style=\"margin-top:6px; font-size:9px; color:%3\">Created</div>"
                    "<div style=\"margin-top:2px; font-weight:500\">%6</div>"
                    "<hr style=\"margin-top:18px; margin-bottom:18px\"/>")
                    .arg(text.name(), document.heading.toHtmlEscaped(), secondary.name(),
                         document.accountEmail.toHtmlEscaped(), document.code.toHtmlEscaped(),
                         document.createdOn.toHtmlEscaped());
    for (int i = 0; i < document.paragraphs.size(); ++i) {
        html += QStringLiteral("<p style=\"margin-top:%1px; margin-bottom:0px\">%2</p>")
                    .arg(i == 0 ? 0 : 10)
                    .arg(document.paragraphs[i].toHtmlEscaped());
    }
    html += QStringLiteral("</body></html>");
    auto page = std::make_unique<QTextDocument>();
    page->setDocumentMargin(0);
    page->setHtml(html);
    // The inset comes off both sides, so a width of 504 wraps at 456. The floor of 1 keeps a very
    // narrow widget from passing a negative width, which would turn wrapping off.
    page->setTextWidth(std::max(1, width - 2 * kInset));
    return page;
}

}  // namespace

RecoveryKitPage::RecoveryKitPage(const RecoveryKitDocument& document, QWidget* parent)
    : QWidget(parent), m_document(document) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(document.heading);
}

RecoveryKitPage::~RecoveryKitPage() = default;

int RecoveryKitPage::printedHeight(const RecoveryKitDocument& document, int width) {
    // The first pass at 720 points only settles the layout; the page keeps its content's height.
    const auto page = kitPageText(document, width, Qt::black, Qt::gray);
    // With no document margin the size is the bare content, so the inset is added above and below:
    // 250.3 becomes 251 + 48 = 299 and is raised to 320, while 400.2 gives 449.
    const int fitting = int(std::ceil(page->size().height())) + 2 * kInset;
    return std::max(320, fitting);
}

QSize RecoveryKitPage::sizeHint() const {
    return {504, heightForWidth(504)};
}

int RecoveryKitPage::heightForWidth(int width) const {
    return printedHeight(m_document, width);
}

void RecoveryKitPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.65f);
    const auto page =
        kitPageText(m_document, width(), palette().color(QPalette::WindowText), secondary);
    painter.translate(kInset, kInset);
    page->drawContents(&painter);
}

void RecoveryKitPage::print(const RecoveryKitDocument& document, QPrinter& printer) {
    printer.setPageMargins(QMarginsF(54, 54, 54, 54), QPageLayout::Point);
    printer.setDocName(QStringLiteral("Vivevod Recovery Kit"));
    // fullRect is the whole sheet whatever the margins, so both side margins come off by hand:
    // Letter is 612 points wide and leaves 504.
    const QRectF paper = printer.pageLayout().fullRect(QPageLayout::Point);
    const int width = int(paper.width() - 54 - 54);
    const auto page = kitPageText(document, width, Qt::black, QColor(0x6e, 0x6e, 0x73));
    QPainter painter;
    if (!painter.begin(&printer)) {
        return;
    }
    // The painter starts at the top-left corner of the printable area; one point is
    // resolution / 72 device pixels.
    const qreal scale = printer.resolution() / 72.0;
    // Scaling comes before the inset so that the inset is in points too: at 1200 dpi, 24 points
    // become 400 device pixels.
    painter.scale(scale, scale);
    painter.translate(kInset, kInset);
    page->drawContents(&painter, QRectF(0, 0, width, printedHeight(document, width)));
    painter.end();
}

}  // namespace vivevod
