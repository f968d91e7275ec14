/*
 * Seals the library key into a "FOLW" envelope and opens it again. Both directions derive the same
 * key-encryption key from material, salt and kind, and both authenticate the header together with
 * the owner scope, so a change to any of these makes opening fail. The overloads that take a
 * source fetch the material, pass it to the overloads that take bytes, and wipe it afterwards.
 * parse() needs no key and therefore proves nothing about the fields it returns; only open() does.
 */
#include "VaultKeyWrap.h"

#include "EnvelopeBytes.h"
#include "VaultCrypto.h"

namespace vivevod {
namespace {

constexpr const char* kMagic = "FOLW";

// The kind's text is part of the HKDF info, so equal material and salt still give different keys
// for two kinds.
QByteArray keyEncryptionKey(const QByteArray& material, const QByteArray& salt, VaultKEKKind kind) {
    return vaultcrypto::hkdfSha256(material, salt,
                                   vaultInfo(QStringLiteral("wrap"), {rawValue(kind).toUtf8()}),
                                   vaultcrypto::keyLength);
}

}  // namespace

// These texts feed the key derivation as well as the wire: changing one makes existing wraps of
// that kind impossible to open.
QString rawValue(VaultKEKKind kind) {
    switch (kind) {
        case VaultKEKKind::passkeyPRF:
            return QStringLiteral("passkey_prf");
        case VaultKEKKind::device:
            return QStringLiteral("device");
        case VaultKEKKind::recoveryCode:
            return QStringLiteral("recovery_code");
        case VaultKEKKind::shamirServer:
            return QStringLiteral("shamir_server");
    }
    return {};
}

// The match is exact and case-sensitive. A new kind is found here only once it is listed in
// allVaultKEKKinds.
std::optional<VaultKEKKind> vaultKEKKindFromRawValue(const QString& raw) {
    for (VaultKEKKind kind : allVaultKEKKinds) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::expected<QByteArray, VaultError> VaultKeyWrap::seal(const VaultKey& vaultKey,
                                                         const QByteArray& kekMaterial,
                                                         const QByteArray& salt, VaultKEKKind kind,
                                                         const QString& ownerScope) {
    if (!fitsLengthPrefix(salt)) {
        return std::unexpected(VaultFormatError::malformedLength());
    }
    // The header must be complete before sealing, since its exact bytes go into the associated
    // data. With a 16-byte salt it takes 10 + 16 = 26 bytes; the sealed key adds 12 + 32 + 16 =
    // 60, giving an envelope of 86 bytes.
    QByteArray header = envelopePreamble(kMagic);
    header.append(static_cast<char>(kind));
    header.append('\0');
    appendLengthPrefixed(header, salt);
    QByteArray kek = keyEncryptionKey(kekMaterial, salt, kind);
    auto box = sealBox(vaultKey.rawBytes(), kek, boxAssociatedData(header, ownerScope));
    // Wiped before the result is checked, so the failure path leaves no key-encryption key behind
    // either.
    vaultcrypto::cleanse(kek);
    if (!box) {
        return std::unexpected(box.error());
    }
    return header + *box;
}

std::expected<VaultKeyWrap::Parsed, VaultFormatError> VaultKeyWrap::parse(
    const QByteArray& envelope) {
    EnvelopeReader reader{envelope, 0};
    if (auto preamble = reader.readPreamble(kMagic); !preamble) {
        return std::unexpected(preamble.error());
    }
    const auto kindByte = reader.readByte();
    if (!kindByte) {
        return std::unexpected(kindByte.error());
    }
    // Checked before the cast below, so Parsed never carries a value outside the enum. A kind byte
    // of 5 is reported as unsupportedSuite(5).
    if (*kindByte < 1 || *kindByte > 4) {
        return std::unexpected(VaultFormatError::unsupportedSuite(*kindByte));
    }
    // The value of the reserved byte is not checked here, but it stays in the header and so is
    // authenticated on opening.
    if (auto reserved = reader.readByte(); !reserved) {
        return std::unexpected(reserved.error());
    }
    auto salt = reader.readLengthPrefixed();
    if (!salt) {
        return std::unexpected(salt.error());
    }
    Parsed parsed;
    parsed.kind = static_cast<VaultKEKKind>(*kindByte);
    parsed.params = std::move(*salt);
    // Taken before readRest(), while the offset still marks the end of the salt. The bytes are cut
    // from the envelope rather than rebuilt, so they are the very ones that were authenticated at
    // sealing.
    parsed.header = envelope.left(reader.offset);
    parsed.sealed = reader.readRest();
    return parsed;
}

std::expected<VaultKey, VaultError> VaultKeyWrap::open(const QByteArray& envelope,
                                                       const QByteArray& kekMaterial,
                                                       const QString& ownerScope) {
    const auto parsed = parse(envelope);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    QByteArray kek = keyEncryptionKey(kekMaterial, parsed->params, parsed->kind);
    auto plaintext =
        openSealedBox(parsed->sealed, kek, boxAssociatedData(parsed->header, ownerScope));
    vaultcrypto::cleanse(kek);
    if (!plaintext) {
        return std::unexpected(plaintext.error());
    }
    // A box that opens but does not hold exactly 32 bytes ends as invalidKeyLength. fromData()
    // copies, so the plaintext can be wiped straight after, whatever the result.
    auto key = VaultKey::fromData(*plaintext);
    vaultcrypto::cleanse(*plaintext);
    if (!key) {
        return std::unexpected(key.error());
    }
    return *key;
}

std::expected<QByteArray, VaultError> VaultKeyWrap::seal(const VaultKey& vaultKey,
                                                         VaultKEKSource& source,
                                                         const QString& ownerScope) {
    auto material = source.secret(std::nullopt);
    if (!material) {
        return std::unexpected(material.error());
    }
    auto envelope = seal(vaultKey, material->secret, material->params, source.kind(), ownerScope);
    vaultcrypto::cleanse(material->secret);
    return envelope;
}

std::expected<VaultKey, VaultError> VaultKeyWrap::open(const QByteArray& envelope,
                                                       VaultKEKSource& source,
                                                       const QString& ownerScope) {
    const auto parsed = parse(envelope);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    // Compared before secret() is called, so a source that cannot fit does not put the user
    // through a touch or a prompt.
    if (source.kind() != parsed->kind) {
        return std::unexpected(VaultCryptoError::authenticationFailed());
    }
    auto material = source.secret(parsed->params);
    if (!material) {
        return std::unexpected(material.error());
    }
    // This overload parses the envelope again; the parse above only served to learn the kind and
    // the salt to ask the source for.
    auto key = open(envelope, material->secret, ownerScope);
    vaultcrypto::cleanse(material->secret);
    return key;
}

std::expected<VaultKEKKind, VaultFormatError> VaultKeyWrap::kind(const QByteArray& envelope) {
    const auto parsed = parse(envelope);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return parsed->kind;
}

}  // namespace vivevod
