/*
 * Pins the byte layout and the errors of two vault envelopes, FOLD for document bodies and FOLM
 * for metadata. Plaintext goes through seal, the result is compared byte by byte or damaged, and
 * open must give back the plaintext or one exact error. FOLD has two layers: a key derived from
 * the vault key, document id and epoch protects a content key in the key box, and the content key
 * protects the body. It therefore opens in one step with the vault key or in two through
 * contentKey. The last tests cover the metadata JSON and the title read from it.
 */
#include "BoundDocumentMetadata.h"
#include "EnvelopeBytes.h"
#include "SealedDocument.h"
#include "VaultLibraryTitleOpener.h"
#include "VaultTestSupport.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// The id is part of the associated data of both boxes, so the row that opens with doc-8 fails on
// the id alone.
const SealedDocument::Context kContext{QStringLiteral("doc-7")};

// Works on its own copy. Toggling a bit is sure to change the byte, whereas writing a fixed value
// could by chance match the random byte already there.
QByteArray flipped(QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

}  // namespace

// The document and metadata envelopes: shape, interplay with an implementation of their own,
// and a table of damaged envelopes with the error each must give.
class SealedEnvelopeTest : public QObject {
    Q_OBJECT

  private slots:
    void documentRoundTripAndSizes() {
        const VaultKey key = freshKey();
        for (const QByteArray& plaintext :
             {QByteArray(), QByteArray("FADE IN:"), QByteArray(70000, 'x')}) {
            const QByteArray envelope =
                *SealedDocument::seal(plaintext, DocumentKey(key, kContext.docId, 7), kContext);
            // The 102 bytes are 12 of header (magic 4, version 1, suite 1, reserved 2, epoch 4), a
            // 2-byte length, a 60-byte key box and 28 around the body. A box adds 28 bytes to what
            // it holds, so a 32-byte content key makes 60. The 8-byte plaintext gives 110.
            QCOMPARE(envelope.size(), 102 + plaintext.size());
            // The explicit 14 is needed because the literal contains zero bytes; without it the
            // array would end after the first six. The tail is epoch 7 in four big-endian bytes,
            // then the key box length 0x003c, which is 60.
            QCOMPARE(envelope.left(14),
                     QByteArray("FOLD\x01\x01\x00\x00\x00\x00\x00\x07\x00\x3c", 14));
            QCOMPARE(SealedDocument::open(envelope, key, kContext).value(), plaintext);
            // The two-step way: the vault key yields the content key from the key box, and the
            // overload of open that takes raw bytes uses it on the body. Both ways must give the
            // same plaintext.
            const QByteArray contentKey = *SealedDocument::contentKey(envelope, key, kContext);
            QCOMPARE(contentKey.size(), 32);
            QCOMPARE(SealedDocument::open(envelope, contentKey, kContext).value(), plaintext);
        }
        const DocumentKey documentKey(key, kContext.docId, 1);
        const QByteArray first = *SealedDocument::seal("same", documentKey, kContext);
        const QByteArray second = *SealedDocument::seal("same", documentKey, kContext);
        // Key, id, epoch and plaintext are the same, so the difference comes from the random bytes
        // each seal draws. Equal envelopes would mean that they had been reused.
        QVERIFY(first != second);
        QCOMPARE(SealedDocument::open(second, key, kContext).value(), QByteArray("same"));
    }

    void metadataRoundTripAndSizes() {
        const VaultKey key = freshKey();
        const QByteArray empty = *SealedMetadata::seal({}, key, QStringLiteral("d"));
        // Six bytes of header (magic, version, suite) plus the 28 a box adds. There is no length
        // field, as the single box fills the rest.
        QCOMPARE(empty.size(), 34);
        QCOMPARE(empty.left(6), QByteArray("FOLM\x01\x01"));
        QCOMPARE(SealedMetadata::open(empty, key, QStringLiteral("d")).value(), QByteArray());
        // The id takes no space in the envelope, yet it must match: what was sealed for d does not
        // authenticate for e.
        QCOMPARE(SealedMetadata::open(*SealedMetadata::seal("{}", key, QStringLiteral("d")), key,
                                      QStringLiteral("e"))
                     .error(),
                 VaultError(VaultCryptoError::authenticationFailed()));
    }

