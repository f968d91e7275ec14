/*
 * Shows a person's writing streak, longest streak and total writing time as a small panel, or
 * sign-in buttons when no account is signed in. The header is built once in the constructor, while
 * the part below it, m_face, is thrown away and built again by rebuild() on each change of the
 * source. The labels hold plain text read at that moment, so new figures appear only through such
 * a rebuild. Showing the widget asks the source to refresh, and each state that arrives is also
 * checked for a milestone, which is remembered in the user defaults. A null source is allowed and
 * reads as signed out.
 */
#include "documents/StartupStreakWidget.h"

#include "documents/DocumentStyle.h"
#include "documents/DocumentSymbols.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace vivevod {

namespace {

using DocumentStyle::TextStyle;

// Streak lengths in days that count as milestones. isRung() searches them one by one for an exact
// match, so nothing here relies on their order.
constexpr std::array<std::int64_t, 8> kRungs = {3, 7, 14, 30, 60, 100, 180, 365};
// Stands in for a figure while the account is signed out or its stats are not loaded.
const QString kDash = QStringLiteral("\u2013");

// Only exactly 1 takes the singular: 0 gives "0 days" and 7 gives "7 days".
QString days(std::int64_t n) {
    return n == 1 ? QStringLiteral("1 day") : QString::number(n) + QStringLiteral(" days");
}

}  // namespace

