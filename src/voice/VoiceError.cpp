/*
 * Classifies, prints and compares voice errors by kind. Two of the functions rely on the numeric
 * order of the enum, where values 0 to 3 are the kinds with a text.
 */
#include "VoiceError.h"

namespace vivevod {

bool VoiceError::haltsRun() const {
    switch (kind) {
        case Kind::rateLimited:
        case Kind::paymentRequired:
        case Kind::unauthorized:
        case Kind::unavailable:
        case Kind::cancelled:
            return true;
        case Kind::unknownVoice:
        case Kind::synthesisFailed:
        case Kind::transport:
            return false;
    }
    return false;
}

QString VoiceError::debugDescription() const {
    // Indexed by the value of the kind, so the order must match the enum.
    static const char* const names[] = {"unknownVoice", "synthesisFailed", "transport",
                                        "rateLimited",  "paymentRequired", "unauthorized",
                                        "unavailable",  "cancelled"};
    const QString name = QString::fromLatin1(names[int(kind)]);
    return int(kind) < 4 ? name + u'(' + text + u')' : name;
}

bool operator==(const VoiceError& a, const VoiceError& b) {
    if (a.kind != b.kind) {
        return false;
    }
    // For kinds without a text, any difference in text is ignored.
    return int(a.kind) >= 4 || a.text == b.text;
}

}  // namespace vivevod
