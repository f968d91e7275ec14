#pragma once

#include "assistant/DialogueLine.h"
#include "embeddings/VoiceDriftFlag.h"
#include "platform/RunScope.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

class DialogueEmbeddingCache;
class TelemetryCapture;
class UserDefaults;

// The voice-drift flags of the script being edited, shared by every window. A recompute
// (scheduleRecompute()) waits for its delay, then runs VoiceDriftCompute on a worker thread
// over the script's lines with the vectors and centroids the dialogue store already holds
// (nothing is sent), and publishes the flags with the time of the computation. Each schedule
// replaces the pending one, and only the latest schedule publishes: a burst of edits gives one
// computation after the last.
//
// The writer's dismissals are content hashes kept in the user defaults under
// "VivevodVoiceDriftDismissed"; a dismissed text is hidden wherever it is flagged.
// Analytics: "voice_drift:flag_shown" when flags are shown for the first time in this run
// ("newly_shown_count", "total_visible_count"), "voice_drift:flag_acted_on" for a dismissal
// ("action" "dismissed") and for shown lines that are no longer flagged after an edit
// ("action" "edited", "count"). The line is named by a salted hash of its content hash (the
// salt is random per installation and kept in the user defaults), so that the events never
// carry a hash that can be matched against guessed script text. Without a telemetry capture
// nothing is reported.
//
// Main thread.
class VoiceDriftStore : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* dismissedKey = "VivevodVoiceDriftDismissed";
    static constexpr const char* analyticsSaltKey = "vivevod.voiceDriftAnalyticsSalt";

    // `dialogue` (may be null: style alone) and `defaults` must outlive the store.
    VoiceDriftStore(DialogueEmbeddingCache* dialogue, UserDefaults& defaults,
                    QObject* parent = nullptr);
    ~VoiceDriftStore() override;
    // Over the shared dialogue store and the standard user defaults.
    static VoiceDriftStore& shared();

    void setTelemetry(TelemetryCapture* telemetry) { m_telemetry = telemetry; }

    void scheduleRecompute(std::vector<DialogueLine> lines, QString projectID,
                           std::chrono::milliseconds delay);

    const std::vector<VoiceDriftFlag>& flags() const { return m_flags; }
    // The project whose lines gave the published flags.
    const QString& flagsProjectID() const { return m_flagsProjectID; }
    const std::optional<QDateTime>& lastComputeAt() const { return m_lastComputeAt; }
    bool isComputing() const { return m_isComputing; }
    // The flags without the dismissed ones, in order.
    std::vector<VoiceDriftFlag> visibleFlags();
    const std::set<QString>& dismissedHashes();
    void dismiss(const VoiceDriftFlag& flag);

  signals:
    // After each published computation (lastComputeAt changed).
    void computed();
    void isComputingChanged();
    // A flag was dismissed.
    void dismissedChanged();

  private:
    struct Pending {
        bool cancelled = false;
    };
    QCoro::Task<> recompute(std::vector<DialogueLine> lines, QString projectID,
                            std::chrono::milliseconds delay, std::shared_ptr<Pending> pending);
    void setComputing(bool computing);
    void reportShown(const std::vector<VoiceDriftFlag>& current);
    void reportEdited(const std::vector<VoiceDriftFlag>& previous,
                      const std::vector<VoiceDriftFlag>& current);
    QString analyticsHash(const QString& contentHash);
    void capture(const QString& event, const QVariantMap& properties);

    DialogueEmbeddingCache* m_dialogue;
    UserDefaults& m_defaults;
    TelemetryCapture* m_telemetry = nullptr;
    std::vector<VoiceDriftFlag> m_flags;
    QString m_flagsProjectID;
    std::optional<QDateTime> m_lastComputeAt;
    bool m_isComputing = false;
    std::optional<std::set<QString>> m_dismissed;
    std::shared_ptr<Pending> m_pending;
    // The scheduled recomputations (RunScope's rule).
    RunScope m_runs;
    std::set<QString> m_firedShown;
};

}  // namespace vivevod
