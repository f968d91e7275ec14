#include "DocumentsTestSupport.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::documentstest;
using Kind = IdentityResolution::Kind;

namespace {

// A new file at the same path (what an atomic save does).
void replaceFile(const QString& path, const QByteArray& data) {
    const QString temp = path + QStringLiteral(".new");
    writeFile(temp, data);
    QVERIFY(std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) ==
            0);
}

FolFile projectWithId(const QString& projectId) {
    CompleteScriptData current;
    current.script.id = QStringLiteral("S");
    FileMetadata metadata;
    metadata.projectId = projectId;
    metadata.createdAt = 1;
    metadata.lastModified = 2;
    return FolFile(1, current, {}, metadata);
}

}  // namespace

class DocumentIdentityRegistryTest : public QObject {
    Q_OBJECT

  private slots:
    void resolvesMovesReplacementsAndCopies() {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("state/document-identity.json"));
        QDir().mkpath(dir.filePath(QStringLiteral("state")));
        const QString a = dir.filePath(QStringLiteral("a.fol"));
        writeFile(a, "a");
        DocumentIdentityRegistry registry(store);
        QCOMPARE(registry.resolve(QStringLiteral("K"), a).kind, Kind::registered);
        QVERIFY(QFile::exists(store));
        QCOMPARE(registry.resolve(QStringLiteral("K"), a).kind, Kind::unchanged);
        // An atomic save puts a new file at the same path: no other file holds the key.
        replaceFile(a, "a2");
        QCOMPARE(registry.resolve(QStringLiteral("K"), a).kind, Kind::rebound);
        // A move keeps the file number.
        const QString moved = dir.filePath(QStringLiteral("moved.fol"));
        QVERIFY(QFile::rename(a, moved));
        QCOMPARE(registry.resolve(QStringLiteral("K"), moved).kind, Kind::unchanged);
        QCOMPARE(registry.records().at(QStringLiteral("K")).lastPath, moved);
        // A copy while the first file stays: a new id, the same one every time.
        const QString copy = dir.filePath(QStringLiteral("copy.fol"));
        QVERIFY(QFile::copy(moved, copy));
        const IdentityResolution first = registry.resolve(QStringLiteral("K"), copy);
        QCOMPARE(first.kind, Kind::duplicate);
        QVERIFY(!first.newProjectId.isEmpty());
        QCOMPARE(registry.resolve(QStringLiteral("K"), copy), first);
        QCOMPARE(registry.records().at(QStringLiteral("K")).lastPath, moved);
        // The original gone, the copy takes the key.
        QVERIFY(QFile::remove(moved));
        QCOMPARE(registry.resolve(QStringLiteral("K"), copy).kind, Kind::rebound);

