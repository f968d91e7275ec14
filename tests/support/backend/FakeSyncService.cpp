// g++ 12 reports JSONValue temporaries and std::optional members as maybe uninitialised here
// (known false reports of its variant and optional code).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "FakeSyncService.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace vivevod::test {
namespace {

using Answer = FakeBackendService::Answer;

// An empty array stands in when the writer gives no result, so the caller still gets an answer,
// with an empty body.
QByteArray jsonBytes(const JSONValue& value) {
    json::Writer writer(json::Writer::Style::Canonical);
    value.toJson(writer);
    return writer.finish().value_or(QByteArray());
}

// Takes the body by value because it adds the "ok" field itself; a field of that name in the
// caller's object is overwritten. Routes that create a row pass 201.
Answer ok(JSONObject body, int status = 200) {
    body[QStringLiteral("ok")] = JSONValue(true);
    return Answer{status, jsonBytes(JSONValue(std::move(body))), "application/json"};
}

// Fields in extra go out beside "error", which is how the two kinds of 409 below are told apart:
// one carries "reason", the other can carry "head".
Answer error(int status, const QString& message, JSONObject extra = {}) {
    extra[QStringLiteral("error")] = JSONValue(message);
    return Answer{status, jsonBytes(JSONValue(std::move(extra))), "application/json"};
}

// The prefix shows the kind of row when reading a failed test. Prefix and UUID hold nothing but
// letters, digits, underscores and hyphens, so a blob key can go into a storage URL without
// escaping.
QString newId(const char* prefix) {
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

JSONValue text(const QString& s) {
    return JSONValue(s);
}

// qint64 is long long, which need not be the same type as std::int64_t, so the cast settles which
// JSONValue constructor is meant.
JSONValue integer(qint64 v) {
    return JSONValue(std::int64_t(v));
}

JSONValue base64(const QByteArray& bytes) {
    return JSONValue(QString::fromLatin1(bytes.toBase64()));
}

// Holds the request's JSON object and reads typed fields from it. A missing field, a null one and
// one of the wrong type all come back as nullopt, so a route can check its required fields with
// one test and answer 400.
struct Body {
    JSONObject object;
    bool valid = false;
    // Treats a JSON null like an absent key. Where the two must differ, as for parentSeq in a
    // commit, the code has to look into the object itself. The pointer refers into this Body and
    // is good for as long as the Body lives unchanged.
    const JSONValue* get(const char* key) const {
        const auto it = object.find(QString::fromLatin1(key));
        return it == object.end() || it->second.isNull() ? nullptr : &it->second;
    }
    std::optional<QString> string(const char* key) const {
        const JSONValue* v = get(key);
        return v && v->asString() ? std::optional<QString>(*v->asString()) : std::nullopt;
    }
    std::optional<qint64> number(const char* key) const {
        const JSONValue* v = get(key);
        if (v && v->asInt()) {
            return *v->asInt();
        }
        return std::nullopt;
    }
    // Nullopt means that the field is absent or not a string; it is no verdict on the base64 text.
    // An empty string is a present field with no bytes.
    std::optional<QByteArray> bytes(const char* key) const {
        const auto s = string(key);
        return s ? std::optional<QByteArray>(QByteArray::fromBase64(s->toLatin1())) : std::nullopt;
    }
};

// A body that does not parse, or whose root is not an object, gives an empty object instead of an
// error. This lets handle() parse ahead of routing, for GET requests too, and leaves the 400 to
// the field checks of each route.
Body parse(const QByteArray& bytes) {
    Body body;
    const auto doc = json::Document::parse(bytes);
    if (doc && doc->root().isObject()) {
        const JSONValue value = JSONValue::fromJson(doc->root());
        body.object = *value.asObject();
        body.valid = true;
    }
    return body;
}

}  // namespace

// Opens the database, creates the tables and hooks handle() into the backend. An empty path means
// a database in memory that ends with this object; with a file path, a later instance finds the
// rows again, since the tables are created only if they do not exist.
FakeSyncService::FakeSyncService(FakeBackendService* backend, const QString& databasePath)
    : QObject(backend), m_backend(backend) {
    // Qt keeps connections in a process-wide list by name. A fresh name for each instance lets
    // several services live side by side without replacing each other's connection.
    m_connection = newId("fake-sync-");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(databasePath.isEmpty() ? QStringLiteral(":memory:") : databasePath);
    if (!db.open()) {
        qFatal("fake sync service: cannot open its database");
    }
    QSqlQuery q(db);
    // A versions row joins a document to a blob and stays at committed = 0, without seq, until its
    // commit. The blobs row holds the signature from the start and gets its bytes with the PUT.
    // AUTOINCREMENT keeps change cursors rising and never reuses one, which paging by cursor
    // relies on.
    for (const char* statement :
         {"CREATE TABLE IF NOT EXISTS devices(id TEXT PRIMARY KEY, owner TEXT, platform TEXT, "
          "displayName TEXT, publicKey BLOB, lastSeenAt TEXT)",
          "CREATE TABLE IF NOT EXISTS wraps(id TEXT PRIMARY KEY, owner TEXT, kind TEXT, "
          "credentialId BLOB, deviceId TEXT, wrappedKey BLOB, wrapAlg TEXT, label TEXT, "
          "createdAt TEXT, revokedAt TEXT)",
          "CREATE TABLE IF NOT EXISTS documents(id TEXT PRIMARY KEY, owner TEXT, metadata BLOB, "
          "deleted INTEGER DEFAULT 0, headSeq INTEGER, headVersionId TEXT, byteSize INTEGER, "
          "versionCount INTEGER DEFAULT 0, updatedAt TEXT)",
          "CREATE TABLE IF NOT EXISTS versions(id TEXT PRIMARY KEY, docId TEXT, blobKey TEXT, "
          "seq INTEGER, deviceId TEXT, byteSize INTEGER, committed INTEGER DEFAULT 0)",
          "CREATE TABLE IF NOT EXISTS blobs(key TEXT PRIMARY KEY, sig TEXT, bytes BLOB)",
          "CREATE TABLE IF NOT EXISTS changes(cursor INTEGER PRIMARY KEY AUTOINCREMENT, "
          "owner TEXT, docId TEXT, versionId TEXT, kind TEXT, seq INTEGER, createdAt TEXT)"}) {
        if (!q.exec(QString::fromLatin1(statement))) {
            qFatal("fake sync service: %s", qPrintable(q.lastError().text()));
        }
    }
    // The lambda holds a bare this, so the handler must be taken off the backend before this
    // object goes; the destructor does that.
    m_backend->setHandler([this](const FakeBackendService::Request& request,
                                 const std::optional<FakeBackendService::Account>& account) {
        return handle(request, account);
    });
}

// The handler goes first, so that no request can reach handle() once the connection is closed.
FakeSyncService::~FakeSyncService() {
    m_backend->setHandler(nullptr);
    // The connection is fetched as a temporary that dies with this statement. removeDatabase()
    // expects no handle or query on the connection to be left, or Qt warns that it is still in
    // use.
    QSqlDatabase::database(m_connection).close();
    QSqlDatabase::removeDatabase(m_connection);
}

// Gives the committed versions with their stored bytes, oldest first. An upload that was started
// but not committed is left out, and a purged document or an unknown ID gives an empty list.
std::vector<FakeSyncService::Version> FakeSyncService::versions(const QString& docId) const {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(
        QStringLiteral("SELECT v.seq, v.id, v.deviceId, b.bytes FROM versions v JOIN blobs b "
                       "ON b.key = v.blobKey WHERE v.docId = ? AND v.committed = 1 "
                       "ORDER BY v.seq"));
    q.addBindValue(docId);
    q.exec();
    std::vector<Version> out;
    while (q.next()) {
        out.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                       q.value(3).toByteArray()});
    }
    return out;
}

