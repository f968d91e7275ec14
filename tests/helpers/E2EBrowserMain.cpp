// The writer's web browser in the end-to-end tests, installed as "xdg-open" on the application's
// path: `xdg-open <address>` appends the address to the file VIVEVOD_E2E_BROWSER_LOG names and,
// for the web sign-in page ("/sign-in" or "/sign-up" with "loopbackPort" and "state"), does what
// that page does once the writer has signed in: it gets a custom token of the account
// VIVEVOD_E2E_ACCOUNT names ({"uid", "email", "voice"}) from the backend service at
// VIVEVOD_E2E_BACKEND, sends the CORS preflight and POSTs {"customToken", "state"} to the
// application's loopback listener with the page's origin. Exits 0 once the callback was answered
// 2xx, 1 otherwise.

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>

namespace {

// Sends `request` and waits for its answer (up to 20 s).
QNetworkReply* await(QNetworkReply* reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    return reply;
}

int status(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: xdg-open <address>\n");
        return 2;
    }
    const QUrl address(QString::fromLocal8Bit(argv[1]));
    if (QFile log(qEnvironmentVariable("VIVEVOD_E2E_BROWSER_LOG"));
        !log.fileName().isEmpty() && log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        log.write(address.toEncoded() + '\n');
    }
    const QUrlQuery query(address);
    const QString path = address.path();
    if ((path != QLatin1String("/sign-in") && path != QLatin1String("/sign-up")) ||
        !query.hasQueryItem(QStringLiteral("loopbackPort"))) {
        return 0;
    }
    QNetworkAccessManager network;
    const QUrl backend(qEnvironmentVariable("VIVEVOD_E2E_BACKEND"));
    QNetworkRequest mint(backend.resolved(QUrl(QStringLiteral("/_e2e/custom-token"))));
    mint.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* minted =
        await(network.post(mint, qEnvironmentVariable("VIVEVOD_E2E_ACCOUNT").toUtf8()));
    const QString token = QJsonDocument::fromJson(minted->readAll())
                              .object()
                              .value(QStringLiteral("customToken"))
                              .toString();
    if (status(minted) != 200 || token.isEmpty()) {
        std::fprintf(stderr, "xdg-open: the sign-in service gave no custom token\n");
        return 1;
    }

    const QByteArray origin =
        address.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::StripTrailingSlash).toUtf8();
    const QUrl callback(QStringLiteral("http://127.0.0.1:%1/callback")
                            .arg(query.queryItemValue(QStringLiteral("loopbackPort"))));
    QNetworkRequest preflight(callback);
    preflight.setRawHeader("Origin", origin);
    preflight.setRawHeader("Access-Control-Request-Method", "POST");
    preflight.setRawHeader("Access-Control-Request-Headers", "content-type");
    await(network.sendCustomRequest(preflight, "OPTIONS"));

    QNetworkRequest post(callback);
    post.setRawHeader("Origin", origin);
    post.setRawHeader("Content-Type", "application/json");
    QJsonObject body;
    body[QStringLiteral("customToken")] = token;
    body[QStringLiteral("state")] = query.queryItemValue(QStringLiteral("state"));
    QNetworkReply* answered =
        await(network.post(post, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    const int code = status(answered);
    if (code < 200 || code >= 300) {
        std::fprintf(stderr, "xdg-open: the application answered the callback with %d\n", code);
        return 1;
    }
    return 0;
}
