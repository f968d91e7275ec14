/*
 * Turns one document's state into its texts, its picture and its help areas. subtitle() chooses
 * the status line, which paint() draws and accessibleText() speaks, so both tell the same story.
 * paint() and toolTipAt() work from the same row rectangle and must agree on the geometry: they
 * share iconRect(), but each works out the mark's position itself. The object changes nothing
 * while doing so; the current time and the spinner phase come from outside.
 */
#include "documents/DocumentRow.h"

#include "documents/DocumentStyle.h"
#include "documents/DocumentSymbols.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QStringList>
#include <QTimeZone>

namespace vivevod {

namespace {

using DocumentStyle::TextStyle;

constexpr int kIcon = 28;
// Both paint() and toolTipAt() place the mark by this size and a right inset of 8; a change to the
// inset must be made in both.
constexpr int kMark = 20;

}  // namespace

DocumentRow::DocumentRow(UnifiedDocumentRow row, bool indented, bool isDownloading,
                         std::optional<SyncDownloadOutcome> downloadFailure)
    : m_row(std::move(row)),
      m_indented(indented),
      m_isDownloading(isDownloading),
      m_downloadFailure(downloadFailure) {}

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
        // A materialized outcome is not expected as a failure but gets the general text, so every
        // listed outcome yields something readable.
        case SyncDownloadOutcome::materialized:
            return QStringLiteral("Couldn't download");
    }
    return {};
}

// Calendar days are compared, not elapsed hours: 23:59 seen two minutes later, at 00:01, already
// reads "Yesterday".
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
    // This comes before the year test, so December 31 seen on January 1 is "Yesterday", while
    // December 30 seen that day carries its year.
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
    // Both times must be in one zone before their days are compared: 23:30 UTC on March 3 is 01:30
    // on March 4 at UTC+2.
    const QDateTime when = m_row.lastActivity.toTimeZone(now.timeZone());
    // Tested before the download failure, so a conflict copy keeps its label even when its
    // download failed.
    if (m_indented || m_row.isConflictCopy) {
        return prefixed(QStringLiteral("Conflicted copy \u00B7 ") + activityDateText(when, now));
    }
    if (m_row.location == DocumentLocation::cloudOnly && m_downloadFailure) {
        // The failure stands alone, without the disambiguator or the date.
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

QString DocumentRow::accessibleText() const {
    // The parts are read in this order, for example "Draft, Yesterday, On this computer". A
    // download failure is included through subtitle().
    QStringList parts{m_row.title, subtitle(), locationTooltip()};
    if (m_row.location == DocumentLocation::cloudOnly && m_isDownloading) {
        parts << QStringLiteral("Downloading");
    }
    return parts.join(QStringLiteral(", "));
}

// Centres the icon vertically: in a row 48 high it starts (48 - 28) / 2 = 10 below the top. A
// child row starts 20 further right.
QRect DocumentRow::iconRect(const QRect& rect) const {
    const int left = rect.left() + (m_indented ? 28 : 8);
    return QRect(left, rect.top() + (rect.height() - kIcon) / 2, kIcon, kIcon);
}

// Works in layers: hover background, icon, two text lines, then the mark. The painter's pen,
// brush, font and render hint stay changed, so a caller that draws more with it must save and
// restore them.
void DocumentRow::paint(QPainter& painter, const QRect& rect, const Theme& theme, bool hovering,
                        int spinnerPhase) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = theme.accent;
    const QColor text = theme.chromeText;
    if (hovering) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(DocumentStyle::at(accent, 0.1));
        painter.drawRoundedRect(QRectF(rect), 8, 8);
    }
    const QRect icon = iconRect(rect);
    switch (m_row.location) {
        case DocumentLocation::downloaded:
            DocumentSymbols::draw(painter, QStringLiteral("doc"),
                                  QRectF(icon).adjusted(3, 3, -3, -3),
                                  DocumentStyle::at(text, 0.7));
            // The small cloud is 9 by 9, centred across the icon but 2 below its middle, so that
            // it lies over the document symbol drawn before it.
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
    // QRect::right() is the last pixel inside, hence the + 1 to reach the edge. In an unindented
    // row 400 wide at x 0, text starts at 8 + 28 + 10 = 46 and ends at 392, or at 362 when a mark
    // needs its 20 and a gap of 10.
    const int textLeft = icon.right() + 1 + 10;
    const int textRight = rect.right() + 1 - 8 - (hasMark ? kMark + 10 : 0);
    const QFont titleFont = DocumentStyle::font(TextStyle::body, QFont::DemiBold);
    const QFont subtitleFont = DocumentStyle::font(TextStyle::subheadline);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    // The two lines and the gap of 2 are centred as one block, whatever the font heights are.
    const int top = rect.top() + (rect.height() - textHeight) / 2;
    // A very narrow row would give a negative width; zero keeps the rectangles and the eliding
    // valid.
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
        // In the same 400-wide row the mark spans x 372 to 392, just past the gap after the text.
        const QRectF mark(rect.right() + 1 - 8 - kMark, rect.top() + (rect.height() - kMark) / 2.0,
                          kMark, kMark);
        if (m_isDownloading) {
            painter.setPen(QPen(DocumentStyle::at(text, 0.6), 2, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            // drawArc() counts in sixteenths of a degree, anticlockwise when positive, so the
            // minus sign turns the spinner clockwise. Phase 3 starts at -90 degrees; the
            // 270-degree span leaves a quarter open to make the turning visible.
            painter.drawArc(mark.adjusted(3, 3, -3, -3), -spinnerPhase * 30 * 16, 270 * 16);
        } else {
            DocumentSymbols::draw(painter, QStringLiteral("arrow.down.circle"), mark, accent);
        }
    }
}

QString DocumentRow::toolTipAt(QPoint point, const QRect& rect) const {
    if (iconRect(rect).contains(point)) {
        return locationTooltip();
    }
    // The help area is larger than the mark: it runs from the mark's left edge onwards and does
    // not test the height. While the spinner turns there is nothing to start, so the text is
    // empty.
    if (m_row.location == DocumentLocation::cloudOnly && !m_isDownloading &&
        point.x() >= rect.right() + 1 - 8 - kMark) {
        return QStringLiteral("Download to this computer");
    }
    return {};
}

}  // namespace vivevod
