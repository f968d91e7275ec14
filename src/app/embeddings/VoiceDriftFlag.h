#pragma once

#include "json/JSONValue.h"

#include <QString>

#include <optional>

namespace vivevod {

// How strongly a line drifts from its speaker's voice.
enum class VoiceDriftSeverity { subtle, moderate, strong };
QString rawValue(VoiceDriftSeverity severity);
std::optional<VoiceDriftSeverity> voiceDriftSeverityFromRawValue(const QString& raw);

// One dialogue line that does not sound like its speaker: where it is (its element index, scene
// and text), the key of the writer's dismissals (the content hash of its trimmed text), its
// severity and the four standardised contrasts it was judged by (style and meaning, against the
// speaker's baseline and against the speaker's surrounding lines), and the other speaker it
// sounds more like.
struct VoiceDriftFlag {
    qsizetype elementIndex = 0;
    QString character;
    int sceneNumber = 0;
    QString contentHash;
    QString text;
    QString textPreview;  // the text, or its first 140 characters and "…"
    VoiceDriftSeverity severity = VoiceDriftSeverity::subtle;
    double zStyl = 0;
    double zEmb = 0;
    double zAdjStyl = 0;
    double zAdjEmb = 0;
    double sumScore = 0;
    double maxScore = 0;
    std::optional<QString> nearestOtherCharacter;

    friend bool operator==(const VoiceDriftFlag&, const VoiceDriftFlag&) = default;

    // The record as an object with the field names as keys ("nearestOtherCharacter" only when
    // present; the severity as its raw value). Reading needs every key but that one.
    JSONValue toJSON() const;
    static std::optional<VoiceDriftFlag> fromJSON(const JSONValue& value);
};

}  // namespace vivevod
