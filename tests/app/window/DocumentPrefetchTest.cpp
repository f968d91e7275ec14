#include "WindowTestSupport.h"

#include "editor/engine/EditorBuffer.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"
#include "window/DocumentLoader.h"
#include "window/DocumentPrefetch.h"

#include <QDateTime>
#include <QScopeGuard>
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

// Puts a theme other than the one in force in force (the store applies a choice on the next turn
// of the event loop).
bool switchTheme() {
    ThemeStore& store = ThemeStore::shared();
    const QString other = store.current().id == QLatin1String("midnight")
                              ? QStringLiteral("sepia")
                              : QStringLiteral("midnight");
    store.set(Theme::byID(other));
    return QTest::qWaitFor([&] { return store.current().id == other; }, 5000);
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

    // The text a worker builds for a prefetched project is the text the style gives, and stands
    // in for it only while that style is in force.
    void editorTextBuiltAheadHoldsWhileItsStyleDoes() {
        World world;
        const QString path = world.path(QStringLiteral("Pilot.fol"));
        writeFile(path, projectWith(QStringLiteral("Rain *falls*, [[a note]].")));
        const auto restore = qScopeGuard([selected = ThemeStore::shared().selectedID()] {
            ThemeStore::shared().set(Theme::byID(selected));
        });
        const ScreenplayStyleSource& style = ScreenplayStyleSource::shared();
        prefetch(path);
        DocumentPrefetch::prepareEditorText(style);
        const auto taken = DocumentPrefetch::takeProject(path);
        QVERIFY(taken && taken->editorText);
        QCOMPARE(taken->editorText->text,
                 EditorBuffer::attributedString(taken->editorElements, &style));
        QVERIFY(taken->editorText->builtWith(&style));
        QVERIFY(!taken->editorText->builtWith(nullptr));
        QVERIFY(switchTheme());
        QVERIFY(!taken->editorText->builtWith(&style));
    }

    void windowTakesTheTextBuiltAheadInTheStyleInForce_data() {
        QTest::addColumn<bool>("themeChanges");
        QTest::newRow("same theme") << false;
        QTest::newRow("theme changed before the window took it") << true;
    }

    // A window (here a session with no view, which applies no theme of its own) shows the text
    // in the colours of the theme in force when it takes the read, whether the text built ahead
    // was still right or had to be built again.
    void windowTakesTheTextBuiltAheadInTheStyleInForce() {
        QFETCH(bool, themeChanges);
        World world;
        const QString path = world.path(QStringLiteral("Pilot.fol"));
        writeFile(path, projectWith(QStringLiteral("Rain falls.")));
        const auto restore = qScopeGuard([selected = ThemeStore::shared().selectedID()] {
            ThemeStore::shared().set(Theme::byID(selected));
        });
        prefetch(path);
        DocumentPrefetch::prepareEditorText(ScreenplayStyleSource::shared());
        if (themeChanges) {
            QVERIFY(switchTheme());
        }
        const QColor body = ThemeStore::shared().current().bodyText;
        Window w(world);
        w.session->loadDocument(path, false);
        QTRY_VERIFY(w.text().contains(QStringLiteral("Rain falls.")));
        QVERIFY(!DocumentPrefetch::takeProject(path));
        const TextStorage& storage = w.engine.textStorage();
        const qsizetype action = w.text().indexOf(QStringLiteral("Rain"));
        for (const qsizetype at : {qsizetype(0), action}) {
            QCOMPARE(storage.attributes(at).foreground().color(), body);
        }
    }
};

VIVEVOD_REGISTER_TEST(DocumentPrefetchTest);

#include "DocumentPrefetchTest.moc"
