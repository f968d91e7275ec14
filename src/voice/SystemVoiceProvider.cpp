/*
 * Turns one line of text into a WAV clip with word timings through the process's shared speech
 * engine, and turns the engine's voices into a filtered, sorted list. The engine answers by
 * callback, so two small helpers wrap each call in a future that the coroutines can await.
 * Synthesis checks the voice, renders, passes the samples through a temporary file to get the
 * bytes and the duration, then converts word events into timings. The static helpers compute from
 * their arguments alone.
 */
#include "SystemVoiceProvider.h"

#include "AudioDuration.h"
#include "platform/SpeechEngine.h"
#include "text/ScreenplayText.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QUuid>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace vivevod {

Q_LOGGING_CATEGORY(lcSystemVoiceProvider, "app.vivevod.voice.SystemVoiceProvider", QtWarningMsg)

namespace {

using RenderResult = std::expected<SpeechEngine::Rendering, QString>;

// QPromise can be moved but not copied, so the callback holds it through a shared pointer, which
// also keeps it alive after this function returns. A render failure travels inside the result as
// an error value.
QFuture<RenderResult> renderOnEngine(SpeechEngine::Request request) {
    auto promise = std::make_shared<QPromise<RenderResult>>();
    QFuture<RenderResult> future = promise->future();
    promise->start();
    SpeechEngine::shared().render(std::move(request),
                                  [promise](std::uint64_t, RenderResult result) {
                                      // The result has to be added before finish(), because a
                                      // finished promise takes no more results.
                                      promise->addResult(std::move(result));
                                      promise->finish();
                                  });
    return future;
}

QFuture<std::vector<SpeechEngine::Voice>> installedVoices() {
    auto promise = std::make_shared<QPromise<std::vector<SpeechEngine::Voice>>>();
    QFuture<std::vector<SpeechEngine::Voice>> future = promise->future();
    promise->start();
    SpeechEngine::shared().voices([promise](std::vector<SpeechEngine::Voice> list) {
        promise->addResult(std::move(list));
        promise->finish();
    });
    return future;
}

}  // namespace

SystemVoiceProvider::SystemVoiceProvider(std::optional<std::vector<QString>> prefixes,
                                         double rateFactor)
    : languagePrefixes(std::move(prefixes)), baseRate(rateFactor) {}

// Filters first, then drops weaker voices, then sorts, so a better voice that the prefixes exclude
// cannot push out one that they keep.
std::vector<VoiceDescriptor> SystemVoiceProvider::descriptors(
    const std::vector<InstalledVoice>& voices,
    const std::optional<std::vector<QString>>& prefixes) {
    std::vector<VoiceDescriptor> out;
    for (const InstalledVoice& voice : voices) {
        // No prefix list means no filtering, while an empty list matches nothing and drops every
        // voice. Prefix "en" keeps both "en" and "en-GB".
        if (prefixes) {
            const QString language = voice.language.toLower();
            const bool kept =
                std::any_of(prefixes->begin(), prefixes->end(),
                            [&](const QString& p) { return language.startsWith(p.toLower()); });
            if (!kept) {
                continue;
            }
        }
        VoiceDescriptor d;
        d.provider = VoiceProviderID::system;
        d.voiceId = voice.identifier;
        d.name = voice.name;
        d.language = voice.language;
        if (voice.gender == 1) {
            d.gender = QStringLiteral("male");
        } else if (voice.gender == 2) {
            d.gender = QStringLiteral("female");
        }
        // Shifts the installed scale of 1 to 3 down to 0 to 2; a value outside it counts as 0.
        d.quality = voice.quality == 3 ? 2 : voice.quality == 2 ? 1 : 0;
        out.push_back(std::move(d));
    }
    // Collected in a pass of its own because a better voice may come after the weaker ones it
    // replaces. Languages are compared as whole strings, so a better "en-GB" voice leaves a basic
    // "en-US" one in the list.
    std::set<QString> better;
    for (const VoiceDescriptor& d : out) {
        if (d.quality > 0) {
            better.insert(d.language);
        }
    }
    std::erase_if(out, [&](const VoiceDescriptor& d) {
        return d.quality == 0 && better.contains(d.language);
    });
    std::stable_sort(out.begin(), out.end(),
                     [](const VoiceDescriptor& a, const VoiceDescriptor& b) {
                         if (a.quality != b.quality) {
                             return a.quality > b.quality;
                         }
                         // Normalising makes composed and decomposed accents compare equal, and
                         // UCS-4 orders by code point rather than by surrogate halves. Voices that
                         // still tie keep the order they came in.
                         return a.name.normalized(QString::NormalizationForm_C).toUcs4() <
                                b.name.normalized(QString::NormalizationForm_C).toUcs4();
                     });
    return out;
}

int SystemVoiceProvider::rate(double factor) {
    const float value = float(double(SpeechEngine::defaultRate) * factor);
    float clamped = value;
    // Written as a negated comparison so that a factor that is not a number also ends at the
    // minimum instead of reaching lround.
    if (!(clamped > float(SpeechEngine::minimumRate))) {
        clamped = float(SpeechEngine::minimumRate);
    }
    if (clamped > float(SpeechEngine::maximumRate)) {
        clamped = float(SpeechEngine::maximumRate);
    }
    return int(std::lround(clamped));
}

