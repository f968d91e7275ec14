#pragma once

#include "documents/UnifiedDocumentRow.h"
#include "renderkit/Theme.h"

#include <QDateTime>
#include <QRect>

#include <optional>

class QPainter;

namespace vivevod {

// One row of the start window's document list, as the list shows and paints it: a location icon
// (on this machine, in the library and here, or in the cloud only), the title, one status line,
// and for a cloud-only document a download mark or, while it downloads, a spinner. While the
// pointer is over the row a rounded rectangle of the accent at 0.1 lies behind it. A child row
// (a conflict copy) is indented.
//
// Status line: a conflict copy reads "Conflicted copy · " and its date; a cloud-only row with a
// failed download reads the failure; any other row its date ("3:41 PM" today, "Yesterday",
// "Mar 4" this year, "Mar 4, 2023" before), prefixed by the disambiguator when there is one.
//
// A value; painting is GUI thread only.
class DocumentRow {
  public:
    static constexpr int height = 48;

    DocumentRow() = default;
    DocumentRow(UnifiedDocumentRow row, bool indented, bool isDownloading,
                std::optional<SyncDownloadOutcome> downloadFailure);

    const UnifiedDocumentRow& row() const { return m_row; }
    bool indented() const { return m_indented; }
    bool isDownloading() const { return m_isDownloading; }
    // The status line as drawn, at `now`.
    QString subtitle(const QDateTime& now = QDateTime::currentDateTime()) const;
    QString locationTooltip() const;
    // What a screen reader says of the row: the title, the status line and where it is.
    QString accessibleText() const;

    // The activity date text of `date` seen at `now` (both in the same time zone).
    static QString activityDateText(const QDateTime& date, const QDateTime& now);
    static QString failureText(SyncDownloadOutcome outcome);

    // Paints the row into `rect`; `spinnerPhase` (0-11) turns the download spinner.
    void paint(QPainter& painter, const QRect& rect, const Theme& theme, bool hovering,
               int spinnerPhase) const;
    // The help text at `point` of a row drawn in `rect` (the location over the icon, the
    // download over its mark), empty elsewhere.
    QString toolTipAt(QPoint point, const QRect& rect) const;

    friend bool operator==(const DocumentRow&, const DocumentRow&) = default;

  private:
    QRect iconRect(const QRect& rect) const;

    UnifiedDocumentRow m_row;
    bool m_indented = false;
    bool m_isDownloading = false;
    std::optional<SyncDownloadOutcome> m_downloadFailure;
};

}  // namespace vivevod