    // Every envelope written by the independent implementation opens here, and with the same
    // keys and nonces this implementation writes the same bytes.
    void matchesAnIndependentImplementation() {
        const QJsonObject vectors = vaultVectors();
        // A failed check returns from the test function, so a missing file stops here. The size
        // checks before the loops matter too, since a loop over an empty array would pass without
        // testing anything.
        QVERIFY2(!vectors.isEmpty(), "vault_vectors.json is missing");
        const VaultKey key = keyOf(hexValue(vectors.value("vaultKey")));
        const QJsonArray folds = vectors.value("fold").toArray();
        QCOMPARE(folds.size(), 3);
        for (const QJsonValue& value : folds) {
            const QJsonObject v = value.toObject();
            const SealedDocument::Context context{v.value("docId").toString()};
            // A double holds each 32-bit epoch exactly, while toInt would give its default of 0
            // for an epoch above 2147483647.
            const auto epoch = static_cast<std::uint32_t>(v.value("epoch").toDouble());
            const QByteArray envelope = hexValue(v.value("envelope"));
            const QByteArray plaintext = hexValue(v.value("plaintext"));
            QCOMPARE(DocumentKey(key, context.docId, epoch).key().toHex(),
                     hexValue(v.value("documentKey")).toHex());
            QCOMPARE(SealedDocument::open(envelope, key, context).value(), plaintext);
            // Keep the blocks in file order, because they are handed out in place of the random
            // bytes that seal asks for.
            QList<QByteArray> random;
            for (const QJsonValue& block : v.value("random").toArray()) {
                random.append(hexValue(block));
            }
            // Seal takes no random source as an argument, so this object works by being alive
            // during the call. The usedExactly check then fails when seal draws a different number
            // of blocks, even if the envelope were right.
            ScriptedRandom scripted(random);
            QCOMPARE(
                SealedDocument::seal(plaintext, DocumentKey(key, context.docId, epoch), context)
                    ->toHex(),
                envelope.toHex());
            QVERIFY(scripted.usedExactly());
        }
        const QJsonArray folms = vectors.value("folm").toArray();
        QCOMPARE(folms.size(), 2);
        for (const QJsonValue& value : folms) {
            const QJsonObject v = value.toObject();
            const QString docId = v.value("docId").toString();
            const QByteArray envelope = hexValue(v.value("envelope"));
            QCOMPARE(metadataKey(key, docId).toHex(), hexValue(v.value("metadataKey")).toHex());
            QCOMPARE(SealedMetadata::open(envelope, key, docId).value(),
                     hexValue(v.value("plaintext")));
            // One block is enough here, as metadata has a single box and no content key to draw.
            ScriptedRandom scripted({hexValue(v.value("random").toArray().first())});
            QCOMPARE(SealedMetadata::seal(hexValue(v.value("plaintext")), key, docId)->toHex(),
                     envelope.toHex());
            QVERIFY(scripted.usedExactly());
        }
    }

