/*
 * Checks how the sync records are read from and written to JSON, and how a SyncError presents
 * itself. Two helpers drive most of the decoding checks: one gives the failure text of a decode,
 * the other just whether it worked, so a case is a JSON literal and its expected outcome. Encoding
 * checks compare or search the written bytes, because a member without a value is written as null
 * in some records and left out in others. The slots share no state; the table of errors is walked
 * by index, one Qt Test row per error.
 */
#include "SyncError.h"
#include "SyncRecords.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::sync;

namespace {

// Gives an empty string when the decode succeeds. A caller that checks what the text does not say
// must therefore also check that it is not empty, or a successful decode would pass.
template <typename R>
QString failureOf(const QByteArray& json) {
    const auto decoded = decodeRecord<R>(json);
    return decoded ? QString() : decoded.error().detail;
}

// Drops the failure text, so a false result does not tell which member was rejected. A rejected
// case proves most when it differs from a decodable one in a single member.
template <typename R>
bool decodes(const QByteArray& json) {
    return decodeRecord<R>(json).has_value();
}

}  // namespace

// Qt Test runs the private slots as tests, except the one ending in _data, which supplies rows to
// the slot with the same stem. A failed check returns from its slot at once, so the checks after
// it are not run.
class SyncRecordsTest : public QObject {
    Q_OBJECT
  private slots:
    void base64IsStrictAndDescribesItsFailure() {
        // Empty text is valid base64 for zero bytes and not a failure. Four characters carry three
        // bytes, so QUJD gives ABC; a single byte needs two characters and two padding signs.
        QCOMPARE(fromBase64Strict(u"").value(), QByteArray());
        QCOMPARE(fromBase64Strict(u"QUJD").value(), QByteArray("ABC"));
        QCOMPARE(fromBase64Strict(u"QQ==").value(), QByteArray("A"));
        // Rejected in turn: missing padding, a space inside, a trailing newline, a lone character
        // before the padding (6 bits, less than a byte), data after the padding, and the URL-safe
        // alphabet. Qt's default decoding skips characters it does not know, so it would let some
        // of these through.
        for (const char16_t* bad : {u"QQ", u"QU JD", u"QUJD\n", u"Q===", u"QQ=A", u"-_-_"}) {
            QVERIFY2(!fromBase64Strict(bad), qPrintable(QString::fromUtf16(bad)));
        }
        // The wrapper's texts: prefix, at most 32 characters, and always the ellipsis.
        QCOMPARE(failureOf<CreateDocumentRequest>("{\"encryptedMetadata\":\"a b\"}"),
                 QStringLiteral("expected base64, got a b\u2026"));
        // 40 is a multiple of four, so the length alone would be valid base64; it is the
        // exclamation marks that fail. The message keeps 32 of them and drops 8.
        const QString forty(40, QLatin1Char('!'));
        QCOMPARE(
            failureOf<CreateDocumentRequest>("{\"encryptedMetadata\":\"" + forty.toUtf8() + "\"}"),
            QStringLiteral("expected base64, got ") + forty.left(32) + QChar(0x2026));
        QCOMPARE(failureOf<UpdateDocumentRequest>("{\"encryptedMetadata\":\"a b\"}"),
                 QStringLiteral("expected base64 or null, got a b\u2026"));
        // A number is a type mismatch, not a base64 failure.
        QVERIFY(!failureOf<CreateDocumentRequest>("{\"encryptedMetadata\":5}")
                     .startsWith(QLatin1String("expected base64")));
        // Needed beside the check above: an empty text does not start with the prefix either, so a
        // number that decoded without failure would pass there.
        QVERIFY(!failureOf<CreateDocumentRequest>("{\"encryptedMetadata\":5}").isEmpty());
    }

