#pragma once

#include <QString>

namespace vivevod {

namespace audio_duration {
// The length in seconds of the audio file at `path`: its first audio stream's length in sample
// frames over its sample rate (FFmpeg's reading of the container). 0 for a missing file, a file
// that is not audio and a stream without a sample rate; nothing is reported.
double seconds(const QString& path);
}  // namespace audio_duration

}  // namespace vivevod
