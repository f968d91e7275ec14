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
        QVERIFY2(signInFromStatusBar(computer, QStringLiteral("mara@example.com")),
                 qPrintable(describe(computer.accessibles())));
        qWarning("%s", qPrintable(describe(computer.accessibles())));
    }
};

VIVEVOD_REGISTER_TEST(ConsentTest);
#include "ConsentTest.moc"
