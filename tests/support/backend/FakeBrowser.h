#pragma once

#include "FakeBackendService.h"

#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace vivevod {
class AuthCoordinator;
}

namespace vivevod::test {

// Stands in for the writer's browser during a browser sign-in: given the web sign-in address the
// application opens, it does what the real sign-in page does once the writer has signed in. On
// the next turn of the event loop it asks the fake service for a custom token of `account`,
// sends the CORS preflight and then POSTs {"customToken", "state"} as JSON to the loopback port
// named in the address, with the page's origin. Main thread.
class FakeBrowser : public QObject {
    Q_OBJECT
  public:
    FakeBrowser(FakeBackendService& service, QObject* parent = nullptr);

    // What the page does: post the callback (default), or nothing (the hand-off never arrives).
    void setPostsCallback(bool posts) { m_postsCallback = posts; }
    void setAccount(FakeBackendService::Account account) { m_account = std::move(account); }
    // The origin the page posts from; by default the origin of the address it was opened at.
    void setOrigin(std::optional<QString> origin) { m_origin = std::move(origin); }

    // Whether the page's site answers when asked (it does unless told otherwise).
    void setSiteAnswers(bool answers) { m_siteAnswers = answers; }

    // The opener to hand to AuthCoordinator::setUrlOpener().
    bool open(const QUrl& url);
    // What AuthCoordinator::setServiceProbe() asks: whether the site answers, at once.
    QCoro::Task<bool> probe(QUrl origin);
    // This browser and its site as `auth`'s (opener and probe); `auth` must not outlive it.
    void install(AuthCoordinator& auth);
    // The origins the probe was asked about.
    const std::vector<QUrl>& probed() const { return m_probed; }

    const std::vector<QUrl>& opened() const { return m_opened; }
    // The status of the loopback listener's answer to the last callback (0 before one).
    int lastCallbackStatus() const { return m_lastStatus; }
    // The custom token the last callback carried.
    const QString& lastToken() const { return m_lastToken; }

  signals:
    void callbackAnswered(int status);

  private:
    void postCallback(const QUrl& url);

    FakeBackendService& m_service;
    FakeBackendService::Account m_account{QStringLiteral("uid-writer"),
                                          QStringLiteral("writer@example.com"), true};
    std::optional<QString> m_origin;
    bool m_postsCallback = true;
    bool m_siteAnswers = true;
    std::vector<QUrl> m_opened;
    std::vector<QUrl> m_probed;
    int m_lastStatus = 0;
    QString m_lastToken;
};

}  // namespace vivevod::test