    // Qt Test calls this before the function of the same name without _data and runs that one once
    // per row. The column names must match the names given to QFETCH there.
    void damagedDocumentEnvelopes_data() {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<QString>("docId");
        QTest::addColumn<QString>("error");
        // The envelopes are sealed here and opened in another function, so both build the same
        // fixed key. A fresh key in either place would make the damaged rows fail authentication
        // for the wrong reason.
        const VaultKey key = keyOf(QByteArray(32, '\x07'));
        const QByteArray good =
            *SealedDocument::seal("the body", DocumentKey(key, kContext.docId, 7), kContext);
        const QByteArray metadata = *SealedMetadata::seal("{}", key, kContext.docId);
        const QString id = kContext.docId;
        QTest::newRow("other document id")
            << good << QStringLiteral("doc-8") << "authenticationFailed";
        // Byte 11 is the low byte of the epoch in bytes 8 to 11. Open takes the epoch from the
        // envelope, so it derives the key for epoch 8 and the key box no longer opens.
        QTest::newRow("epoch 7 patched to 8")
            << patched(good, 11, 8) << id << "authenticationFailed";
        // Nonzero reserved bytes are no format error of their own. They are caught because the
        // header is authenticated along with the key box.
        QTest::newRow("reserved FF FF")
            << patched(patched(good, 6, '\xff'), 7, '\xff') << id << "authenticationFailed";
        // Offset 30 lies in the key box, bytes 14 to 73, and offset 80 in the body box, which
        // starts at 74.
        QTest::newRow("key box bit") << flipped(good, 30) << id << "authenticationFailed";
        QTest::newRow("body bit") << flipped(good, 80) << id << "authenticationFailed";
        QTest::newRow("body tag bit")
            << flipped(good, good.size() - 1) << id << "authenticationFailed";
        // A body box needs at least 28 bytes, so 0 or 27 of them count as truncated. Losing just
        // the last byte leaves 35 of 36, which is long enough to try, and then authentication
        // fails.
        QTest::newRow("cut after key box") << good.left(74) << id << "truncated";
        QTest::newRow("cut inside body") << good.left(74 + 27) << id << "truncated";
        QTest::newRow("cut last byte")
            << good.left(good.size() - 1) << id << "authenticationFailed";
        // The length promises 60 bytes but 40 - 14 = 26 are there. A length that overruns the
        // envelope is malformedLength, while a cut inside the fixed fields before it is truncated.
        QTest::newRow("cut inside key box") << good.left(40) << id << "malformedLength";
        QTest::newRow("cut inside length") << good.left(13) << id << "truncated";
        QTest::newRow("cut inside epoch") << good.left(10) << id << "truncated";
        QTest::newRow("cut inside reserved") << good.left(7) << id << "truncated";
        QTest::newRow("cut inside magic") << good.left(3) << id << "truncated";
        QTest::newRow("empty") << QByteArray() << id << "truncated";
        QTest::newRow("metadata envelope") << metadata << id << "notAnEnvelope(FOLD)";
        QTest::newRow("magic not UTF-8") << patched(good, 0, '\xff') << id << "notAnEnvelope(FOLD)";
        QTest::newRow("version 2") << patched(good, 4, 2) << id << "unsupportedVersion(2)";
        // The version is judged before the suite byte is needed. These five bytes therefore name
        // version 2, while the same five with version 1 are truncated.
        QTest::newRow("version 2, short")
            << QByteArray("FOLD\x02", 5) << id << "unsupportedVersion(2)";
        QTest::newRow("suite 0") << patched(good, 5, 0) << id << "unsupportedSuite(0)";
        QTest::newRow("missing suite") << QByteArray("FOLD\x01", 5) << id << "truncated";
        // Two envelopes spliced: the key box of one, the body of another.
        const QByteArray other =
            *SealedDocument::seal("the body", DocumentKey(key, kContext.docId, 7), kContext);
        // Key, id, epoch and header are equal, so the first 74 bytes would open on their own. The
        // body fails because it was sealed under the other envelope's content key and bound to the
        // other key box.
        QTest::newRow("spliced") << good.left(74) + other.mid(74) << id << "authenticationFailed";
    }
    void damagedDocumentEnvelopes() {
        QFETCH(QByteArray, envelope);
        QFETCH(QString, docId);
        QFETCH(QString, error);
        const auto opened = SealedDocument::open(envelope, keyOf(QByteArray(32, '\x07')),
                                                 SealedDocument::Context{docId});
        // Must come first, since error() may be asked only of a result that failed.
        QVERIFY(!opened);
        QCOMPARE(shortName(opened.error()), error);
    }