    void requiredOptionalAndNullFollowTheConventions() {
        // Optional members: absent or null read as none and are left out when written.
        const auto ticket = decodeRecord<SyncUploadTicket>(
            "{\"ok\":true,\"versionId\":\"v\",\"blobRef\":\"b\",\"uploadUrl\":\"u\","
            "\"uploadMethod\":\"PUT\",\"uploadHeaders\":{},\"parentSeq\":null,\"extra\":1}");
        // The unknown member extra does not fail the decode, so a service may add members without
        // breaking this reader.
        QVERIFY(ticket);
        QVERIFY(!ticket->parentSeq);
        QVERIFY(ticket->uploadHeaders.empty());
        // A null that was read is not written back: the record keeps no difference between an
        // absent and a null parentSeq.
        QVERIFY(!encodeRecord(*ticket).contains("parentSeq"));
        // An empty uploadHeaders object is accepted above, but leaving the member out is not:
        // empty and missing are different for a required member.
        QVERIFY(
            !decodes<SyncUploadTicket>("{\"ok\":true,\"versionId\":\"v\",\"blobRef\":\"b\","
                                       "\"uploadUrl\":\"u\",\"uploadMethod\":\"PUT\"}"));
        // Header values have to be strings; the number 1 is not converted to text.
        QVERIFY(!decodes<SyncUploadTicket>(
            "{\"ok\":true,\"versionId\":\"v\",\"blobRef\":\"b\",\"uploadUrl\":\"u\","
            "\"uploadMethod\":\"PUT\",\"uploadHeaders\":{\"a\":1}}"));
        // Required: missing, null or mistyped fail; ok false still decodes; fractions fail.
        QVERIFY(decodes<SyncAcknowledgement>("{\"ok\":false}"));
        QVERIFY(!decodes<SyncAcknowledgement>("{}"));
        QVERIFY(!decodes<SyncAcknowledgement>("{\"ok\":null}"));
        // No conversion to a boolean either: 1 does not count as true.
        QVERIFY(!decodes<SyncAcknowledgement>("{\"ok\":1}"));
        QVERIFY(!decodes<UploadURLRequest>("{\"byteSize\":2.5}"));
        QVERIFY(decodes<UploadURLRequest>("{\"byteSize\":2}"));
        // The feed: other kinds decode; a page without nextCursor does not.
        QVERIFY(decodes<SyncChangesResponse>(
            "{\"ok\":true,\"changes\":[{\"cursor\":1,\"docId\":\"d\",\"kind\":\"rename\","
            "\"createdAt\":\"2025-03-14T09:26:53Z\"}],\"nextCursor\":1,\"hasMore\":false}"));
        QVERIFY(!decodes<SyncChangesResponse>("{\"ok\":true,\"changes\":[],\"hasMore\":false}"));
        // One bad change fails the page.
        QVERIFY(!decodes<SyncChangesResponse>(
            "{\"ok\":true,\"changes\":[{\"cursor\":1,\"docId\":\"d\"}],\"nextCursor\":1,"
            "\"hasMore\":false}"));
    }

