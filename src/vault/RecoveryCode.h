#pragma once

#include "VaultKEKSource.h"

#include <QChar>
#include <QString>

#include <expected>
#include <optional>

namespace vivevod {

// Why typed input is not a recovery code. Checked in this order; no user-facing text.
struct RecoveryCodeError {
    enum class Kind { wrongLength, invalidCharacter, checksumMismatch };
    Kind kind = Kind::wrongLength;
    int got = 0;        // wrongLength: the characters counted after normalising
    int expected = 25;  // wrongLength: always 25
    friend bool operator==(const RecoveryCodeError&, const RecoveryCodeError&) = default;
};

// The writer's last way back into an encrypted library: 25 symbols of Crockford's Base32
// ("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), the 25th the check character of the first 24. A value
// exists only through generate() or parse(), so canonical() is always valid. Pure; any thread.
class RecoveryCode {
  public:
    static constexpr const char* alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

    // A new random code; fails only when the system's random source does.
    static std::expected<RecoveryCode, VaultSealError> generate();
    // What the writer typed or pasted: case, hyphens, spaces, tabs and line breaks do not matter;
    // "I" and "L" read as "1", "O" as "0".
    static std::expected<RecoveryCode, RecoveryCodeError> parse(const QString& typed);
    // The alphabet symbol at the low five bits of the first byte of
    // SHA-256("vivevod-recovery-check" 0x00 text).
    static QChar checkCharacter(const QString& text);

    const QString& canonical() const { return m_canonical; }
    // Five groups of five joined by "-".
    QString grouped() const;
    friend bool operator==(const RecoveryCode&, const RecoveryCode&) = default;

  private:
    explicit RecoveryCode(QString canonical) : m_canonical(std::move(canonical)) {}
    QString m_canonical;
};

// Key material from a recovery code: the 25 bytes of the canonical code, with 16 random bytes
// as the params of a new wrap. Never fails, never blocks.
class RecoveryCodeKEKSource final : public VaultKEKSource {
  public:
    RecoveryCodeKEKSource(RecoveryCode code, std::optional<QString> label)
        : m_code(std::move(code)), m_label(std::move(label)) {}

    VaultKEKKind kind() const override { return VaultKEKKind::recoveryCode; }
    std::optional<QByteArray> credentialId() const override { return std::nullopt; }
    std::optional<QString> label() const override { return m_label; }
    std::expected<VaultKEKSecret, VaultError> secret(
        const std::optional<QByteArray>& params) override;

    const RecoveryCode& code() const { return m_code; }

  private:
    RecoveryCode m_code;
    std::optional<QString> m_label;
};

}  // namespace vivevod
