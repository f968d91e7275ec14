#include "documents/DocumentRow.h"

#include "documents/DocumentStyle.h"
#include "documents/DocumentSymbols.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QTimeZone>
#include <QTimerEvent>
#include <QToolTip>

namespace vivevod {

namespace {

using DocumentStyle::TextStyle;

constexpr int kHeight = 48;
constexpr int kIcon = 28;
constexpr int kMark = 20;

}  // namespace

DocumentRow::DocumentRow(UnifiedDocumentRow row, const Theme& theme, bool indented,
                         bool isDownloading, std::optional<SyncDownloadOutcome> downloadFailure,
                         std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      m_row(std::move(row)),
      m_theme(theme),
      m_indented(indented),
      m_isDownloading(isDownloading),
      m_downloadFailure(downloadFailure) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_row.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    if (m_row.location == DocumentLocation::cloudOnly && m_isDownloading) {
        m_spinnerTimer = startTimer(80);
    }
}

QString DocumentRow::failureText(SyncDownloadOutcome outcome) {
    switch (outcome) {
        case SyncDownloadOutcome::vaultLocked:
            return QStringLiteral("Unlock your library first");
        case SyncDownloadOutcome::offline:
            return QStringLiteral("Couldn't download \u2014 check your connection");
        case SyncDownloadOutcome::busy:
            return QStringLiteral("Syncing\u2026");
        case SyncDownloadOutcome::nothingFound:
            return QStringLiteral("This script isn't in your cloud library anymore");
        case SyncDownloadOutcome::failed:
        case SyncDownloadOutcome::materialized:
            return QStringLiteral("Couldn't download");
    }
    return {};
}

QString DocumentRow::activityDateText(const QDateTime& date, const QDateTime& now) {
    const QLocale locale;
    const QDate day = date.date();
    const QDate today = now.date();
    if (day == today) {
        // The short time style, without seconds where the locale's short form carries them.
        QString format = locale.timeFormat(QLocale::ShortFormat);
        format.remove(QStringLiteral(":ss"));
        return locale.toString(date.time(), format);
    }
    if (day == today.addDays(-1)) {
        return QStringLiteral("Yesterday");
    }
    if (day.year() == today.year()) {
        return locale.toString(day, QStringLiteral("MMM d"));
    }
    return locale.toString(day, QStringLiteral("MMM d, yyyy"));
}

QString DocumentRow::subtitle(const QDateTime& now) const {
    auto prefixed = [this](const QString& text) {
        if (m_row.disambiguator && !m_row.disambiguator->isEmpty()) {
            return *m_row.disambiguator + QStringLiteral(" \u00B7 ") + text;
        }
        return text;
    };
    const QDateTime when = m_row.lastActivity.toTimeZone(now.timeZone());
    if (m_indented || m_row.isConflictCopy) {
        return prefixed(QStringLiteral("Conflicted copy \u00B7 ") + activityDateText(when, now));
    }
    if (m_row.location == DocumentLocation::cloudOnly && m_downloadFailure) {
        return failureText(*m_downloadFailure);
    }
    return prefixed(activityDateText(when, now));
}

QString DocumentRow::locationTooltip() const {
    switch (m_row.location) {
        case DocumentLocation::downloaded:
            return QStringLiteral("In your library, on this computer");
        case DocumentLocation::cloudOnly:
            return QStringLiteral("In your library \u2014 tap to download to this computer");
        case DocumentLocation::localOnly:
            return QStringLiteral("On this computer");
    }
    return {};
}

QSize DocumentRow::sizeHint() const {
    return QSize(260, kHeight);
}

QRect DocumentRow::iconRect() const {
    const int left = m_indented ? 28 : 8;
    return QRect(left, (height() - kIcon) / 2, kIcon, kIcon);
}

void DocumentRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_theme.accent;
    const QColor text = m_theme.chromeText;
    if (m_hovering) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(DocumentStyle::at(accent, 0.1));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QRect icon = iconRect();
    switch (m_row.location) {
        case DocumentLocation::downloaded:
            DocumentSymbols::draw(painter, QStringLiteral("doc"),
                                  QRectF(icon).adjusted(3, 3, -3, -3),
                                  DocumentStyle::at(text, 0.7));
            DocumentSymbols::draw(painter, QStringLiteral("cloud"),
                                  QRectF(icon.center().x() - 4.5, icon.center().y() - 2.5, 9, 9),
                                  DocumentStyle::at(text, 0.7));
            break;
        case DocumentLocation::cloudOnly:
            DocumentSymbols::draw(painter, QStringLiteral("icloud.and.arrow.down"),
                                  QRectF(icon).adjusted(4, 4, -4, -4),
                                  DocumentStyle::at(text, 0.6));
            break;
        case DocumentLocation::localOnly:
            DocumentSymbols::draw(painter, QStringLiteral("doc"),
                                  QRectF(icon).adjusted(4, 4, -4, -4),
                                  DocumentStyle::at(text, 0.7));
            break;
    }
    const bool hasMark = m_row.location == DocumentLocation::cloudOnly;
    const int textLeft = icon.right() + 1 + 10;
    const int textRight = width() - 8 - (hasMark ? kMark + 10 : 0);
    const QFont titleFont = DocumentStyle::font(TextStyle::body, QFont::DemiBold);
    const QFont subtitleFont = DocumentStyle::font(TextStyle::subheadline);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    const int top = (height() - textHeight) / 2;
    const int textWidth = std::max(0, textRight - textLeft);
    painter.setFont(titleFont);
    painter.setPen(text);
    painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft,
                     titleMetrics.elidedText(m_row.title, Qt::ElideRight, textWidth));
    painter.setFont(subtitleFont);
    painter.setPen(DocumentStyle::at(text, 0.65));
    painter.drawText(
        QRect(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
        Qt::AlignLeft, subtitleMetrics.elidedText(subtitle(), Qt::ElideRight, textWidth));
    if (hasMark) {
        const QRectF mark(width() - 8 - kMark, (height() - kMark) / 2.0, kMark, kMark);
        if (m_isDownloading) {
            painter.setPen(QPen(DocumentStyle::at(text, 0.6), 2, Qt::SolidLine, Qt::RoundCap));
            painter.drawArc(mark.adjusted(3, 3, -3, -3), -m_spinnerPhase * 30 * 16, 270 * 16);
        } else {
            DocumentSymbols::draw(painter, QStringLiteral("arrow.down.circle"), mark, accent);
        }
    }
}

bool DocumentRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QString tip;
        if (iconRect().contains(help->pos())) {
            tip = locationTooltip();
        } else if (m_row.location == DocumentLocation::cloudOnly && !m_isDownloading &&
                   help->pos().x() >= width() - 8 - kMark) {
            tip = QStringLiteral("Download to this computer");
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    if (event->type() == QEvent::Timer &&
        static_cast<QTimerEvent*>(event)->timerId() == m_spinnerTimer) {
        m_spinnerPhase = (m_spinnerPhase + 1) % 12;
        update();
        return true;
    }
    return QAbstractButton::event(event);
}

void DocumentRow::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DocumentRow::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace vivevod