    void recordsWithAWriteRuleOfTheirOwn() {
        CommitVersionRequest commit{QStringLiteral("v1"), std::nullopt, QStringLiteral("dev"),
                                    Base64Data{QByteArray(32, '\x01')}, 10};
        const QByteArray bytes = encodeRecord(commit);
        // Unlike the upload ticket, which leaves an empty parentSeq out, a commit writes it as
        // null. Both spellings have to be kept when the encoding is changed.
        QVERIFY(bytes.contains("\"parentSeq\":null"));
        QCOMPARE(decodeRecord<CommitVersionRequest>(bytes).value(), commit);
        const QString hash = QString::fromLatin1(toBase64(commit.contentHash.bytes));
        // 32 bytes are ten groups of three and two bytes over: 40 characters, then three more and
        // one padding sign, 44 in all. Hence exactly one equals sign at the end.
        QCOMPARE(hash.size(), 44);
        QVERIFY(hash.endsWith(QLatin1String("=")) && !hash.endsWith(QLatin1String("==")));
        commit.parentSeq = 7;
        QVERIFY(encodeRecord(commit).contains("\"parentSeq\":7"));
        // parentSeq is absent here too, yet the failure reported is that of the hash.
        QVERIFY(
            failureOf<CommitVersionRequest>(
                "{\"versionId\":\"v\",\"deviceId\":\"d\",\"contentHash\":\"%%\",\"byteSize\":1}")
                .startsWith(QLatin1String("expected base64, got ")));

        PutKeyWrapRequest wrap{QStringLiteral("device"),
                               std::nullopt,
                               std::nullopt,
                               Base64Data{QByteArray("k")},
                               QStringLiteral("FOLW1-HKDF-AESGCM"),
                               std::nullopt};
        const QByteArray wrapBytes = encodeRecord(wrap);
        // An empty credentialId is written as null, while deviceId and label are left out. The
        // kind value device does not disturb the search, which looks for the longer text deviceId.
        QVERIFY(wrapBytes.contains("\"credentialId\":null"));
        QVERIFY(!wrapBytes.contains("deviceId") && !wrapBytes.contains("label"));
        QCOMPARE(decodeRecord<PutKeyWrapRequest>(wrapBytes).value(), wrap);

        UpdateDocumentRequest update;
        // An update writes just the members that are set, so a fresh one is an empty object and
        // setting deleted adds nothing else.
        QCOMPARE(encodeRecord(update), QByteArray("{}"));
        update.deleted = true;
        QCOMPARE(encodeRecord(update), QByteArray("{\"deleted\":true}"));

        const auto purge = decodeRecord<PurgeDocumentResponse>(
            "{\"ok\":true,\"docId\":\"d\",\"purged\":true,\"purgedAt\":\"t\",\"versionsDeleted\":2,"
            "\"bytesDeleted\":9,\"deviceIds\":[\"a\",null,\"b\"]}");
        QVERIFY(purge);
        // The null in the list is kept as an entry, so the size is 3. presentDeviceIds skips it
        // and keeps the order of the others, and encoding writes the null back in its place.
        QCOMPARE(purge->deviceIds.size(), std::size_t(3));
        QCOMPARE(purge->presentDeviceIds(), (std::vector<QString>{"a", "b"}));
        QVERIFY(encodeRecord(*purge).contains("[\"a\",null,\"b\"]"));
        QVERIFY(!encodeRecord(*purge).contains("lastVersionAt"));

        // Linux is a platform of its own; an unknown platform fails the request record only.
        QCOMPARE(
            encodeRecord(EnrollDeviceRequest{SyncDevicePlatform::linuxDesktop, "Desk", {}}),
            QByteArray("{\"displayName\":\"Desk\",\"platform\":\"linux\",\"publicKey\":\"\"}"));
        QVERIFY(!decodes<EnrollDeviceRequest>(
            "{\"platform\":\"MACOS\",\"displayName\":\"x\",\"publicKey\":\"\"}"));
        QVERIFY(
            decodes<SyncDeviceRecord>("{\"id\":\"i\",\"platform\":\"beos\",\"displayName\":\"x\","
                                      "\"publicKey\":\"\",\"lastSeenAt\":\"t\"}"));
    }

    void bootstrapKeepsAbsentAndEmptyListsApart() {
        // Left without its closing brace so that each case below can end the object itself, with
        // or without revokedWraps.
        const QByteArray base =
            "{\"ownerScope\":\"s\",\"storageEmulator\":false,\"wraps\":[],"
            "\"devices\":[],\"documents\":[]";
        const auto without = decodeRecord<SyncBootstrap>(base + "}");
        const auto empty = decodeRecord<SyncBootstrap>(base + ",\"revokedWraps\":[]}");
        QVERIFY(without && empty);
        QVERIFY(!without->revokedWraps);
        QVERIFY(empty->revokedWraps && empty->revokedWraps->empty());
        // Equality has to tell none from an empty list; otherwise a change from one to the other
        // would look like no change.
        QVERIFY(!(*without == *empty));
        // revokedWraps may be absent, as shown above, so what fails this one is the missing
        // storageEmulator.
        QVERIFY(!decodes<SyncBootstrap>(
            "{\"ownerScope\":\"s\",\"wraps\":[],\"devices\":[],\"documents\":[]}"));
        const auto wrap = decodeRecord<SyncKeyWrapRecord>(
            "{\"id\":\"w\",\"kind\":\"device\",\"wrappedKey\":\"AA==\",\"wrapAlg\":\"a\","
            "\"createdAt\":\"t\"}");
        QVERIFY(wrap);
        QVERIFY(!wrap->credentialId);
        // credentialId was absent in the input but is written as null, so decoding and encoding
        // again does not give the same bytes.
        QVERIFY(encodeRecord(*wrap).contains("\"credentialId\":null"));
    }

