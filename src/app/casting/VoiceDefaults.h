#pragma once

#include "casting/VoiceTier.h"
#include "platform/RectGuards.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

class UserDefaults;

// The one accessor of every voice preference that outlives a window: the defaults for new
// scripts, the clip cache's cap, the per-script cloud-voice consent records, the remembered
// script titles and the teleprompter's per-script records. It keeps nothing itself; every call
// reads or writes the store afresh. A per-script map or a list is used only when every value has
// the expected type; otherwise it reads as empty and the next write replaces it whole.
//
// A script without a project id keeps no record: it is never allowed, so every cloud read of it
// asks, and nothing is written for it.
//
// Main thread only (each write is a read-modify-write of a whole map or list).
class VoiceDefaults {
  public:
    // One script allowed to send its lines to cloud voices.
    struct CloudAllowedScript {
        QString projectId;
        QString title;
        friend bool operator==(const CloudAllowedScript&, const CloudAllowedScript&) = default;
    };

    static constexpr const char* defaultTierKey = "vivevod.voice.defaultTier";
    static constexpr const char* defaultNarratorKey = "vivevod.voice.defaultNarrator";
    static constexpr const char* defaultDeliveryKey = "vivevod.voice.defaultDelivery";
    static constexpr const char* defaultPaceKey = "vivevod.voice.defaultPace";
    static constexpr const char* cacheCapBytesKey = "vivevod.tableRead.cacheCapBytes";
    static constexpr const char* scriptTitlesKey = "vivevod.voice.scriptTitles";
    static constexpr const char* cloudAllowedScriptsKey = "vivevod.voice.cloudAllowedScripts";
    static constexpr const char* cloudDeclinedScriptsKey = "vivevod.voice.cloudDeclinedScripts";
    static constexpr const char* cloudConsentVendorsKey = "vivevod.voice.cloudConsentVendors";
    static constexpr const char* cloudConsentDisclosuresKey =
        "vivevod.voice.cloudConsentDisclosures";
    static constexpr const char* readerVolumeKey = "vivevod.prompter.readerVolume";
    static constexpr const char* prompterSettingsKey = "vivevod.prompter.settings";
    static constexpr const char* prompterOverlayFrameKey = "vivevod.prompter.overlayFrame";

    static constexpr std::int64_t defaultCacheCapBytes = 2147483648LL;
    // The paces a script may use, slowest first.
    static const std::vector<double>& paces();
    static QString untitledScript() { return QStringLiteral("Untitled script"); }

    // Over the application's preferences.
    VoiceDefaults();
    explicit VoiceDefaults(UserDefaults& defaults) : m_defaults(&defaults) {}

    UserDefaults& defaults() const { return *m_defaults; }

    // Defaults for new scripts and the cache.
    VoiceTier defaultTier() const;
    std::optional<QString> defaultNarrator() const;
    double defaultPace() const;
    std::int64_t cacheCapBytes() const;

    // Script titles.
    void setScriptTitle(const QString& title, const QString& projectId) const;
    QString scriptTitle(const QString& projectId) const;

    // Cloud consent and allowed scripts.
    std::vector<CloudAllowedScript> cloudAllowedScripts() const;
    void saveCloudAllowedScripts(const std::vector<CloudAllowedScript>& scripts) const;
    bool isCloudAllowed(const QString& projectId) const;
    void allowCloud(const QString& projectId, const QString& title) const;
    void removeCloudAllowed(const QString& projectId) const;
    // The declined scripts, in the order they were declined.
    std::vector<QString> cloudDeclinedScripts() const;
    bool isCloudDeclined(const QString& projectId) const;
    // The vendors (keys of `disclosures`, vendor id to disclosure text) the writer must be asked
    // about before the script's lines go to them; empty: no question.
    std::set<QString> vendorsNeedingConsent(const QString& projectId,
                                            const std::map<QString, QString>& disclosures) const;
    void recordCloudConsent(const QString& projectId, const QString& title,
                            const std::map<QString, QString>& disclosures) const;
    void declineCloud(const QString& projectId) const;
    void clearDeclined(const QString& projectId) const;
    void clearConsent(const QString& projectId) const;
    // The vendors the writer agreed to for the script, sorted; a record only.
    std::vector<QString> consentVendors(const QString& projectId) const;
    // SHA-256 of the text's UTF-8 bytes in lowercase hexadecimal (64 characters).
    static QString disclosureFingerprint(const QString& text);

    // Teleprompter. Its settings are kept as the JSON bytes the teleprompter encodes; this class
    // does not read them.
    double readerVolume() const;
    // Kept within 0...1 (a negative or not-a-number value is stored as 0).
    void setReaderVolume(double volume) const;
    std::optional<QByteArray> loadPrompterSettings(const QString& projectId) const;
    void savePrompterSettings(const QByteArray& encoded, const QString& projectId) const;
    std::optional<QRectF> loadPrompterOverlayFrame(const QString& projectId) const;
    void savePrompterOverlayFrame(const QRectF& frame, const QString& projectId) const;

    // The text form of a frame, "{{x, y}, {w, h}}", and its reading (none when it does not
    // parse).
    static QString rectString(const QRectF& rect);
    static std::optional<QRectF> rectFromString(const QString& text);

  private:
    UserDefaults* m_defaults;
};

// A frame worth storing or using: finite, with a positive size, and every edge within
// 1,000,000,000 of the origin.
using rect_guards::isRenderableRect;

}  // namespace vivevod