// lround rounds halves away from zero, so the three results are 53 (from 52.5), 50 and 48 (from
// 47.5).
int SystemVoiceProvider::pitch(Delivery value) {
    switch (value) {
        case Delivery::expressive:
            return int(std::lround(50 * 1.05));
        case Delivery::natural:
            return 50;
        case Delivery::steady:
            return int(std::lround(50 * 0.95));
    }
    return 50;
}

// The division is in floating point, so 25 characters give 12.5 seconds and an empty text gives
// 10.
double SystemVoiceProvider::timeout(const QString& text) {
    return double(text::graphemeCount(text)) / 10.0 + 10.0;
}

// Byte offsets become seconds by dividing by the frame size and then by the sample rate: at 22050
// Hz with 2 bytes per frame, offset 44100 is 1.0 second. Without markers or a positive rate the
// result is empty.
std::vector<WordTiming> SystemVoiceProvider::timings(std::vector<Marker> markers,
                                                     std::int64_t totalFrames,
                                                     std::int64_t bytesPerFrame,
                                                     double sampleRate) {
    if (!(sampleRate > 0) || markers.empty()) {
        return {};
    }
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.offset < b.offset; });
    const double bpf = bytesPerFrame > 0 ? double(bytesPerFrame) : 1.0;
    const double total = double(totalFrames) / sampleRate;
    const auto at = [&](std::int64_t offset) {
        // A marker beyond the end of the audio starts at the end and lasts zero seconds.
        return std::min(total, double(offset) / bpf / sampleRate);
    };
    std::vector<WordTiming> out;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const double start = at(markers[i].offset);
        // With markers at 0.5 and 1.2 seconds in a clip of 2 seconds, the words last 0.7 and 0.8.
        // Of two markers at the same offset, the first lasts zero seconds.
        const double end = i + 1 < markers.size() ? at(markers[i + 1].offset) : total;
        out.push_back({markers[i].location, markers[i].length, start, std::max(0.0, end - start)});
    }
    return out;
}

QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>>
SystemVoiceProvider::voices() {
    std::vector<InstalledVoice> installed;
    const std::vector<SpeechEngine::Voice> engineVoices = co_await installedVoices();
    for (const SpeechEngine::Voice& voice : engineVoices) {
        // Each engine voice gets quality 1, so descriptors() drops none as weaker and the order
        // comes from the names.
        installed.push_back({voice.identifier, voice.name, voice.language, voice.gender, 1});
    }
    co_return descriptors(installed, languagePrefixes);
}

// The request is taken by value because the coroutine uses it after suspending, when a caller's
// object might be gone. Its tag, pace and seed are not passed to the engine.
QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> SystemVoiceProvider::synthesize(
    SynthesisRequest request) {
    const std::vector<SpeechEngine::Voice> installed = co_await installedVoices();
    const bool known = std::any_of(installed.begin(), installed.end(), [&](const auto& voice) {
        return voice.identifier == request.voiceId;
    });
    if (!known) {
        co_return std::unexpected(VoiceError::unknownVoice(request.voiceId));
    }
    // A fresh UUID for each call keeps overlapping calls from sharing a file.
    const QString path = QDir::tempPath() + QStringLiteral("/vivevod-voice-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".wav");
    SpeechEngine::Request render{request.voiceId, request.text, rate(baseRate),
                                 pitch(request.delivery), timeout(request.text)};
    const RenderResult rendered = co_await renderOnEngine(std::move(render));
    if (!rendered) {
        QFile::remove(path);
        co_return std::unexpected(VoiceError::synthesisFailed(rendered.error()));
    }
    {
        QFile file(path);
        const QByteArray wav = wavFile(rendered->pcm, rendered->sampleRate);
        if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size()) {
            // The message is read before close(), which clears the file's error.
            const QString error = file.errorString();
            file.close();
            QFile::remove(path);
            co_return std::unexpected(VoiceError::synthesisFailed(error));
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString error = file.errorString();
        QFile::remove(path);
        co_return std::unexpected(VoiceError::synthesisFailed(error));
    }
    SynthesizedAudio audio;
    audio.data = file.readAll();
    file.close();
    audio.fileExtension = QStringLiteral("wav");
    // Measured from the file on disk, so this has to come before the removal.
    audio.duration = audio_duration::seconds(path);
    QFile::remove(path);

    // The first marker of a range wins.
    std::vector<Marker> markers;
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    for (const SpeechEngine::WordEvent& word : rendered->words) {
        if (seen.insert({word.location, word.length}).second) {
            // Samples are two bytes wide, so sample 11025 lies at byte 22050; timings() divides by
            // the same 2 below.
            markers.push_back({word.location, word.length, word.sampleOffset * 2});
        }
    }
    const std::int64_t frames = rendered->pcm.size() / 2;
    std::vector<WordTiming> words = word_timings::clamped(
        timings(std::move(markers), frames, 2, double(rendered->sampleRate)), request.text.size());
    // An empty list is left out so that the field is either absent or has words.
    if (!words.empty()) {
        audio.wordTimings = std::move(words);
    }
    co_return audio;
}

}  // namespace vivevod
