/*
 * Runs a project file through a real document window session and watches which texts reach the
 * embeddings service. The session reports to EmbeddingWindows, which feeds the scene, dialogue and
 * voice drift stores; the fake service records the calls. The first opening fills the caches on
 * disk, and a second set of stores over the same folder then has to work from them. The temporary
 * folder and the defaults outlive both sets, and each set finishes its writes before the next one
 * reads.
 */
#include "BackendTestEnvironment.h"
#include "EmbeddingsTestSupport.h"
#include "FakeEmbeddings.h"
#include "app/window/WindowTestSupport.h"
#include "embeddings/DialogueEmbeddingsStore.h"
#include "embeddings/EmbeddingWindows.h"
#include "embeddings/SceneEmbeddingsStore.h"
#include "embeddings/VoiceDriftStore.h"
#include "json/JsonWriter.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

using namespace vivevod;
using namespace vivevod::embedtest;
using namespace std::chrono_literals;

namespace {

// Six scenes of ANA and BO talking, 30 lines each, as a project file.
QByteArray projectFile(const QString& projectId) {
    json::Writer w;
    w.beginObject();
    w.key("version");
    w.value(std::int64_t(1));
    w.key("current");
    w.beginObject();
    w.key("script");
    w.beginObject();
    w.key("id");
    w.value("SCRIPT-1");
    w.key("metadata");
    w.beginObject();
    w.endObject();
    w.key("elements");
    w.beginArray();
    // Writes into the array opened just above, so it may be called only until that array is
    // closed.
    const auto paragraph = [&w](const char* type, const QString& content) {
        w.beginObject();
        w.key("type");
        w.value(type);
        w.key("content");
        w.value(content);
        w.endObject();
    };
    // A heading comes before every fifth exchange, giving six scenes of ten lines, 60 lines in
    // all. Thirty lines per speaker is just enough for voice drift to be computed.
    for (int i = 0; i < 30; ++i) {
        if (i % 5 == 0) {
            paragraph("sceneHeading", QStringLiteral("INT. HALL %1 - DAY").arg(i / 5 + 1));
        }
        paragraph("character", QStringLiteral("ANA"));
        paragraph("dialogue", formal(i));
        paragraph("character", QStringLiteral("BO"));
        paragraph("dialogue", casual(i));
    }
    w.endArray();
    w.endObject();
    w.endObject();
    w.key("history");
    w.beginArray();
    w.endArray();
    w.key("metadata");
    w.beginObject();
    w.key("projectId");
    w.value(projectId);
    w.key("createdAt");
    w.value(std::int64_t(1600000000000));
    w.key("lastModified");
    w.value(std::int64_t(1700000000000));
    w.endObject();
    w.endObject();
    return w.finish().value();
}

// A document window's session whose embeddings link is `link`.
struct IndexedWindow {
    // Declared before the session, which holds a pointer to it: members are destroyed in reverse
    // order, so the panels go last.
    wintest::ScriptedPanels panels;
    std::unique_ptr<DocumentSession> session;
    IndexedWindow(wintest::World& world, DocumentIndexingLink& link) {
        DocumentSession::Environment env = world.environment();
        env.debugAutoloadPath = world.path(QStringLiteral("bench.fol"));
        DocumentSession::Links links;
        links.panels = &panels;
        links.indexing = &link;
        session = std::make_unique<DocumentSession>(env, links);
    }
    EditorEngine& engine() { return session->document(); }
    // Replaces the text of the paragraph `number` as the writer would (select it, type).
    void retype(int number, const QString& text) {
        const QTextBlock block = engine().textStorage().document()->findBlockByNumber(number);
        // A block's length includes its paragraph separator. Leaving out that one character keeps
        // the paragraph from merging with the next and its number from changing.
        engine().selection().select(block.position(), block.position() + block.length() - 1);
        engine().applyAction(InputAction::insertText(text),
                             TextRange{block.position(), block.length() - 1});
        QCoreApplication::processEvents();
    }
};

// One process's stores over folders of the test.
struct Stores {
    // The order of these members matters: drift takes the address of dialogue, and windows is
    // built from the three stores above it.
    SceneEmbeddingsStore scenes;
    DialogueEmbeddingsStore dialogue;
    VoiceDriftStore drift;
    EmbeddingWindows windows;
    Stores(const QTemporaryDir& dir, UserDefaults& defaults)
        : scenes(dir.filePath(QStringLiteral("embeddings"))),
          dialogue(dir.filePath(QStringLiteral("dialogue-embeddings"))),
          drift(&dialogue, defaults),
          windows(scenes, dialogue, drift, defaults) {}
    // Runs before the members are destroyed, so writes still under way reach the disk and the next
    // Stores over the same folder finds complete files.
    ~Stores() {
        scenes.storage().waitForWrites();
        dialogue.storage().waitForWrites();
    }
};

}  // namespace