StartupStreakWidget::StartupStreakWidget(const Theme& theme, WritingStreakSource* source,
                                         Actions actions, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      m_theme(theme),
      m_source(source),
      m_actions(std::move(actions)),
      m_defaults(defaults) {
    setObjectName(QStringLiteral("streakWidget"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(14, 14, 14, 14);
    m_layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* bolt = new QLabel(this);
    bolt->setPixmap(DocumentSymbols::pixmap(QStringLiteral("bolt.fill"), theme.accent, 14));
    header->addWidget(bolt);
    header->addWidget(DocumentStyle::label(QStringLiteral("Writing Streak"), TextStyle::headline,
                                           theme.chromeText, false, QFont::DemiBold, this));
    header->addStretch(1);
    m_layout->addLayout(header);
    if (m_source) {
        // With this widget as the context object, Qt drops the connection when the widget is
        // destroyed, so the lambda cannot run on a dead one.
        connect(m_source, &WritingStreakSource::changed, this, [this] {
            if (m_source) {
                celebrateIfNeeded(m_source->state());
            }
            rebuild();
        });
    }
    // Builds the first face without waiting for a signal; with no source this is the signed-out
    // one.
    rebuild();
}

// The null test comes first, so callers may use m_source freely once this has returned true.
bool StartupStreakWidget::signedIn() const {
    return m_source && m_source->isSignedIn();
}

bool StartupStreakWidget::isRung(std::int64_t n) {
    return std::find(kRungs.begin(), kRungs.end(), n) != kRungs.end();
}

// Empty unless the stats are loaded and the streak is at least 1. rebuild() uses that to choose
// between the large number and placeholderText().
std::optional<std::int64_t> StartupStreakWidget::streakValue() const {
    if (!signedIn() || m_source->state().kind != WritingStreakSource::LoadKind::loaded) {
        return std::nullopt;
    }
    const std::int64_t streak = m_source->state().stats.currentStreak;
    return streak >= 1 ? std::optional(streak) : std::nullopt;
}

// Separates the cases streakValue() lumps together: signed out or a streak of 0 invites a start,
// and stats not loaded give the dash. The day count at the end covers streaks that rebuild() shows
// as a bare number instead.
QString StartupStreakWidget::placeholderText() const {
    if (!signedIn()) {
        return QStringLiteral("Start today!");
    }
    const WritingStreakSource::LoadState state = m_source->state();
    if (state.kind != WritingStreakSource::LoadKind::loaded) {
        return kDash;
    }
    if (state.stats.currentStreak == 0) {
        return QStringLiteral("Start today!");
    }
    return days(state.stats.currentStreak);
}

QString StartupStreakWidget::recordText() const {
    if (!signedIn() || m_source->state().kind != WritingStreakSource::LoadKind::loaded) {
        return kDash;
    }
    return days(m_source->state().stats.longestStreak);
}

// Takes milliseconds and drops what is left below a whole minute. For 5,430,000 the hours are 1
// and the remainder 1,830,000 makes 30 minutes, giving "1h 30m"; 59,999 gives "< 1m" and 3,600,000
// gives "1h 0m".
QString StartupStreakWidget::totalTimeText(std::int64_t t) {
    const std::int64_t m = (t % 3'600'000) / 60'000;
    const std::int64_t h = t / 3'600'000;
    if (t < 60'000) {
        return QStringLiteral("< 1m");
    }
    if (t < 3'600'000) {
        return QString::number(m) + QStringLiteral("m");
    }
    return QString::number(h) + QStringLiteral("h ") + QString::number(m) + QStringLiteral("m");
}

QString StartupStreakWidget::totalTimeText() const {
    if (!signedIn() || m_source->state().kind != WritingStreakSource::LoadKind::loaded) {
        return kDash;
    }
    return totalTimeText(m_source->state().stats.totalActiveTimeMs);
}

void StartupStreakWidget::refreshStats() {
    if (m_source) {
        m_source->refreshStats();
        // Checks the state the source holds right after the call; one that arrives later is
        // checked by the handler of changed().
        celebrateIfNeeded(m_source->state());
    }
}

// Records each milestone once, as the highest reached so far. With 7 stored, a streak that breaks
// and climbs back to 7 does nothing, and 14 is the next to count. The match is exact, so a streak
// first seen at 8 does not record 7.
void StartupStreakWidget::celebrateIfNeeded(const WritingStreakSource::LoadState& state) {
    if (state.kind != WritingStreakSource::LoadKind::loaded) {
        return;
    }
    const std::int64_t n = state.stats.currentStreak;
    if (!isRung(n)) {
        return;
    }
    const QString key = QString::fromLatin1(milestoneKey);
    if (m_defaults.integerForKey(key) >= n) {
        return;
    }
    m_defaults.setInteger(key, n);
    m_justCrossedRung = true;
}

// Does nothing unless this widget's own window is the active one.
void StartupStreakWidget::presentManualTokenEntryIfKey() {
    if (QApplication::activeWindow() == window() && m_actions.presentManualTokenEntry) {
        m_actions.presentManualTokenEntry(window());
    }
}

void StartupStreakWidget::rebuild() {
    if (m_face) {
        m_layout->removeWidget(m_face);
        // Deletion waits for the event loop, since a rebuild may be set off from the click of a
        // button inside this face, which must outlive its own signal.
        m_face->deleteLater();
    }
    // These buttons are children of the old face and go with it. They stay null on the signed-in
    // face, so test them before use.
    m_logIn = m_createAccount = m_manualToken = nullptr;
    m_face = new QWidget(this);
    auto* face = new QVBoxLayout(m_face);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(8);
    const QColor text = m_theme.chromeText;
    if (signedIn()) {
        const std::optional<std::int64_t> streak = streakValue();
        auto* figure = new QLabel(streak ? QString::number(*streak) : placeholderText(), m_face);
        figure->setObjectName(QStringLiteral("streakFigure"));
        figure->setFont(DocumentStyle::systemFont(streak ? 34 : 20, QFont::Bold));
        figure->setStyleSheet(DocumentStyle::cssColor(streak ? QColor(m_theme.accent) : text));
        figure->setContentsMargins(0, 0, 0, 2);
        face->addWidget(figure);
        for (const auto& [label, value] :
             {std::pair{QStringLiteral("Record:"), recordText()},
              std::pair{QStringLiteral("Total time:"), totalTimeText()}}) {
            auto* line = new QHBoxLayout;
            line->addWidget(DocumentStyle::label(label, TextStyle::subheadline,
                                                 DocumentStyle::at(text, 0.7), false, QFont::Normal,
                                                 m_face));
            line->addStretch(1);
            auto* valueLabel =
                DocumentStyle::label(value, TextStyle::subheadline, DocumentStyle::at(text, 0.85),
                                     false, QFont::DemiBold, m_face);
            // The object name is chosen by comparing the label's text, so a change to the wording
            // "Record:" has to be made here as well as in the list above.
            valueLabel->setObjectName(label == QStringLiteral("Record:")
                                          ? QStringLiteral("recordValue")
                                          : QStringLiteral("totalTimeValue"));
            line->addWidget(valueLabel);
            face->addLayout(line);
        }
    } else {
        face->addWidget(DocumentStyle::label(
            QStringLiteral("Sign in to track your writing streaks and time."),
            TextStyle::subheadline, DocumentStyle::at(text, 0.7), true, QFont::Normal, m_face));
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 2, 0, 0);
        buttons->setSpacing(8);
        m_logIn = new QPushButton(QStringLiteral("Log In"), m_face);
        m_logIn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; "
                                              "border: none; border-radius: 5px; "
                                              "padding: 3px 10px; }")
                                   .arg(QColor(m_theme.accent).name(),
                                        DocumentStyle::labelOn(QColor(m_theme.accent)).name()));
        m_createAccount = new QPushButton(QStringLiteral("Create Account"), m_face);
        for (QPushButton* button : {m_logIn, m_createAccount}) {
            button->setFont(DocumentStyle::font(TextStyle::subheadline));
            button->setCursor(Qt::PointingHandCursor);
            buttons->addWidget(button);
        }
        buttons->addStretch(1);
        // The flag tells the two buttons apart: false for logging in, true for creating an
        // account. An action left unset makes the click do nothing.
        connect(m_logIn, &QPushButton::clicked, this, [this] {
            if (m_actions.beginSignIn) {
                m_actions.beginSignIn(false);
            }
        });
        connect(m_createAccount, &QPushButton::clicked, this, [this] {
            if (m_actions.beginSignIn) {
                m_actions.beginSignIn(true);
            }
        });
        face->addLayout(buttons);
        m_manualToken = new QPushButton(QStringLiteral("Enter token manually\u2026"), m_face);
        m_manualToken->setFlat(true);
        m_manualToken->setCursor(Qt::PointingHandCursor);
        m_manualToken->setFont(DocumentStyle::font(TextStyle::caption));
        m_manualToken->setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; "
                           "text-align: left; %1 }")
                .arg(DocumentStyle::cssColor(DocumentStyle::at(text, 0.6))));
        connect(m_manualToken, &QPushButton::clicked, this, [this] {
            if (m_actions.presentManualTokenEntry) {
                m_actions.presentManualTokenEntry(window());
            }
        });
        face->addWidget(m_manualToken, 0, Qt::AlignLeft);
    }
    // Added last, so the new face lands below the header, where the old one was.
    m_layout->addWidget(m_face);
}

void StartupStreakWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshStats();
}

// Draws only the rounded backing; the child widgets paint themselves on top of it.
void StartupStreakWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DocumentStyle::at(m_theme.chromeText, 0.06));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

}  // namespace vivevod
