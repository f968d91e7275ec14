/*
 * Makes, checks and formats recovery codes and supplies them as key material. generate() and
 * parse() both end in checkCharacter() over the first 24 symbols, so a generated code passes
 * parse() again, grouped or not. parse() normalises first, then tests length, alphabet and check
 * character in turn, so the error reported is the first that applies.
 */
#include "RecoveryCode.h"

#include "VaultCrypto.h"

#include <QStringList>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstring>
#include <memory>

namespace vivevod {
namespace {

constexpr int kLength = 25;

// Counts what a reader sees as characters: a letter with a combining accent is one. Empty text
// gives 0. If ICU cannot supply the iterator, code points are counted instead.
int graphemeCount(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return text.countChar32();
    }
    breaks->setText(text);
    int count = 0;
    for (std::int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) {
        ++count;
    }
    return count;
}

}  // namespace

QChar RecoveryCode::checkCharacter(const QString& text) {
    QByteArray message = QByteArrayLiteral("vivevod-recovery-check");
    message.append('\0');
    message.append(text.toUtf8());
    const QByteArray digest = vaultcrypto::sha256(message);
    // The mask gives 0 to 31, one index for each of the 32 symbols: a first byte of 0xeb gives 11,
    // which is "B".
    return QChar::fromLatin1(alphabet[static_cast<std::uint8_t>(digest.at(0)) & 0x1f]);
}

std::expected<RecoveryCode, VaultSealError> RecoveryCode::generate() {
    QString code;
    for (int i = 0; i < kLength - 1; ++i) {
        // One 64-bit value per symbol, its low five bits as the index.
        const auto value = vaultcrypto::randomBytes(8);
        if (!value) {
            return std::unexpected(value.error());
        }
        const auto low = static_cast<std::uint8_t>(value->at(7));
        // 256 is a multiple of 32, so eight byte values lead to each symbol and none is favoured.
        code.append(QChar::fromLatin1(alphabet[low & 0x1f]));
    }
    code.append(checkCharacter(code));
    return RecoveryCode(code);
}

std::expected<RecoveryCode, RecoveryCodeError> RecoveryCode::parse(const QString& typed) {
    icu::UnicodeString upper(reinterpret_cast<const UChar*>(typed.utf16()),
                             static_cast<std::int32_t>(typed.size()));
    // Upper-casing first means the switch needs only capital letters. The root locale keeps the
    // result independent of the user's language; Turkish rules would turn "i" into a dotted
    // capital that is not "I".
    upper.toUpper(icu::Locale::getRoot());
    icu::UnicodeString normalised;
    // Steps by code point, so a surrogate pair is never split. Typed "o1-l" becomes "011".
    for (std::int32_t i = 0; i < upper.length(); i = upper.moveIndex32(i, 1)) {
        const UChar32 c = upper.char32At(i);
        switch (c) {
            case '-':
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                break;
            case 'I':
            case 'L':
                normalised.append(UChar32('1'));
                break;
            case 'O':
                normalised.append(UChar32('0'));
                break;
            default:
                normalised.append(c);
        }
    }
    const int count = graphemeCount(normalised);
    if (count != kLength) {
        return std::unexpected(RecoveryCodeError{RecoveryCodeError::Kind::wrongLength, count, 25});
    }
    // 25 user-perceived characters; each must be one alphabet symbol (so one UTF-16 unit).
    if (normalised.length() != kLength) {
        return std::unexpected(RecoveryCodeError{RecoveryCodeError::Kind::invalidCharacter, 0, 25});
    }
    QString canonical;
    for (std::int32_t i = 0; i < kLength; ++i) {
        const UChar c = normalised.charAt(i);
        // The range test comes first so that the cast to char loses nothing. strchr() also finds
        // the terminating zero, hence the separate test for a zero character.
        if (c > 0x7f || std::strchr(alphabet, static_cast<char>(c)) == nullptr || c == 0) {
            return std::unexpected(
                RecoveryCodeError{RecoveryCodeError::Kind::invalidCharacter, 0, 25});
        }
        canonical.append(QChar(c));
    }
    if (checkCharacter(canonical.left(kLength - 1)) != canonical.at(kLength - 1)) {
        return std::unexpected(RecoveryCodeError{RecoveryCodeError::Kind::checksumMismatch, 0, 25});
    }
    return RecoveryCode(canonical);
}

// 25 divides evenly by 5, so each group is full and the text is 29 characters long.
QString RecoveryCode::grouped() const {
    QStringList groups;
    for (int i = 0; i < kLength; i += 5) {
        groups.append(m_canonical.mid(i, 5));
    }
    return groups.join(QLatin1Char('-'));
}

std::expected<VaultKEKSecret, VaultError> RecoveryCodeKEKSource::secret(
    const std::optional<QByteArray>& params) {
    VaultKEKSecret result;
    result.secret = m_code.canonical().toUtf8();
    // Params passed in are returned unchanged, so that an existing wrap gets the same secret and
    // params again; only a call without them draws new ones.
    if (params) {
        result.params = *params;
        return result;
    }
    // Sixteen bytes, each the low byte of one 64-bit random value.
    for (int i = 0; i < 16; ++i) {
        auto value = vaultcrypto::randomBytes(8);
        if (!value) {
            // The code's bytes are already in the result, so they are wiped before the error goes
            // out.
            vaultcrypto::cleanse(result.secret);
            return std::unexpected(value.error());
        }
        result.params.append(value->at(7));
    }
    return result;
}

}  // namespace vivevod
