#pragma once

#include "FakeBackendService.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace vivevod::test {

// The embeddings endpoint of a fake service ("POST /v1/me/ai/embeddings/scenes"): for a live ID
// token and a body {"texts": [...], "taskHint": "..."} it answers {"embeddings": one vector per
// text, "model", "dim"}; 401 without a token, 400 for a body without texts. A text's vector is
// the one a test set for it, else one made from its SHA-256 (the same text gives the same
// vector). Every request is recorded. Faults come from the service (setFault, queueFault on the
// path). Main thread.
class FakeEmbeddings {
  public:
    static constexpr const char* path = "/v1/me/ai/embeddings/scenes";

    struct Call {
        QStringList texts;
        QString taskHint;
    };

    explicit FakeEmbeddings(FakeBackendService& service);

    // The standing model and dimension ("fake-embed-1", 8 at first).
    void setModel(const QString& model, int dim);
    // The model and dimension of the next answer only (queued in order).
    void queueModel(const QString& model, int dim);
    void setVector(const QString& text, std::vector<double> vector);
    // The answers hold this many vectors fewer than texts (never below 0).
    void setDroppedVectors(int count);

    const std::vector<Call>& calls() const { return m_state->calls; }
    // Every text sent, in order.
    QStringList sentTexts() const;
    void clear() { m_state->calls.clear(); }

    static std::vector<double> derivedVector(const QString& text, int dim);

  private:
    struct State {
        QString model = QStringLiteral("fake-embed-1");
        int dim = 8;
        std::deque<std::pair<QString, int>> queued;
        std::map<QString, std::vector<double>> fixed;
        int dropped = 0;
        std::vector<Call> calls;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace vivevod::test
