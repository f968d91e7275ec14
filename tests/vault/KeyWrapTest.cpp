/*
 * Checks the envelope that wraps a vault key under a secret, and the recovery code that can supply
 * such a secret. Sealing derives a wrapping key from material, salt and kind, then encrypts the
 * vault key with the header and the owner scope as authenticated data; opening parses the header,
 * derives the same key and decrypts. The tests pass raw material or go through a VaultKEKSource,
 * which hands over secret and salt together. Sizes, error choices and fixed vectors are pinned, so
 * a change of the byte layout fails here.
 */
#include "RecoveryCode.h"
#include "VaultKeyWrap.h"
#include "VaultTestSupport.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// A source that answers with fixed material and counts its calls.
class FixedSource final : public VaultKEKSource {
  public:
    FixedSource(VaultKEKKind kind, QByteArray material) : m_kind(kind), m_material(material) {}
    VaultKEKKind kind() const override { return m_kind; }
    std::optional<QByteArray> credentialId() const override { return std::nullopt; }
    std::optional<QString> label() const override { return std::nullopt; }
    std::expected<VaultKEKSecret, VaultError> secret(
        const std::optional<QByteArray>& params) override {
        ++calls;
        // Echoes a salt it is handed and otherwise gives 32 bytes of 's', so sealing and a later
        // opening with the stored salt work from the same pair.
        return VaultKEKSecret{m_material, params.value_or(QByteArray(32, 's'))};
    }
    // Public so that a test can show a source was never asked.
    int calls = 0;

  private:
    VaultKEKKind m_kind;
    QByteArray m_material;
};

}  // namespace

// The key-wrap envelope with its sources, and the recovery code.
class KeyWrapTest : public QObject {
    Q_OBJECT

  private slots:
    void wrapsOpenOnlyWithTheirMaterialKindAndScope() {
        const VaultKey key = freshKey();
        const QByteArray material("M-material");
        const QByteArray salt(16, 'p');
        const QString a = QStringLiteral("owner-A");
        const QByteArray wrap =
            *VaultKeyWrap::seal(key, material, salt, VaultKEKKind::recoveryCode, a);
        // 10 bytes up to the salt, 16 of salt and 60 sealed, which are a 12-byte nonce, the
        // 32-byte key and a 16-byte tag.
        QCOMPARE(wrap.size(), 86);
        // After the magic come the version at offset 4, the suite at 5, the kind at 6 (3 is the
        // recovery code), one more byte, and the salt length with its high byte first: 00 10 is
        // 16. The explicit size 10 is needed because the literal holds zero bytes.
        QCOMPARE(wrap.left(10), QByteArray("FOLW\x01\x01\x03\x00\x00\x10", 10));
        QCOMPARE(VaultKeyWrap::open(wrap, material, a)->rawBytes(), key.rawBytes());
        // The same error covers a wrong owner, wrong material and a changed header, so a caller
        // can't tell from it which part was off.
        const VaultError failed = VaultCryptoError::authenticationFailed();
        QCOMPARE(VaultKeyWrap::open(wrap, material, QStringLiteral("owner-B")).error(), failed);
        QCOMPARE(VaultKeyWrap::open(wrap, material + "!", a).error(), failed);
        // 2 is the device kind, a valid value, so parsing succeeds and the failure comes from
        // decryption: the kind enters both the derived key and the authenticated header.
        QCOMPARE(VaultKeyWrap::open(patched(wrap, 6, 2), material, a).error(), failed);
        // Parsing lets a changed byte 7 through; it is caught because the whole header is
        // authenticated.
        QCOMPARE(VaultKeyWrap::open(patched(wrap, 7, '\xff'), material, a).error(), failed);
        QCOMPARE(VaultKeyWrap::kind(wrap).value(), VaultKEKKind::recoveryCode);
        const VaultKeyWrap::Parsed parsed = *VaultKeyWrap::parse(wrap);
        QCOMPARE(parsed.params, salt);
        QCOMPARE(parsed.header, wrap.left(26));
        QCOMPARE(parsed.sealed.size(), 60);

        const QByteArray wide =
            *VaultKeyWrap::seal(key, material, QByteArray(32, 'q'), VaultKEKKind::device, a);
        // 10 + 32 + 60: the sealed part keeps its size and the envelope grows with the salt.
        QCOMPARE(wide.size(), 102);
        // An empty salt is allowed and must come back as empty from parse.
        const QByteArray noSalt =
            *VaultKeyWrap::seal(key, material, {}, VaultKEKKind::shamirServer, a);
        QCOMPARE(VaultKeyWrap::parse(noSalt)->params, QByteArray());
        QCOMPARE(VaultKeyWrap::open(noSalt, material, a)->rawBytes(), key.rawBytes());
        // The two-byte length field ends at 65535, so a salt of 65536 bytes is refused; cut to 16
        // bits its length would read 0.
        QCOMPARE(VaultKeyWrap::seal(key, material, QByteArray(65536, 's'), VaultKEKKind::device, a)
                     .error(),
                 VaultError(VaultFormatError::malformedLength()));
    }

