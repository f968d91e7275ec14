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

namespace {

// The messages of the Vevoz panel's error rows, top to bottom: the label under each
// "Vevoz couldn't finish that turn".
std::vector<QString> errorRows(Computer& computer) {
    std::vector<QString> messages;
    const std::vector<Accessible> nodes = computer.accessibles();
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        if (nodes[i].name == QLatin1String("Vevoz couldn't finish that turn")) {
            messages.push_back(nodes[i + 1].name);
        }
    }
    return messages;
}

}  // namespace

class FailingServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;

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
        VIVEVOD_E2E_VERIFY(computer, focusEditor(computer));
        QVERIFY(computer.key(QStringLiteral("ctrl+bracketright")));
        VIVEVOD_E2E_VERIFY(computer, chatInput(computer).has_value());

        // 500 for every request of the API and the sign-in service.
        QVERIFY(backend.control("POST", QStringLiteral("/_e2e/faults"),
                                "{\"path\":\"/v1/\x2a\",\"status\":500}"));
        VIVEVOD_E2E_VERIFY(computer, askVevoz(computer, QStringLiteral("What does Mara want?")));
        // The turn ends with the service's answer in the words of the API client.
        VIVEVOD_E2E_VERIFY(computer,
                           waitUntil([&] { return errorRows(computer).size() == 1; }, 30000));
        QVERIFY2(errorRows(computer).at(0).startsWith(
                     QStringLiteral("POST /v1/me/ai/chat failed: HTTP 500 "
                                    "{\"error\":\"internal\"}")),
                 qPrintable(errorRows(computer).at(0)));
        VIVEVOD_E2E_VERIFY(computer,
                           typeLineAtEnd(computer, QStringLiteral("The lamp flickers once.")));

        // Hanging: every request waits ten minutes for its answer.
        QVERIFY(backend.control("DELETE", QStringLiteral("/_e2e/faults")));
        QVERIFY(backend.control("POST", QStringLiteral("/_e2e/faults"),
                                "{\"path\":\"/v1/\x2a\",\"delayMs\":600000}"));
        const std::size_t asked = backend.requests(QStringLiteral("/v1/me/ai/chat")).size();
        VIVEVOD_E2E_VERIFY(computer, askVevoz(computer, QStringLiteral("And the keeper?")));
        QVERIFY(waitUntil(
            [&] { return backend.requests(QStringLiteral("/v1/me/ai/chat")).size() > asked; },
            20000));
        VIVEVOD_E2E_VERIFY(computer,
                           typeLineAtEnd(computer, QStringLiteral("A gull lands on the rail.")));

        // The question waits; no error shows while the service holds the request (a new
        // question clears the last one's).
        QVERIFY(errorRows(computer).empty());

        // Gone: the waiting turn ends with what happened, and the writer writes on.
        backend.kill();
        VIVEVOD_E2E_VERIFY(computer,
                           waitUntil([&] { return errorRows(computer).size() == 1; }, 30000));
        QVERIFY2(!errorRows(computer).at(0).isEmpty() &&
                     !errorRows(computer).at(0).contains(QStringLiteral("HTTP 500")),
                 qPrintable(errorRows(computer).at(0)));
        VIVEVOD_E2E_VERIFY(computer, typeLineAtEnd(computer, QStringLiteral("The fog rolls in.")));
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
        QVERIFY(computer.quit());
        QVERIFY(scriptLines(script).contains(QStringLiteral("The fog rolls in.")));
    }
};

VIVEVOD_REGISTER_TEST(FailingServiceTest);
#include "FailingServiceTest.moc"
