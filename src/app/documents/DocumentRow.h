#pragma once

#include "Theme.h"
#include "documents/UnifiedDocumentRow.h"

#include <QAbstractButton>
#include <QDateTime>

#include <functional>
#include <optional>

namespace vivevod {

// One row of the start window's document list: a location icon (on this machine, in the library
// and here, or in the cloud only), the title, one status line, and for a cloud-only document a
// download mark or, while it downloads, a spinner. The whole row is one button that runs its
// action; while the pointer is over it a rounded rectangle of the accent at 0.1 lies behind it
// and the pointer is the pointing hand. A child row (a conflict copy) is indented.
//
// Status line: a conflict copy reads "Conflicted copy · " and its date; a cloud-only row with a
// failed download reads the failure; any other row its date ("3:41 PM" today, "Yesterday",
// "Mar 4" this year, "Mar 4, 2023" before), prefixed by the disambiguator when there is one.
// GUI thread.
class DocumentRow : public QAbstractButton {
    Q_OBJECT
  public:
    DocumentRow(UnifiedDocumentRow row, const Theme& theme, bool indented, bool isDownloading,
                std::optional<SyncDownloadOutcome> downloadFailure, std::function<void()> action,
                QWidget* parent = nullptr);

    const UnifiedDocumentRow& row() const { return m_row; }
    bool hovering() const { return m_hovering; }
    // The status line as drawn, at `now`.
    QString subtitle(const QDateTime& now = QDateTime::currentDateTime()) const;
    QString locationTooltip() const;

    // The activity date text of `date` seen at `now` (both in the same time zone).
    static QString activityDateText(const QDateTime& date, const QDateTime& now);
    static QString failureText(SyncDownloadOutcome outcome);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QRect iconRect() const;

    UnifiedDocumentRow m_row;
    Theme m_theme;
    bool m_indented;
    bool m_isDownloading;
    std::optional<SyncDownloadOutcome> m_downloadFailure;
    bool m_hovering = false;
    int m_spinnerPhase = 0;
    int m_spinnerTimer = 0;
};

}  // namespace vivevod