    void damagedWraps() {
        const QByteArray material("m");
        const QString scope = QStringLiteral("s");
        const QByteArray good = *VaultKeyWrap::seal(freshKey(), material, QByteArray(16, 'p'),
                                                    VaultKEKKind::device, scope);
        // The first rows change one byte: an unknown kind at offset 6 gives the same error type as
        // an unknown suite at offset 5. The others cut the 86 bytes short. Cuts at 6, 7 and 9 stop
        // before the salt length is complete. At 20 the length says 16 but 10 bytes are left,
        // which counts as malformed. 26 + 27 leaves 27 sealed bytes, one less than nonce and tag
        // need (12 + 16), while 85 bytes pass that minimum and fail in decryption.
        const struct {
            QByteArray envelope;
            VaultError error;
        } table[] = {
            {patched(good, 6, 0), VaultFormatError::unsupportedSuite(0)},
            {patched(good, 6, 5), VaultFormatError::unsupportedSuite(5)},
            {patched(good, 5, 9), VaultFormatError::unsupportedSuite(9)},
            {patched(good, 4, 0), VaultFormatError::unsupportedVersion(0)},
            {patched(good, 0, 'X'), VaultFormatError::notAnEnvelope(QStringLiteral("FOLW"))},
            {good.left(6), VaultFormatError::truncated()},
            {good.left(7), VaultFormatError::truncated()},
            {good.left(9), VaultFormatError::truncated()},
            {good.left(20), VaultFormatError::malformedLength()},
            {good.left(26), VaultFormatError::truncated()},
            {good.left(26 + 27), VaultFormatError::truncated()},
            {good.left(good.size() - 1), VaultCryptoError::authenticationFailed()},
        };
        for (const auto& row : table) {
            QCOMPARE(VaultKeyWrap::open(row.envelope, material, scope).error(), row.error);
        }
        // Ends right after its salt: parses with nothing sealed.
        QCOMPARE(VaultKeyWrap::parse(good.left(26))->sealed, QByteArray());
    }

    // Builds an envelope by hand around a 31-byte key. Derivation, nonce and authenticated data
    // must match what open computes, or the result would be authenticationFailed and the length
    // check would never be reached.
    void sealedKeyOfTheWrongLength() {
        QByteArray header("FOLW\x01\x01\x02\x00", 8);
        appendLengthPrefixedForTest(header, QByteArray(16, 'p'));
        const QByteArray kek = vaultcrypto::hkdfSha256(
            "m", QByteArray(16, 'p'), vaultInfo(QStringLiteral("wrap"), {"device"}), 32);
        const QByteArray nonce(12, 'n');
        // The sealed part is the nonce followed by ciphertext and tag. The authenticated data is
        // the header, a zero byte and then the scope.
        const QByteArray box =
            nonce + *vaultcrypto::aesGcmEncrypt(kek, nonce, QByteArray(31, 'k'),
                                                header + QByteArray(1, '\0') + "s");
        QCOMPARE(VaultKeyWrap::open(header + box, "m", QStringLiteral("s")).error(),
                 VaultError(VaultCryptoError::invalidKeyLength(31)));
    }

