/*
 * Plays one audio file at a time at a chosen speed and reports how it ended. play() decodes the
 * whole file to interleaved floats in m_format, startSink() stretches and encodes what is to be
 * heard and hands it to a QAudioSink, and checkEnd() watches sink and clock until finish() answers
 * the waiting play(). Positions come from m_clock and not from the sink, so pausing, resuming and
 * restarting must keep m_playedBefore, m_originFrame and m_rate in step. stop(), a new play() and
 * the destructor also end a pending clip.
 */
#include "QtAudioEngine.h"

#include "FFmpegLibrary.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vivevod {

namespace {

constexpr double minimumTempo = 0.5;  // the tempo filter's range
constexpr double maximumTempo = 100.0;
constexpr double stalledOutputSeconds = 5.0;

// Takes the device's preferred format if it refuses 44.1 kHz mono 16-bit, and returns to that
// first choice if the preferred one is incomplete. The result thus has a positive rate and channel
// count, by which later code divides.
QAudioFormat outputFormat() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isNull() && !device.isFormatSupported(format)) {
        format = device.preferredFormat();
    }
    if (format.sampleRate() <= 0 || format.channelCount() <= 0 ||
        format.sampleFormat() == QAudioFormat::Unknown) {
        format.setSampleRate(44100);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
    }
    return format;
}

// Float samples in -1...1 in the sink's sample format.
QByteArray encodeSamples(const float* samples, std::size_t count, const QAudioFormat& format) {
    QByteArray out;
    out.resize(qsizetype(count) * format.bytesPerSample());
    char* to = out.data();
    for (std::size_t i = 0; i < count; ++i) {
        // Samples beyond full scale would overflow the integer conversions below.
        const float v = std::clamp(samples[i], -1.0F, 1.0F);
        switch (format.sampleFormat()) {
            case QAudioFormat::UInt8: {
                const auto s = std::uint8_t(std::lround((v + 1.0F) * 127.5F));
                std::memcpy(to, &s, 1);
                break;
            }
            case QAudioFormat::Int16: {
                const auto s = std::int16_t(std::lround(v * 32767.0F));
                std::memcpy(to, &s, 2);
                break;
            }
            case QAudioFormat::Int32: {
                // Computed in double, because a float cannot hold 2147483647 and would round it up
                // past the integer range.
                const auto s = std::int32_t(std::llround(double(v) * 2147483647.0));
                std::memcpy(to, &s, 4);
                break;
            }
            case QAudioFormat::Float:
            default:
                std::memcpy(to, &v, 4);
                break;
        }
        to += format.bytesPerSample();
    }
    return out;
}

// Owns the FFmpeg objects of one decode and frees them on any return path; the free functions
// accept objects that were never made. The initialisers already call the library, so an Input is
// created after FFmpegLibrary::load() has succeeded.
struct Input {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = ffmpeg().av_packet_alloc();
    AVFrame* frame = ffmpeg().av_frame_alloc();
    ~Input() {
        ffmpeg().av_frame_free(&frame);
        ffmpeg().av_packet_free(&packet);
        ffmpeg().swr_free(&resampler);
        ffmpeg().avcodec_free_context(&codec);
        ffmpeg().avformat_close_input(&format);
    }
};

// Owns a filter graph and its output frame. Freeing the graph also frees the filters in it, so
// stretch() keeps plain pointers to them.
struct Graph {
    AVFilterGraph* graph = ffmpeg().avfilter_graph_alloc();
    AVFrame* frame = ffmpeg().av_frame_alloc();
    ~Graph() {
        ffmpeg().av_frame_free(&frame);
        ffmpeg().avfilter_graph_free(&graph);
    }
};

}  // namespace

