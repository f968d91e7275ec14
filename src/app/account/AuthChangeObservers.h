#pragma once

#include "platform/RunScope.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vivevod {

class ConversationThreadStore;
class EmbeddingIndex;
class FocusedDocumentSource;
class VoiceCapabilityAccount;
class WritingStatsSource;

// The per-user stores that follow the signed-in user. A null pointer is a store that does not
// exist yet; its steps are skipped.
struct AuthObservedStores {
    VoiceCapabilityAccount* voiceCapability = nullptr;
    ConversationThreadStore* threads = nullptr;
    WritingStatsSource* writingStats = nullptr;
    FocusedDocumentSource* focusedDocument = nullptr;
    EmbeddingIndex* sceneEmbeddings = nullptr;
    EmbeddingIndex* dialogueEmbeddings = nullptr;
};

// Moves the per-user stores along when the signed-in user changes, by following AuthSignals'
// signedInDidChange and signedOut.
//
// On a change of user (on the next turn of the event loop): the voice capability follows the
// new account (none when the signal carries no id); the embeddings of the focused document, if
// any, are scheduled with a 0.5 s delay and the writing statistics refreshed; then, on later
// turns, the account profile ("/v1/me") refreshes the voice flag and the threads reload. A
// profile that arrives after another change of account (the capability store's generation moved
// on) is dropped. At sign-out: the voice capability is cleared, the threads emptied, both
// embedding caches reset and the writing statistics reset.
//
// Main thread. The stores must outlive the observers.
class AuthChangeObservers : public QObject {
    Q_OBJECT
  public:
    explicit AuthChangeObservers(AuthObservedStores stores, QObject* parent = nullptr);
    // Ends the observers' runs: a profile still being fetched is not applied.
    ~AuthChangeObservers() override;

    // Connects to the two signals; a second call changes nothing.
    void install();
    bool isInstalled() const { return m_installed; }

  private:
    void signedInSteps(std::optional<QString> uid);
    void signedOutSteps();

    AuthObservedStores m_stores;
    bool m_installed = false;
    RunScope m_runs;
};

// Installs the process's observers over `stores` once; later calls change nothing. The
// application calls it at launch, before AuthCoordinator::shared().start().
void installAuthChangeObservers(const AuthObservedStores& stores);

}  // namespace vivevod
