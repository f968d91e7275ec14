#pragma once

#include "FakeBackendService.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

namespace vivevod::test {

// The cloud voice routes of the fake service ("/v1/me/voice/catalog", "estimate",
// "synthesize"), installed on a FakeBackendService. Each account has its own catalog (none: 404).
// The estimate costs one credit per character, ten per line and one per voice. Synthesis answers
// every line with the bytes "clip:<text>" as "wav_22050", 100 ms per character, one word timing
// spanning the line and a balance of 12.7; a line for the voice "gone" fails with
// "voice_unavailable". Faults come from the service's fault queue.
class FakeVoiceService {
  public:
    explicit FakeVoiceService(FakeBackendService& service);

    void setCatalog(const QString& uid, QByteArray catalogJson) {
        m_catalogs[uid] = std::move(catalogJson);
    }
    // The request ids of the synthesize requests, in arrival order.
    const std::vector<QString>& requestIds() const { return m_requestIds; }
    static QString catalogPath() { return QStringLiteral("/v1/me/voice/catalog"); }
    static QString synthesizePath() { return QStringLiteral("/v1/me/voice/synthesize"); }
    static QString estimatePath() { return QStringLiteral("/v1/me/voice/estimate"); }

  private:
    std::map<QString, QByteArray> m_catalogs;
    std::vector<QString> m_requestIds;
};

}  // namespace vivevod::test