std::expected<std::vector<float>, QString> QtAudioEngine::decode(const QString& path,
                                                                 const QAudioFormat& format) {
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile()) {
        return std::unexpected(QStringLiteral("%1 does not exist").arg(name));
    }
    QString unavailable;
    if (FFmpegLibrary::load(&unavailable) == nullptr) {
        return std::unexpected(unavailable);
    }
    Input in;
    const QByteArray file = QFile::encodeName(path);
    if (ffmpeg().avformat_open_input(&in.format, file.constData(), nullptr, nullptr) != 0 ||
        ffmpeg().avformat_find_stream_info(in.format, nullptr) < 0) {
        return std::unexpected(QStringLiteral("%1 is not a readable audio file").arg(name));
    }
    const AVCodec* codec = nullptr;
    const int index =
        ffmpeg().av_find_best_stream(in.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) {
        return std::unexpected(QStringLiteral("%1 has no audio").arg(name));
    }
    in.codec = ffmpeg().avcodec_alloc_context3(codec);
    if (in.codec == nullptr ||
        ffmpeg().avcodec_parameters_to_context(in.codec, in.format->streams[index]->codecpar) < 0 ||
        ffmpeg().avcodec_open2(in.codec, codec, nullptr) < 0 || in.codec->sample_rate <= 0) {
        return std::unexpected(QStringLiteral("%1 cannot be decoded").arg(name));
    }
    // The resampler needs an input layout, so a stream that reports no channels is taken as mono.
    if (in.codec->ch_layout.nb_channels <= 0) {
        ffmpeg().av_channel_layout_default(&in.codec->ch_layout, 1);
    }
    AVChannelLayout layout;
    ffmpeg().av_channel_layout_default(&layout, format.channelCount());
    if (ffmpeg().swr_alloc_set_opts2(&in.resampler, &layout, AV_SAMPLE_FMT_FLT, format.sampleRate(),
                                     &in.codec->ch_layout, in.codec->sample_fmt,
                                     in.codec->sample_rate, 0, nullptr) < 0 ||
        ffmpeg().swr_init(in.resampler) < 0) {
        return std::unexpected(QStringLiteral("%1 cannot be converted").arg(name));
    }
    const int channels = format.channelCount();
    std::vector<float> out;
    // Appends one resampled frame to the output, or with a null frame the tail the resampler still
    // holds. The vector grows to an upper bound and is then cut to what was made: in stereo, room
    // for 1100 and 1024 made means 2200 floats cut to 2048.
    const auto convert = [&](const AVFrame* frame) {
        const int room = ffmpeg().swr_get_out_samples(in.resampler, frame ? frame->nb_samples : 0);
        if (room <= 0) {
            return room == 0;
        }
        const std::size_t at = out.size();
        out.resize(at + std::size_t(room) * std::size_t(channels));
        auto* target = reinterpret_cast<std::uint8_t*>(out.data() + at);
        const int made = ffmpeg().swr_convert(
            in.resampler, &target, room,
            frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
            frame ? frame->nb_samples : 0);
        if (made < 0) {
            return false;
        }
        out.resize(at + std::size_t(made) * std::size_t(channels));
        return true;
    };
    // One packet may yield several frames or none, so this takes frames until the decoder wants
    // input or has ended. That also leaves it ready to accept the next packet.
    const auto receive = [&] {
        while (true) {
            const int err = ffmpeg().avcodec_receive_frame(in.codec, in.frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
                return true;
            }
            if (err < 0 || !convert(in.frame)) {
                return false;
            }
            ffmpeg().av_frame_unref(in.frame);
        }
    };
    while (ffmpeg().av_read_frame(in.format, in.packet) >= 0) {
        const bool ours = in.packet->stream_index == index;
        const int sent = ours ? ffmpeg().avcodec_send_packet(in.codec, in.packet) : 0;
        ffmpeg().av_packet_unref(in.packet);
        // A packet the decoder rejects as invalid data is skipped; any other send error, or a
        // failure while receiving, gives up the file.
        if ((sent < 0 && sent != AVERROR_INVALIDDATA) || (ours && !receive())) {
            return std::unexpected(QStringLiteral("%1 cannot be decoded").arg(name));
        }
    }
    // The order of the flush matters: the null packet makes the decoder release its delayed
    // frames, and the resampler's tail can be drawn once those have gone through it. Without both,
    // the end of the clip could be cut off.
    ffmpeg().avcodec_send_packet(in.codec, nullptr);
    if (!receive() || !convert(nullptr)) {
        return std::unexpected(QStringLiteral("%1 cannot be decoded").arg(name));
    }
    return out;
}

