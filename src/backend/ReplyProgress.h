#pragma once

#include <QNetworkReply>
#include <QObject>

#include <coroutine>
#include <memory>
#include <vector>

namespace vivevod {

// Awaits the next sign of life of a network reply: its head arrived, more data arrived, or it
// finished. Resumes the awaiting coroutine once, inside the signal's emission, on the reply's
// thread. Await it only while the reply is not finished.
struct ReplyProgress {
    QNetworkReply* reply;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        auto connections = std::make_shared<std::vector<QMetaObject::Connection>>();
        const auto resume = [handle, connections] {
            if (connections->empty()) {
                return;
            }
            for (const auto& connection : *connections) {
                QObject::disconnect(connection);
            }
            connections->clear();
            handle.resume();
        };
        connections->push_back(
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, resume));
        connections->push_back(QObject::connect(reply, &QNetworkReply::readyRead, reply, resume));
        connections->push_back(QObject::connect(reply, &QNetworkReply::finished, reply, resume));
    }
    void await_resume() const noexcept {}
};

}  // namespace vivevod
