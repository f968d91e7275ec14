/*
 * Turns server bytes into bounded error text and compares errors by value.
 */
#include "BackendError.h"

#include <QStringDecoder>

namespace vivevod {

QString BackendError::cappedBody(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return QString();
    }
    if (text.size() > maxBodyCharacters) {
        // The mark comes on top of the limit: 5000 characters become 4096 plus one.
        text.truncate(maxBodyCharacters);
        text += QChar(0x2026);
    }
    return text;
}

bool BackendError::operator==(const BackendError& other) const {
    // Causes are compared by content, not by pointer, recursing down the chain until both ends are
    // null.
    const bool sameUnderlying =
        (!underlying && !other.underlying) ||
        (underlying && other.underlying && *underlying == *other.underlying);
    return domain == other.domain && code == other.code && description == other.description &&
           failureReason == other.failureReason && sameUnderlying;
}

}  // namespace vivevod