// Changes speed but keeps the pitch by pushing the samples through a source, tempo and sink filter
// chain; at rate 2 about half as many come out. The rate must lie within the filter's range, which
// clampedRate() sees to.
std::expected<std::vector<float>, QString> QtAudioEngine::stretch(const std::vector<float>& samples,
                                                                  const QAudioFormat& format,
                                                                  double rate) {
    if (rate == 1.0 || samples.empty()) {
        return samples;
    }
    QString unavailable;
    if (FFmpegLibrary::load(&unavailable) == nullptr) {
        return std::unexpected(unavailable);
    }
    Graph g;
    const int channels = format.channelCount();
    AVChannelLayout layout;
    ffmpeg().av_channel_layout_default(&layout, channels);
    char layoutName[64] = {};
    ffmpeg().av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    // A time base of one sample period lets the frames below use their frame offset as timestamp.
    const QByteArray sourceArgs = QStringLiteral(
                                      "sample_rate=%1:sample_fmt=flt:"
                                      "channel_layout=%2:time_base=1/%1")
                                      .arg(format.sampleRate())
                                      .arg(QString::fromLatin1(layoutName))
                                      .toLatin1();
    const QByteArray tempoArgs = QByteArray::number(rate, 'f', 6);
    AVFilterContext* source = nullptr;
    AVFilterContext* tempo = nullptr;
    AVFilterContext* sink = nullptr;
    if (g.graph == nullptr || g.frame == nullptr ||
        ffmpeg().avfilter_graph_create_filter(&source, ffmpeg().avfilter_get_by_name("abuffer"),
                                              "in", sourceArgs.constData(), nullptr, g.graph) < 0 ||
        ffmpeg().avfilter_graph_create_filter(&tempo, ffmpeg().avfilter_get_by_name("atempo"),
                                              "tempo", ("tempo=" + tempoArgs).constData(), nullptr,
                                              g.graph) < 0 ||
        ffmpeg().avfilter_graph_create_filter(&sink, ffmpeg().avfilter_get_by_name("abuffersink"),
                                              "out", nullptr, nullptr, g.graph) < 0 ||
        ffmpeg().avfilter_link(source, 0, tempo, 0) < 0 ||
        ffmpeg().avfilter_link(tempo, 0, sink, 0) < 0 ||
        ffmpeg().avfilter_graph_config(g.graph, nullptr) < 0) {
        return std::unexpected(QStringLiteral("the tempo filter is not available"));
    }
    std::vector<float> out;
    out.reserve(std::size_t(double(samples.size()) / rate) + 4096);
    const auto drain = [&]() -> bool {
        while (true) {
            const int err = ffmpeg().av_buffersink_get_frame(sink, g.frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
                return true;
            }
            if (err < 0) {
                return false;
            }
            const auto* data = reinterpret_cast<const float*>(g.frame->data[0]);
            out.insert(out.end(), data, data + std::size_t(g.frame->nb_samples) * channels);
            ffmpeg().av_frame_unref(g.frame);
        }
    };
    constexpr std::size_t chunkFrames = 4096;
    const std::size_t frames = samples.size() / std::size_t(channels);
    for (std::size_t at = 0; at < frames; at += chunkFrames) {
        const std::size_t count = std::min(chunkFrames, frames - at);
        AVFrame* frame = ffmpeg().av_frame_alloc();
        // av_frame_get_buffer() sizes the memory from format, sample count and channel layout, so
        // these are set first. An input of 10000 frames goes through as 4096, 4096 and 1808.
        frame->format = AV_SAMPLE_FMT_FLT;
        frame->sample_rate = format.sampleRate();
        frame->nb_samples = int(count);
        frame->pts = std::int64_t(at);
        ffmpeg().av_channel_layout_copy(&frame->ch_layout, &layout);
        const bool ok = ffmpeg().av_frame_get_buffer(frame, 0) >= 0;
        if (ok) {
            std::memcpy(frame->data[0], samples.data() + at * std::size_t(channels),
                        count * std::size_t(channels) * sizeof(float));
        }
        const bool added = ok && ffmpeg().av_buffersrc_add_frame(source, frame) >= 0;
        // The source takes over the data reference when the frame is added, so this frees the
        // empty shell, or the whole frame if adding failed.
        ffmpeg().av_frame_free(&frame);
        if (!added || !drain()) {
            return std::unexpected(QStringLiteral("the tempo filter failed"));
        }
    }
    // The null frame marks the end of input and makes the filter give out the samples it still
    // holds.
    if (ffmpeg().av_buffersrc_add_frame(source, nullptr) < 0 || !drain()) {
        return std::unexpected(QStringLiteral("the tempo filter failed"));
    }
    return out;
}

