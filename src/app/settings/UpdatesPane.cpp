/*
 * Builds two settings panes whose controls work on a shared preference store. The updates pane
 * lays out its sections once, then leaves it to refresh() to bring the interval picker in line
 * with the store, first at construction and again when either update key changes. A build without
 * updates gets the same layout with its toggle, picker and button disabled. The privacy pane has
 * no refresh step: its toggle is bound to the store, and each toggle is then passed on to the
 * opt-in callback.
 */
#include "settings/UpdatesPane.h"

#include "TelemetryBootstrap.h"
#include "platform/AppUpdater.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace vivevod {

namespace {

// `label` is the untranslated text; it goes through tr() when the picker is filled, because this
// table is built at compile time, before a translation can apply.
struct IntervalChoice {
    const char* label;
    std::int64_t seconds;
};

// Each value is a count of seconds: 4 hours is 4 × 3600 = 14400, a week 7 × 86400 = 604800. One
// entry must equal UpdatesPane::defaultInterval (3600, "Hour"), or the picker would show no choice
// while the preference is unset.
constexpr std::array<IntervalChoice, 4> intervalChoices{{
    {"Hour", 3600},
    {"4 hours", 14400},
    {"Day", 86400},
    {"Week", 604800},
}};

// Call it once for a pane, since a widget holds one layout. The pane owns both the layout and the
// form through Qt parenting, so callers keep the pointer only to add sections.
SettingsForm* formOf(QWidget* pane) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(pane);
    layout->addWidget(form);
    return form;
}

}  // namespace

// `defaults` is kept by reference and must outlive the pane. `checkNow` may be empty; the button
// then does nothing.
UpdatesPane::UpdatesPane(UserDefaults& defaults, std::function<void()> checkNow,
                         bool availableInThisBuild, QWidget* parent)
    : QWidget(parent),
      m_defaults(defaults),
      m_available(availableInThisBuild),
      m_checkNowAction(std::move(checkNow)) {
    setObjectName(QStringLiteral("UpdatesPane"));
    SettingsForm* form = formOf(this);
    const QString autoKey = QString::fromLatin1(AppUpdater::automaticChecksKey);

    QVBoxLayout* automatic = form->addSection();
    if (m_available) {
        m_automatic =
            new BoundToggle(tr("Check for updates automatically"), autoKey, true, defaults);
        automatic->addWidget(m_automatic);
        SettingsForm::addCaption(
            automatic, tr("When on, Vivevod checks our update server on the cadence below. "
                          "Manual checks are always available via Help ▸ Check for Updates…"));
    } else {
        // Shown off, whatever the preference holds: this build never checks.
        m_automatic = new QCheckBox(tr("Check for updates automatically"));
        // A plain check box, not a BoundToggle: it carries the key as its object name but neither
        // reads nor writes the preference, so a stored choice is left as it was.
        m_automatic->setObjectName(autoKey);
        m_automatic->setChecked(false);
        m_automatic->setEnabled(false);
        automatic->addWidget(m_automatic);
        SettingsForm::addCaption(automatic,
                                 tr("Updates are not available in this build of Vivevod. Get "
                                    "new versions wherever you got this one."));
    }

    QVBoxLayout* cadence = form->addSection();
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Check every")));
    row->addStretch(1);
    m_interval = new QComboBox;
    m_interval->setObjectName(QStringLiteral("checkInterval"));
    for (const IntervalChoice& choice : intervalChoices) {
        // The seconds travel as the item's data, stored as qint64 so that findData() in refresh()
        // compares like with like.
        m_interval->addItem(tr(choice.label), QVariant::fromValue(qint64(choice.seconds)));
    }
    row->addWidget(m_interval);
    cadence->addLayout(row);
    if (m_available) {
        SettingsForm::addCaption(cadence, tr("How often the background check runs. Manual "
                                             "checks always work regardless."));
    }
    // activated() fires only when the writer picks an entry, not when refresh() sets the index, so
    // showing a stored value never writes it back.
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        m_defaults.setInteger(QString::fromLatin1(AppUpdater::checkIntervalKey),
                              m_interval->itemData(index).toLongLong());
    });

    QVBoxLayout* now = form->addSection();
    auto* buttonRow = new QHBoxLayout;
    m_checkNow = new QPushButton(tr("Check Now"));
    buttonRow->addWidget(m_checkNow);
    buttonRow->addStretch(1);
    now->addLayout(buttonRow);
    m_checkNow->setEnabled(m_available);
    if (m_available) {
        SettingsForm::addCaption(
            now, tr("Bypasses the schedule. Shows the same branded update window."));
    }
    connect(m_checkNow, &QPushButton::clicked, this, [this] {
        // Not inside the click: the check starts on the next turn of the event loop.
        QTimer::singleShot(0, this, [action = m_checkNowAction] {
            if (action) {
                action();
            }
        });
    });

    QVBoxLayout* version = form->addSection();
    const QString current = AppUpdater::currentVersion();
    SettingsForm::addCaption(version, tr("Version ") + current)
        ->setObjectName(QStringLiteral("version"));

    // Runs after the picker is filled, since it looks the stored interval up among the items, and
    // before the connection below, which covers later changes only.
    refresh();
    connect(&m_defaults, &UserDefaults::changed, this, [this, autoKey](const QString& key) {
        if (key == autoKey || key == QLatin1String(AppUpdater::checkIntervalKey)) {
            refresh();
        }
    });
}

