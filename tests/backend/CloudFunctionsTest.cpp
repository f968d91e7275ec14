/*
 * Checks how CloudFunctions picks its address, frames its requests and turns answers into values
 * or errors, with fake production and development services behind it. The environment is built
 * once and reset before each test, so a test that needs a session signs in first and then sets the
 * routes or faults it wants. It waits for a call and looks at the returned value or error, and
 * often at the request the service recorded. Refusals made without asking the service, HTTP
 * errors, unreadable JSON and broken transfers are told apart by domain and code.
 */
#include "BackendTestEnvironment.h"
#include "CloudFunctions.h"
#include "FirebaseBootstrap.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

namespace {

const FakeBackendService::Account kCallingWriter{QStringLiteral("uid-1"),
                                                 QStringLiteral("w@example.com"), true};

}  // namespace

class CloudFunctionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    // Runs before each data row too, which is why the data-driven tests sign in inside the test
    // body.
    void init() { m_env->reset(); }

    // The base address follows the configured project, not the switch alone; the local API
    // applies only to the development project.
    void baseAddressFollowsTheConfiguredProject() {
        UserDefaults& defaults = UserDefaults::standard();
        QCOMPARE(CloudFunctions::baseURL(), m_env->production.origin());
        QVERIFY(CloudFunctions::isProductionBackend());

        // The local API switch alone changes nothing, as the configured project is still
        // production.
        defaults.setBool(QStringLiteral("VivevodLocalApiEnabled"), true);
        QCOMPARE(CloudFunctions::baseURL(), m_env->production.origin());
        defaults.setBool(QStringLiteral("VivevodDevModeEnabled"), true);
        QCOMPARE(CloudFunctions::baseURL(), m_env->production.origin());  // not reconfigured yet

        // Only reconfigure makes the new project take effect. The local API switch, already on,
        // then counts at once and the address moves to localhost.
        QCoro::waitFor(FirebaseBootstrap::reconfigure());
        QVERIFY(!CloudFunctions::isProductionBackend());
        QCOMPARE(CloudFunctions::baseURL(), QUrl(QStringLiteral("http://localhost:4081")));
        QCOMPARE(CloudFunctions::voiceBaseURL(),
                 QUrl(QStringLiteral("http://localhost:4081/v1/me/voice")));
        // Unlike the project, this switch is read afresh: the address changes with no reconfigure
        // in between.
        defaults.setBool(QStringLiteral("VivevodLocalApiEnabled"), false);
        QCOMPARE(CloudFunctions::baseURL(), m_env->development.origin());
        QCOMPARE(CloudFunctions::webOrigin(), QUrl(QStringLiteral("https://web.dev.test")));

        defaults.setBool(QStringLiteral("VivevodDevModeEnabled"), false);
        QCoro::waitFor(FirebaseBootstrap::reconfigure());
        QVERIFY(CloudFunctions::isProductionBackend());
        QCOMPARE(CloudFunctions::baseURL(), m_env->production.origin());
    }

    void signedOutCallsSendNothing() {
        FirebaseBootstrap::configure();
        const auto notSignedIn = [](const BackendError& error) {
            return error.domain == QLatin1String("CloudFunctions") && error.code == 401 &&
                   error.description == QLatin1String("Not signed in");
        };
        QVERIFY(notSignedIn(QCoro::waitFor(CloudFunctions::fetchMe()).error()));
        QVERIFY(
            notSignedIn(QCoro::waitFor(CloudFunctions::sendJSON("POST", "/v1/me/x", {})).error()));
        QVERIFY(notSignedIn(QCoro::waitFor(CloudFunctions::customToken()).error()));
        QVERIFY(notSignedIn(QCoro::waitFor(CloudFunctions::accountDeletionLink()).error()));
        QVERIFY(notSignedIn(
            QCoro::waitFor(CloudFunctions::streamChat({}, [](const QString&) {})).error()));
        // The 401 is made on this side: no call, the stream included, may reach the service before
        // there is a token to send.
        QCOMPARE(m_env->production.requests().size(), std::size_t(0));
    }

    // Every authorised request carries the live ID token and the client name; only POST and
    // PATCH carry a content type; the login e-mail carries neither token nor client name.
    void requestsAreFramedAlike() {
        QVERIFY(m_env->signIn(kCallingWriter));
        m_env->production.clearRequests();

        const auto me = QCoro::waitFor(CloudFunctions::fetchMe());
        QVERIFY(me.has_value());
        QCOMPARE(*me->asObject()->at(QStringLiteral("uid")).asString(), QStringLiteral("uid-1"));
        const auto get = m_env->production.requestsTo(QStringLiteral("/v1/me")).at(0);
        QVERIFY(get.header("authorization").startsWith("Bearer "));
        // mid(7) skips the seven characters of "Bearer " and leaves the bare token, which must be
        // one the fake service counts as live.
        QVERIFY(
            m_env->production.isLiveIdToken(QString::fromUtf8(get.header("authorization").mid(7))));
        QCOMPARE(get.header("x-vivevod-client"), QByteArray("linux"));
        QCOMPARE(get.header("content-type"), QByteArray());
        QCOMPARE(get.query, QString());

        m_env->production.setRoute("POST", QStringLiteral("/v1/me/writing-sessions"), 204, {});
        QVERIFY(QCoro::waitFor(CloudFunctions::postWritingSession(
                                   {{QStringLiteral("words"), JSONValue(std::int64_t(12))}}))
                    .has_value());
        const auto post =
            m_env->production.requestsTo(QStringLiteral("/v1/me/writing-sessions")).at(0);
        QCOMPARE(post.header("content-type"), QByteArray("application/json"));
        QCOMPARE(post.body, QByteArray("{\"words\":12}"));

        m_env->production.setRoute("GET", QStringLiteral("/v1/me/writing-sessions/stats"), 200,
                                   "{\"currentStreak\":3}");
        // The day count goes into the query and not the path, so the route and the lookup below
        // use the bare path.
        QVERIFY(QCoro::waitFor(CloudFunctions::fetchWritingStats(1100)).has_value());
        QCOMPARE(m_env->production.requestsTo(QStringLiteral("/v1/me/writing-sessions/stats"))
                     .at(0)
                     .query,
                 QStringLiteral("days=1100"));

        // A user is signed in here, so the missing token and client name below belong to this call
        // itself and not to the lack of a session.
        m_env->production.setRoute("POST", QStringLiteral("/auth/send-login-email"), 200, "{}");
        QVERIFY(QCoro::waitFor(CloudFunctions::sendLoginEmail(QStringLiteral("w@example.com"),
                                                              QStringLiteral("https://x/y"),
                                                              std::nullopt))
                    .has_value());
        const auto login =
            m_env->production.requestsTo(QStringLiteral("/auth/send-login-email")).at(0);
        QCOMPARE(login.header("authorization"), QByteArray());
        QCOMPARE(login.header("x-vivevod-client"), QByteArray());
        // The writer puts a backslash before each slash of the address, and the nullopt argument
        // adds no key to the body. The comparison is by bytes, so key order counts too.
        QCOMPARE(
            login.body,
            QByteArray("{\"email\":\"w@example.com\",\"redirect_url\":\"https:\\/\\/x\\/y\"}"));

        const auto token = QCoro::waitFor(CloudFunctions::customToken());
        QVERIFY(token.has_value());
        QVERIFY(token->startsWith(QLatin1String("custom-")));
    }

    void failuresTakeTheirForm_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");
        QTest::newRow("500 on PATCH")
            << QByteArray("PATCH") << QStringLiteral("/v1/me/streaks") << 500 << QByteArray("boom")
            << QStringLiteral("PATCH /v1/me/streaks failed: HTTP 500 boom");
        // Bytes that are not valid UTF-8 are left out of the text, and the description ends with
        // the space after the status.
        QTest::newRow("404 not UTF-8")
            << QByteArray("GET") << QStringLiteral("/v1/me/streaks") << 404
            << QByteArray("\xff\xfe") << QStringLiteral("GET /v1/me/streaks failed: HTTP 404 ");
        // The body is cut at 4096 characters and an ellipsis (U+2026) takes the place of the other
        // 904.
        QTest::newRow("long body capped")
            << QByteArray("GET") << QStringLiteral("/v1/me/streaks") << 503 << QByteArray(5000, 'x')
            << QStringLiteral("GET /v1/me/streaks failed: HTTP 503 ") +
                   QString(4096, QLatin1Char('x')) + QChar(0x2026);
    }

    void failuresTakeTheirForm() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        QVERIFY(m_env->signIn(kCallingWriter));
        m_env->production.setRoute(method, path, status, body, "text/plain");
        // The method column only chooses between two fixed calls: GET runs fetchStreaks, and
        // anything else runs updateStreakGoal, which sends a PATCH. A row with another path or
        // method needs its own branch here.
        const BackendError error =
            method == "GET"
                ? QCoro::waitFor(CloudFunctions::fetchStreaks()).error()
                : QCoro::waitFor(CloudFunctions::updateStreakGoal(3, {1, 3, 5})).error();
        QCOMPARE(error.domain, QStringLiteral("CloudFunctions"));
        QCOMPARE(error.code, status);
        QCOMPARE(error.description, description);
    }

    void emptyBodies() {
        QVERIFY(m_env->signIn(kCallingWriter));
        // An empty answer means "no title" here: the call succeeds and holds nullopt, so callers
        // have two levels to check.
        m_env->production.setRoute("POST", QStringLiteral("/v1/me/ai/conversation-title"), 204, {});
        const auto title = QCoro::waitFor(CloudFunctions::conversationTitle({}));
        QVERIFY(title.has_value());
        QCOMPARE(*title, std::nullopt);
        // The same emptiness is an error where a JSON value is due, even with status 200; its
        // domain is JSON, not CloudFunctions.
        m_env->production.setRoute("GET", QStringLiteral("/v1/me/streaks"), 200, {});
        QCOMPARE(QCoro::waitFor(CloudFunctions::fetchStreaks()).error().domain,
                 QStringLiteral("JSON"));
    }

    // A slow answer still arrives; a 5xx is an API error; a body cut short is a transport
    // failure.
    void injectedFaults() {
        QVERIFY(m_env->signIn(kCallingWriter));
        // The fields are delay, status, body and the byte at which the reply is cut. With no
        // status set, the usual answer is sent, here after 300 ms.
        m_env->production.setFault(QStringLiteral("/v1/me"), {300ms, {}, {}, {}});
        QVERIFY(QCoro::waitFor(CloudFunctions::fetchMe()).has_value());
        m_env->production.setFault(QStringLiteral("/v1/me"), {0ms, 503, "down", {}});
        QCOMPARE(QCoro::waitFor(CloudFunctions::fetchMe()).error().description,
                 QStringLiteral("GET /v1/me failed: HTTP 503 down"));
        // The answer stops after 5 bytes, so the failure must come from the transfer and not from
        // the JSON parser, although the text is incomplete as well.
        m_env->production.setFault(QStringLiteral("/v1/me"), {0ms, {}, {}, 5});
        QCOMPARE(QCoro::waitFor(CloudFunctions::fetchMe()).error().domain,
                 QStringLiteral("Network"));
    }

    // The deletion page is opened in the browser: only an https address of the web site passes.
    void deletionLinkMustBeOnTheWebSite_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("on the web site")
            << QByteArray("{\"url\":\"https://web.prod.test/account/delete?t=1\"}") << true;
        QTest::newRow("a number") << QByteArray("{\"url\":5}") << false;
        QTest::newRow("absent") << QByteArray("{}") << false;
        QTest::newRow("plain http") << QByteArray("{\"url\":\"http://web.prod.test/x\"}") << false;
        QTest::newRow("other host") << QByteArray("{\"url\":\"https://evil.test/x\"}") << false;
        // The address begins with the right host name, so comparing beginnings would accept it;
        // the whole host has to match.
        QTest::newRow("look-alike host")
            << QByteArray("{\"url\":\"https://web.prod.test.evil.test/x\"}") << false;
        QTest::newRow("other port")
            << QByteArray("{\"url\":\"https://web.prod.test:8443/x\"}") << false;
        QTest::newRow("with user info")
            << QByteArray("{\"url\":\"https://web.prod.test@evil.test/x\"}") << false;
    }

    void deletionLinkMustBeOnTheWebSite() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, accepted);
        QVERIFY(m_env->signIn(kCallingWriter));
        m_env->production.setRoute("POST", QStringLiteral("/v1/me/account/deletion-link"), 200,
                                   answer);
        const auto link = QCoro::waitFor(CloudFunctions::accountDeletionLink());
        QCOMPARE(link.has_value(), accepted);
        // The service answered 200, so there is no HTTP failure to report and a refused link
        // carries -1 instead.
        if (!accepted) {
            QCOMPARE(link.error().code, -1);
        }
        // The request goes out whether or not its answer is accepted, and it carries an empty JSON
        // object, not an empty body.
        QCOMPARE(
            m_env->production.requestsTo(QStringLiteral("/v1/me/account/deletion-link")).at(0).body,
            QByteArray("{}"));
    }

    void callableFunctions() {
        QVERIFY(m_env->signIn(kCallingWriter));
        m_env->production.setRoute("POST", QStringLiteral("/functions/echo"), 200,
                                   "{\"result\":[1]}");
        // Arguments travel wrapped in "data" and the answer is unwrapped from "result": {"a":true}
        // is sent as {"data":{"a":true}}, and {"result":[1]} comes back as [1].
        const auto result = QCoro::waitFor(CloudFunctions::callFunction(
            QStringLiteral("echo"), {{QStringLiteral("a"), JSONValue(true)}}));
        QCOMPARE(*result, JSONValue(JSONValue::Array{JSONValue(std::int64_t(1))}));
        QCOMPARE(m_env->production.requestsTo(QStringLiteral("/functions/echo")).at(0).body,
                 QByteArray("{\"data\":{\"a\":true}}"));
    }
};

VIVEVOD_REGISTER_TEST(CloudFunctionsTest);
#include "CloudFunctionsTest.moc"
