#pragma once

#include "RecoveryCode.h"
#include "SyncKeychainItem.h"
#include "SyncRecords.h"
#include "VaultKEKSource.h"

#include "PasskeyAuthenticator.h"
#include "PasskeyPrompt.h"

#include <QDialog>
#include <QPointer>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

namespace vivevod {

// Names of the session's own keychain items.
namespace session_keychain {
inline const QString deviceSecretService =
    QStringLiteral("ziri.roredodaz.vivevod.sync.deviceSecret");
inline const QString deviceSecretAccount = QStringLiteral("pzrtg-mzxhym-bqo-f2");
inline const QString deviceKeyService = QStringLiteral("ziri.roredodaz.vivevod.sync.deviceKey");
inline const QString deviceKeyAccount = QStringLiteral("identity-ed25519");
}  // namespace session_keychain

// This machine's host name for labels; `fallback` when the system gives none.
QString localHostName(const QString& fallback);

// This machine's own key source: a random 32-byte secret in a device-only keychain item, made
// once. A plain value; any thread.
class DeviceSecretKEKSource final : public VaultKEKSource {
  public:
    // Reads the secret, or makes and stores a new one when the item is missing or of another
    // length. A read error other than "not found" and a failed write are errors.
    static std::expected<std::shared_ptr<DeviceSecretKEKSource>, QString> make(
        const SyncKeychainSecItemAPI& secItem = SyncKeychainSecItemAPI::system());

    VaultKEKKind kind() const override { return VaultKEKKind::device; }
    std::optional<QByteArray> credentialId() const override { return std::nullopt; }
    std::optional<QString> label() const override { return m_label; }
    // The secret with the given params; fresh 32-byte params for a new wrap.
    std::expected<VaultKEKSecret, VaultError> secret(
        const std::optional<QByteArray>& params) override;

    const QByteArray& secretBytes() const { return m_secret; }

  private:
    DeviceSecretKEKSource(QString label, QByteArray secret)
        : m_label(std::move(label)), m_secret(std::move(secret)) {}
    QString m_label;
    QByteArray m_secret;
};

// Asks the writer for a recovery code; none when the writer declines. May block the calling
// thread until the writer answers.
class RecoveryCodeProviding {
  public:
    virtual ~RecoveryCodeProviding() = default;
    virtual std::optional<RecoveryCode> requestRecoveryCode() = 0;
};

// The provider's answer, asked at most once: a second request gets the first answer (and waits
// for it while the first is still being asked). Guarded by one mutex; any thread.
class RecoveryCodeOnce {
  public:
    explicit RecoveryCodeOnce(std::shared_ptr<RecoveryCodeProviding> provider)
        : m_provider(std::move(provider)) {}
    std::optional<RecoveryCode> code();

  private:
    std::mutex m_mutex;
    std::shared_ptr<RecoveryCodeProviding> m_provider;
    bool m_asked = false;
    std::optional<RecoveryCode> m_cached;
};

// A recovery-code source that asks for the code only when the vault reaches its wrap. A declined
// prompt stops the unlock (the vault reports it as aborted) and is not asked again.
class DeferredRecoveryCodeKEKSource final : public VaultKEKSource {
  public:
    DeferredRecoveryCodeKEKSource(std::shared_ptr<RecoveryCodeProviding> provider,
                                  std::optional<QString> label)
        : m_label(std::move(label)),
          m_once(std::make_shared<RecoveryCodeOnce>(std::move(provider))) {}

    VaultKEKKind kind() const override { return VaultKEKKind::recoveryCode; }
    std::optional<QByteArray> credentialId() const override { return std::nullopt; }
    std::optional<QString> label() const override { return m_label; }
    std::expected<VaultKEKSecret, VaultError> secret(
        const std::optional<QByteArray>& params) override;

    // The error a declined prompt gives: it stops the vault's ladder.
    static VaultSourceError declined();

  private:
    std::optional<QString> m_label;
    std::shared_ptr<RecoveryCodeOnce> m_once;
};

// Why typed text is not the code of this library.
struct RecoveryCodeRejection {
    enum class Kind { typo, notThisLibrary };
    Kind kind = Kind::typo;
    RecoveryCodeError error;  // typo
    QString message() const;
};

// The typed text as a code, or why it is not one.
std::expected<RecoveryCode, RecoveryCodeError> parseTypedRecoveryCode(const QString& typed);

// The window that passkey and recovery-code prompts attach to: the active window, else the first
// visible top-level window, else a 1 by 1 placeholder that is never shown. Main thread.
class PasskeyAnchorProvider {
  public:
    static PasskeyAnchorProvider& shared();
    QWidget* presentationAnchor();

  private:
    QPointer<QWidget> m_placeholder;
};

// The recovery-code alert: "Enter your recovery code", an informative line, a code field and
// "Unlock" / "Cancel". Window-modal over its parent; shown with open(), never exec().
class RecoveryCodeDialog final : public QDialog {
    Q_OBJECT
  public:
    RecoveryCodeDialog(QWidget* parent, const QString& informative);
    QLineEdit* field() const { return m_field; }
    QString informativeText() const;

  private:
    QLabel* m_informative = nullptr;
    QLineEdit* m_field = nullptr;
};

// The standard provider: shows the recovery-code alert on the main thread and waits (on the
// calling thread, which must not be the main thread) for the writer. A malformed code brings
// the alert back, empty, with the rejection as its informative text.
class RecoveryCodePrompt final : public RecoveryCodeProviding {
  public:
    std::optional<RecoveryCode> requestRecoveryCode() override;
    // Runs the alert on the main thread and calls `done` once with the answer; no nested loop.
    static void present(QWidget* parent, std::function<void(std::optional<RecoveryCode>)> done,
                        const QString& message = {});
};

// The passkey pieces shared by the unlock sources and the registration ceremony: the
// authenticator (a plugged-in security key, else this system's own platform authenticator), the
// prompt over the anchor window, and the relying party of the configured web origin.
struct SessionPasskeys {
    static std::shared_ptr<PasskeyAuthenticator> authenticator();
    static std::shared_ptr<PasskeyPrompt> prompt();
    static QString relyingParty();
};

}  // namespace vivevod
