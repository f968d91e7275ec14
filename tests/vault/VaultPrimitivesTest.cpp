/*
 * Pins down the building blocks beneath the vault: hashing, key derivation, authenticated
 * encryption, info strings, length-prefixed fields and sealed boxes. Published vectors fix the
 * crypto calls first, and the later tests then use those calls to state what derived keys must be.
 * Exact byte layouts are spelled out because a change to one would alter derived keys or make
 * existing data unreadable. Failure cases check which error comes back, not merely that one does.
 */
#include "EnvelopeBytes.h"
#include "VaultCrypto.h"
#include "VaultKey.h"
#include "VaultTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

// The primitives against their published answers, and the byte layer's edge cases.
class VaultPrimitivesTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs the slot of the same name without _data once for each row here. Column names
    // and types must match the QFETCH lines there.
    void hkdfMatchesRfc5869_data() {
        QTest::addColumn<QByteArray>("ikm");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("okm");
        QTest::newRow("case 1")
            << QByteArray(22, '\x0b') << hex("000102030405060708090a0b0c")
            << hex("f0f1f2f3f4f5f6f7f8f9") << 42
            << hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4"
                   "c5bf34007208d5b887185865");
        QByteArray longIkm, longSalt, longInfo;
        // Gives three 80-byte runs: 0x00 to 0x4f, 0x60 to 0xaf and 0xb0 to 0xff. Asking for 82
        // bytes takes three 32-byte SHA-256 blocks with the last one cut short.
        for (int i = 0; i < 80; ++i) {
            longIkm.append(char(i));
            longSalt.append(char(0x60 + i));
            longInfo.append(char(0xb0 + i));
        }
        QTest::newRow("case 2")
            << longIkm << longSalt << longInfo << 82
            << hex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19af"
                   "a97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9"
                   "aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87");
        // An absent salt has to work, since document keys are derived without one.
        QTest::newRow("case 3, no salt, no info")
            << QByteArray(22, '\x0b') << QByteArray() << QByteArray() << 42
            << hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b6"
                   "1a96c8");
    }
    void hkdfMatchesRfc5869() {
        QFETCH(QByteArray, ikm);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, info);
        QFETCH(int, length);
        QFETCH(QByteArray, okm);
        // Compared as hex so that a mismatch prints readably.
        QCOMPARE(vaultcrypto::hkdfSha256(ikm, salt, info, length).toHex(), okm.toHex());
    }

    // The sealed column is the ciphertext followed by the 16-byte tag. Case 13 has no plaintext,
    // so its 16 bytes are all tag; case 14 has 16 plus 16 bytes.
    void gcmMatchesPublishedVectors_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("nonce");
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<QByteArray>("aad");
        QTest::addColumn<QByteArray>("sealed");
        QTest::newRow("test case 13")
            << QByteArray(32, '\0') << QByteArray(12, '\0') << QByteArray() << QByteArray()
            << hex("530f8afbc74536b9a963b4f1c4cb738b");
        QTest::newRow("test case 14")
            << QByteArray(32, '\0') << QByteArray(12, '\0') << QByteArray(16, '\0') << QByteArray()
            << hex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
        QTest::newRow("test case 16")
            << hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308")
            << hex("cafebabefacedbaddecaf888")
            << hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c9595680"
                   "9532fcf0e2449a6b525b16aedf5aa0de657ba637b39")
            << hex("feedfacedeadbeeffeedfacedeadbeefabaddad2")
            << hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590db"
                   "b3da7b08b1056828838c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b");
    }
    void gcmMatchesPublishedVectors() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, nonce);
        QFETCH(QByteArray, plaintext);
        QFETCH(QByteArray, aad);
        QFETCH(QByteArray, sealed);
        QCOMPARE(vaultcrypto::aesGcmEncrypt(key, nonce, plaintext, aad)->toHex(), sealed.toHex());
        QByteArray opened;
        QVERIFY(vaultcrypto::aesGcmDecrypt(key, nonce, sealed, aad, &opened));
        QCOMPARE(opened, plaintext);
        QByteArray altered = sealed;
        // Flips one bit in the final byte, which lies in the tag for all rows, including the one
        // with an empty plaintext. Decryption has to fail even though the ciphertext is intact.
        altered[altered.size() - 1] = char(altered.back() ^ 1);
        QVERIFY(!vaultcrypto::aesGcmDecrypt(key, nonce, altered, aad, &opened));
    }

    void sha256MatchesFips180() {
        QCOMPARE(vaultcrypto::sha256("").toHex(),
                 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        QCOMPARE(vaultcrypto::sha256("abc").toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // This message is 56 bytes long, so the padding and length no longer fit in its 64-byte
        // block and a second block is hashed.
        QCOMPARE(
            vaultcrypto::sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").toHex(),
            QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
    }

    void infoStrings() {
        // A part is joined to the label by one zero byte: 21 for "vivevod/vault/v1/meta", 1 for
        // the separator and 11 for "doc_pending" make 33. With no parts there is no trailing
        // separator.
        const QByteArray meta = vaultInfo(QStringLiteral("meta"), {"doc_pending"});
        QCOMPARE(meta.size(), 33);
        // The explicit size is required, because a plain C string would end at the embedded zero
        // byte.
        QCOMPARE(meta, QByteArray("vivevod/vault/v1/meta\0doc_pending", 33));
        QCOMPARE(vaultInfo(QStringLiteral("meta"), {}), QByteArray("vivevod/vault/v1/meta"));
        QCOMPARE(vaultInfo(QStringLiteral("wrap"), {"recovery_code"}),
                 QByteArray("vivevod/vault/v1/wrap\0recovery_code", 35));
    }

    void documentKeysFollowIdAndEpoch() {
        const VaultKey key = keyOf(QByteArray(32, '\x11'));
        const QString id = QStringLiteral("doc");
        // The epoch enters the info as four big-endian bytes; an empty id keeps its separator.
        const auto expect = [&](const QString& docId, const char* epochBytes, std::uint32_t epoch) {
            // Rebuilds the info by hand instead of calling vaultInfo, so a change of layout there
            // is caught. For "doc" it is 21 + 3 + 1 + 4 = 29 bytes; for an empty id it is 26.
            const QByteArray info = QByteArray("vivevod/vault/v1/doc\0", 21) + docId.toUtf8() +
                                    QByteArray(1, '\0') + QByteArray(epochBytes, 4);
            QCOMPARE(DocumentKey(key, docId, epoch).key(),
                     vaultcrypto::hkdfSha256(key.rawBytes(), {}, info, 32));
        };
        expect(id, "\x00\x00\x00\x00", 0);
        expect(id, "\xff\xff\xff\xff", 4294967295u);
        // 258 is 0x0102, so swapped byte order would show up here, while the all-zero and all-ones
        // epochs read the same either way.
        expect(id, "\x00\x00\x01\x02", 258);
        expect(QString(), "\x00\x00\x00\x07", 7);

        // Deriving twice gives the same key, while changing only the epoch, the id or the vault
        // key gives another.
        const DocumentKey base(key, id, 1);
        QCOMPARE(DocumentKey(key, id, 1).key(), base.key());
        QVERIFY(DocumentKey(key, id, 2).key() != base.key());
        QVERIFY(DocumentKey(key, QStringLiteral("dod"), 1).key() != base.key());
        QVERIFY(DocumentKey(keyOf(QByteArray(32, '\x12')), id, 1).key() != base.key());
        QCOMPARE(base.docId(), id);
        QCOMPARE(base.epoch(), 1u);
        QCOMPARE(metadataKey(key, id), metadataKey(key, id));
        // The metadata key and the document key for one id must stay distinct, although both come
        // from the same vault key.
        QVERIFY(metadataKey(key, id) != base.key());
    }

    void vaultKeyLengths() {
        // Tries empty input and one byte either side of the required 32. The error carries the
        // actual length as well as the expected one.
        for (int length : {0, 31, 33}) {
            const auto key = VaultKey::fromData(QByteArray(length, 'k'));
            QVERIFY(!key);
            QCOMPARE(key.error(), VaultCryptoError::invalidKeyLength(length));
            QCOMPARE(key.error().expected, 32);
        }
        const QByteArray raw =
            hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        QCOMPARE(VaultKey::fromData(raw)->rawBytes(), raw);
        QVERIFY(VaultKey::generate()->rawBytes() != VaultKey::generate()->rawBytes());
        QCOMPARE(VaultKey::generate()->rawBytes().size(), 32);
    }

    void lengthPrefixedFields() {
        QByteArray written;
        appendUInt16BE(written, 0x0102);
        appendLengthPrefixed(written, "abc");
        // Big-endian 0x0102, then the length 0x0003, then the text: 2 + 2 + 3 = 7 bytes. The
        // literal is split because the hex escape would otherwise swallow the letters "abc" as
        // further digits.
        QCOMPARE(written, QByteArray("\x01\x02\x00\x03"
                                     "abc",
                                     7));

        // A zero length is a valid, empty field and not an error.
        EnvelopeReader empty{QByteArray("\x00\x00", 2), 0};
        QCOMPARE(empty.readLengthPrefixed().value(), QByteArray());
        // The prefix promises 5 bytes but 4 follow, which is a malformed length. Input too short
        // to hold the two-byte prefix itself counts as truncated instead.
        EnvelopeReader tooLong{QByteArray("\x00\x05"
                                          "abcd",
                                          6),
                               0};
        QCOMPARE(tooLong.readLengthPrefixed().error(), VaultFormatError::malformedLength());
        EnvelopeReader cut{QByteArray("\x00", 1), 0};
        QCOMPARE(cut.readLengthPrefixed().error(), VaultFormatError::truncated());
        // Negative and oversized reads fail without moving the position, so the following read(2)
        // still gets both bytes. Only then is the reader at its end.
        EnvelopeReader reader{QByteArray("xy"), 0};
        QCOMPARE(reader.read(-1).error(), VaultFormatError::truncated());
        QCOMPARE(reader.read(3).error(), VaultFormatError::truncated());
        QCOMPARE(reader.read(2).value(), QByteArray("xy"));
        QCOMPARE(reader.readByte().error(), VaultFormatError::truncated());
    }

    void sealedBoxes() {
        const QByteArray key(32, '\x42');
        const QByteArray aad = boxAssociatedData("prefix", QStringLiteral("doc-1"));
        QCOMPARE(aad, QByteArray("prefix\0doc-1", 12));
        const QByteArray empty = *sealBox({}, key, aad);
        // A box is a 12-byte nonce, the ciphertext and a 16-byte tag, so 28 bytes is the smallest
        // possible. One byte less is reported as truncated, before authentication comes into it.
        QCOMPARE(empty.size(), 28);
        QCOMPARE(openSealedBox(empty, key, aad).value(), QByteArray());
        QCOMPARE(openSealedBox(empty.left(27), key, aad).error(),
                 VaultError(VaultFormatError::truncated()));
        QByteArray flipped = empty;
        // With no ciphertext the tag occupies bytes 12 to 27, so index 20 alters the tag and
        // leaves the nonce alone.
        flipped[20] = char(flipped[20] ^ 0x08);
        QCOMPARE(openSealedBox(flipped, key, aad).error(),
                 VaultError(VaultCryptoError::authenticationFailed()));
        const QByteArray thirtyTwo = *sealBox(QByteArray(32, 'k'), key, aad);
        QCOMPARE(thirtyTwo.size(), 60);
        // The document id is part of the associated data, so a box moved to another document does
        // not open. The error is the same as for a wrong key.
        QCOMPARE(openSealedBox(thirtyTwo, key, boxAssociatedData("prefix", QStringLiteral("doc-2")))
                     .error(),
                 VaultError(VaultCryptoError::authenticationFailed()));
        QCOMPARE(openSealedBox(thirtyTwo, QByteArray(32, '\x43'), aad).error(),
                 VaultError(VaultCryptoError::authenticationFailed()));
        // A fresh nonce every time.
        QVERIFY(sealBox("same", key, aad)->left(12) != sealBox("same", key, aad)->left(12));
    }
};

VIVEVOD_REGISTER_TEST(VaultPrimitivesTest);
#include "VaultPrimitivesTest.moc"