    void damagedMetadataEnvelopes() {
        const VaultKey key = keyOf(QByteArray(32, '\x07'));
        const QString id = QStringLiteral("doc-7");
        const QByteArray good = *SealedMetadata::seal("{\"tags\":[],\"title\":\"x\"}", key, id);
        const QByteArray document =
            *SealedDocument::seal("x", DocumentKey(key, id, 0), SealedDocument::Context{id});
        // The header is 6 bytes. Cutting at 6 + 27 leaves a box one byte short of its minimum of
        // 28, cutting at 5 removes the suite byte, and offset 10 is four bytes into the box.
        const struct {
            QByteArray envelope;
            const char* error;
        } table[] = {
            {document, "notAnEnvelope(FOLM)"},
            {patched(good, 1, '\x80'), "notAnEnvelope(FOLM)"},
            {patched(good, 4, 3), "unsupportedVersion(3)"},
            {patched(good, 5, 2), "unsupportedSuite(2)"},
            {good.left(6 + 27), "truncated"},
            {good.left(5), "truncated"},
            {flipped(good, 10), "authenticationFailed"},
            {flipped(good, good.size() - 1), "authenticationFailed"},
        };
        for (const auto& row : table) {
            const auto opened = SealedMetadata::open(row.envelope, key, id);
            QVERIFY(!opened);
            QCOMPARE(shortName(opened.error()), QString::fromLatin1(row.error));
        }
        QCOMPARE(shortName(SealedMetadata::open(good, freshKey(), id).error()),
                 QStringLiteral("authenticationFailed"));
    }

    // A key box that authenticates but holds 16 bytes: the whole open refuses it by length, the
    // first half hands it out as it is, and the second half refuses a short key before any
    // cipher call.
    void shortContentKey() {
        const VaultKey key = freshKey();
        const DocumentKey documentKey(key, kContext.docId, 3);
        // The last byte is epoch 3, the same as in the document key above. Open derives its key
        // from the epoch it reads here, so the two must agree.
        QByteArray envelope("FOLD\x01\x01\x00\x00\x00\x00\x00\x03", 12);
        // The order of these steps is part of the format. The key box is bound to the 12 header
        // bytes and the id. Then the length, 16 + 28 = 44, and the box are appended, and the body
        // is bound to all 58 bytes so far. In another order the boxes would fail authentication
        // and the length check would never be reached.
        const QByteArray keyBox = *sealBox(QByteArray(16, 'c'), documentKey.key(),
                                           boxAssociatedData(envelope, kContext.docId));
        appendLengthPrefixed(envelope, keyBox);
        envelope +=
            *sealBox("body", QByteArray(32, 'c'), boxAssociatedData(envelope, kContext.docId));
        QCOMPARE(SealedDocument::open(envelope, key, kContext).error(),
                 VaultError(VaultCryptoError::invalidKeyLength(16)));
        QCOMPARE(SealedDocument::contentKey(envelope, key, kContext).value(), QByteArray(16, 'c'));
        QCOMPARE(SealedDocument::open(envelope, QByteArray(16, 'c'), kContext).error(),
                 VaultError(VaultCryptoError::invalidKeyLength(16)));
    }

