#include "BackendHttp.h"
#include "CannedHttpServer.h"
#include "platform/HttpBodyCheck.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kAnswer =
    "{\"uid\":\"writer-1\",\"email\":\"w\\u00e9@example.com\",\"features\":{\"voice\":true},"
    "\"limits\":[12,-3.5e2,0],\"flags\":[true,false,null],\"note\":\"a \\\"quoted\\\" line\\n\"}";

}  // namespace

class BackendHttpTest : public QObject {
    Q_OBJECT

  private slots:
    // Every answer comes whole or fails as a fault of the transfer, however Qt ends the reply:
    // a closed connection races the last bytes, so each case runs several times.
    void answersArriveWholeOrFail() {
        CannedHttpServer server;
        for (const CannedHttpServer::Case& c : CannedHttpServer::jsonCases(kAnswer)) {
            server.setAnswer(c.answer);
            for (int round = 0; round < 8; ++round) {
                const auto response = QCoro::waitFor(backend_http::send(
                    backend_http::networkAccess(),
                    backend_http::makeRequest(server.url(QStringLiteral("/v1/me")), 10s), "GET",
                    {}));
                if (c.whole) {
                    QVERIFY2(response, c.name);
                    QCOMPARE(response->status, 200);
                    QCOMPARE(response->body, kAnswer);
                } else {
                    QVERIFY2(!response, c.name);
                    QCOMPARE(response.error().domain,
                             QString::fromLatin1(BackendError::networkDomain));
                    QVERIFY2(backend_http::isTransportFailure(int(response.error().code)), c.name);
                }
            }
        }
    }

    // A body without its length is judged by its text: every beginning of a JSON text is cut;
    // the text itself, with blanks after it, or with something else after it, is not; nor is
    // text that goes wrong before its end.
    void jsonThatStopsShortIsCut() {
        for (qsizetype size = 0; size < kAnswer.size(); ++size) {
            QVERIFY2(http_body::isCutShortJson(kAnswer.left(size)),
                     qPrintable(QString::number(size)));
        }
        const std::vector<std::pair<QByteArray, bool>> others{
            {kAnswer, false}, {kAnswer + " \r\n", false}, {kAnswer + "}", false},   {"   ", true},
            {"[1,2", true},   {"<html>", false},          {"{\"a\":tru e}", false},
        };
        for (const auto& [text, cut] : others) {
            QVERIFY2(http_body::isCutShortJson(text) == cut, text.constData());
        }
    }
};

VIVEVOD_REGISTER_TEST(BackendHttpTest);
#include "BackendHttpTest.moc"
