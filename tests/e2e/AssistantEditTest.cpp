// The assistant, as a signed-in writer meets it: a question typed into the Vevoz panel, the
// service's streamed answer with an edit tool call, the proposal in the editor, Accept All, Undo,
// Redo and Save, and the saved file holding exactly the accepted text.

#include "E2EHarness.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace vivevod::e2e;

namespace {

const QString kOldLine = QStringLiteral("The keeper never left this tower.");
const QString kNewLine = QStringLiteral("The keeper never left. Not once in forty years.");

// One event of the chat stream.
QJsonObject piece(const QString& payload, int delayMs = 0) {
    QJsonObject object;
    object[QStringLiteral("text")] = QStringLiteral("data: ") + payload + QStringLiteral("\n\n");
    object[QStringLiteral("delayMs")] = delayMs;
    return object;
}

QByteArray stream(const QStringList& payloads) {
    QJsonArray pieces{piece(QStringLiteral("v:2"))};
    for (const QString& payload : payloads) {
        pieces.append(piece(payload, 50));
    }
    return QJsonDocument(pieces).toJson(QJsonDocument::Compact);
}

}  // namespace

class AssistantEditTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;

  private slots:
    void anAcceptedProposalIsUndoneRedoneAndSaved() {
        VirtualDisplay display;
        QString why;
        VIVEVOD_E2E_REQUIRE(display.start(&why), why);
        ServiceProcess backend(ServiceProcess::Kind::backend, m_state.filePath("backend"));
        QVERIFY(backend.start());
        Computer computer(QStringLiteral("a"));
        VIVEVOD_E2E_REQUIRE(computer.start(display, backend, nullptr, &why), why);
        computer.setAccount({QStringLiteral("uid-assist"), QStringLiteral("mara@example.com")});
        computer.skipOnboarding();
        const QString script =
            QDir(computer.documents()).filePath(QStringLiteral("Lighthouse.fol"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("Lighthouse.fol")), script));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);
        const QStringList before = scriptLines(script);

        QVERIFY(computer.launch({script}));
        VIVEVOD_E2E_VERIFY(computer,
                           signInFromStatusBar(computer, QStringLiteral("mara@example.com")));

        // The model's answer: an edit of the keeper's line, then a word about it.
        const QString args =
            QStringLiteral("{\"oldContent\":\"%1\",\"newContent\":\"%2\"}").arg(kOldLine, kNewLine);
        QVERIFY(backend.control(
            "POST", QStringLiteral("/_e2e/chat-stream"),
            stream({QStringLiteral("tc:{\"id\":\"c1\",\"name\":\"edit_script_content\","
                                   "\"args\":%1}")
                        .arg(args)})));
        QVERIFY(backend.control("POST", QStringLiteral("/_e2e/chat-stream"),
                                stream({QStringLiteral("o:I sharpened the keeper's line.")})));

        // The panel, the question, Return.
        VIVEVOD_E2E_VERIFY(computer, focusEditor(computer));
        QVERIFY(computer.key(QStringLiteral("ctrl+bracketright")));
        VIVEVOD_E2E_VERIFY(computer,
                           askVevoz(computer, QStringLiteral("Make the keeper's line sharper")));

        // The proposal shows in the editor with its buttons; the file is untouched.
        const std::optional<Accessible> acceptAll =
            computer.waitFor(QStringLiteral("Accept All"), QStringLiteral("push button"), 30000);
        VIVEVOD_E2E_VERIFY(computer, acceptAll.has_value());
        QVERIFY(computer.shows(QStringLiteral("I sharpened the keeper's line.")));
        QCOMPARE(scriptLines(script), before);
        const auto chats = backend.requests(QStringLiteral("/v1/me/ai/chat"));
        QCOMPARE(chats.size(), std::size_t(2));

        // Accept: the script holds the new line; Undo takes it back, Redo brings it again.
        QVERIFY(computer.click(*acceptAll));
        const auto editorText = [&] {
            const std::optional<Accessible> node = computer.findText(QStringLiteral("MARA"));
            return node ? computer.textOf(*node).value_or(QString()) : QString();
        };
        QVERIFY2(waitUntil(
                     [&] {
                         const QString text = editorText();
                         return text.contains(kNewLine) && !text.contains(kOldLine);
                     },
                     20000),
                 qPrintable(editorText()));
        QVERIFY(!computer.find(QStringLiteral("Accept All"), QStringLiteral("push button")));
        // Back in the script (the message field keeps its own undo).
        VIVEVOD_E2E_VERIFY(computer, focusEditor(computer));
        QVERIFY(computer.key(QStringLiteral("ctrl+z")));
        // Undone: the keeper's line is the old one again and the proposal waits once more; a
        // save now keeps the script as it was (a proposal is never saved).
        QVERIFY2(waitUntil([&] { return editorText().contains(kOldLine); }, 20000),
                 qPrintable(editorText()));
        VIVEVOD_E2E_VERIFY(
            computer,
            computer.waitFor(QStringLiteral("Accept All"), QStringLiteral("push button"), 10000)
                .has_value());
        QVERIFY(computer.key(QStringLiteral("ctrl+s")));
        QVERIFY(waitUntil([&] { return scriptLines(script) == before; }, 20000));

        // Redone: the accepted line again, nothing pending, and the saved file holds exactly it.
        VIVEVOD_E2E_VERIFY(computer, focusEditor(computer));
        QVERIFY(computer.key(QStringLiteral("ctrl+shift+z")));
        QVERIFY2(waitUntil(
                     [&] {
                         const QString text = editorText();
                         return text.contains(kNewLine) && !text.contains(kOldLine);
                     },
                     20000),
                 qPrintable(editorText()));
        QVERIFY(!computer.find(QStringLiteral("Accept All"), QStringLiteral("push button")));
        QVERIFY(computer.key(QStringLiteral("ctrl+s")));
        QStringList expected = before;
        expected[expected.indexOf(kOldLine)] = kNewLine;
        QVERIFY2(waitUntil([&] { return scriptLines(script) == expected; }, 20000),
                 qPrintable(scriptLines(script).join(QLatin1Char('|'))));
        // The saved script is indexed: the service answers its scenes' embeddings, and the
        // status bar counts them rather than saying that indexing failed.
        std::optional<Accessible> pill;
        VIVEVOD_E2E_VERIFY(
            computer, waitUntil(
                          [&] {
                              pill = computer.find(QStringLiteral("Embeddings"));
                              return pill && pill->description.endsWith(QStringLiteral(" lines"));
                          },
                          30000));
        QVERIFY(!backend.requests(QStringLiteral("/v1/me/ai/embeddings/scenes")).empty());
        QVERIFY(computer.quit());
        QCOMPARE(scriptLines(script), expected);
    }
};

VIVEVOD_REGISTER_TEST(AssistantEditTest);
#include "AssistantEditTest.moc"