        // The store reads back; forgetting drops the remaps that point at the key.
        DocumentIdentityRegistry reloaded(store);
        QCOMPARE(reloaded.records(), registry.records());
        QCOMPARE(reloaded.remaps(), registry.remaps());
        reloaded.forget(first.newProjectId);
        QVERIFY(reloaded.remaps().empty());
    }

    void storeForms_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("backedUp");
        QTest::newRow("wrapped") << QByteArray(
                                        "{\"records\":{\"K\":{\"lastPath\":\"/x\"}},\"remaps\":{}}")
                                 << 1 << false;
        QTest::newRow("bare records")
            << QByteArray("{\"K\":{\"lastPath\":\"/x\",\"origin\":\"remote\"}}") << 1 << false;
        QTest::newRow("records without remaps")
            << QByteArray("{\"records\":{\"K\":{\"lastPath\":\"/x\"}}}") << 1 << false;
        // Record by record: one bad record costs only itself.
        QTest::newRow("record without lastPath")
            << QByteArray("{\"K\":{\"origin\":\"local\"},\"L\":{\"lastPath\":\"/y\"}}") << 1
            << true;
        QTest::newRow("identity missing a member")
            << QByteArray(
                   "{\"records\":{\"K\":{\"lastPath\":\"/x\",\"identity\":{\"inode\":3}},"
                   "\"L\":{\"lastPath\":\"/y\"}},\"remaps\":{\"a\":1}}")
            << 1 << true;
        QTest::newRow("not json") << QByteArray("{{{") << 0 << true;
    }
    void storeForms() {
        QFETCH(QByteArray, json);
        QFETCH(int, records);
        QFETCH(bool, backedUp);
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("id.json"));
        writeFile(store, json);
        DocumentIdentityRegistry registry(store);
        QCOMPARE(int(registry.records().size()), records);
        const QStringList backups =
            QDir(dir.path()).entryList({QStringLiteral("id.json.unreadable-*.json")});
        QCOMPARE(backups.size(), backedUp ? 1 : 0);
        if (backedUp) {
            // The unreadable store is kept as it was before the next write replaces it.
            QFile copy(dir.filePath(backups.first()));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), json);
            registry.resolve(QStringLiteral("N"), store);
            QVERIFY(DocumentIdentityRegistry(store).records().count(QStringLiteral("N")));
        }
    }

    void aNewFileAtTheOldPathIsNotTheOriginalOfAMovedFile() {
        QTemporaryDir dir;
        DocumentIdentityRegistry registry(dir.filePath(QStringLiteral("id.json")));
        const QString a = dir.filePath(QStringLiteral("a.fol"));
        writeFile(a, "a");
        QCOMPARE(registry.resolve(QStringLiteral("K"), a).kind, Kind::registered);
        // The file leaves by a copy and delete (as a move to another disk does), and an unrelated
        // file is then written at its old path.
        const QString moved = dir.filePath(QStringLiteral("moved.fol"));
        const QString other = dir.filePath(QStringLiteral("other.fol"));
        QVERIFY(QFile::copy(a, moved));
        writeFile(other, "someone else");  // made while `a` lives, so it has another file number
        QVERIFY(QFile::remove(a));
        QVERIFY(QFile::rename(other, a));
        QCOMPARE(registry.resolve(QStringLiteral("K"), moved).kind, Kind::rebound);
        // A real copy beside its original is still a duplicate.
        const QString copy = dir.filePath(QStringLiteral("copy.fol"));
        QVERIFY(QFile::copy(moved, copy));
        QCOMPARE(registry.resolve(QStringLiteral("K"), copy).kind, Kind::duplicate);
    }

    // A save of this process refreshes a key that names the saved path, so the next resolve
    // of that key at that path is unchanged; a key of another path is left alone, and a copy of
    // the file elsewhere is still a duplicate.
    void refreshAfterWriteKeepsTheSavedFileItsKey() {
        QTemporaryDir dir;
        DocumentIdentityRegistry registry(dir.filePath(QStringLiteral("id.json")));
        const QString a = dir.filePath(QStringLiteral("a.fol"));
        writeFile(a, "a");
        QCOMPARE(registry.resolve(QStringLiteral("doc-1"), a).kind, Kind::registered);
        replaceFile(a, "a, saved");
        QVERIFY(registry.refreshAfterWrite(QStringLiteral("doc-1"), a));
        QCOMPARE(registry.resolve(QStringLiteral("doc-1"), a).kind, Kind::unchanged);
        const QString copy = dir.filePath(QStringLiteral("copy.fol"));
        QVERIFY(QFile::copy(a, copy));
        QVERIFY(!registry.refreshAfterWrite(QStringLiteral("doc-1"), copy));
        QVERIFY(!registry.refreshAfterWrite(QStringLiteral("doc-unknown"), a));
        QCOMPARE(registry.resolve(QStringLiteral("doc-1"), copy).kind, Kind::duplicate);
    }

    void syncedDocumentsAndMaterialization() {
        QTemporaryDir dir;
        DocumentIdentityRegistry registry(dir.filePath(QStringLiteral("id.json")));
        const QString file = dir.filePath(QStringLiteral("synced.fol"));
        writeFile(file, "x");
        registry.recordMaterialized(QStringLiteral("doc_1"), QStringLiteral("T"),
                                    QDateTime::currentDateTimeUtc());
        QVERIFY(registry.records().empty());  // no record, nothing written
        registry.resolve(QStringLiteral("doc_1"), file);
        registry.resolve(QStringLiteral("syncdoc:doc_1"), file);
        registry.recordMaterialized(QStringLiteral("doc_1"), QStringLiteral("Title"),
                                    QDateTime::fromSecsSinceEpoch(978307200 + 10, Qt::UTC));
        registry.recordMaterialized(QStringLiteral("doc_1"), QString(),
                                    QDateTime::currentDateTimeUtc());
        const auto synced = registry.syncedDocuments();
        QCOMPARE(synced.size(), std::size_t(1));
        QCOMPARE(synced[0].title, std::optional<QString>(QStringLiteral("Title")));
        QCOMPARE(synced[0].origin, DocumentOrigin::remote);
        QCOMPARE(registry.url(QStringLiteral("doc_1")), std::optional<QString>(file));
        QFile::remove(file);
        QVERIFY(registry.syncedDocuments().empty());
        QVERIFY(!registry.url(QStringLiteral("doc_1")));
    }

    void adoptionGivesACopyItsOwnIdOnDisk() {
        QTemporaryDir dir;
        DocumentIdentityRegistry registry(dir.filePath(QStringLiteral("id.json")));
        const QString original = dir.filePath(QStringLiteral("o.fol"));
        writeFile(original, *projectWithId(QStringLiteral("P")).encode());
        QVERIFY(!DocumentIdentityAdoption::resolveDocumentIdentity(
                     projectWithId(QStringLiteral("P")), original, registry)
                     .markDirty);
        const QString copy = dir.filePath(QStringLiteral("c.fol"));
        QVERIFY(QFile::copy(original, copy));
        const auto outcome = DocumentIdentityAdoption::resolveDocumentIdentity(
            projectWithId(QStringLiteral("P")), copy, registry);
        QVERIFY(!outcome.markDirty);
        QVERIFY(outcome.file.metadata.projectId != QStringLiteral("P"));
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(FolFile::decode(f.readAll())->metadata.projectId, outcome.file.metadata.projectId);
        // The copy now resolves under its own id.
        QCOMPARE(registry.resolve(outcome.file.metadata.projectId, copy).kind, Kind::unchanged);
    }

    // A copy whose new id cannot be written back keeps that id in memory and is marked as
    // changed; the failure is absorbed without a line in the log.
    void adoptionAbsorbsAFailedWriteSilently() {
        QTemporaryDir dir;
        DocumentIdentityRegistry registry(dir.filePath(QStringLiteral("id.json")));
        const QString original = dir.filePath(QStringLiteral("o.fol"));
        const QByteArray bytes = *projectWithId(QStringLiteral("P")).encode();
        writeFile(original, bytes);
        QVERIFY(!DocumentIdentityAdoption::resolveDocumentIdentity(
                     projectWithId(QStringLiteral("P")), original, registry)
                     .markDirty);
        // Beneath a file: no folder can ever hold it, so the write fails.
        const QString unwritable = original + QStringLiteral("/c.fol");
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        const auto outcome = DocumentIdentityAdoption::resolveDocumentIdentity(
            projectWithId(QStringLiteral("P")), unwritable, registry);
        QVERIFY(outcome.markDirty);
        QVERIFY(outcome.file.metadata.projectId != QStringLiteral("P"));
        QFile f(original);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }

    void openDocumentsAreFoundByAnyName() {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.fol"));
        writeFile(real, "x");
        const QString link = dir.filePath(QStringLiteral("link.fol"));
        QVERIFY(QFile::link(real, link));
        OpenDocumentRegistry registry;
        int owners[2];
        bool dirty[2] = {false, false};
        int reloads[2] = {0, 0};
        std::optional<SyncBinding> bindings[2];
        for (int i = 0; i < 2; ++i) {
            registry.registerEntry(
                {&owners[i],
                 i == 0 ? link : real,
                 [&dirty, i] { return dirty[i]; },
                 [&reloads, i] { ++reloads[i]; },
                 [&bindings, i](const std::optional<SyncBinding>& b) { bindings[i] = b; },
                 {}});
        }
        auto handle = registry.entry(real);
        QVERIFY(handle && !handle->hasUnsavedEdits);
        dirty[1] = true;
        QVERIFY(registry.entry(link)->hasUnsavedEdits);
        handle->reloadFromDisk();
        QCOMPARE(reloads[0] + reloads[1], 2);
        SyncBinding binding;
        binding.docId = QStringLiteral("doc_9");
        registry.applySyncBinding(binding, link);
        QCOMPARE(bindings[0], std::optional<SyncBinding>(binding));
        QCOMPARE(bindings[1], std::optional<SyncBinding>(binding));
        QCOMPARE(registry.holder(real, &owners[0]), registry.holder(link, &owners[0]));
        QVERIFY(registry.holder(real, &owners[0])->owner == &owners[1]);
        registry.unregister(&owners[0]);
        registry.unregister(&owners[1]);
        QVERIFY(!registry.entry(real));
        QVERIFY(!registry.entry(dir.filePath(QStringLiteral("other.fol"))));
    }
};

VIVEVOD_REGISTER_TEST(DocumentIdentityRegistryTest);

#include "DocumentIdentityRegistryTest.moc"
