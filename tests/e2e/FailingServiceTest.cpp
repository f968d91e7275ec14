// A service that fails, as the writer lives through it: every request answered 500, then every
// request left hanging, then the service gone. Through all three the editor takes the writer's
// keys at once, the assistant says what went wrong, and every typed line reaches the saved file.

#include "E2EHarness.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace vivevod::e2e;

class FailingServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;

    // Types `line` as a new action paragraph at the end of the script and waits until the editor
    // holds it: the key reaches the editor while the service misbehaves.
    static bool typeLine(Computer& computer, const QString& line) {
        const std::optional<Accessible> editor = computer.findText(QStringLiteral("MARA"));
        if (!editor || !computer.click(editor->extents.topLeft() + QPoint(200, 120)) ||
            !computer.key(QStringLiteral("ctrl+End")) || !computer.key(QStringLiteral("Return")) ||
            !computer.type(line)) {
            return false;
        }
        return waitUntil(
            [&] { return computer.textOf(*editor).value_or(QString()).contains(line); }, 5000);
    }

    // Asks the assistant `question` in the panel that is open.
    static bool ask(Computer& computer, const QString& question) {
        const std::optional<Accessible> editor = computer.findText(QStringLiteral("MARA"));
        std::optional<Accessible> input;
        for (const Accessible& node : computer.accessibles()) {
            if (node.role == QLatin1String("text") && editor && node.path != editor->path &&
                node.extents.x() > editor->extents.right() - 400) {
                input = node;
            }
        }
        return input && computer.click(*input) && computer.type(question) &&
               computer.key(QStringLiteral("Return"));
    }

  private slots:
    void theWriterKeepsWritingAndIsToldWhatIsWrong() {
        VirtualDisplay display;
        QString why;
        VIVEVOD_E2E_REQUIRE(display.start(&why), why);
        ServiceProcess backend(ServiceProcess::Kind::backend, m_state.filePath("backend"));
        QVERIFY(backend.start());
        Computer computer(QStringLiteral("a"));
        VIVEVOD_E2E_REQUIRE(computer.start(display, backend, nullptr, &why), why);
        computer.setAccount({QStringLiteral("uid-fail"), QStringLiteral("mara@example.com")});
        computer.skipOnboarding();
        const QString script =
            QDir(computer.documents()).filePath(QStringLiteral("Lighthouse.fol"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("Lighthouse.fol")), script));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(computer.launch({script}));
        VIVEVOD_E2E_VERIFY(computer,
                           signInFromStatusBar(computer, QStringLiteral("mara@example.com")));
        const std::optional<Accessible> editor = computer.findText(QStringLiteral("MARA"));
        QVERIFY(editor);
        QVERIFY(computer.click(editor->extents.topLeft() + QPoint(200, 120)));
        QVERIFY(computer.key(QStringLiteral("ctrl+bracketright")));
        QVERIFY(waitUntil([&] { return computer.accessibles().size() > 0; }, 5000));

        // 500 for every request of the API and the sign-in service.
        QVERIFY(backend.control("POST", QStringLiteral("/_e2e/faults"),
                                "{\"path\":\"/v1/\x2a\",\"status\":500}"));
        QVERIFY(ask(computer, QStringLiteral("What does Mara want?")));
        QVERIFY2(computer.waitFor(QStringLiteral("Vevoz couldn't finish that turn"), {}, 30000),
                 qPrintable(describe(computer.accessibles())));
        qWarning("%s", qPrintable(describe(computer.accessibles())));
        QVERIFY(typeLine(computer, QStringLiteral("The lamp flickers once.")));

        // Hanging: every request waits ten minutes for its answer.
        QVERIFY(backend.control("DELETE", QStringLiteral("/_e2e/faults")));
        QVERIFY(backend.control("POST", QStringLiteral("/_e2e/faults"),
                                "{\"path\":\"/v1/\x2a\",\"delayMs\":600000}"));
        const std::size_t asked = backend.requests(QStringLiteral("/v1/me/ai/chat")).size();
        QVERIFY(ask(computer, QStringLiteral("And the keeper?")));
        QVERIFY(waitUntil(
            [&] { return backend.requests(QStringLiteral("/v1/me/ai/chat")).size() > asked; },
            20000));
        QVERIFY(typeLine(computer, QStringLiteral("A gull lands on the rail.")));

        // Gone.
        backend.kill();
        QVERIFY(typeLine(computer, QStringLiteral("The fog rolls in.")));
        QVERIFY(computer.key(QStringLiteral("ctrl+s")));
        QVERIFY2(waitUntil(
                     [&] {
                         const QStringList lines = scriptLines(script);
                         return lines.contains(QStringLiteral("The lamp flickers once.")) &&
                                lines.contains(QStringLiteral("A gull lands on the rail.")) &&
                                lines.contains(QStringLiteral("The fog rolls in."));
                     },
                     20000),
                 qPrintable(scriptLines(script).join(QLatin1Char('|'))));
        qWarning("%s", qPrintable(describe(computer.accessibles())));
        QVERIFY(computer.quit());
    }
};

VIVEVOD_REGISTER_TEST(FailingServiceTest);
#include "FailingServiceTest.moc"