// Nullopt covers an unknown document, a failed query and a document without a commit. Deleting or
// purging leaves headSeq in the row, so a deleted document still reports its last head.
std::optional<qint64> FakeSyncService::headSeq(const QString& docId) const {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT headSeq FROM documents WHERE id = ?"));
    q.addBindValue(docId);
    if (!q.exec() || !q.next() || q.value(0).isNull()) {
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

// Counts the rows of every owner, not of one account.
qint64 FakeSyncService::changeCount() const {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.exec(QStringLiteral("SELECT COUNT(*) FROM changes"));
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Writes count rows to the change log, for instance to make the changes route page. The document
// is neither looked up nor altered. versionId and seq stay NULL, so the changes route leaves those
// fields out.
void FakeSyncService::appendMetadataChanges(const QString& uid, const QString& docId, int count) {
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    // One transaction for the whole loop: outside one, SQLite commits each INSERT by itself, which
    // is slow for a large count on a file.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO changes(owner, docId, kind, createdAt) VALUES (?, ?, "
                       "'metadata', ?)"));
    const QString created = nowText();
    for (int i = 0; i < count; ++i) {
        // After exec() the next addBindValue() starts at the first placeholder again, so the
        // prepared query is reused by binding all three values each time round.
        q.addBindValue(ownerScopeOf(uid));
        q.addBindValue(docId);
        q.addBindValue(created);
        q.exec();
    }
    db.commit();
}

// Routes one request; nullopt hands it back to the backend as not answered here. A version goes
// through several calls: upload-url reserves a version and a blob, a PUT to storage fills the
// blob, and commit checks the bytes, moves the head and logs a change. Another device then sees
// the change, asks download-urls for a link and reads the blob with a GET.
std::optional<Answer> FakeSyncService::handle(
    const FakeBackendService::Request& request,
    const std::optional<FakeBackendService::Account>& account) {
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery q(db);
    QStringList segments;
    // Splitting comes before decoding, so an encoded slash stays inside its segment: "a%2Fb"
    // becomes the one segment "a/b". Empty parts are skipped, so doubled or trailing slashes do
    // not matter.
    for (const QString& part : request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        segments << QUrl::fromPercentEncoding(part.toUtf8());
    }
    const QByteArray& method = request.method;

    // The pre-signed storage.
    if (segments.size() == 2 && segments[0] == QLatin1String("storage")) {
        // Storage requests are matched before the account is looked at: the signature in the URL
        // is what grants access, as with pre-signed object storage, so they work without an ID
        // token.
        const QString sig = QUrlQuery(request.query).queryItemValue(QStringLiteral("sig"));
        q.prepare(QStringLiteral("SELECT sig FROM blobs WHERE key = ?"));
        q.addBindValue(segments[1]);
        // An unknown key and a wrong signature get the same 403. A purged blob has no row left, so
        // its old URL ends here too and not at the 404 below.
        if (!q.exec() || !q.next() || q.value(0).toString() != sig) {
            return Answer{403, "<Error><Code>SignatureDoesNotMatch</Code></Error>",
                          "application/xml"};
        }
        if (method == "PUT") {
            // The PUT just stores the bytes and leaves the versions table alone. Size and hash are
            // compared later, by the commit.
            QSqlQuery put(db);
            put.prepare(QStringLiteral("UPDATE blobs SET bytes = ? WHERE key = ?"));
            put.addBindValue(request.body);
            put.addBindValue(segments[1]);
            put.exec();
            return Answer{200, QByteArray(), "text/plain"};
        }
        if (method == "GET") {
            QSqlQuery get(db);
            get.prepare(QStringLiteral("SELECT bytes FROM blobs WHERE key = ?"));
            get.addBindValue(segments[1]);
            // The bytes are NULL between the upload-url call and the PUT. The key is known then
            // and the signature fits, but there is no object yet, hence 404.
            if (get.exec() && get.next() && !get.value(0).isNull()) {
                return Answer{200, get.value(0).toByteArray(), "application/octet-stream"};
            }
            return Answer{404, "<Error><Code>NoSuchKey</Code></Error>", "application/xml"};
        }
        return Answer{405, QByteArray(), "text/plain"};
    }

    // Without an account the sync routes are not answered here at all. The size test comes first
    // because the segments are then read by index.
    if (segments.size() < 3 || segments[0] != QLatin1String("v1") ||
        segments[1] != QLatin1String("me") || segments[2] != QLatin1String("sync") || !account) {
        return std::nullopt;
    }
    const QString owner = ownerScopeOf(account->uid);
    // Drops "v1", "me" and "sync", so that "/v1/me/sync/documents/d1/commit" is matched below as
    // documents, d1, commit.
    segments = segments.mid(3);
    const Body body = parse(request.body);
    // Adds a row to the owner's change log and returns its cursor. versionId and seq are QVariants
    // so that a caller can pass a typed null, which is stored as NULL and later left out of the
    // JSON.
    const auto addChange = [&](const QString& docId, const QVariant& versionId, const char* kind,
                               const QVariant& seq) {
        QSqlQuery c(db);
        c.prepare(
            QStringLiteral("INSERT INTO changes(owner, docId, versionId, kind, seq, "
                           "createdAt) VALUES (?, ?, ?, ?, ?, ?)"));
        c.addBindValue(owner);
        c.addBindValue(docId);
        c.addBindValue(versionId);
        c.addBindValue(QString::fromLatin1(kind));
        c.addBindValue(seq);
        c.addBindValue(nowText());
        c.exec();
        return c.lastInsertId().toLongLong();
    };
    // The owner is part of the lookup, so another account's document looks the same as one that
    // does not exist. The query comes back standing on its row, with deleted, headSeq and
    // headVersionId as values 0, 1 and 2.
    const auto ownedDocument = [&](const QString& docId) {
        QSqlQuery d(db);
        d.prepare(
            QStringLiteral("SELECT deleted, headSeq, headVersionId FROM documents WHERE id "
                           "= ? AND owner = ?"));
        d.addBindValue(docId);
        d.addBindValue(owner);
        return d.exec() && d.next() ? std::optional<QSqlQuery>(d) : std::nullopt;
    };

    // Answers with the account's whole state: wraps, devices and the documents that are not
    // deleted. Ordering by rowid lists each in the order of insertion.
    if (method == "GET" && segments == QStringList{QStringLiteral("bootstrap")}) {
        JSONObject out;
        out[QStringLiteral("ownerScope")] = text(owner);
        out[QStringLiteral("storageEmulator")] = JSONValue(true);
        JSONValue::Array wraps;
        JSONValue::Array revoked;
        q.prepare(
            QStringLiteral("SELECT id, kind, credentialId, deviceId, wrappedKey, wrapAlg, "
                           "label, createdAt, revokedAt FROM wraps WHERE owner = ? ORDER BY "
                           "rowid"));
        q.addBindValue(owner);
        q.exec();
        while (q.next()) {
            JSONObject w;
            w[QStringLiteral("id")] = text(q.value(0).toString());
            w[QStringLiteral("kind")] = text(q.value(1).toString());
            if (!q.value(3).isNull()) {
                w[QStringLiteral("deviceId")] = text(q.value(3).toString());
            }
            // Value 8 is revokedAt. A live wrap is sent with its key material; a revoked one keeps
            // just its ID, kind, device and time of revocation, and goes to a list of its own.
            if (q.value(8).isNull()) {
                // A missing credentialId is sent as an explicit null, unlike deviceId and label,
                // whose keys are left out.
                w[QStringLiteral("credentialId")] =
                    q.value(2).isNull() ? JSONValue::null() : base64(q.value(2).toByteArray());
                w[QStringLiteral("wrappedKey")] = base64(q.value(4).toByteArray());
                w[QStringLiteral("wrapAlg")] = text(q.value(5).toString());
                if (!q.value(6).isNull()) {
                    w[QStringLiteral("label")] = text(q.value(6).toString());
                }
                w[QStringLiteral("createdAt")] = text(q.value(7).toString());
                wraps.push_back(JSONValue(w));
            } else {
                w[QStringLiteral("revokedAt")] = text(q.value(8).toString());
                revoked.push_back(JSONValue(w));
            }
        }
        out[QStringLiteral("wraps")] = JSONValue(wraps);
        out[QStringLiteral("revokedWrapCount")] = integer(qint64(revoked.size()));
        out[QStringLiteral("revokedWraps")] = JSONValue(revoked);
        JSONValue::Array devices;
        q.prepare(
            QStringLiteral("SELECT id, platform, displayName, publicKey, lastSeenAt FROM "
                           "devices WHERE owner = ? ORDER BY rowid"));
        q.addBindValue(owner);
        q.exec();
        while (q.next()) {
            JSONObject d;
            d[QStringLiteral("id")] = text(q.value(0).toString());
            d[QStringLiteral("platform")] = text(q.value(1).toString());
            d[QStringLiteral("displayName")] = text(q.value(2).toString());
            d[QStringLiteral("publicKey")] = base64(q.value(3).toByteArray());
            d[QStringLiteral("lastSeenAt")] = text(q.value(4).toString());
            devices.push_back(JSONValue(d));
        }
        out[QStringLiteral("devices")] = JSONValue(devices);
        JSONValue::Array documents;
        q.prepare(
            QStringLiteral("SELECT id, metadata, headVersionId, headSeq, byteSize, "
                           "versionCount, updatedAt FROM documents WHERE owner = ? AND "
                           "deleted = 0 ORDER BY rowid"));
        q.addBindValue(owner);
        q.exec();
        while (q.next()) {
            JSONObject d;
            d[QStringLiteral("id")] = text(q.value(0).toString());
            d[QStringLiteral("encryptedMetadata")] = base64(q.value(1).toByteArray());
            // A document without a commit has no head, so its three head fields are left out
            // together, while versionCount is still sent, as 0.
            if (!q.value(2).isNull()) {
                d[QStringLiteral("headVersionId")] = text(q.value(2).toString());
                d[QStringLiteral("headSeq")] = integer(q.value(3).toLongLong());
                d[QStringLiteral("byteSize")] = integer(q.value(4).toLongLong());
            }
            d[QStringLiteral("versionCount")] = integer(q.value(5).toLongLong());
            d[QStringLiteral("updatedAt")] = text(q.value(6).toString());
            documents.push_back(JSONValue(d));
        }
        out[QStringLiteral("documents")] = JSONValue(documents);
        return ok(out);
    }

    if (method == "POST" && segments == QStringList{QStringLiteral("devices")}) {
        const auto platform = body.string("platform");
        const auto key = body.bytes("publicKey");
        if (!platform || !key || !body.string("displayName")) {
            return error(400, QStringLiteral("bad device"));
        }
        const QString id = newId("dev_");
        // The INSERT names no columns, so the bind order has to follow the column order of the
        // CREATE TABLE in the constructor. lastSeenAt is set here and by no other statement.
        q.prepare(QStringLiteral("INSERT INTO devices VALUES (?, ?, ?, ?, ?, ?)"));
        q.addBindValue(id);
        q.addBindValue(owner);
        q.addBindValue(*platform);
        q.addBindValue(*body.string("displayName"));
        q.addBindValue(*key);
        q.addBindValue(nowText());
        q.exec();
        JSONObject out;
        out[QStringLiteral("deviceId")] = text(id);
        return ok(out, 201);
    }

    if (method == "POST" && segments == QStringList{QStringLiteral("wraps")}) {
        const auto kind = body.string("kind");
        const auto wrapped = body.bytes("wrappedKey");
        if (!kind || !wrapped || !body.string("wrapAlg")) {
            return error(400, QStringLiteral("bad wrap"));
        }
        const QString id = newId("wrap_");
        // Again bound by column order. The closing NULL is revokedAt, which is what makes the new
        // wrap a live one.
        q.prepare(QStringLiteral("INSERT INTO wraps VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)"));
        q.addBindValue(id);
        q.addBindValue(owner);
        q.addBindValue(*kind);
        // A null QVariant with a type stores NULL for an optional field that was not sent. The
        // bootstrap route tests these columns with isNull().
        q.addBindValue(body.bytes("credentialId") ? QVariant(*body.bytes("credentialId"))
                                                  : QVariant(QMetaType(QMetaType::QByteArray)));
        q.addBindValue(body.string("deviceId") ? QVariant(*body.string("deviceId"))
                                               : QVariant(QMetaType(QMetaType::QString)));
        q.addBindValue(*wrapped);
        q.addBindValue(*body.string("wrapAlg"));
        q.addBindValue(body.string("label") ? QVariant(*body.string("label"))
                                            : QVariant(QMetaType(QMetaType::QString)));
        q.addBindValue(nowText());
        q.exec();
        JSONObject out;
        out[QStringLiteral("wrapId")] = text(id);
        return ok(out, 201);
    }

    if (method == "DELETE" && segments.size() == 2 && segments[0] == QLatin1String("wraps")) {
        // Revoking sets a time and keeps the row, because bootstrap still lists revoked wraps. The
        // conditions make an unknown ID, another owner's wrap and one already revoked all change
        // no row, so a second DELETE of the same wrap gets 404.
        q.prepare(
            QStringLiteral("UPDATE wraps SET revokedAt = ? WHERE id = ? AND owner = ? AND "
                           "revokedAt IS NULL"));
        q.addBindValue(nowText());
        q.addBindValue(segments[1]);
        q.addBindValue(owner);
        q.exec();
        if (q.numRowsAffected() != 1) {
            return error(404, QStringLiteral("no such wrap"));
        }
        return ok({});
    }

    if (method == "POST" && segments == QStringList{QStringLiteral("documents")}) {
        const auto metadata = body.bytes("encryptedMetadata");
        if (!metadata) {
            return error(400, QStringLiteral("encryptedMetadata required"));
        }
        const QString id = newId("doc_");
        // The columns not named take their defaults: not deleted, no head, versionCount 0. No
        // change is logged here; the document first appears in the change log through a later
        // patch, commit or purge.
        q.prepare(
            QStringLiteral("INSERT INTO documents(id, owner, metadata, updatedAt) VALUES "
                           "(?, ?, ?, ?)"));
        q.addBindValue(id);
        q.addBindValue(owner);
        q.addBindValue(*metadata);
        q.addBindValue(nowText());
        q.exec();
        JSONObject out;
        out[QStringLiteral("docId")] = text(id);
        return ok(out, 201);
    }

    if (segments.size() >= 2 && segments[0] == QLatin1String("documents")) {
        const QString docId = segments[1];
        const auto document = ownedDocument(docId);
        // Checked ahead of the sub-routes, so any request below an unknown document gets 404, even
        // one whose last segment matches no route.
        if (!document) {
            return error(404, QStringLiteral("no such document"));
        }
        // These three values are read once, before any route writes. They show the document as it
        // stood when the request came in.
        const bool deleted = document->value(0).toInt() != 0;
        const QVariant head = document->value(1);
        const QVariant headVersion = document->value(2);
        const auto deletedAnswer = [] {
            JSONObject extra;
            extra[QStringLiteral("reason")] = text(QStringLiteral("document_deleted"));
            return error(409, QStringLiteral("document deleted"), extra);
        };
        // One body may carry new metadata and the deleted flag together. Each is applied and
        // logged as a change of its own, metadata first.
        if (method == "PATCH" && segments.size() == 2) {
            if (const auto metadata = body.bytes("encryptedMetadata")) {
                q.prepare(QStringLiteral(
                    "UPDATE documents SET metadata = ?, updatedAt = ? WHERE id = ?"));
                q.addBindValue(*metadata);
                q.addBindValue(nowText());
                q.addBindValue(docId);
                q.exec();
                addChange(docId, QVariant(QMetaType(QMetaType::QString)), "metadata",
                          QVariant(QMetaType(QMetaType::LongLong)));
            }
            // Only a literal true deletes. The row and its versions stay; bootstrap hides the
            // document, and upload-url and commit refuse it from then on.
            if (const JSONValue* flag = body.get("deleted");
                flag && flag->asBool() && *flag->asBool()) {
                q.prepare(QStringLiteral("UPDATE documents SET deleted = 1 WHERE id = ?"));
                q.addBindValue(docId);
                q.exec();
                addChange(docId, QVariant(QMetaType(QMetaType::QString)), "delete",
                          QVariant(QMetaType(QMetaType::LongLong)));
            }
            JSONObject out;
            out[QStringLiteral("deleted")] = JSONValue(deleted || body.get("deleted") != nullptr);
            return ok(out);
        }
        if (method == "POST" && segments.size() == 3 && segments[2] == QLatin1String("purge")) {
            // The totals must be taken before the deletes below. They cover committed versions:
            // with two of 100 and 50 bytes and one uncommitted of 30, the answer says 2 versions
            // and 150 bytes. COALESCE turns the NULL that SUM gives for no rows into 0.
            QSqlQuery count(db);
            count.prepare(
                QStringLiteral("SELECT COUNT(*), COALESCE(SUM(byteSize), 0) FROM "
                               "versions WHERE docId = ? AND committed = 1"));
            count.addBindValue(docId);
            count.exec();
            count.next();
            JSONObject out;
            out[QStringLiteral("docId")] = text(docId);
            out[QStringLiteral("purged")] = JSONValue(true);
            out[QStringLiteral("purgedAt")] = text(nowText());
            out[QStringLiteral("versionsDeleted")] = integer(count.value(0).toLongLong());
            out[QStringLiteral("bytesDeleted")] = integer(count.value(1).toLongLong());
            out[QStringLiteral("deviceIds")] = JSONValue(JSONValue::Array{});
            // The blobs must go first, since their keys are found through the versions rows. With
            // the order swapped the subquery would find nothing and the blobs would stay. The
            // document row is kept and marked deleted, so that later uploads get the 409 with its
            // reason instead of a 404.
            for (const char* statement :
                 {"DELETE FROM blobs WHERE key IN (SELECT blobKey FROM versions WHERE docId = ?)",
                  "DELETE FROM versions WHERE docId = ?",
                  "UPDATE documents SET deleted = 1 WHERE id = ?"}) {
                QSqlQuery purge(db);
                purge.prepare(QString::fromLatin1(statement));
                purge.addBindValue(docId);
                purge.exec();
            }
            addChange(docId, QVariant(QMetaType(QMetaType::QString)), "delete",
                      QVariant(QMetaType(QMetaType::LongLong)));
            return ok(out);
        }
        if (method == "POST" && segments.size() == 3 &&
            segments[2] == QLatin1String("upload-url")) {
            const auto size = body.number("byteSize");
            if (!size || *size < 0) {
                return error(400, QStringLiteral("byteSize required"));
            }
            if (deleted) {
                return deletedAnswer();
            }
            const QString versionId = newId("ver_");
            const QString blobKey = newId("blob_");
            // The hash of a random UUID gives 64 hex digits, which need no escaping in the query.
            // The blob keeps this one signature, so upload and download links for it carry the
            // same one.
            const QString sig =
                QString::fromLatin1(QCryptographicHash::hash(QUuid::createUuid().toRfc4122(),
                                                             QCryptographicHash::Sha256)
                                        .toHex());
            q.prepare(QStringLiteral("INSERT INTO blobs(key, sig) VALUES (?, ?)"));
            q.addBindValue(blobKey);
            q.addBindValue(sig);
            q.exec();
            // Reserves the version with committed = 0 and no seq or device. Until the commit it is
            // invisible to versions() and download-urls, so an abandoned upload does no more than
            // leave its rows behind.
            QSqlQuery v(db);
            v.prepare(
                QStringLiteral("INSERT INTO versions(id, docId, blobKey, byteSize) VALUES "
                               "(?, ?, ?, ?)"));
            v.addBindValue(versionId);
            v.addBindValue(docId);
            v.addBindValue(blobKey);
            v.addBindValue(*size);
            v.exec();
            JSONObject out;
            out[QStringLiteral("versionId")] = text(versionId);
            out[QStringLiteral("blobRef")] = text(blobKey);
            out[QStringLiteral("uploadUrl")] =
                text(m_backend->origin().toString() + QStringLiteral("/storage/") + blobKey +
                     QStringLiteral("?sig=") + sig);
            out[QStringLiteral("uploadMethod")] = text(QStringLiteral("PUT"));
            JSONObject headers;
            headers[QStringLiteral("Content-Type")] =
                text(QStringLiteral("application/octet-stream"));
            out[QStringLiteral("uploadHeaders")] = JSONValue(headers);
            // Tells the client which parent to name in its commit; it is left out before the first
            // version. It reserves nothing: if another commit comes in between, this value is
            // stale and the commit is refused.
            if (!head.isNull()) {
                out[QStringLiteral("parentSeq")] = integer(head.toLongLong());
            }
            return ok(out);
        }
        if (method == "POST" && segments.size() == 3 && segments[2] == QLatin1String("commit")) {
            const auto versionId = body.string("versionId");
            const auto deviceId = body.string("deviceId");
            const auto hash = body.bytes("contentHash");
            const auto size = body.number("byteSize");
            // parentSeq must be present but may be null, which says that the client expects no
            // head yet. get() cannot tell null from absent, so the object is searched directly.
            if (!versionId || !deviceId || !hash || !size ||
                body.object.find(QStringLiteral("parentSeq")) == body.object.end()) {
                return error(400, QStringLiteral("bad commit"));
            }
            if (deleted) {
                return deletedAnswer();
            }
            const std::optional<qint64> parent = body.number("parentSeq");
            const std::optional<qint64> current =
                head.isNull() ? std::nullopt : std::optional<qint64>(head.toLongLong());
            // Compares two optionals, so "no parent" matches "no head" and lets the first commit
            // through. With the head at 3, a commit naming 3 goes on, while one naming 2 or null
            // gets 409, which stops it from passing over a version the client has not seen.
            if (parent != current) {
                JSONObject extra;
                // Describes the current head, with the device that committed it, so that the
                // client can fetch that version and try again. If the document has no head but a
                // parent was named, the 409 carries no "head".
                if (current) {
                    JSONObject h;
                    h[QStringLiteral("seq")] = integer(*current);
                    h[QStringLiteral("versionId")] = text(headVersion.toString());
                    QSqlQuery who(db);
                    who.prepare(QStringLiteral("SELECT deviceId FROM versions WHERE id = ?"));
                    who.addBindValue(headVersion.toString());
                    if (who.exec() && who.next()) {
                        h[QStringLiteral("deviceId")] = text(who.value(0).toString());
                    }
                    extra[QStringLiteral("head")] = JSONValue(h);
                }
                return error(409, QStringLiteral("parentSeq is not the head"), extra);
            }
            QSqlQuery v(db);
            // Matching docId as well keeps a version reserved for one document from being
            // committed to another.
            v.prepare(
                QStringLiteral("SELECT v.byteSize, v.committed, b.bytes FROM versions v JOIN "
                               "blobs b ON b.key = v.blobKey WHERE v.id = ? AND v.docId = ?"));
            v.addBindValue(*versionId);
            v.addBindValue(docId);
            if (!v.exec() || !v.next()) {
                return error(404, QStringLiteral("no such version"));
            }
            const QByteArray stored = v.value(2).toByteArray();
            // The version must not be committed yet, its bytes must have arrived, and their length
            // and SHA-256 must equal what the commit claims. contentHash is compared as raw digest
            // bytes, decoded from base64, not as hex text.
            if (v.value(1).toInt() != 0 || v.value(2).isNull() || stored.size() != *size ||
                QCryptographicHash::hash(stored, QCryptographicHash::Sha256) != *hash) {
                return error(400, QStringLiteral("uploaded body does not match the commit"));
            }
            // Sequence numbers count within one document from 1: without a head 0 + 1 gives 1, and
            // after head 3 comes 4.
            const qint64 seq = current.value_or(0) + 1;
            QSqlQuery commit(db);
            commit.prepare(
                QStringLiteral("UPDATE versions SET committed = 1, seq = ?, deviceId = ? "
                               "WHERE id = ?"));
            commit.addBindValue(seq);
            commit.addBindValue(*deviceId);
            commit.addBindValue(*versionId);
            commit.exec();
            QSqlQuery doc(db);
            doc.prepare(
                QStringLiteral("UPDATE documents SET headSeq = ?, headVersionId = ?, "
                               "byteSize = ?, versionCount = versionCount + 1, "
                               "updatedAt = ? WHERE id = ?"));
            doc.addBindValue(seq);
            doc.addBindValue(*versionId);
            doc.addBindValue(*size);
            doc.addBindValue(nowText());
            doc.addBindValue(docId);
            doc.exec();
            // The cursor belongs to the change log shared by all documents and is not the seq. In
            // an empty log, the first commits of two documents both have seq 1, but their cursors
            // are 1 and 2.
            const qint64 cursor = addChange(docId, *versionId, "version", seq);
            JSONObject out;
            out[QStringLiteral("seq")] = integer(seq);
            out[QStringLiteral("versionId")] = text(*versionId);
            out[QStringLiteral("cursor")] = integer(cursor);
            return ok(out);
        }
        return std::nullopt;
    }

    // Makes storage links for a list of versions. An ID that is unknown, uncommitted or another
    // owner's is silently left out, so the list can be shorter than the request and has to be
    // matched by versionId. One entry that is not a string fails the whole request.
    if (method == "POST" && segments == QStringList{QStringLiteral("download-urls")}) {
        const JSONValue* ids = body.get("versionIds");
        if (ids == nullptr || ids->asArray() == nullptr) {
            return error(400, QStringLiteral("versionIds required"));
        }
        JSONValue::Array urls;
        for (const JSONValue& id : *ids->asArray()) {
            if (id.asString() == nullptr) {
                return error(400, QStringLiteral("versionIds must be strings"));
            }
            // A versions row has no owner of its own, so ownership is checked through its
            // document.
            q.prepare(
                QStringLiteral("SELECT v.docId, v.byteSize, b.key, b.sig FROM versions v "
                               "JOIN blobs b ON b.key = v.blobKey JOIN documents d ON d.id = "
                               "v.docId WHERE v.id = ? AND v.committed = 1 AND d.owner = ?"));
            q.addBindValue(*id.asString());
            q.addBindValue(owner);
            if (q.exec() && q.next()) {
                JSONObject u;
                u[QStringLiteral("versionId")] = text(*id.asString());
                u[QStringLiteral("docId")] = text(q.value(0).toString());
                u[QStringLiteral("byteSize")] = integer(q.value(1).toLongLong());
                u[QStringLiteral("downloadUrl")] =
                    text(m_backend->origin().toString() + QStringLiteral("/storage/") +
                         q.value(2).toString() + QStringLiteral("?sig=") + q.value(3).toString());
                urls.push_back(JSONValue(u));
            }
        }
        JSONObject out;
        out[QStringLiteral("urls")] = JSONValue(urls);
        return ok(out);
    }

    if (method == "GET" && segments == QStringList{QStringLiteral("changes")}) {
        const QUrlQuery query(request.query);
        bool cursorOk = false;
        bool limitOk = false;
        const qint64 cursor = query.queryItemValue(QStringLiteral("cursor")).toLongLong(&cursorOk);
        const qint64 limit = query.queryItemValue(QStringLiteral("limit")).toLongLong(&limitOk);
        // Both parameters are required. The cursor is the last one already seen, and as the log
        // counts from 1, a cursor of 0 reads from the start.
        if (!cursorOk || !limitOk || limit < 1) {
            return error(400, QStringLiteral("cursor and limit required"));
        }
        q.prepare(
            QStringLiteral("SELECT cursor, docId, versionId, kind, seq, createdAt FROM "
                           "changes WHERE owner = ? AND cursor > ? ORDER BY cursor LIMIT ?"));
        q.addBindValue(owner);
        q.addBindValue(cursor);
        // Asks for one row more than the page holds, just to learn whether anything follows. With
        // cursors 1 to 5 and limit 2, cursor 0 reads three rows, returns 1 and 2 and sets hasMore;
        // cursor 4 returns 5 alone with hasMore false.
        q.addBindValue(limit + 1);
        q.exec();
        JSONValue::Array changes;
        // Starts from the request's cursor, so an empty page hands the same one back and the
        // client can poll with it again.
        qint64 next = cursor;
        bool more = false;
        while (q.next()) {
            // The extra row is seen here and dropped before next moves on to it. Otherwise
            // nextCursor would point past a change the client never received.
            if (qint64(changes.size()) == limit) {
                more = true;
                break;
            }
            JSONObject c;
            c[QStringLiteral("cursor")] = integer(q.value(0).toLongLong());
            c[QStringLiteral("docId")] = text(q.value(1).toString());
            if (!q.value(2).isNull()) {
                c[QStringLiteral("versionId")] = text(q.value(2).toString());
            }
            c[QStringLiteral("kind")] = text(q.value(3).toString());
            if (!q.value(4).isNull()) {
                c[QStringLiteral("seq")] = integer(q.value(4).toLongLong());
            }
            c[QStringLiteral("createdAt")] = text(q.value(5).toString());
            next = q.value(0).toLongLong();
            changes.push_back(JSONValue(c));
        }
        JSONObject out;
        out[QStringLiteral("changes")] = JSONValue(changes);
        out[QStringLiteral("nextCursor")] = integer(next);
        out[QStringLiteral("hasMore")] = JSONValue(more);
        return ok(out);
    }
    // No sync route fits the method and path, so the request goes back to the backend unanswered.
    return std::nullopt;
}

}  // namespace vivevod::test