    void sourcesSealAndOpen() {
        const VaultKey key = freshKey();
        const QString scope = QStringLiteral("scope");
        FixedSource device(VaultKEKKind::device, "device secret");
        const QByteArray first = *VaultKeyWrap::seal(key, device, scope);
        const QByteArray second = *VaultKeyWrap::seal(key, device, scope);
        // Key, secret, salt and scope are the same both times, so the difference comes from a
        // fresh nonce.
        QVERIFY(first != second);
        QCOMPARE(VaultKeyWrap::open(first, device, scope)->rawBytes(), key.rawBytes());
        QCOMPARE(VaultKeyWrap::open(second, device, scope)->rawBytes(), key.rawBytes());
        // A source of another kind is refused without being asked.
        FixedSource passkey(VaultKEKKind::passkeyPRF, "device secret");
        QCOMPARE(VaultKeyWrap::open(first, passkey, scope).error(),
                 VaultError(VaultCryptoError::authenticationFailed()));
        // The material equals the device's, so the refusal rests on the kind alone. Asking first
        // would make a real passkey prompt the user for a wrap it can't open.
        QCOMPARE(passkey.calls, 0);

        const RecoveryCode code = *RecoveryCode::generate();
        RecoveryCodeKEKSource recovery(code, QStringLiteral("Kit"));
        const QByteArray wrap = *VaultKeyWrap::seal(key, recovery, scope);
        QCOMPARE(wrap.size(), 86);
        // Lower case and hyphens must parse back to the same canonical text, because that text is
        // the wrapping material.
        RecoveryCodeKEKSource typedAgain(*RecoveryCode::parse(code.grouped().toLower()),
                                         std::nullopt);
        QCOMPARE(VaultKeyWrap::open(wrap, typedAgain, scope)->rawBytes(), key.rawBytes());
    }

    void matchesAnIndependentImplementation() {
        const QJsonObject vectors = vaultVectors();
        const VaultKey key = keyOf(hexValue(vectors.value("vaultKey")));
        const QJsonArray wraps = vectors.value("folw").toArray();
        QCOMPARE(wraps.size(), 4);
        for (const QJsonValue& value : wraps) {
            const QJsonObject v = value.toObject();
            const QByteArray envelope = hexValue(v.value("envelope"));
            const QByteArray material = hexValue(v.value("material"));
            const QString scope = v.value("ownerScope").toString();
            const auto kind = vaultKEKKindFromRawValue(v.value("kind").toString());
            QVERIFY(kind);
            QCOMPARE(VaultKeyWrap::kind(envelope).value(), *kind);
            QCOMPARE(VaultKeyWrap::open(envelope, material, scope)->rawBytes(), key.rawBytes());
            // With its random input scripted, sealing is repeatable and can be compared with the
            // vector byte for byte. A change in how much randomness seal draws shows up in
            // usedExactly().
            ScriptedRandom scripted({hexValue(v.value("random").toArray().first())});
            QCOMPARE(
                VaultKeyWrap::seal(key, material, hexValue(v.value("salt")), *kind, scope)->toHex(),
                envelope.toHex());
            QVERIFY(scripted.usedExactly());
        }
        const QJsonObject recovery = vectors.value("recovery").toArray().first().toObject();
        QCOMPARE(RecoveryCode::checkCharacter(recovery.value("first24").toString()),
                 recovery.value("code").toString().back());
        // The recovery-code wrap opens from the code as the writer types it.
        const RecoveryCode code = *RecoveryCode::parse(recovery.value("code").toString().toLower());
        RecoveryCodeKEKSource source(code, std::nullopt);
        // The first vector has to stay the recovery-code wrap for owner-A, since code and scope
        // are fixed here.
        QCOMPARE(VaultKeyWrap::open(hexValue(wraps.first().toObject().value("envelope")), source,
                                    QStringLiteral("owner-A"))
                     ->rawBytes(),
                 key.rawBytes());
    }

