/*
 * Builds and runs a settings page for voice preferences: the defaults for new scripts, the audio
 * cache's usage and cap, and the scripts allowed to use cloud voices. The constructor lays out and
 * connects the controls; a show event then runs load(), which sets them from the preference store.
 * Two coroutines finish the work: one settles whether the tier can be picked, the other lists the
 * voices and then rereads the cache usage. Both compare a shared load generation, so a result from
 * an earlier show is dropped. The usage and cloud rows are rebuilt whole from m_usage and
 * m_cloudAllowed.
 */
#include "casting/VoiceSettingsPane.h"

#include "SystemVoiceProvider.h"
#include "casting/SheetStyle.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsForm.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vivevod {
namespace {

using namespace sheet_style;

QString preferenceKey(const char* name) {
    return QString::fromLatin1(name);
}

QString tierText(VoiceTier tier) {
    return tier == VoiceTier::cloud ? QStringLiteral("Cloud") : QStringLiteral("On this computer");
}

// The capitalised form is for display only. The picker's item data keeps the raw value, which is
// what gets stored and looked up again.
QString deliveryText(Delivery value) {
    const QString raw = delivery::rawValue(value);
    return raw.left(1).toUpper() + raw.mid(1);
}

// %g drops trailing zeros, so 1.25 reads "1.25×" and 2.0 reads "2×".
QString paceChoiceText(double pace) {
    return pace == 1.0 ? QStringLiteral("1×") : QString::asprintf("%g×", pace);
}

// takeAt passes ownership of the item to the caller, hence the deletes. A layout item does not own
// its widget, so a widget needs its own deletion. The outer layout stays in place for new rows.
void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            while (QLayoutItem* innerItem = inner->takeAt(0)) {
                if (QWidget* innerWidget = innerItem->widget()) {
                    // Deletion has to be deferred: a row's Clear or Remove button leads here from
                    // its own click handler, and deleting it at once would destroy the sender
                    // while its signal is still running.
                    innerWidget->deleteLater();
                }
                delete innerItem;
            }
        }
        delete item;
    }
}

// The label and the row have no parent yet. The caller must add the row to a layout installed on a
// widget, which then takes them over.
QHBoxLayout* labelledRow(const QString& title, QWidget* control) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title));
    row->addStretch(1);
    row->addWidget(control);
    return row;
}

}  // namespace

VoiceSettingsPane::Services VoiceSettingsPane::Services::live() {
    Services services;
    services.defaults = &UserDefaults::standard();
    services.cache = VoiceCache::forRoot(VoiceCache::defaultRoot(QStringLiteral("Vivevod Editor")),
                                         [] { return QDateTime::currentDateTimeUtc(); });
    // The lambda is a coroutine, so the provider lives in its frame until the listing ends. A
    // capture added here would live in the lambda object instead, which would then have to outlast
    // the run. A failed listing becomes nullopt, which loadVoices() turns into an empty list.
    services.voices = []() -> QCoro::Task<std::optional<std::vector<VoiceDescriptor>>> {
        SystemVoiceProvider provider(std::vector<QString>{QStringLiteral("en")}, 1.0);
        auto voices = co_await provider.voices();
        if (!voices) {
            co_return std::nullopt;
        }
        co_return std::move(*voices);
    };
    return services;
}

const std::vector<double>& VoiceSettingsPane::capChoices() {
    static const std::vector<double> choices{0.5, 1, 2, 4, 8};
    return choices;
}

// Below one gigabyte the text uses 1024 megabytes to the gigabyte: 0.5 gives 512, so "512 MB".
// From one upward the fraction is cut off (1.5 would read "1 GB"), so larger choices have to be
// whole numbers.
QString VoiceSettingsPane::capText(double gigabytes) {
    if (gigabytes < 1) {
        return QStringLiteral("%1 MB").arg(qint64(gigabytes * 1024));
    }
    return QStringLiteral("%1 GB").arg(qint64(gigabytes));
}