// A signed-in writer's script through the document window: opening it builds both caches,
// opening it again sends nothing, an edit sends only what changed, and the edited line that
// no longer sounds like its speaker is flagged; the writer's dismissal outlives the process.
class WindowIndexingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::BackendTestEnvironment> m_env;

  private slots:
    // Runs once before the tests; if signing in fails, Qt Test skips them all.
    void initTestCase() {
        m_env = std::make_unique<test::BackendTestEnvironment>();
        QVERIFY(m_env->signIn({QStringLiteral("uid-window"), std::nullopt, true}));
    }

    void aSignedInScriptIsIndexedAndWatched() {
        test::FakeEmbeddings embeddings(m_env->production);
        QTemporaryDir data;
        wintest::World world;
        const QString path = world.path(QStringLiteral("Hall.fol"));
        wintest::writeFile(path, projectFile(QStringLiteral("PROJECT-HALL")));
        const QString project = QStringLiteral("PROJECT-HALL");
        {
            Stores stores(data, world.defaults);
            // Declared after the stores it is linked to, so the window closes first.
            IndexedWindow window(world, stores.windows);
            window.session->loadDocument(path, false);
            QTRY_VERIFY(stores.scenes.cachedFile(project) != nullptr);
            QTRY_VERIFY(stores.dialogue.cachedFile(project) != nullptr);
            // Six scenes and 30 lines for each of two speakers, all obtained with just two calls.
            QCOMPARE(stores.scenes.cachedCount(), 6);
            QCOMPARE(stores.dialogue.cachedCount(), 60);
            QCOMPARE(embeddings.calls().size(), std::size_t(2));
        }
        // Forgets the calls of the first opening, so that whatever is recorded from here on
        // belongs to the second.
        embeddings.clear();

        Stores stores(data, world.defaults);
        IndexedWindow window(world, stores.windows);
        window.session->loadDocument(path, false);
        QTRY_VERIFY(stores.dialogue.cachedFile(project) != nullptr);
        // The absence of a call cannot be polled for, so the test allows a fixed time in which an
        // unwanted one would show up.
        QTest::qWait(700);
        QVERIFY(embeddings.calls().empty());

        // ANA's fourth line (paragraph 1 + 4 * 4 + ...): find it by its text.
        int number = -1;
        for (QTextBlock b = window.engine().textStorage().document()->begin(); b.isValid();
             b = b.next()) {
            if (b.text() == formal(12)) {
                number = b.blockNumber();
            }
        }
        QVERIFY(number > 0);
        window.retype(number, kOffVoice);
        QTRY_VERIFY_WITH_TIMEOUT(stores.drift.lastComputeAt().has_value(), 5000);
        QCOMPARE(stores.drift.flagsProjectID(), project);
        const VoiceDriftFlag* off = nullptr;
        for (const VoiceDriftFlag& flag : stores.drift.flags()) {
            if (flag.text == kOffVoice) {
                off = &flag;
            }
        }
        QVERIFY(off != nullptr);
        // Paragraphs and script elements correspond one to one, so the block number serves as the
        // element index.
        QCOMPARE(off->elementIndex, qsizetype(number));
        QCOMPARE(off->nearestOtherCharacter, std::optional<QString>(QStringLiteral("BO")));
        stores.drift.dismiss(*off);
        // Written out now because the simulated restart at the end reads the file, not this
        // object.
        QVERIFY(world.defaults.synchronize());

        // Five seconds after the edit, only the changed scene and the changed line are sent.
        QTRY_COMPARE_WITH_TIMEOUT(embeddings.calls().size(), std::size_t(2), 9000);
        QStringList sent = embeddings.sentTexts();
        QVERIFY(sent.contains(kOffVoice));
        QCOMPARE(sent.size(), 2);
        // The scene and the line may be sent in either order; removing the line leaves the scene,
        // whose text begins with its heading.
        sent.removeAll(kOffVoice);
        QVERIFY(sent.front().startsWith(QLatin1String("INT. HALL 3 - DAY")));

        UserDefaults restarted(world.defaults.filePath());
        // Needs no embedding cache, as only the stored dismissals are read.
        VoiceDriftStore later(nullptr, restarted);
        QVERIFY(later.dismissedHashes().contains(DialogueEmbeddingsStore::contentHash(kOffVoice)));
    }
};

VIVEVOD_REGISTER_TEST(WindowIndexingTest);
#include "WindowIndexingTest.moc"
