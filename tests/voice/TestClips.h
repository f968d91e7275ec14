/*
 * Builds WAV tones in memory for tests that need real audio bytes of a known length. The samples
 * come first, because both size fields of the header depend on them; the file writer stores the
 * same bytes.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <cstdint>

namespace vivevod::test {

// A mono 16-bit WAV file of a quiet tone lasting exactly `seconds` at `rate`.
inline QByteArray toneWav(double seconds, int rate = 22050) {
    // Rounded to whole frames: 0.2 s at 22050 gives 4410 frames, or 8820 bytes.
    const auto frames = std::int64_t(std::llround(seconds * rate));
    QByteArray data;
    data.reserve(qsizetype(frames * 2));
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto s = std::int16_t(3000 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
        char bytes[2];
        qToLittleEndian(s, bytes);
        data.append(bytes, 2);
    }
    QByteArray out("RIFF");
    const auto u32 = [&out](std::uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto u16 = [&out](std::uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    // Counts the bytes after this field: 36 of header plus the samples, so 8856 for 0.2 s.
    u32(std::uint32_t(36 + data.size()));
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * 2));
    u16(2);
    u16(16);
    out.append("data");
    u32(std::uint32_t(data.size()));
    out.append(data);
    return out;
}

// Gives false if the file cannot be opened or is written short.
inline bool writeToneWav(const QString& path, double seconds, int rate = 22050) {
    const QByteArray bytes = toneWav(seconds, rate);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace vivevod::test
