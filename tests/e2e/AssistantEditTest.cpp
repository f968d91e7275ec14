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
        const std::optional<Accessible> editor = computer.findText(kOldLine);
        QVERIFY2(editor, qPrintable(describe(computer.accessibles())));
        QVERIFY(computer.click(editor->extents.topLeft() + QPoint(200, 120)));
        QVERIFY(computer.key(QStringLiteral("ctrl+bracketright")));
        std::optional<Accessible> input;
        QVERIFY2(waitUntil(
                     [&] {
                         for (const Accessible& node : computer.accessibles()) {
                             if (node.role == QLatin1String("text") &&
                                 node.extents.x() > editor->extents.right() - 400 &&
                                 node.path != editor->path) {
                                 input = node;
                             }
                         }
                         return input.has_value();
                     },
                     20000),
                 qPrintable(describe(computer.accessibles())));
        QVERIFY(computer.click(*input));
        QVERIFY(computer.type(QStringLiteral("Make the keeper's line sharper")));
        QVERIFY(computer.key(QStringLiteral("Return")));

        // The proposal shows in the editor with its buttons; the file is untouched.
        const std::optional<Accessible> acceptAll =
            computer.waitFor(QStringLiteral("Accept All"), QStringLiteral("push button"), 30000);
        QVERIFY2(acceptAll, qPrintable(describe(computer.accessibles())));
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
        QVERIFY(computer.key(QStringLiteral("ctrl+z")));
        QVERIFY2(waitUntil([&] { return editorText().contains(kOldLine); }, 20000),
                 qPrintable(editorText()));
        QVERIFY(!editorText().contains(kNewLine));
        QVERIFY(computer.key(QStringLiteral("ctrl+shift+z")));
        QVERIFY2(waitUntil([&] { return editorText().contains(kNewLine); }, 20000),
                 qPrintable(editorText()));
        QVERIFY(!editorText().contains(kOldLine));

        // Saved: the file holds the accepted text and nothing else changed.
        QVERIFY(computer.key(QStringLiteral("ctrl+s")));
        QStringList expected = before;
        expected[expected.indexOf(kOldLine)] = kNewLine;
        QVERIFY2(waitUntil([&] { return scriptLines(script) == expected; }, 20000),
                 qPrintable(scriptLines(script).join(QLatin1Char('|'))));
        QVERIFY(computer.quit());
        QCOMPARE(scriptLines(script), expected);
    }
};

VIVEVOD_REGISTER_TEST(AssistantEditTest);
#include "AssistantEditTest.moc"
