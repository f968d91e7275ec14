#include "WindowTestSupport.h"

#include "editor/engine/TextStorage.h"
#include "support/TestRegistry.h"
#include "window/DocumentLoader.h"
#include "window/DocumentPrefetch.h"

#include <QDateTime>
#include <QUrl>

using namespace vivevod;
using namespace vivevod::wintest;

namespace {

QByteArray projectWith(const QString& action) {
    const auto encoded =
        DocumentLoader::newProject({element(ElementType::sceneHeading, QStringLiteral("INT. ROOM")),
                                    element(ElementType::action, action)},
                                   ScriptMetadata{})
            .encode();
    return encoded ? *encoded : QByteArray();
}

QByteArray fountainWith(const QString& action) {
    return (QStringLiteral("INT. ROOM - DAY\n\n") + action + QStringLiteral("\n")).toUtf8();
}

void prefetch(const QString& path) {
    DocumentPrefetch::start({QUrl::fromLocalFile(path)});
}

}  // namespace

class DocumentPrefetchTest : public QObject {
    Q_OBJECT

  private slots:
    void opens_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("project");
        QTest::newRow("project") << QStringLiteral("Pilot.fol") << true;
        QTest::newRow("fountain") << QStringLiteral("Pilot.fountain") << false;
    }

    // A document read while the window was made opens as a read of the file would open it, and
    // is taken once: a later open reads the file again.
    void opens() {
        QFETCH(QString, name);
        QFETCH(bool, project);
        World world;
        const QString path = world.path(name);
        const auto contents = project ? projectWith : fountainWith;
        writeFile(path, contents(QStringLiteral("Rain falls.")));
        prefetch(path);
        Window w(world);
        w.session->loadDocument(path, false);
        QTRY_VERIFY(w.text().contains(QStringLiteral("Rain falls.")));
        QVERIFY(!DocumentPrefetch::takeProject(path));
        QVERIFY(!DocumentPrefetch::takeImport(path));

        // Changed after the launch's read (or while it ran): the window shows the file as it is.
        writeFile(path, contents(QStringLiteral("Snow, a lot of it, all night.")));
        prefetch(path);
        writeFile(path, contents(QStringLiteral("Hail.")));
        QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(60),
                                QFileDevice::FileModificationTime);
        Window again(world);
        again.session->loadDocument(path, false);
        QTRY_VERIFY(again.text().contains(QStringLiteral("Hail.")));
        QVERIFY(!again.text().contains(QStringLiteral("Snow")));
    }

    // A prefetch only reads: the leftovers of an interrupted save (which may be a running
    // instance's save under way) stay until the window that opens the file takes the read.
    void leftoversOfASaveGoWhenTheWindowTakesTheRead() {
        World world;
        const QString path = world.path(QStringLiteral("Pilot.fol"));
        const QString leftover = world.path(QStringLiteral(".Pilot.fol.vivevod-saving"));
        writeFile(path, projectWith(QStringLiteral("Rain falls.")));
        writeFile(leftover, "half a save");
        prefetch(path);
        const auto taken = DocumentPrefetch::takeProject(path);  // waits for the read
        QVERIFY(taken);
        QCOMPARE(taken->loaded.file.current.script.elements.size(), std::size_t(2));
        QVERIFY(QFile::exists(leftover));

        prefetch(path);
        Window w(world);
        w.session->loadDocument(path, false);
        QTRY_VERIFY(w.text().contains(QStringLiteral("Rain falls.")));
        QVERIFY(!QFile::exists(leftover));
        QVERIFY(!DocumentPrefetch::takeProject(path));
    }
};

VIVEVOD_REGISTER_TEST(DocumentPrefetchTest);

#include "DocumentPrefetchTest.moc"