QString VoiceSettingsPane::byteCount(std::int64_t bytes) {
    // Decimal units as file sizes are shown: whole kilobytes, megabytes to a tenth, gigabytes
    // to a hundredth, without trailing zeros.
    const auto trimmed = [](double value, int decimals, const char* unit) {
        QString text = QString::number(value, 'f', decimals);
        // Zeros are trimmed only behind a decimal point. "1.50" becomes "1.5" and "2.00" becomes
        // "2", while "100", formatted without decimals, keeps its zeros.
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0'))) {
                text.chop(1);
            }
            if (text.endsWith(QLatin1Char('.'))) {
                text.chop(1);
            }
        }
        return text + QLatin1Char(' ') + QLatin1String(unit);
    };
    if (bytes == 0) {
        return QStringLiteral("Zero KB");
    }
    if (bytes < 1000) {
        return QStringLiteral("%1 byte%2").arg(bytes).arg(bytes == 1 ? "" : "s");
    }
    // The limit sits where rounding would reach 1000: 999,499 bytes read "999 KB", but 999,500
    // would read "1000 KB" and so pass on to megabytes as "1 MB".
    if (bytes < 999500) {
        return trimmed(double(bytes) / 1e3, 0, "KB");
    }
    // The same rule one unit up: 999,900,000 bytes read "999.9 MB", while 999,950,000 read "1 GB"
    // rather than "1000 MB".
    if (bytes < 999950000) {
        return trimmed(double(bytes) / 1e6, 1, "MB");
    }
    return trimmed(double(bytes) / 1e9, 2, "GB");
}

// A zero total covers both an empty list and entries without bytes. Entries of 1,500,000 and
// 500,000 bytes give "2 MB across 2 scripts".
QString VoiceSettingsPane::usageSummary(const std::vector<VoiceCache::ProjectUsage>& usage) {
    std::int64_t total = 0;
    for (const auto& entry : usage) {
        total += entry.bytes;
    }
    if (total == 0) {
        return QStringLiteral("Nothing cached yet");
    }
    return byteCount(total) + QStringLiteral(" across %1 script%2")
                                  .arg(usage.size())
                                  .arg(usage.size() == 1 ? "" : "s");
}

QString VoiceSettingsPane::usageDetail(const VoiceCache::ProjectUsage& usage) {
    return QStringLiteral("%1 line%2 · ")
               .arg(usage.lineCount)
               .arg(usage.lineCount == 1 ? "" : "s") +
           byteCount(usage.bytes);
}