QtAudioEngine::QtAudioEngine() : m_format(outputFormat()) {
    m_poll.setInterval(20);
    QObject::connect(&m_poll, &QTimer::timeout, &m_context, [this] { checkEnd(); });
    m_waitTimer.setSingleShot(true);
    QObject::connect(&m_waitTimer, &QTimer::timeout, &m_context,
                     [this] { m_gap.complete(!m_stopped); });
}

// Timers and sink go first so that they start no further checks; then both waits are answered so
// that no coroutine is left hanging.
QtAudioEngine::~QtAudioEngine() {
    m_poll.stop();
    m_waitTimer.stop();
    dropSink();
    m_clip.complete({ClipOutcome::Kind::interrupted, {}});
    m_gap.complete(false);
}

// Zero, negative and non-finite rates mean normal speed, while other rates are pulled into range:
// 0.25 becomes 0.5.
double QtAudioEngine::clampedRate(double rate) const {
    if (!std::isfinite(rate) || rate <= 0) {
        return 1.0;
    }
    return std::clamp(rate, minimumTempo, maximumTempo);
}

// Disconnecting first keeps the stop from triggering checkEnd(). The sink reads from m_buffer, so
// it is destroyed before the buffer.
void QtAudioEngine::dropSink() {
    if (m_sink) {
        QObject::disconnect(m_sink.get(), nullptr, &m_context, nullptr);
        m_sink->stop();
        m_sink.reset();
    }
    m_buffer.reset();
}

// Plays m_samples from the given frame at m_rate; play() and setRate() both come through here. The
// old sink must go before m_bytes is refilled, because its buffer reads straight from that array.
void QtAudioEngine::startSink(std::size_t fromFrame) {
    dropSink();
    const auto channels = std::size_t(m_format.channelCount());
    m_originFrame = std::min(fromFrame, m_samples.size() / channels);
    std::vector<float> rest(m_samples.begin() + std::ptrdiff_t(m_originFrame * channels),
                            m_samples.end());
    auto stretched = stretch(rest, m_format, m_rate);
    // Without the filter the clip still plays, at its own speed.
    const std::vector<float>& playing = stretched ? *stretched : rest;
    m_bytes = encodeSamples(playing.data(), playing.size(), m_format);
    // This is the length as heard, after stretching: 10 s of clip at rate 2 make 5 s here.
    // playedSeconds() is measured on the same scale.
    m_bufferSeconds = double(playing.size() / channels) / double(m_format.sampleRate());
    m_playedBefore = 0;
    m_buffer = std::make_unique<QBuffer>(&m_bytes);
    m_buffer->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), m_format);
    m_sink->setVolume(m_volume);
    // Queued, because checkEnd() may destroy the sink, which must not happen inside the sink's own
    // signal.
    QObject::connect(
        m_sink.get(), &QAudioSink::stateChanged, &m_context, [this](QAudio::State) { checkEnd(); },
        Qt::QueuedConnection);
    m_clock.invalidate();
    m_sink->start(m_buffer.get());
    // A rate change during a pause comes here too: the sink stays suspended and the invalid clock
    // keeps the position still.
    if (m_paused) {
        m_sink->suspend();
        m_clock.invalidate();
    } else {
        m_clock.start();
    }
    m_poll.start();
}

void QtAudioEngine::checkEnd() {
    if (!m_sink || !m_clip.isPending()) {
        return;
    }
    // Errors are checked before the pause, so a device that fails while paused still ends the
    // clip. An underrun is not among them, as playback can recover from it.
    const QAudio::Error error = m_sink->error();
    if (error == QAudio::OpenError || error == QAudio::IOError || error == QAudio::FatalError) {
        finish({ClipOutcome::Kind::failed, QStringLiteral("the audio output failed")});
        return;
    }
    if (m_paused) {
        return;
    }
    // The sink takes its data ahead of what is heard, so the clip ends by the clock once the
    // sink has it all. A sink that stops taking data is a failure, not an endless clip.
    const double played = playedSeconds();
    if (m_buffer->atEnd() && played >= m_bufferSeconds) {
        finish({ClipOutcome::Kind::played, {}});
    } else if (played >= m_bufferSeconds + stalledOutputSeconds) {
        // A 3 s buffer gets until 8 s on the clock before this applies.
        finish({ClipOutcome::Kind::failed, QStringLiteral("the audio output stopped")});
    }
}

