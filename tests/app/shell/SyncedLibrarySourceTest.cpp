#include "documents/DocumentIdentityRegistry.h"
#include "shell/SyncedLibrarySource.h"
#include "support/TestRegistry.h"
#include "syncsession/SyncedCloudLibrary.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

// The start window's library source over a cloud library and an identity registry of the
// test's own, with document sync stood in for by recorded steps.
class SyncedLibrarySourceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    bool m_on = false;
    bool m_live = false;
    QStringList m_steps;

    std::unique_ptr<SyncedCloudLibrary> library() {
        SyncedCloudLibrary::Inputs inputs;
        inputs.session = [] { return std::shared_ptr<SyncSession>(); };
        inputs.preference = [this] { return m_on ? SyncPreference::on : SyncPreference::off; };
        inputs.cacheURLOverride = m_dir.filePath(QStringLiteral("cache.json"));
        inputs.resolveEnvironment = [] { return true; };
        inputs.productFolder = m_dir.path();
        return std::make_unique<SyncedCloudLibrary>(std::move(inputs));
    }

    SyncedLibrarySource::Inputs inputs(SyncedCloudLibrary& cloud,
                                       DocumentIdentityRegistry& registry) {
        SyncedLibrarySource::Inputs in;
        in.syncOn = [this] { return m_on; };
        in.sessionLive = [this] { return m_live; };
        in.library = &cloud;
        in.registry = &registry;
        return in;
    }

  private slots:
    void init() {
        m_on = false;
        m_live = false;
        m_steps.clear();
    }

    // Sync off: the recent files alone and no cloud controls; a refresh still reaches the cloud
    // library (which empties itself) and then answers.
    void recentFilesWhileSyncIsOff() {
        const QString path = m_dir.filePath(QStringLiteral("Pilot.fol"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto cloud = library();
        DocumentIdentityRegistry registry(m_dir.filePath(QStringLiteral("ids.json")));
        SyncedLibrarySource source(inputs(*cloud, registry));
        QVERIFY(!source.showsCloudControls());
        const auto rows = source.rows({QUrl::fromLocalFile(path)});
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].title, QStringLiteral("Pilot"));
        QCOMPARE(rows[0].location, DocumentLocation::localOnly);
        bool answered = false;
        source.refreshFromCloud([&] { answered = true; });
        QTRY_VERIFY(answered);
    }

    // Sync on with a live session: one pull first (the source reports itself refreshing
    // meanwhile), then the cloud library, then the answer. Without document sync connected a
    // download answers "failed" and a removal does nothing but answer.
    void refreshPullsFirst() {
        m_on = true;
        m_live = true;
        auto cloud = library();
        DocumentIdentityRegistry registry(m_dir.filePath(QStringLiteral("ids2.json")));
        SyncedLibrarySource::Inputs in = inputs(*cloud, registry);
        in.documentSync.pullOnce = [this]() -> QCoro::Task<> {
            m_steps << QStringLiteral("pull");
            co_await QCoro::sleepFor(std::chrono::milliseconds(30));
            m_steps << QStringLiteral("pulled");
        };
        SyncedLibrarySource source(std::move(in));
        QVERIFY(source.showsCloudControls());
        QSignalSpy changes(&source, &StartupLibrarySource::changed);
        source.refreshFromCloud([this] { m_steps << QStringLiteral("done"); });
        QVERIFY(source.isRefreshing());
        QTRY_COMPARE(m_steps, (QStringList{QStringLiteral("pull"), QStringLiteral("pulled"),
                                           QStringLiteral("done")}));
        QVERIFY(!source.isRefreshing());
        QVERIFY(changes.count() >= 2);

        std::optional<SyncDownloadOutcome> outcome;
        SyncedLibrarySource bare(inputs(*cloud, registry));
        bare.downloadMissing([&](SyncDownloadOutcome o) { outcome = o; });
        QCOMPARE(outcome, std::optional(SyncDownloadOutcome::failed));
        bool purged = false;
        bare.purgeFromCloud(QStringLiteral("doc_1"), [&] { purged = true; });
        QVERIFY(purged);
        QVERIFY(!bare.localFile(QStringLiteral("doc_1")));
    }
};

VIVEVOD_REGISTER_TEST(SyncedLibrarySourceTest);
#include "SyncedLibrarySourceTest.moc"
