#pragma once

#include "NotificationCenter.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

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

// Moves the per-user stores along when the signed-in user changes, by observing the sign-in
// coordinator's "vivevod.vevoz.auth.signedInDidChange" and "vivevod.vevoz.auth.signedOut" on the
// default notification centre.
//
// On a change of user (on the next turn of the event loop): the voice capability follows the
// new account ("uid", none when missing or not text); the embeddings of the focused document, if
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
    ~AuthChangeObservers() override;

    // Subscribes to the two notifications; a second call changes nothing.
    void install();
    bool isInstalled() const { return !m_tokens.empty(); }

  private:
    void signedInSteps(std::optional<QString> uid);
    void signedOutSteps();

    AuthObservedStores m_stores;
    std::vector<ObserverToken> m_tokens;
};

// Installs the process's observers over `stores` once; later calls change nothing. The
// application calls it at launch, before AuthCoordinator::shared().start().
void installAuthChangeObservers(const AuthObservedStores& stores);

}  // namespace vivevod
