#pragma once

#include "WordTiming.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// The result of rendering one line: one complete audio file.
struct SynthesizedAudio {
    QByteArray data;
    QString fileExtension;           // what the bytes need to be played back ("wav", "mp3")
    std::optional<double> duration;  // seconds, when the provider knows it
    // In spoken order; absent (never empty) when the provider has none.
    std::optional<std::vector<WordTiming>> wordTimings;
};

}  // namespace vivevod
