// Consent, as the analytics sink and the account service see it: before the writer opts in only
// the required events arrive; after the writer turns on "Share usage analytics" the others do
// too; and no event and no writing-session upload carries a line of the script.

#include "E2EHarness.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace vivevod::e2e;

namespace {

// Every item of every batch the sink received, in order.
std::vector<QJsonObject> analyticsItems(const ServiceProcess& sink) {
    std::vector<QJsonObject> items;
    for (const QJsonObject& line : sink.log()) {
        const QByteArray body =
            QByteArray::fromBase64(line.value(QStringLiteral("body")).toString().toLatin1());
        for (const QJsonValue& item :
             QJsonDocument::fromJson(body).object().value(QStringLiteral("batch")).toArray()) {
            items.push_back(item.toObject());
        }
    }
    return items;
}

bool isRequired(const QJsonObject& item) {
    return item.value(QStringLiteral("properties"))
        .toObject()
        .value(QStringLiteral("is_required_telemetry"))
        .toBool();
}

QString eventName(const QJsonObject& item) {
    return item.value(QStringLiteral("event")).toString();
}

}  // namespace

class ConsentTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;

  private slots:
    void analyticsFollowTheWritersChoiceAndCarryNoScript() {
        VirtualDisplay display;
        QString why;
        VIVEVOD_E2E_REQUIRE(display.start(&why), why);
        ServiceProcess backend(ServiceProcess::Kind::backend, m_state.filePath("backend"));
        ServiceProcess sink(ServiceProcess::Kind::analytics, m_state.filePath("analytics"));
        QVERIFY(backend.start());
        QVERIFY(sink.start());
        Computer computer(QStringLiteral("a"));
        VIVEVOD_E2E_REQUIRE(computer.start(display, backend, &sink, &why), why);
        computer.setAccount({QStringLiteral("uid-consent"), QStringLiteral("mara@example.com")});
        computer.skipOnboarding();
        const QString script =
            QDir(computer.documents()).filePath(QStringLiteral("Lighthouse.fol"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("Lighthouse.fol")), script));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);

        QVERIFY(computer.launch({script}));
        VIVEVOD_E2E_VERIFY(computer,
                           signInFromStatusBar(computer, QStringLiteral("mara@example.com")));
        const QString firstLine = QStringLiteral("Mara hides the brass key under the stairs.");
        VIVEVOD_E2E_VERIFY(computer, typeLineAtEnd(computer, firstLine));
        QVERIFY(computer.key(QStringLiteral("ctrl+s")));
        QVERIFY(waitUntil([&] { return scriptLines(script).contains(firstLine); }, 20000));
        QVERIFY(computer.quit());

        // Not opted in: what arrived is required, and there is some of it (the launch, the quit).
        std::vector<QJsonObject> items = analyticsItems(sink);
        QVERIFY(!items.empty());
        QStringList names;
        for (const QJsonObject& item : items) {
            names.append(eventName(item));
            QVERIFY2(isRequired(item), qPrintable(eventName(item)));
        }
        QVERIFY2(names.contains(QStringLiteral("app_start")), qPrintable(names.join(' ')));
        const std::size_t beforeOptIn = items.size();

        // The writer opts in on the Privacy pane, writes on, saves and quits.
        QVERIFY(computer.launch({script}));
        QVERIFY(computer.key(QStringLiteral("ctrl+comma")));
        const std::optional<Accessible> privacy = computer.waitFor(QStringLiteral("Privacy"));
        VIVEVOD_E2E_VERIFY(computer, privacy.has_value());
        QVERIFY(computer.click(*privacy));
        const std::optional<Accessible> share =
            computer.waitFor(QStringLiteral("Share usage analytics"), QStringLiteral("check box"));
        VIVEVOD_E2E_VERIFY(computer, share.has_value());
        QVERIFY(computer.click(*share));
        // Settings closed, so that it covers no line of the script.
        QVERIFY(computer.key(QStringLiteral("Escape")));
        VIVEVOD_E2E_VERIFY(computer, waitUntil(
                                         [&] {
                                             return !computer.find(QStringLiteral("Settings"),
                                                                   QStringLiteral("dialog"));
                                         },
                                         10000));
        const QString secondLine = QStringLiteral("The keeper's ledger falls open at June.");
        VIVEVOD_E2E_VERIFY(computer, typeLineAtEnd(computer, secondLine));
        QVERIFY(computer.key(QStringLiteral("ctrl+s")));
        QVERIFY(waitUntil([&] { return scriptLines(script).contains(secondLine); }, 20000));
        // The first launch's writing session reaches the account with the next upload pass.
        QVERIFY(waitUntil(
            [&] {
                return !backend
                            .requests(QStringLiteral("/v1/me/writing-sessions"),
                                      QStringLiteral("POST"))
                            .empty();
            },
            45000));
        QVERIFY(computer.quit());

        // Opted in: ordinary events arrive too, after the required opt-in.
        items = analyticsItems(sink);
        QStringList after;
        bool ordinary = false;
        for (std::size_t i = beforeOptIn; i < items.size(); ++i) {
            after.append(eventName(items[i]));
            ordinary = ordinary || !isRequired(items[i]);
        }
        QVERIFY2(after.contains(QStringLiteral("analytics:opt_in")), qPrintable(after.join(' ')));
        QVERIFY2(ordinary, qPrintable(after.join(' ')));

        const std::vector<QJsonObject> sessions =
            backend.requests(QStringLiteral("/v1/me/writing-sessions"), QStringLiteral("POST"));

        // No line of the script in any event or writing session.
        QByteArray sent;
        for (const QJsonObject& line : sink.log()) {
            sent +=
                QByteArray::fromBase64(line.value(QStringLiteral("body")).toString().toLatin1());
        }
        for (const QJsonObject& session : sessions) {
            sent +=
                QByteArray::fromBase64(session.value(QStringLiteral("body")).toString().toLatin1());
        }
        QVERIFY(!sent.isEmpty());
        for (const QString& line : scriptLines(script)) {
            QVERIFY2(line.trimmed().isEmpty() || !sent.contains(line.toUtf8()), qPrintable(line));
        }
        QVERIFY(scriptLines(script).contains(firstLine));
    }
};

VIVEVOD_REGISTER_TEST(ConsentTest);
#include "ConsentTest.moc"
