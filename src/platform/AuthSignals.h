#pragma once

#include <QObject>
#include <QString>

namespace vivevod {

// The writer's sign-in announces here what happened to it: the signed-in account changed, nobody
// is signed in any more, a sign-in attempt succeeded or failed. The sign-in coordinator emits;
// the per-user stores, the sync session, the sync panes and prompts and telemetry follow. The
// state itself stays with the coordinator.
//
// Main thread only: emitted and observed on the GUI thread, delivered directly unless an observer
// asks for a queued connection.
class AuthSignals : public QObject {
    Q_OBJECT
  public:
    // The process-wide object, made on first use.
    static AuthSignals& shared();

  signals:
    // The signed-in account is now `uid`; `previousUid` is the account before, empty when nobody
    // was signed in.
    void signedInDidChange(const QString& uid, const QString& previousUid);
    // Nobody is signed in any more.
    void signedOut();
    // The writer signed out (right after signedOut).
    void userDidSignOut();
    // A token exchange succeeded; `method` names how the writer signed in ("token", a provider).
    void signInSucceeded(const QString& method);
    // An attempt failed; `reason` is "loopback", "keychain" or "exchange".
    void signInFailed(const QString& method, const QString& reason);
    // A token exchange failed (emitted before signInFailed) with the message shown to the writer;
    // `likelyKeychain` when the keychain is the likely cause.
    void exchangeFailed(const QString& message, bool likelyKeychain);

  private:
    AuthSignals() = default;
};

}  // namespace vivevod
