#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace vivevod::test {

// A stand-in for the product-analytics service: an HTTP/1.1 server on 127.0.0.1 that a test
// starts. It accepts POST "/batch" with {"api_key", "batch": [...]}, answers 200 (or the status
// a test sets) and records every batch, with the raw bodies so a test can search them. Main
// thread.
class FakeAnalyticsService : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* projectKey = "fake-analytics-key";

    struct Batch {
        QByteArray body;
        QString apiKey;
        std::vector<QJsonObject> items;
    };

    // `port` 0 takes a free port; a sink process that starts again listens on the port it had.
    explicit FakeAnalyticsService(QObject* parent = nullptr, quint16 port = 0);
    ~FakeAnalyticsService() override;

    QUrl origin() const;
    // Answers every batch with `status` from now on (200 by default).
    void setStatus(int status) { m_status = status; }

    const std::vector<Batch>& batches() const { return m_batches; }
    // Every item of every batch with status 2xx, in order.
    std::vector<QJsonObject> items() const;
    // The "event" of every capture item, in order.
    QStringList eventNames() const;
    // Waits up to `ms` until at least `count` items arrived.
    bool waitForItems(std::size_t count, int ms = 5000);
    void clear() { m_batches.clear(); }

  signals:
    void batchReceived();

  private:
    void receive(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    std::map<QTcpSocket*, QByteArray> m_buffers;
    std::vector<Batch> m_batches;
    std::vector<bool> m_accepted;
    int m_status = 200;
};

}  // namespace vivevod::test
