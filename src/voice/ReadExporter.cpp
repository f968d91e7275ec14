/*
 * Turns a playlist into one M4A file by pushing clips and gaps, in playlist order, through a
 * single encoder. A clip is demuxed, decoded and resampled to mono float at the export rate; a gap
 * becomes zero samples. Both land in the encoder's FIFO, which regroups them into encoder-sized
 * frames, so clip borders need not fall on frame borders. The encoder must be opened first and
 * closed last, and the rename onto the destination follows that close. Failures travel up as
 * values, while the small owner structs release FFmpeg objects on every return path.
 */
#include "ReadExporter.h"

#include "FFmpegLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vivevod {

namespace {

using Failure = ReadExporter::Failure;

Failure failed(QString detail) {
    return Failure{Failure::Kind::exportFailed, 0, {}, std::move(detail)};
}

// Keeps the whole path; description() later shows just its file name.
Failure unreadable(const QString& path) {
    return Failure{Failure::Kind::unreadable, 0, path, {}};
}

// FFmpeg's text for a negative error code. The zeroed buffer has the size FFmpeg prescribes for
// such messages.
QString averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Owns a demuxer. The context may still be null at destruction, as after a failed open, and
// FFmpeg's close and free functions accept that; the owners below rely on the same rule.
struct FormatInput {
    AVFormatContext* context = nullptr;
    ~FormatInput() { ffmpeg().avformat_close_input(&context); }
};
struct CodecContext {
    AVCodecContext* context = nullptr;
    ~CodecContext() { ffmpeg().avcodec_free_context(&context); }
};
struct Resampler {
    SwrContext* context = nullptr;
    ~Resampler() { ffmpeg().swr_free(&context); }
};
// Allocates on construction, so FFmpeg must already be loaded when one is declared. One Frame can
// be refilled many times as long as its data is unreferenced in between.
struct Frame {
    AVFrame* frame = ffmpeg().av_frame_alloc();
    ~Frame() { ffmpeg().av_frame_free(&frame); }
};
struct Packet {
    AVPacket* packet = ffmpeg().av_packet_alloc();
    ~Packet() { ffmpeg().av_packet_free(&packet); }
};
// Unlike the other free functions used here, this one takes the pointer itself and not its
// address.
struct Fifo {
    AVAudioFifo* fifo = nullptr;
    ~Fifo() { ffmpeg().av_audio_fifo_free(fifo); }
};

// The encoder side: AAC frames from a FIFO of mono float samples, written to the muxer.
class Encoder {
  public:
    // Runs before the codec and FIFO members are destroyed. The output file is closed here when an
    // export stops early; after a successful close(), pb is already null and the step is skipped.
    // The stream belongs to m_output and is freed with it.
    ~Encoder() {
        if (m_output != nullptr) {
            if (m_output->pb != nullptr) {
                ffmpeg().avio_closep(&m_output->pb);
            }
            ffmpeg().avformat_free_context(m_output);
        }
    }