void UpdatesPane::refresh() {
    const QString autoKey = QString::fromLatin1(AppUpdater::automaticChecksKey);
    const QString intervalKey = QString::fromLatin1(AppUpdater::checkIntervalKey);
    // Presence is tested before the value, so an unset key counts as on while a stored false stays
    // off. The interval below falls back to its default in the same way.
    const bool automatic = m_defaults.objectForKey(autoKey) ? m_defaults.boolForKey(autoKey) : true;
    const std::int64_t interval = m_defaults.objectForKey(intervalKey)
                                      ? m_defaults.integerForKey(intervalKey)
                                      : defaultInterval;
    const QSignalBlocker blocker(m_interval);
    // A stored 14400 finds index 1, "4 hours". A stored 7200 is not in the table: findData() gives
    // -1, which clears the selection and leaves the preference alone.
    m_interval->setCurrentIndex(m_interval->findData(QVariant::fromValue(qint64(interval))));
    m_interval->setEnabled(m_available && automatic);
}

// A missing part becomes "?": "1.2" without a build gives "1.2 (?)". A part that is present but
// empty stays empty.
QString UpdatesPane::versionText(const std::optional<QString>& shortVersion,
                                 const std::optional<QString>& build) {
    const auto part = [](const std::optional<QString>& value) {
        return value ? *value : QStringLiteral("?");
    };
    return part(shortVersion) + QStringLiteral(" (") + part(build) + QLatin1Char(')');
}

// `privacy` is read only while the captions are built and need not outlive the constructor.
// `setOptIn` moves into the toggle's connection and lives as long as that does.
PrivacyPane::PrivacyPane(UserDefaults& defaults, std::function<void(bool)> setOptIn,
                         const PrivacyDisclosure& privacy, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PrivacyPane"));
    SettingsForm* form = formOf(this);
    QVBoxLayout* analytics = form->addSection();
    auto* toggle = new BoundToggle(
        tr("Share usage analytics"),
        QString::fromLatin1(TelemetryBootstrap::analyticsEnabledDefaultsKey), false, defaults);
    analytics->addWidget(toggle);
    // The toggle has stored the value by the time this runs (it connected first). Only the
    // writer's changes reach the client: the pane coming on screen passes nothing.
    connect(toggle, &QCheckBox::toggled, this, [setOptIn = std::move(setOptIn)](bool enabled) {
        if (setOptIn) {
            setOptIn(enabled);
        }
    });
    SettingsForm::addCaption(analytics, privacy.analyticsCaption());
    SettingsForm::addCaption(form->addSection(tr("Required telemetry")),
                             privacy.requiredTelemetryText());
    SettingsForm::addCaption(form->addSection(tr("Writing sessions")),
                             privacy.writingSessionsText());
    SettingsForm::addCaption(
        form->addSection(),
        tr("Vevoz (the AI assistant) sends script content to model providers when you ask it "
           "questions. That flow is separate and consent-driven each time you invoke it."));
}

}  // namespace vivevod