    void metadataJson() {
        BoundDocumentMetadata metadata{
            QStringLiteral("Title"), std::nullopt, {QStringLiteral("a")}};
        // The exact bytes count: compact, names in alphabetical order, and an absent folder left
        // out. Reading is looser, with a null folder taken as absent and the unknown x ignored,
        // but both title and tags are required.
        QCOMPARE(metadata.toJson(), QByteArray("{\"tags\":[\"a\"],\"title\":\"Title\"}"));
        metadata.folder = QStringLiteral("F");
        QCOMPARE(metadata.toJson(),
                 QByteArray("{\"folder\":\"F\",\"tags\":[\"a\"],\"title\":\"Title\"}"));
        QCOMPARE(BoundDocumentMetadata::fromJson(metadata.toJson()).value(), metadata);
        QCOMPARE(
            BoundDocumentMetadata::fromJson("{\"title\":\"T\",\"folder\":null,\"tags\":[],\"x\":1}")
                ->folder,
            std::nullopt);
        QVERIFY(!BoundDocumentMetadata::fromJson("{\"title\":\"T\"}"));
        QVERIFY(!BoundDocumentMetadata::fromJson("{\"tags\":[]}"));
        QVERIFY(!BoundDocumentMetadata::fromJson("not json"));
    }

    void titleOpener() {
        const VaultKey key = freshKey();
        const VaultLibraryTitleOpener opener(key);
        const QString id = QStringLiteral("doc-1");
        const auto seal = [&](const QByteArray& json) {
            return *SealedMetadata::seal(json, key, id);
        };
        // White space goes at both ends and stays between the words. A title of white space alone
        // is a success that holds no title, not an error.
        QCOMPARE(opener.title(seal("{\"title\":\"  Night Shift \\n\",\"tags\":[]}"), id).value(),
                 std::optional<QString>(QStringLiteral("Night Shift")));
        QCOMPARE(opener.title(seal("{\"title\":\" \\n \",\"tags\":[]}"), id).value(), std::nullopt);
        QCOMPARE(
            opener.title(seal("{\"title\":\"x\",\"tags\":[]}"), QStringLiteral("doc-2")).error(),
            VaultError(VaultCryptoError::authenticationFailed()));
        QCOMPARE(VaultLibraryTitleOpener(freshKey())
                     .title(seal("{\"title\":\"x\",\"tags\":[]}"), id)
                     .error(),
                 VaultError(VaultCryptoError::authenticationFailed()));
        QCOMPARE(opener.title("FOLDxxxx", id).error(),
                 VaultError(VaultFormatError::notAnEnvelope(QStringLiteral("FOLM"))));
        // The envelope authenticates but its JSON lacks tags, so a decode error comes back
        // although the title itself is there.
        QVERIFY(std::holds_alternative<VaultDecodeError>(
            opener.title(seal("{\"title\":\"x\"}"), id).error()));
        // The independent implementation's metadata, title with spaces and a line break.
        const QJsonObject v = vaultVectors().value("folm").toArray().at(1).toObject();
        QCOMPARE(VaultLibraryTitleOpener(keyOf(hexValue(vaultVectors().value("vaultKey"))))
                     .title(hexValue(v.value("envelope")), v.value("docId").toString())
                     .value(),
                 std::optional<QString>(QStringLiteral("The Long Night")));
    }

  private:
    // Builds the names used in the tables. Format errors carry the expected magic or the version
    // or suite found; other errors go through describe, so its text for a failed authentication
    // must equal the one in the tables. As it is no slot, Qt Test does not run it as a test.
    static QString shortName(const VaultError& error) {
        if (const auto* format = std::get_if<VaultFormatError>(&error)) {
            switch (format->kind) {
                case VaultFormatError::Kind::notAnEnvelope:
                    return QStringLiteral("notAnEnvelope(%1)").arg(format->expected);
                case VaultFormatError::Kind::unsupportedVersion:
                    return QStringLiteral("unsupportedVersion(%1)").arg(format->value);
                case VaultFormatError::Kind::unsupportedSuite:
                    return QStringLiteral("unsupportedSuite(%1)").arg(format->value);
                case VaultFormatError::Kind::truncated:
                    return QStringLiteral("truncated");
                case VaultFormatError::Kind::malformedLength:
                    return QStringLiteral("malformedLength");
            }
        }
        return describe(error);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included after the class, as done
// below.
VIVEVOD_REGISTER_TEST(SealedEnvelopeTest);
#include "SealedEnvelopeTest.moc"
