/*
 * Turns any vault error into one line of log text by visiting the variant, with format errors
 * handed on to describeFormat, which words them by kind.
 */
#include "VaultErrors.h"

namespace vivevod {
namespace {

// Only the payload that belongs to the kind is printed: version byte 2 gives
// "unsupportedVersion(2)", while truncated stands alone.
QString describeFormat(const VaultFormatError& e) {
    switch (e.kind) {
        case VaultFormatError::Kind::notAnEnvelope:
            return QStringLiteral("notAnEnvelope(expected: %1)").arg(e.expected);
        case VaultFormatError::Kind::unsupportedVersion:
            return QStringLiteral("unsupportedVersion(%1)").arg(e.value);
        case VaultFormatError::Kind::unsupportedSuite:
            return QStringLiteral("unsupportedSuite(%1)").arg(e.value);
        case VaultFormatError::Kind::truncated:
            return QStringLiteral("truncated");
        case VaultFormatError::Kind::malformedLength:
            return QStringLiteral("malformedLength");
    }
    // Reached only if kind holds none of the listed values. Without a default case, compilers can
    // warn when a new kind is not handled above.
    return {};
}

}  // namespace

QString describe(const VaultError& error) {
    // std::visit needs an overload for each alternative, so a type added to VaultError won't
    // compile until it is handled here.
    struct Visitor {
        QString operator()(const VaultFormatError& e) const { return describeFormat(e); }
        QString operator()(const VaultCryptoError& e) const {
            return e.kind == VaultCryptoError::Kind::invalidKeyLength
                       ? QStringLiteral("invalidKeyLength(expected: %1, got: %2)")
                             .arg(e.expected)
                             .arg(e.got)
                       : QStringLiteral("authenticationFailed");
        }
        QString operator()(const VaultSealError& e) const {
            return QStringLiteral("sealFailed(%1)").arg(e.detail);
        }
        QString operator()(const VaultSourceError& e) const {
            // The detail brings its own separator, so an empty one leaves no trailing colon:
            // domain "passkey", code 3 and detail "x" give "source passkey error 3: x".
            return QStringLiteral("source %1 error %2%3")
                .arg(e.domain)
                .arg(e.code)
                .arg(e.detail.isEmpty() ? QString() : QStringLiteral(": ") + e.detail);
        }
        QString operator()(const VaultDecodeError& e) const {
            return QStringLiteral("decodingFailed(%1)").arg(e.detail);
        }
    };
    return std::visit(Visitor{}, error);
}

}  // namespace vivevod
