/*
 * Hashes the parts of a synthesis request in a fixed order into the string that names its clip.
 * The second constructor takes the model and both flags from the provider and delegates to the
 * first, so equal settings give equal keys.
 */
#include "VoiceCacheKey.h"

#include "VoiceProvider.h"
#include "analysis/LineSegmenter.h"

#include <QCryptographicHash>
#include <QHashFunctions>

namespace vivevod {

VoiceCacheKey::VoiceCacheKey(const SynthesisRequest& request, const QString& model,
                             bool rendersTags, bool rendersPace) {
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const auto feed = [&digest](const QString& part) {
        digest.addData(part.toUtf8());
        const char zero = 0;
        // The zero byte marks where a part ends: without it, "ab" then "c" would hash like "a"
        // then "bc".
        digest.addData(QByteArrayView(&zero, 1));
    };
    feed(QStringLiteral("v1"));
    feed(voice_provider_id::rawValue(request.provider));
    feed(model);
    feed(request.voiceId);
    feed(LineSegmenter::normalize(request.text));
    feed(delivery::rawValue(request.delivery));
    if (rendersPace) {
        // Fixed notation with three digits, whatever the locale.
        feed(QStringLiteral("pace:") + QString::asprintf("%.3f", request.pace));
    }
    if (request.seed) {
        feed(QStringLiteral("seed:") + QString::number(*request.seed));
    }
    // A tag the provider does not render stays out of the digest, so requests differing only in it
    // share one clip.
    if (rendersTags && request.tag && !request.tag->isEmpty()) {
        feed(QStringLiteral("tag:") + *request.tag);
    }
    m_value = QString::fromLatin1(digest.result().toHex());
}

VoiceCacheKey::VoiceCacheKey(const SynthesisRequest& request, const VoiceProvider& provider)
    : VoiceCacheKey(request, provider.modelForVoice(request.voiceId), provider.rendersTags(),
                    provider.rendersPace()) {}

std::size_t qHash(const VoiceCacheKey& key, std::size_t seed) {
    return ::qHash(key.value(), seed);
}

}  // namespace vivevod