    std::optional<Failure> open(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        // The muxer is named explicitly because the exporter passes a temporary path ending in
        // ".part", from which FFmpeg could not deduce a format.
        if (ffmpeg().avformat_alloc_output_context2(&m_output, nullptr, "ipod", name.constData()) <
                0 ||
            m_output == nullptr) {
            return failed(QStringLiteral("no M4A exporter"));
        }
        const AVCodec* codec = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (codec == nullptr) {
            return failed(QStringLiteral("no M4A exporter"));
        }
        m_stream = ffmpeg().avformat_new_stream(m_output, nullptr);
        if (m_stream == nullptr) {
            return failed(QStringLiteral("no audio track"));
        }
        m_codec.context = ffmpeg().avcodec_alloc_context3(codec);
        if (m_codec.context == nullptr) {
            return failed(QStringLiteral("no M4A exporter"));
        }
        AVCodecContext* c = m_codec.context;
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = ReadExporter::sampleRate;
        c->bit_rate = 96000;
        ffmpeg().av_channel_layout_default(&c->ch_layout, 1);
        c->time_base = AVRational{1, ReadExporter::sampleRate};
        // MPEG-4 containers keep the codec configuration in the file header instead of in the
        // packets. The flag must be set before the codec is opened to have an effect.
        if ((m_output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (const int err = ffmpeg().avcodec_open2(c, codec, nullptr); err < 0) {
            return failed(QStringLiteral("no M4A exporter"));
        }
        // Copied after opening, since opening the encoder fills in values the muxer needs, such as
        // the codec configuration.
        if (ffmpeg().avcodec_parameters_from_context(m_stream->codecpar, c) < 0) {
            return failed(QStringLiteral("no audio track"));
        }
        // A request, not a guarantee: writing the header may change the stream's time base, which
        // is why encode() rescales timestamps.
        m_stream->time_base = c->time_base;
        // Starting capacity only; the FIFO grows when a write needs more room.
        m_fifo.fifo = ffmpeg().av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, c->frame_size * 4);
        if (m_fifo.fifo == nullptr) {
            return failed(averror(AVERROR(ENOMEM)));
        }
        if (const int err = ffmpeg().avio_open(&m_output->pb, name.constData(), AVIO_FLAG_WRITE);
            err < 0) {
            return failed(averror(err));
        }
        if (const int err = ffmpeg().avformat_write_header(m_output, nullptr); err < 0) {
            return failed(averror(err));
        }
        return std::nullopt;
    }

    // Appends samples (mono float) and encodes every whole frame.
    std::optional<Failure> append(const float* samples, int count) {
        // The resampler can yield no samples for a small input, so zero is an ordinary case and
        // not an error.
        if (count <= 0) {
            return std::nullopt;
        }
        // FFmpeg's signature wants non-const planes, though a write only reads them. With one
        // channel, packed and planar floats have the same layout, so the resampler's output fits
        // the planar FIFO.
        void* planes[1] = {const_cast<float*>(samples)};
        if (ffmpeg().av_audio_fifo_write(m_fifo.fifo, planes, count) < count) {
            return failed(averror(AVERROR(ENOMEM)));
        }
        // Counts clips and silence alike, before encoding, so the reported duration is free of
        // encoder padding.
        m_samples += count;
        return drain(false);
    }

    // Feeds zeros in blocks to bound memory for long gaps. A gap of 22050 samples goes in as five
    // blocks of 4096 and one of 1570; zero or less adds nothing.
    std::optional<Failure> appendSilence(std::int64_t count) {
        const std::vector<float> quiet(4096, 0.0F);
        while (count > 0) {
            const int chunk = int(std::min<std::int64_t>(count, std::int64_t(quiet.size())));
            if (auto failure = append(quiet.data(), chunk)) {
                return failure;
            }
            count -= chunk;
        }
        return std::nullopt;
    }

    // The order matters: the FIFO's remainder goes to the encoder, a null frame flushes the
    // encoder's delayed packets, and then the trailer is written. Closing the file is checked too,
    // because buffered bytes may fail to reach the disk only then. Nothing can be appended
    // afterwards, as a flushed encoder refuses new frames.
    std::optional<Failure> close() {
        if (auto failure = drain(true)) {
            return failure;
        }
        if (auto failure = encode(nullptr)) {
            return failure;
        }
        if (ffmpeg().av_write_trailer(m_output) < 0) {
            return failed(QStringLiteral("export did not complete"));
        }
        if (ffmpeg().avio_closep(&m_output->pb) < 0) {
            return failed(QStringLiteral("export did not complete"));
        }
        return std::nullopt;
    }

    std::int64_t samples() const { return m_samples; }

  private:
    // With a frame size of 1024 and 2500 samples waiting, two frames are encoded and 452 samples
    // stay for the next call. With `all` set, those 452 go out as a short frame, which AAC accepts
    // only at the end; hence close() alone passes true.
    std::optional<Failure> drain(bool all) {
        const int frameSize = m_codec.context->frame_size > 0 ? m_codec.context->frame_size : 1024;
        while (ffmpeg().av_audio_fifo_size(m_fifo.fifo) >= frameSize ||
               (all && ffmpeg().av_audio_fifo_size(m_fifo.fifo) > 0)) {
            const int count = std::min(ffmpeg().av_audio_fifo_size(m_fifo.fifo), frameSize);
            Frame frame;
            frame.frame->nb_samples = count;
            frame.frame->format = AV_SAMPLE_FMT_FLTP;
            frame.frame->sample_rate = ReadExporter::sampleRate;
            ffmpeg().av_channel_layout_copy(&frame.frame->ch_layout, &m_codec.context->ch_layout);
            // The buffer is sized from the sample count, format and channel layout, so these have
            // to be set first.
            if (ffmpeg().av_frame_get_buffer(frame.frame, 0) < 0 ||
                ffmpeg().av_audio_fifo_read(
                    m_fifo.fifo, reinterpret_cast<void**>(frame.frame->data), count) < count) {
                return failed(averror(AVERROR(ENOMEM)));
            }
            // Timestamps count samples, matching the codec's 1/44100 time base: full frames of
            // 1024 get 0, 1024, 2048 and so on.
            frame.frame->pts = m_nextPts;
            m_nextPts += count;
            if (auto failure = encode(frame.frame)) {
                return failure;
            }
        }
        return std::nullopt;
    }

    // Sends one frame, or null to begin the flush, then takes out all packets that are ready. One
    // frame may give no packet or several. EAGAIN means more input is needed, EOF that the flush
    // is complete; both count as success.
    std::optional<Failure> encode(AVFrame* frame) {
        if (const int err = ffmpeg().avcodec_send_frame(m_codec.context, frame); err < 0) {
            return failed(averror(err));
        }
        Packet packet;
        while (true) {
            const int err = ffmpeg().avcodec_receive_packet(m_codec.context, packet.packet);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
                return std::nullopt;
            }
            if (err < 0) {
                return failed(averror(err));
            }
            ffmpeg().av_packet_rescale_ts(packet.packet, m_codec.context->time_base,
                                          m_stream->time_base);
            packet.packet->stream_index = m_stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so the loop can
            // reuse it.
            if (const int written = ffmpeg().av_interleaved_write_frame(m_output, packet.packet);
                written < 0) {
                return failed(averror(written));
            }
        }
    }

    AVFormatContext* m_output = nullptr;
    AVStream* m_stream = nullptr;
    CodecContext m_codec;
    Fifo m_fifo;
    std::int64_t m_nextPts = 0;
    std::int64_t m_samples = 0;
};

// Decodes the first audio stream of a clip, resampled to the file's rate, into the encoder.
std::optional<Failure> appendClip(Encoder& encoder, const QString& path) {
    FormatInput input;
    const QByteArray name = QFile::encodeName(path);
    // FFmpeg can open URLs and other protocols as well, so the path is first required to be an
    // existing file.
    if (!QFileInfo(path).isFile() ||
        ffmpeg().avformat_open_input(&input.context, name.constData(), nullptr, nullptr) != 0 ||
        ffmpeg().avformat_find_stream_info(input.context, nullptr) < 0) {
        return unreadable(path);
    }
    const AVCodec* codec = nullptr;
    // The two -1 arguments leave the choice of audio stream to FFmpeg, which also supplies the
    // matching decoder.
    const int index =
        ffmpeg().av_find_best_stream(input.context, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) {
        return unreadable(path);
    }
    CodecContext decoder;
    decoder.context = ffmpeg().avcodec_alloc_context3(codec);
    if (decoder.context == nullptr ||
        ffmpeg().avcodec_parameters_to_context(decoder.context,
                                               input.context->streams[index]->codecpar) < 0 ||
        ffmpeg().avcodec_open2(decoder.context, codec, nullptr) < 0 ||
        decoder.context->sample_rate <= 0) {
        return unreadable(path);
    }
    Resampler resampler;
    AVChannelLayout mono;
    ffmpeg().av_channel_layout_default(&mono, 1);
    // A stream that doesn't state its channels is treated as mono, because the resampler needs a
    // valid input layout.
    if (decoder.context->ch_layout.nb_channels <= 0) {
        ffmpeg().av_channel_layout_default(&decoder.context->ch_layout, 1);
    }
    if (ffmpeg().swr_alloc_set_opts2(&resampler.context, &mono, AV_SAMPLE_FMT_FLT,
                                     ReadExporter::sampleRate, &decoder.context->ch_layout,
                                     decoder.context->sample_fmt, decoder.context->sample_rate, 0,
                                     nullptr) < 0 ||
        ffmpeg().swr_init(resampler.context) < 0) {
        return unreadable(path);
    }
    Packet packet;
    Frame frame;
    std::vector<float> out;
    std::optional<Failure> failure;
    // Resamples one decoded frame into the encoder; null draws out the tail the resampler still
    // holds. False means failure, and `failure` is set only if the encoder caused it, which lets
    // the callers below tell a failed export from an unreadable clip.
    const auto convert = [&](const AVFrame* decoded) -> bool {
        const int room =
            ffmpeg().swr_get_out_samples(resampler.context, decoded ? decoded->nb_samples : 0);
        if (room < 0) {
            return false;
        }
        // The estimate is an upper bound that includes samples held back earlier: 1024 samples at
        // 48000 Hz make about 941 at 44100. The extra 16 keep the buffer non-empty when the
        // estimate is zero.
        out.resize(std::size_t(room) + 16);
        auto* target = reinterpret_cast<std::uint8_t*>(out.data());
        const int made = ffmpeg().swr_convert(
            resampler.context, &target, int(out.size()),
            decoded ? const_cast<const std::uint8_t**>(decoded->extended_data) : nullptr,
            decoded ? decoded->nb_samples : 0);
        if (made < 0) {
            return false;
        }
        failure = encoder.append(out.data(), made);
        return !failure;
    };
    // Empties the decoder after each packet, so the next send is not turned away for pending
    // output.
    const auto receiveAll = [&]() -> bool {
        while (true) {
            const int err = ffmpeg().avcodec_receive_frame(decoder.context, frame.frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
                return true;
            }
            if (err < 0 || !convert(frame.frame)) {
                return false;
            }
            ffmpeg().av_frame_unref(frame.frame);
        }
    };
    while (ffmpeg().av_read_frame(input.context, packet.packet) >= 0) {
        const bool ours = packet.packet->stream_index == index;
        const int sent = ours ? ffmpeg().avcodec_send_packet(decoder.context, packet.packet) : 0;
        // Released before the result is checked, for packets of other streams too; the decoder
        // keeps its own reference to what it needs.
        ffmpeg().av_packet_unref(packet.packet);
        // A corrupt packet is skipped and decoding goes on, while other send errors reject the
        // clip.
        if (sent < 0 && sent != AVERROR_INVALIDDATA) {
            return failure ? failure : unreadable(path);
        }
        if (ours && !receiveAll()) {
            return failure ? failure : unreadable(path);
        }
    }
    // The null packet makes the decoder give up its delayed frames. The resampler is flushed after
    // that, since those frames still pass through it; without both steps the clip would lose its
    // end.
    ffmpeg().avcodec_send_packet(decoder.context, nullptr);
    if (!receiveAll() || !convert(nullptr)) {
        return failure ? failure : unreadable(path);
    }
    return std::nullopt;
}

}  // namespace

QString ReadExporter::Failure::description() const {
    switch (kind) {
        case Kind::missingLines:
            return count == 1 ? QStringLiteral(
                                    "1 line hasn't been generated yet. Play the read through, then "
                                    "save it.")
                              : QString::number(count) +
                                    QStringLiteral(
                                        " lines haven't been generated yet. Play the read "
                                        "through, then save it.");
        case Kind::unreadable:
            return QStringLiteral("Couldn't read ") + QFileInfo(path).fileName() + QLatin1Char('.');
        case Kind::exportFailed:
            return QStringLiteral("Couldn't save the audio: ") + detail;
        case Kind::nothingToExport:
            return QStringLiteral("There is nothing to save yet.");
        // Shown without a "Couldn't save the audio" prefix, because the audio is already in place
        // by then.
        case Kind::cueSheet:
            return detail;
    }
    return detail;
}

// Only the last suffix is replaced: "read.v2.m4a" gives "read.v2.srt" in the same folder.
QString ReadExporter::cueSheetPath(const QString& destination) {
    const QFileInfo info(destination);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".srt"));
}

std::expected<ReadExporter::Result, ReadExporter::Failure> ReadExporter::exportRead(
    const Playlist& playlist, const QString& destination, bool includeCueSheet) {
    if (!playlist.missing.empty()) {
        return std::unexpected(
            Failure{Failure::Kind::missingLines, std::int64_t(playlist.missing.size()), {}, {}});
    }
    if (playlist.entries.empty()) {
        return std::unexpected(Failure{Failure::Kind::nothingToExport, 0, {}, {}});
    }
    QString unavailable;
    // Has to come before the encoder is built, as everything above calls into the loaded library.
    if (FFmpegLibrary::load(&unavailable) == nullptr) {
        return std::unexpected(failed(unavailable));
    }

    // The temporary file lies beside the destination so that the final rename stays within
    // one file system and replaces the destination in one step.
    const QFileInfo target(destination);
    // For "read.m4a" the name is ".read.m4a." plus six generated characters and ".part". The
    // object removes the file when it goes out of scope, which cleans up after each early return
    // below.
    QTemporaryFile temporary(target.dir().filePath(QStringLiteral(".") + target.fileName() +
                                                   QStringLiteral(".XXXXXX.part")));
    if (!temporary.open()) {
        return std::unexpected(failed(temporary.errorString()));
    }
    // The file stays on disk under its name, and the encoder opens it again by path.
    temporary.close();
    {
        Encoder encoder;
        if (auto failure = encoder.open(temporary.fileName())) {
            return std::unexpected(*failure);
        }
        for (const auto& entry : playlist.entries) {
            // Negative, NaN and infinite gaps are ignored. A gap of 0.5 seconds becomes 22050
            // samples.
            if (entry.gapBefore > 0 && std::isfinite(entry.gapBefore)) {
                if (auto failure =
                        encoder.appendSilence(std::llround(entry.gapBefore * double(sampleRate)))) {
                    return std::unexpected(*failure);
                }
            }
            if (auto failure = appendClip(encoder, entry.url)) {
                return std::unexpected(*failure);
            }
        }
        if (auto failure = encoder.close()) {
            return std::unexpected(*failure);
        }
        Result result;
        result.audioPath = destination;
        result.duration = double(encoder.samples()) / double(sampleRate);
        // Safe to move now because encoder.close() has written the trailer and closed the file.
        if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                        QFile::encodeName(destination).constData()) != 0) {
            return std::unexpected(failed(QString::fromLocal8Bit(std::strerror(errno))));
        }
        // Set only after the rename succeeded, so a failed one still gets the temporary file
        // removed.
        temporary.setAutoRemove(false);  // it is the destination now
        if (includeCueSheet) {
            const QString cuePath = cueSheetPath(destination);
            // QSaveFile replaces an existing cue sheet only on commit. A failure here returns an
            // error although the new audio file remains at the destination.
            QSaveFile cue(cuePath);
            const QByteArray text = playlist.srt().toUtf8();
            if (!cue.open(QIODevice::WriteOnly) || cue.write(text) != text.size() ||
                !cue.commit()) {
                return std::unexpected(
                    Failure{Failure::Kind::cueSheet, 0, cuePath, cue.errorString()});
            }
            result.cueSheetPath = cuePath;
        }
        return result;
    }
}

}  // namespace vivevod
