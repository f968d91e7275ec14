#pragma once

#include <QFrame>
#include <QPointer>

class QGridLayout;
class QLabel;

namespace vivevod {

class EditorController;

// The document's totals, opened from the status bar's word count: words, scenes, pages (with
// the fractional length when it differs from the count by 0.05 or more), characters and the
// estimated runtime at one minute a page; and, when the assistant wrote part of the text, how the
// characters divide between the writer and the assistant. It follows every change the
// controller publishes while it is open.
//
// GUI thread only.
class DocumentTotalsPopover : public QFrame {
    Q_OBJECT

  public:
    explicit DocumentTotalsPopover(EditorController* controller, QWidget* parent = nullptr);

    // The value shown beside a label ("Words", "Pages", "Est. runtime", "Mine", "AI"); empty for
    // a row not shown.
    QString value(const QString& label) const;

    // "12 (11.6)": the page count, and the fractional length when it differs by 0.05 or more.
    static QString pagesValue(qint64 pageCount, double documentPages);
    // "12,345 (87%)": a count with digit grouping and its share of both counts.
    static QString authorshipValue(qint64 count, qint64 mine, qint64 ai);

  private:
    void refresh();

    QPointer<EditorController> m_controller;
    QGridLayout* m_grid = nullptr;
    QWidget* m_authorship = nullptr;
    QGridLayout* m_authorshipGrid = nullptr;
};

}  // namespace vivevod
