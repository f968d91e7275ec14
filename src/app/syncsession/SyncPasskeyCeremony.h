#pragma once

#include "PasskeyPRFKEKSource.h"
#include "VaultManager.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>
#include <memory>
#include <variant>

namespace vivevod {

// The three outcomes of a failed passkey registration that the turn-on-sync flow tells apart.
struct SyncPasskeyCeremonyError {
    enum class Kind { unavailable, failed, canceled };
    Kind kind = Kind::failed;
    QString message;  // unavailable, failed
    friend bool operator==(const SyncPasskeyCeremonyError&,
                           const SyncPasskeyCeremonyError&) = default;
};

// Registers the passkey that protects the library key, and makes its key source.
class SyncPasskeyCeremony {
  public:
    virtual ~SyncPasskeyCeremony() = default;
    // True when the passkey it registers can travel: a security key, which opens the library on
    // another device or after this one's disk is gone. A passkey kept in this machine's own
    // keyring cannot, so it never counts as what protects the library.
    virtual bool canTravel() const = 0;
    virtual QCoro::Task<std::expected<PasskeyEnrollment, SyncPasskeyCeremonyError>> registerPasskey(
        QString userName, QByteArray userId, QList<QByteArray> excludingCredentialIds) = 0;
    virtual VaultManager::Source kekSource(const QByteArray& credentialId,
                                           const std::optional<QString>& label) = 0;
};

// The standard ceremony: the session's authenticator and prompt for the configured relying
// party. The registration runs on a pool thread; the prompt shows on the main thread.
class PasskeyRegistrationCeremony final : public SyncPasskeyCeremony {
  public:
    PasskeyRegistrationCeremony(QString relyingParty,
                                std::shared_ptr<PasskeyAuthenticator> authenticator,
                                std::shared_ptr<PasskeyPrompt> prompt);
    // With the configured relying party, authenticator and prompt.
    static std::shared_ptr<PasskeyRegistrationCeremony> standard();

    // A security key travels; this machine's own authenticator does not.
    bool canTravel() const override;
    QCoro::Task<std::expected<PasskeyEnrollment, SyncPasskeyCeremonyError>> registerPasskey(
        QString userName, QByteArray userId, QList<QByteArray> excludingCredentialIds) override;
    VaultManager::Source kekSource(const QByteArray& credentialId,
                                   const std::optional<QString>& label) override;

    // The passkey error as the flow sees it.
    static SyncPasskeyCeremonyError translate(const PasskeyPRFError& error,
                                              const QString& relyingParty);

  private:
    QString m_relyingParty;
    std::shared_ptr<PasskeyAuthenticator> m_authenticator;
    std::shared_ptr<PasskeyPrompt> m_prompt;
};

}  // namespace vivevod