    void errorsCarryTheirTextStatusAndClass_data() {
        QTest::addColumn<int>("row");
        // The count has to match the number of entries in rows below: a smaller one leaves entries
        // untested, a larger one reads past the end of the array. The index stands in for the row
        // because Row is local to the test function.
        for (int i = 0; i < 13; ++i) {
            QTest::addRow("%d", i) << i;
        }
    }
    void errorsCarryTheirTextStatusAndClass() {
        QFETCH(int, row);
        struct Row {
            SyncError error;
            const char* text;
            std::optional<int> status;
            bool transient;
            OutboxFailureClass klass;
        };
        // The class follows the kind of error and not its status alone. 409 is superseded for a
        // conflict but permanent for a deleted document, 429 is transient for rateLimited but
        // permanent for clientError, and 404 is remoteMissing for notFound but permanent for
        // storageError. Within storageError the status does decide: 408 is transient, 404 is not.
        const Row rows[] = {
            {SyncError::unauthorized(std::nullopt), "unauthorized(-)", 401, false,
             OutboxFailureClass::authentication},
            {SyncError::forbidden(QStringLiteral("no")), "forbidden(no)", 403, false,
             OutboxFailureClass::authentication},
            {SyncError::notFound(std::nullopt), "notFound(-)", 404, false,
             OutboxFailureClass::remoteMissing},
            {SyncError::conflict(std::nullopt, std::nullopt), "conflict(head: none, -)", 409, false,
             OutboxFailureClass::superseded},
            {SyncError::conflict(SyncConflictHead{42, {}, {}}, QStringLiteral("moved")),
             "conflict(head: seq 42, moved)", 409, false, OutboxFailureClass::superseded},
            {SyncError::documentDeleted(std::nullopt), "documentDeleted(-)", 409, false,
             OutboxFailureClass::permanent},
            {SyncError::rateLimited(30.0), "rateLimited(retryAfter: 30.0)", 429, true,
             OutboxFailureClass::transient},
            {SyncError::rateLimited(std::nullopt), "rateLimited(retryAfter: -)", 429, true,
             OutboxFailureClass::transient},
            {SyncError::clientError(429, std::nullopt), "clientError(429, -)", 429, false,
             OutboxFailureClass::permanent},
            {SyncError::serverError(503, QStringLiteral("busy")), "serverError(503, busy)", 503,
             true, OutboxFailureClass::transient},
            {SyncError::storageError(404, std::nullopt), "storageError(404, -)", 404, false,
             OutboxFailureClass::permanent},
            {SyncError::storageError(408, QStringLiteral("slow")), "storageError(408, slow)", 408,
             true, OutboxFailureClass::transient},
            {SyncError::invalidResponse(QStringLiteral("response was not HTTP")),
             "invalidResponse(response was not HTTP)", std::nullopt, false,
             OutboxFailureClass::permanent},
        };
        const Row& r = rows[row];
        QCOMPARE(r.error.description(), QString::fromUtf8(r.text));
        // Compared as optionals, so the invalidResponse row checks that there is no status at all,
        // not a status of 0.
        QCOMPARE(r.error.httpStatus(), r.status);
        QCOMPARE(r.error.isTransient(), r.transient);
        QCOMPARE(toString(r.error.outboxClass()), toString(r.klass));
        // Independent of the row and repeated with each. Together with the 30.0 entry it shows
        // that whole and fractional seconds are both written with one decimal.
        QCOMPARE(SyncError::rateLimited(1.5).description(),
                 QStringLiteral("rateLimited(retryAfter: 1.5)"));
    }

    void conflictHeadNeedsItsSequenceNumber() {
        const auto head = decodeRecord<SyncConflictHead>("{\"seq\":3}");
        // The test of head comes first, so a failed decode ends the expression before the members
        // are read.
        QVERIFY(head && !head->versionId && !head->deviceId);
        QVERIFY(!decodes<SyncConflictHead>("{\"versionId\":\"v\"}"));
    }
};

// The Q_OBJECT class is declared in a .cpp, so its generated moc code has to be included after it,
// as done below; without it the meta-object is undefined at link time.
VIVEVOD_REGISTER_TEST(SyncRecordsTest);
#include "SyncRecordsTest.moc"