// The store is taken from m_services because the parameter has already been moved from, so
// m_services must be declared before m_voiceDefaults in the class. A null store falls back to the
// standard one.
VoiceSettingsPane::VoiceSettingsPane(Services services, QWidget* parent)
    : QWidget(parent),
      m_services(std::move(services)),
      m_voiceDefaults(m_services.defaults != nullptr ? *m_services.defaults
                                                     : UserDefaults::standard()) {
    setObjectName(QStringLiteral("VoicePane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);
    // The handlers below keep a reference to this store, so it has to live at least as long as the
    // pane.
    UserDefaults& defaults = m_voiceDefaults.defaults();

    // New scripts.
    QVBoxLayout* scripts = form->addSection(tr("New scripts"));
    m_tier = new QComboBox;
    m_tier->setObjectName(QStringLiteral("voiceTier"));
    for (VoiceTier tier : allVoiceTiers) {
        m_tier->addItem(tierText(tier), rawValue(tier));
    }
    scripts->addLayout(labelledRow(tr("Voices"), m_tier));
    m_tierCaption = SettingsForm::addCaption(scripts, QString());
    m_narrator = new QComboBox;
    m_narrator->setObjectName(QStringLiteral("voiceNarrator"));
    m_narrator->setMinimumContentsLength(18);
    scripts->addLayout(labelledRow(tr("Narrator"), m_narrator));
    m_delivery = new QComboBox;
    m_delivery->setObjectName(QStringLiteral("voiceDelivery"));
    for (Delivery value : delivery::allCases) {
        m_delivery->addItem(deliveryText(value), delivery::rawValue(value));
    }
    scripts->addLayout(labelledRow(tr("Delivery"), m_delivery));
    m_pace = new QComboBox;
    m_pace->setObjectName(QStringLiteral("voicePace"));
    for (double pace : VoiceDefaults::paces()) {
        m_pace->addItem(paceChoiceText(pace), pace);
    }
    scripts->addLayout(labelledRow(tr("Pace"), m_pace));

    // Storage.
    QVBoxLayout* storage = form->addSection(tr("Storage"));
    m_summary = label(QString(), TextStyle::body, Tone::secondary, nullptr, false);
    m_summary->setObjectName(QStringLiteral("voiceUsageSummary"));
    storage->addLayout(labelledRow(tr("Voice audio"), m_summary));
    m_usageRows = new QVBoxLayout;
    m_usageRows->setSpacing(6);
    storage->addLayout(m_usageRows);
    m_cap = new QComboBox;
    m_cap->setObjectName(QStringLiteral("voiceCacheCap"));
    for (double choice : capChoices()) {
        m_cap->addItem(capText(choice), choice);
    }
    storage->addLayout(labelledRow(tr("Keep at most"), m_cap));
    SettingsForm::addCaption(storage, tr("Older audio from other scripts is removed first when the "
                                         "cache grows past this; the script you're reading is "
                                         "never touched."));
    auto* clearRow = new QHBoxLayout;
    m_clearAll = new QPushButton(tr("Clear All Voice Audio…"));
    m_clearAll->setObjectName(QStringLiteral("clearAllVoiceAudio"));
    clearRow->addWidget(m_clearAll);
    clearRow->addStretch(1);
    storage->addLayout(clearRow);

    // Scripts allowed to use cloud voices.
    QVBoxLayout* cloud = form->addSection(tr("Scripts allowed to use cloud voices"));
    m_noCloudScripts = SettingsForm::addCaption(
        cloud, tr("None yet. A script is added here when you choose cloud voices for it."));
    m_cloudRows = new QVBoxLayout;
    m_cloudRows->setSpacing(6);
    cloud->addLayout(m_cloudRows);

    // Only the writer's picks are stored (`activated`, never the pane's own filling).
    connect(m_tier, &QComboBox::activated, this, [this, &defaults](int index) {
        defaults.setString(preferenceKey(VoiceDefaults::defaultTierKey),
                           m_tier->itemData(index).toString());
    });
    connect(m_narrator, &QComboBox::activated, this, [this, &defaults](int index) {
        const QString name = m_narrator->itemData(index).toString();
        // "Chosen per script" carries an empty name and is recorded by the key's absence, not by
        // an empty string.
        if (name.isEmpty()) {
            defaults.removeObject(preferenceKey(VoiceDefaults::defaultNarratorKey));
        } else {
            defaults.setString(preferenceKey(VoiceDefaults::defaultNarratorKey), name);
        }
    });
    connect(m_delivery, &QComboBox::activated, this, [this, &defaults](int index) {
        defaults.setString(preferenceKey(VoiceDefaults::defaultDeliveryKey),
                           m_delivery->itemData(index).toString());
    });
    connect(m_pace, &QComboBox::activated, this, [this, &defaults](int index) {
        defaults.setDouble(preferenceKey(VoiceDefaults::defaultPaceKey),
                           m_pace->itemData(index).toDouble());
    });
    connect(m_cap, &QComboBox::activated, this, [this, &defaults](int index) {
        const double gigabytes = m_cap->itemData(index).toDouble();
        // load() divides by the same factor, so a stored choice finds its own entry again.
        defaults.setInteger(preferenceKey(VoiceDefaults::cacheCapBytesKey),
                            std::int64_t(gigabytes * gibibyte));
    });
    connect(m_clearAll, &QPushButton::clicked, this, &VoiceSettingsPane::confirmClearAll);

    // The tier, delivery, pace and cap picks are not selected here; load() does that when the pane
    // is shown.
    refreshTier();
    refreshNarrators();
    refreshUsage();
    refreshCloudAllowed();
}

VoiceSettingsPane::~VoiceSettingsPane() {
    // Runs may still be waiting in probeCloud() or loadVoices(). They are ended here, while the
    // members they use still exist.
    m_runs.end();
}

void VoiceSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load();
}

void VoiceSettingsPane::load() {
    // The number must rise before the coroutines start, since each remembers it on entry and
    // compares it after its wait.
    ++m_loadGeneration;
    // The index is a position in allVoiceTiers, so this needs cloud to be the second tier there.
    m_tier->setCurrentIndex(m_voiceDefaults.defaultTier() == VoiceTier::cloud ? 1 : 0);
    refreshNarrators();
    const std::optional<QString> delivery =
        m_voiceDefaults.defaults().stringForKey(preferenceKey(VoiceDefaults::defaultDeliveryKey));
    // A missing value and one that names no known delivery both show as natural; the store is left
    // as it is.
    const Delivery current = delivery
                                 ? delivery::fromRawValue(*delivery).value_or(Delivery::natural)
                                 : Delivery::natural;
    m_delivery->setCurrentIndex(m_delivery->findData(delivery::rawValue(current)));
    m_pace->setCurrentIndex(m_pace->findData(m_voiceDefaults.defaultPace()));
    const double gigabytes = double(m_voiceDefaults.cacheCapBytes()) / gibibyte;
    const auto& caps = capChoices();
    // A cap that is not among the choices, such as 3, is shown as 2. Nothing is written, because
    // setCurrentIndex does not emit activated.
    const double cap =
        std::find(caps.begin(), caps.end(), gigabytes) != caps.end() ? gigabytes : 2.0;
    m_cap->setCurrentIndex(m_cap->findData(cap));
    m_cloudAllowed = m_voiceDefaults.cloudAllowedScripts();
    refreshCloudAllowed();
    // Neither task is awaited, so load() can return while both are pending, and they may finish in
    // either order.
    probeCloud();
    loadVoices();
}

QCoro::Task<> VoiceSettingsPane::probeCloud() {
    // Without a probe, cloud voices count as unavailable and the tier picker is disabled, though
    // it still shows the stored tier.
    if (!m_services.cloudProbe) {
        m_cloudAvailable = false;
        refreshTier();
        co_return;
    }
    const std::uint64_t generation = m_loadGeneration;
    const std::optional<bool> available = co_await m_runs.settle(m_services.cloudProbe());
    // The empty result is tested first, so a run that was ended leaves without reading the pane's
    // members.
    if (!available || generation != m_loadGeneration) {
        co_return;
    }
    m_cloudAvailable = *available;
    refreshTier();
}

QCoro::Task<> VoiceSettingsPane::loadVoices() {
    const std::uint64_t generation = m_loadGeneration;
    std::optional<std::vector<VoiceDescriptor>> voices;
    if (m_services.voices) {
        // The result is nested: an empty outer optional means the run was ended, an empty inner
        // one that the voices could not be listed. The second case goes on with no voices, so the
        // usage still loads.
        auto listed = co_await m_runs.settle(m_services.voices());
        if (!listed) {
            co_return;  // the pane is going
        }
        voices = std::move(*listed);
    }
    if (generation != m_loadGeneration) {
        co_return;
    }
    m_voices = voices.value_or(std::vector<VoiceDescriptor>());
    std::sort(m_voices.begin(), m_voices.end(),
              [](const VoiceDescriptor& a, const VoiceDescriptor& b) { return a.name < b.name; });
    m_voicesLoaded = true;
    refreshNarrators();
    // Usage is read only after the voices have settled, so its rows wait for the listing on each
    // load.
    reloadUsage();
}

void VoiceSettingsPane::reloadUsage() {
    m_usage.clear();
    if (m_services.cache) {
        // Clips deleted behind the cache's back count for nothing: their entries go first.
        m_services.cache->pruneMissing();
        for (const VoiceCache::ProjectUsage& entry : m_services.cache->usage()) {
            // Scripts with no lines left get no row and do not count in the summary.
            if (entry.lineCount > 0) {
                m_usage.push_back(entry);
            }
        }
    }
    refreshUsage();
    // Emitted after the rows are rebuilt, and also when there is no cache.
    emit usageReloaded();
}

void VoiceSettingsPane::clearAllAudio() {
    if (m_services.cache) {
        m_services.cache->removeAll();
    }
    reloadUsage();
}

void VoiceSettingsPane::clearAudio(const QString& projectId) {
    if (m_services.cache) {
        m_services.cache->removeProject(projectId);
    }
    reloadUsage();
}

void VoiceSettingsPane::removeCloudScript(const VoiceDefaults::CloudAllowedScript& script) {
    m_voiceDefaults.removeCloudAllowed(script.projectId);
    // The list is read back from the store, so the rows show what was actually kept.
    m_cloudAllowed = m_voiceDefaults.cloudAllowedScripts();
    refreshCloudAllowed();
}

void VoiceSettingsPane::confirmClearAll() {
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Clear all voice audio?"),
                                tr("Clear all voice audio?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("clearAllVoiceAudioConfirmation"));
    box->setInformativeText(
        tr("Regenerating cloud lines costs credits; on-device lines are free to rebuild."));
    QPushButton* clear = box->addButton(tr("Clear All Voice Audio"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so neither Enter nor Escape clears
    // anything by itself.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* button) {
        if (button == clear) {
            clearAllAudio();
        }
    });
    // open() returns at once; the answer arrives through buttonClicked, and the box deletes itself
    // when closed.
    box->open();
}

void VoiceSettingsPane::refreshTier() {
    m_tier->setEnabled(m_cloudAvailable);
    m_tierCaption->setText(
        m_cloudAvailable
            ? tr("The default for new scripts. Each script still asks before its text goes to "
                 "cloud voices, and cloud voices use credits.")
            : tr("The default for new scripts. Each script still asks before its text goes to "
                 "cloud voices. Cloud voices are coming; every script reads on this computer for "
                 "now."));
}

// Runs in load() and again once the voices are listed. Until the first listing a stored name has
// no entry and the picker shows no selection. With no stored name, the lookup finds the first
// entry.
void VoiceSettingsPane::refreshNarrators() {
    m_narrator->clear();
    m_narrator->addItem(tr("Chosen per script"), QString());
    for (const VoiceDescriptor& voice : m_voices) {
        m_narrator->addItem(voice.name, voice.name);
    }
    const QString stored = m_voiceDefaults.defaultNarrator().value_or(QString());
    // A stored name that no installed voice has matches no choice.
    m_narrator->setCurrentIndex(m_narrator->findData(stored));
}

void VoiceSettingsPane::refreshUsage() {
    m_summary->setText(usageSummary(m_usage));
    m_clearAll->setEnabled(!m_usage.empty());
    clearLayout(m_usageRows);
    for (const VoiceCache::ProjectUsage& entry : m_usage) {
        auto* row = new QHBoxLayout;
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(label(m_voiceDefaults.scriptTitle(entry.projectId), TextStyle::body,
                                Tone::primary, nullptr, false));
        column->addWidget(
            label(usageDetail(entry), TextStyle::caption, Tone::secondary, nullptr, false));
        row->addLayout(column);
        row->addStretch(1);
        auto* clear = new QPushButton(tr("Clear"));
        clear->setObjectName(QStringLiteral("clearAudio.") + entry.projectId);
        // The id is copied because clearing empties m_usage, which would leave a reference to the
        // entry dangling while the handler runs.
        const QString projectId = entry.projectId;
        connect(clear, &QPushButton::clicked, this, [this, projectId] { clearAudio(projectId); });
        row->addWidget(clear);
        m_usageRows->addLayout(row);
    }
}

void VoiceSettingsPane::refreshCloudAllowed() {
    m_noCloudScripts->setVisible(m_cloudAllowed.empty());
    clearLayout(m_cloudRows);
    for (const VoiceDefaults::CloudAllowedScript& script : m_cloudAllowed) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(script.title));
        row->addStretch(1);
        auto* remove = new QPushButton(tr("Remove"));
        remove->setObjectName(QStringLiteral("removeCloudScript.") + script.projectId);
        // The script is captured by value, since removeCloudScript() replaces m_cloudAllowed while
        // the handler runs.
        connect(remove, &QPushButton::clicked, this, [this, script] { removeCloudScript(script); });
        row->addWidget(remove);
        m_cloudRows->addLayout(row);
    }
}

}  // namespace vivevod