    void kindsAndRawValues() {
        // The raw strings use underscores, unlike the enumerators, and are matched by exact case,
        // so "Device" gives no kind.
        QCOMPARE(rawValue(VaultKEKKind::passkeyPRF), QStringLiteral("passkey_prf"));
        QCOMPARE(rawValue(VaultKEKKind::shamirServer), QStringLiteral("shamir_server"));
        QCOMPARE(vaultKEKKindFromRawValue(QStringLiteral("recovery_code")),
                 VaultKEKKind::recoveryCode);
        QCOMPARE(vaultKEKKindFromRawValue(QStringLiteral("Device")), std::nullopt);
    }

    void recoveryCodesGenerateGroupAndParse() {
        for (int i = 0; i < 50; ++i) {
            const RecoveryCode code = *RecoveryCode::generate();
            // 24 symbols and one check character make 25; four hyphens bring the grouped form to
            // 29.
            QCOMPARE(code.canonical().size(), 25);
            const QString grouped = code.grouped();
            QCOMPARE(grouped.size(), 29);
            QCOMPARE(grouped.count(QLatin1Char('-')), 4);
            QCOMPARE(RecoveryCode::checkCharacter(code.canonical().left(24)),
                     code.canonical().at(24));
            QStringList groups = grouped.split(QLatin1Char('-'));
            // Parsing must ignore case, hyphens and white space, including tabs, line breaks and
            // blanks around the code, as these come with copied or hand-typed codes.
            for (const QString& typed :
                 {code.canonical(), grouped, grouped.toLower(), groups.join(QLatin1Char(' ')),
                  groups.join(QLatin1Char('\t')), groups.join(QStringLiteral("\r\n")),
                  groups.join(QLatin1Char('\n')), QStringLiteral("  ") + grouped + "\n"}) {
                QCOMPARE(RecoveryCode::parse(typed).value(), code);
            }
        }
    }

    void recoveryCodeLookAlikes() {
        // A code that holds both 0 and 1, typed with the letters that look like them.
        QString code;
        // Roughly three random codes in ten hold both digits, so 10000 tries practically never run
        // out; if they do, the check after the loop fails the test.
        for (int attempt = 0; attempt < 10000; ++attempt) {
            const RecoveryCode candidate = *RecoveryCode::generate();
            if (candidate.canonical().contains('0') && candidate.canonical().contains('1')) {
                code = candidate.canonical();
                break;
            }
        }
        QVERIFY(!code.isEmpty());
        for (const char* zero : {"o", "O"}) {
            for (const char* one : {"i", "I", "l", "L"}) {
                // The letters must be turned back into digits before the check character is
                // compared, or the checksum would not agree.
                QString typed = code;
                typed.replace(QLatin1Char('0'), QLatin1String(zero));
                typed.replace(QLatin1Char('1'), QLatin1String(one));
                QCOMPARE(RecoveryCode::parse(typed)->canonical(), code);
            }
        }
    }