// Adds the time since the last start or resume to what earlier runs left in m_playedBefore. An
// invalid clock, as during a pause, adds nothing.
double QtAudioEngine::playedSeconds() const {
    return m_playedBefore + (m_clock.isValid() ? double(m_clock.nsecsElapsed()) / 1e9 : 0.0);
}

// Clears the state before answering, so that the waiting play() and its caller find the engine
// ready for the next clip.
void QtAudioEngine::finish(ClipOutcome outcome) {
    m_poll.stop();
    dropSink();
    m_loaded = false;
    m_samples.clear();
    m_clip.complete(std::move(outcome));
}

QCoro::Task<ClipOutcome> QtAudioEngine::play(QString path, double rate) {
    m_poll.stop();
    dropSink();
    m_clip.complete({ClipOutcome::Kind::interrupted, {}});
    m_loaded = false;
    auto decoded = decode(path, m_format);
    if (!decoded) {
        co_return ClipOutcome{ClipOutcome::Kind::unreadable, decoded.error()};
    }
    // startSink() reads m_paused, m_samples and m_rate, so they are set before it; a pause left
    // from an earlier clip must not hold back this one.
    m_stopped = false;
    m_paused = false;
    m_samples = std::move(*decoded);
    m_rate = clampedRate(rate);
    m_loaded = true;
    startSink(0);
    // Nobody waits on m_clip yet, so a failed open is returned directly instead of through
    // finish().
    if (m_sink->error() == QAudio::OpenError || m_sink->error() == QAudio::FatalError) {
        dropSink();
        m_loaded = false;
        co_return ClipOutcome{ClipOutcome::Kind::failed,
                              QStringLiteral("the audio output cannot be opened")};
    }
    co_return co_await m_clip.wait();
}

void QtAudioEngine::pause() {
    if (m_paused) {
        return;
    }
    m_paused = true;
    if (m_clock.isValid()) {
        // The elapsed time is saved before the clock is invalidated, since playedSeconds() reads
        // it: 2 s from before plus 1.5 s on the clock leave 3.5.
        m_playedBefore = playedSeconds();
        m_clock.invalidate();
    }
    if (m_sink) {
        m_sink->suspend();
    }
}

void QtAudioEngine::resume() {
    if (!m_paused) {
        return;
    }
    m_paused = false;
    if (m_sink) {
        m_clock.start();
        m_sink->resume();
        checkEnd();
    }
}

void QtAudioEngine::stop() {
    m_stopped = true;
    m_paused = false;
    m_poll.stop();
    m_waitTimer.stop();
    dropSink();
    m_loaded = false;
    m_samples.clear();
    m_clip.complete({ClipOutcome::Kind::interrupted, {}});
    m_gap.complete(false);
}

QCoro::Task<bool> QtAudioEngine::wait(double seconds) {
    m_gap.complete(false);  // one wait at a time
    // Negative and non-finite times become 0, and the cap of 24 hours keeps the count within the
    // timer's int; 0.35 s gives 350.
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 86400000.0) : 0;
    m_waitTimer.start(int(std::llround(ms)));
    co_return co_await m_gap.wait();
}

std::optional<double> QtAudioEngine::currentTime() const {
    if (!m_loaded) {
        return std::nullopt;
    }
    const double played = m_sink ? std::min(playedSeconds(), m_bufferSeconds) : 0.0;
    return double(m_originFrame) / double(m_format.sampleRate()) + played * m_rate;
}

void QtAudioEngine::setRate(double rate) {
    const double next = clampedRate(rate);
    if (next == m_rate) {
        return;
    }
    if (!m_loaded || !m_sink || !m_clip.isPending()) {
        m_rate = next;
        return;
    }
    // Stretch what is left of the clip from where it stands now.
    const double position = currentTime().value_or(0.0);
    // The position is read before the rate changes, because currentTime() multiplies by m_rate; in
    // the other order the clip would jump.
    m_rate = next;
    startSink(std::size_t(std::max(0.0, position) * m_format.sampleRate()));
}

// NaN means silence. The value is kept so that startSink() can give it to later sinks.
void QtAudioEngine::setVolume(double volume) {
    m_volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    if (m_sink) {
        m_sink->setVolume(m_volume);
    }
}

}  // namespace vivevod
