#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vivevod {

// The error of every call of the backend client. Each layer names itself in `domain` and passes
// the errors of the layers beneath it on unchanged, so a caller can tell an HTTP failure of the
// API ("CloudFunctions") from a transport failure ("Network"), a malformed body ("JSON"), a
// refusal of the hosted authentication service ("AuthBackend") or of the system's secret store
// ("Keychain").
//
// `description` is fit for the writer's eyes only where a caller composes it so; texts taken from
// a server's body are capped (see BackendError::cappedBody).
struct BackendError {
    QString domain;
    std::int64_t code = 0;
    QString description;
    // A short machine-readable reason given by the service ("INVALID_CUSTOM_TOKEN").
    std::optional<QString> failureReason;
    // The error of the layer beneath that caused this one.
    std::shared_ptr<const BackendError> underlying;

    static constexpr const char* cloudFunctionsDomain = "CloudFunctions";
    static constexpr const char* networkDomain = "Network";
    static constexpr const char* jsonDomain = "JSON";
    static constexpr const char* authDomain = "AuthBackend";
    static constexpr const char* keychainDomain = "Keychain";

    static BackendError make(const char* domain, std::int64_t code, QString description) {
        return BackendError{QString::fromLatin1(domain), code, std::move(description), {}, {}};
    }

    // The longest run of server text that goes into an error's description.
    static constexpr qsizetype maxBodyCharacters = 4096;
    // `body` as text for an error description: decoded as UTF-8 (empty when it is not valid
    // UTF-8) and cut to maxBodyCharacters characters, "…" marking a cut.
    static QString cappedBody(const QByteArray& body);

    bool operator==(const BackendError& other) const;
};

}  // namespace vivevod