    void recoveryCodeErrors() {
        const QString code = RecoveryCode::generate()->canonical();
        using Kind = RecoveryCodeError::Kind;
        // The error carries the counted length first and the expected length second.
        QCOMPARE(RecoveryCode::parse({}).error(), (RecoveryCodeError{Kind::wrongLength, 0, 25}));
        QCOMPARE(RecoveryCode::parse(code.left(24)).error(),
                 (RecoveryCodeError{Kind::wrongLength, 24, 25}));
        // The first 25 symbols form a valid code, yet the extra one is reported and not dropped.
        QCOMPARE(RecoveryCode::parse(code + "0").error(),
                 (RecoveryCodeError{Kind::wrongLength, 26, 25}));
        QString withU = code;
        withU[3] = QLatin1Char('U');
        QCOMPARE(RecoveryCode::parse(withU).error().kind, Kind::invalidCharacter);
        QString withStar = code;
        withStar[0] = QLatin1Char('*');
        QCOMPARE(RecoveryCode::parse(withStar).error().kind, Kind::invalidCharacter);
        // A letter with a combining accent is one character: the length is right, the symbol not.
        QString accented = code.left(24) + QStringLiteral("E\u0301");
        QCOMPARE(RecoveryCode::parse(accented).error().kind, Kind::invalidCharacter);
        // 23 symbols and the accented letter are 24 characters but 25 UTF-16 units. The result
        // shows that whole characters are counted, and that the length is settled before the
        // symbols.
        QCOMPARE(RecoveryCode::parse(code.left(23) + QStringLiteral("E\u0301")).error(),
                 (RecoveryCodeError{Kind::wrongLength, 24, 25}));
        // Any other symbol in any place: a checksum mismatch unless the check happens to agree.
        int mismatches = 0;
        for (int position = 0; position < 25; ++position) {
            for (const char symbol : QByteArray(RecoveryCode::alphabet)) {
                if (code.at(position) == QLatin1Char(symbol)) {
                    continue;
                }
                QString changed = code;
                changed[position] = QLatin1Char(symbol);
                const auto parsed = RecoveryCode::parse(changed);
                // One check character can't catch every change: another symbol among the first 24
                // may lead to the same check by chance. A change in the last place never agrees,
                // because the first 24 and their check stay as they were.
                const bool agrees =
                    RecoveryCode::checkCharacter(changed.left(24)) == changed.at(24);
                if (agrees) {
                    QCOMPARE(parsed->canonical(), changed);
                } else {
                    QCOMPARE(parsed.error().kind, Kind::checksumMismatch);
                    ++mismatches;
                }
            }
        }
        // 31 other symbols in 25 places make 775 changes, of which at least 388 must be caught.
        // This keeps the loop from passing when nearly every change is accepted.
        QVERIFY(mismatches > 25 * 31 / 2);
    }

    void recoveryCodeSource() {
        const RecoveryCode code = *RecoveryCode::generate();
        RecoveryCodeKEKSource source(code, QStringLiteral("Kit 1"));
        QCOMPARE(source.kind(), VaultKEKKind::recoveryCode);
        QCOMPARE(source.credentialId(), std::nullopt);
        QCOMPARE(source.label(), std::optional<QString>(QStringLiteral("Kit 1")));
        const VaultKEKSecret first = *source.secret(std::nullopt);
        const VaultKEKSecret second = *source.secret(std::nullopt);
        // The secret is the canonical text without hyphens, so it doesn't depend on how the code
        // was typed.
        QCOMPARE(first.secret, code.canonical().toUtf8());
        QCOMPARE(first.params.size(), 16);
        // Without a given salt each call makes a new one of 16 bytes; a given salt comes back
        // unchanged, which opening an existing wrap relies on.
        QVERIFY(first.params != second.params);
        const VaultKEKSecret given = *source.secret(QByteArray(16, 'g'));
        QCOMPARE(given.params, QByteArray(16, 'g'));
        QCOMPARE(given.secret.size(), 25);
    }

  private:
    static void appendLengthPrefixedForTest(QByteArray& out, const QByteArray& field) {
        // The length goes out high byte first: 16 becomes 00 10. A field over 65535 bytes would
        // not fit.
        out.append(char(field.size() >> 8));
        out.append(char(field.size() & 0xff));
        out.append(field);
    }
};

VIVEVOD_REGISTER_TEST(KeyWrapTest);
#include "KeyWrapTest.moc"
