/*
 * Plays the page's side of a sign-in against a loopback listener. open() records the address and
 * schedules postCallback(), which chains two requests through their finished signals: a preflight,
 * then a POST carrying a token minted from the shared fake service. Nothing blocks, so the event
 * loop must run for the callback to arrive.
 */
#include "FakeBrowser.h"

#include "AuthCoordinator.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

namespace vivevod::test {

FakeBrowser::FakeBrowser(FakeBackendService& service, QObject* parent)
    : QObject(parent), m_service(service) {}

bool FakeBrowser::open(const QUrl& url) {
    m_opened.push_back(url);
    if (m_postsCallback) {
        // The timer lets open() return before any request is sent, and having this as context
        // drops the callback if the browser is destroyed first.
        QTimer::singleShot(0, this, [this, url] { postCallback(url); });
    }
    return true;
}

QCoro::Task<bool> FakeBrowser::probe(QUrl origin) {
    m_probed.push_back(std::move(origin));
    co_return m_siteAnswers;
}

void FakeBrowser::install(AuthCoordinator& auth) {
    auth.setUrlOpener([this](const QUrl& url) { return open(url); });
    auth.setServiceProbe([this](QUrl origin) { return probe(std::move(origin)); });
}

void FakeBrowser::postCallback(const QUrl& url) {
    const QUrlQuery query(url);
    const QString port = query.queryItemValue(QStringLiteral("loopbackPort"));
    const QString state = query.queryItemValue(QStringLiteral("state"));
    const QString origin = m_origin.value_or(
        url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::StripTrailingSlash));
    const QUrl callback(QStringLiteral("http://127.0.0.1:%1/callback").arg(port));
    auto* network = new QNetworkAccessManager(this);

    QNetworkRequest preflight(callback);
    preflight.setRawHeader("Origin", origin.toUtf8());
    preflight.setRawHeader("Access-Control-Request-Method", "POST");
    preflight.setRawHeader("Access-Control-Request-Headers", "content-type");
    QNetworkReply* options = network->sendCustomRequest(preflight, "OPTIONS");
    connect(
        options, &QNetworkReply::finished, this, [this, options, network, callback, origin, state] {
            options->deleteLater();
            // Minted once the preflight has finished, whatever its status, so each callback
            // carries its own token.
            m_lastToken = m_service.mintCustomToken(m_account);
            QNetworkRequest post(callback);
            post.setRawHeader("Origin", origin.toUtf8());
            post.setRawHeader("Content-Type", "application/json");
            const QByteArray body = "{\"customToken\":\"" + m_lastToken.toUtf8() +
                                    "\",\"state\":\"" + state.toUtf8() + "\"}";
            QNetworkReply* reply = network->post(post, body);
            connect(reply, &QNetworkReply::finished, this, [this, reply, network] {
                // Without an HTTP answer the attribute is empty and toInt() gives 0. The status is
                // stored before the signal so that slots can read it through lastCallbackStatus().
                m_lastStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                reply->deleteLater();
                network->deleteLater();
                emit callbackAnswered(m_lastStatus);
            });
        });
}

}  // namespace vivevod::test
