/*
 * Runs a passkey registration off the calling thread and reduces its errors to the three outcomes
 * the turn-on-sync flow tells apart. The relying party, authenticator and prompt given at
 * construction serve both the registration and the key source built afterwards, so the source asks
 * the same authenticator under the same relying party. registerPasskey() sends a failure through
 * translate(). Nothing here remembers a registration, so the caller passes the credential id to
 * kekSource() itself.
 */
#include "SyncPasskeyCeremony.h"

#include "SessionAsync.h"
#include "SessionKEKSources.h"

namespace vivevod {

PasskeyRegistrationCeremony::PasskeyRegistrationCeremony(
    QString relyingParty, std::shared_ptr<PasskeyAuthenticator> authenticator,
    std::shared_ptr<PasskeyPrompt> prompt)
    : m_relyingParty(std::move(relyingParty)),
      m_authenticator(std::move(authenticator)),
      m_prompt(std::move(prompt)) {}

std::shared_ptr<PasskeyRegistrationCeremony> PasskeyRegistrationCeremony::standard() {
    return std::make_shared<PasskeyRegistrationCeremony>(SessionPasskeys::relyingParty(),
                                                         SessionPasskeys::authenticator(),
                                                         SessionPasskeys::prompt());
}

bool PasskeyRegistrationCeremony::canTravel() const {
    // With no authenticator the answer is false, the same as for one whose passkey stays on this
    // machine.
    return m_authenticator && m_authenticator->kind() == PasskeyAuthenticator::Kind::securityKey;
}

SyncPasskeyCeremonyError PasskeyRegistrationCeremony::translate(const PasskeyPRFError& error,
                                                                const QString& relyingParty) {
    using Kind = SyncPasskeyCeremonyError::Kind;
    const QString cannotDerive = QStringLiteral(
        "This computer's passkey can't derive the key Vivevod's encryption "
        "depends on.");
    switch (error.kind) {
        case PasskeyPRFError::Kind::domainAssociationUnavailable:
            return {Kind::unavailable,
                    QStringLiteral("This copy of Vivevod isn't registered with ") + relyingParty +
                        QStringLiteral(" on this computer yet, so the security key won't make a "
                                       "passkey for it.")};
        // Both PRF cases mean that no library key can come from this passkey, so they count as
        // unavailable and not as a failed attempt.
        case PasskeyPRFError::Kind::prfUnsupportedAtRegistration:
        case PasskeyPRFError::Kind::prfUnsupported:
            return {Kind::unavailable, cannotDerive};
        case PasskeyPRFError::Kind::unexpectedCredentialType:
            return {Kind::failed,
                    QStringLiteral("The security key returned an unexpected credential (") +
                        error.detail + QStringLiteral(").")};
        case PasskeyPRFError::Kind::authorizationFailed:
            return {Kind::failed, error.detail};
        case PasskeyPRFError::Kind::credentialHasNoWrap:
            return {Kind::failed, QStringLiteral("That passkey isn't set up for this library.")};
        case PasskeyPRFError::Kind::pinRequired:
            return {Kind::failed, QStringLiteral("The security key needs its PIN.")};
        // A cancel carries no text: the message is filled for unavailable and failed only.
        case PasskeyPRFError::Kind::canceled:
            return {Kind::canceled, {}};
    }
    // The switch has no default, so a compiler that checks switches can report a missing
    // enumerator; this line answers for a value no case names.
    return {Kind::failed, error.detail};
}

QCoro::Task<std::expected<PasskeyEnrollment, SyncPasskeyCeremonyError>>
PasskeyRegistrationCeremony::registerPasskey(QString userName, QByteArray userId,
                                             QList<QByteArray> excludingCredentialIds) {
    using Result = std::expected<PasskeyEnrollment, PasskeyPRFError>;
    // The closure owns copies of the shared pointers and arguments, so the pool thread doesn't
    // read this object's members.
    std::function<Result()> enroll = [authenticator = m_authenticator, prompt = m_prompt,
                                      relyingParty = m_relyingParty, userName, userId,
                                      excludingCredentialIds] {
        // The authenticator is dereferenced, so it must be set before a registration starts.
        return PasskeyPRFEnroller::enroll(*authenticator, prompt.get(), relyingParty, userName,
                                          userId, excludingCredentialIds);
    };
    const Result result = co_await session_async::offThread(std::move(enroll));
    if (!result) {
        // This reads a member after the suspension, so the ceremony has to live until the task
        // ends.
        co_return std::unexpected(translate(result.error(), m_relyingParty));
    }
    co_return *result;
}

VaultManager::Source PasskeyRegistrationCeremony::kekSource(const QByteArray& credentialId,
                                                            const std::optional<QString>& label) {
    // The source shares ownership of the authenticator and prompt and can outlive this ceremony.
    return std::make_shared<PasskeyPRFKEKSource>(m_relyingParty, credentialId, label,
                                                 m_authenticator, m_prompt);
}

}  // namespace vivevod
