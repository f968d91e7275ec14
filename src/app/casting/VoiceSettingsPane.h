#pragma once

#include "VoiceCache.h"
#include "VoiceDescriptor.h"
#include "VoiceProviderID.h"
#include "casting/VoiceDefaults.h"
#include "platform/RunScope.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vivevod {

class UserDefaults;

// The settings window's Voice pane: the defaults new scripts start with (voice tier, narrator,
// delivery, pace), the clip cache's audio per script with its cap and clearing, and the scripts
// allowed to use cloud voices, each removable. Every change goes to the preferences at once;
// the pane keeps only what it shows, and reads everything again each time it comes on screen.
//
// Main thread only.
class VoiceSettingsPane : public QWidget {
    Q_OBJECT
  public:
    struct Services {
        UserDefaults* defaults = nullptr;
        // The clip cache the document windows use.
        std::shared_ptr<VoiceCache> cache;
        // The on-device voices offered as narrators (English voices); nothing on failure.
        std::function<QCoro::Task<std::optional<std::vector<VoiceDescriptor>>>()> voices;
        // Whether cloud voices can be offered to the signed-in account. Unset: they cannot.
        std::function<QCoro::Task<bool>()> cloudProbe;

        // The application's preferences, the shared clip cache and the espeak-ng English
        // voices; no cloud probe.
        static Services live();
    };

    static constexpr double gibibyte = 1073741824.0;
    static const std::vector<double>& capChoices();
    static QString capText(double gigabytes);
    static QString usageSummary(const std::vector<VoiceCache::ProjectUsage>& usage);
    static QString usageDetail(const VoiceCache::ProjectUsage& usage);
    static QString byteCount(std::int64_t bytes);

    explicit VoiceSettingsPane(Services services, QWidget* parent = nullptr);
    ~VoiceSettingsPane() override;

    // Reads the stored values again and starts the probe and the voice list (each time the
    // pane comes on screen).
    void load();

    // What the pane shows, for tests.
    bool cloudAvailable() const { return m_cloudAvailable; }
    const std::vector<VoiceCache::ProjectUsage>& usage() const { return m_usage; }
    const std::vector<VoiceDefaults::CloudAllowedScript>& cloudAllowed() const {
        return m_cloudAllowed;
    }
    bool voicesLoaded() const { return m_voicesLoaded; }

  signals:
    // After the voice list and the usage were read again.
    void usageReloaded();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QCoro::Task<> probeCloud();
    QCoro::Task<> loadVoices();
    void reloadUsage();
    void clearAllAudio();
    void clearAudio(const QString& projectId);
    void removeCloudScript(const VoiceDefaults::CloudAllowedScript& script);
    void confirmClearAll();
    void refreshTier();
    void refreshNarrators();
    void refreshUsage();
    void refreshCloudAllowed();

    Services m_services;
    VoiceDefaults m_voiceDefaults;
    std::uint64_t m_loadGeneration = 0;  // a newer load drops the answers of an older one

    bool m_cloudAvailable = false;
    bool m_voicesLoaded = false;
    std::vector<VoiceDescriptor> m_voices;
    std::vector<VoiceCache::ProjectUsage> m_usage;
    std::vector<VoiceDefaults::CloudAllowedScript> m_cloudAllowed;

    QComboBox* m_tier = nullptr;
    QLabel* m_tierCaption = nullptr;
    QComboBox* m_narrator = nullptr;
    QComboBox* m_delivery = nullptr;
    QComboBox* m_pace = nullptr;
    QLabel* m_summary = nullptr;
    QVBoxLayout* m_usageRows = nullptr;
    QComboBox* m_cap = nullptr;
    QPushButton* m_clearAll = nullptr;
    QLabel* m_noCloudScripts = nullptr;
    QVBoxLayout* m_cloudRows = nullptr;
    // The probe and the voice list of each load (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod
