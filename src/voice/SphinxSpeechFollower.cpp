/*
 * Recognises expected words in microphone audio with PocketSphinx, one worker thread per run.
 * Starting opens the input, whose callbacks put samples into the run's queue; the worker builds a
 * decoder limited to the expected words, decodes the queue and yields snapshots into the run's
 * stream. The run's mutex and condition variable connect the two sides. Stopping ends the stream
 * at once without waiting for the worker, whose thread is joined by a later stop or by the
 * destructor. When a run ends by itself, the worker posts a request to the follower's context
 * object instead of stopping it directly.
 */
#include "SphinxSpeechFollower.h"

#include "SphinxLibrary.h"

#include "text/ScreenplayText.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcSphinx, "ziri.roredodaz.vivevod.voice.speechFollower", QtWarningMsg)

constexpr int framesPerSecond = 100;
// 1600 samples, a tenth of a second of audio.
constexpr std::size_t samplesBetweenHypotheses = SpeechAudioInput::sampleRate / 10;

// The spelling the dictionary uses: lowercase letters, digits and apostrophes.
QString dictionarySpelling(const QString& word) {
    // Other characters are dropped without a gap: "Don’t," becomes "don't" and "well-known"
    // becomes "wellknown". A word of punctuation alone becomes empty, which the callers skip.
    QString out;
    for (const QChar c : text::lowerCased(word)) {
        if (c == u'\u2019' || c == u'\'') {
            out.append(u'\'');
        } else if (c.isLetterOrNumber()) {
            out.append(c);
        }
    }
    return out;
}

// Accepts both separators and either case, so "en_US" and "EN-us" both match.
bool isEnglishUS(const QString& language) {
    QString code = language;
    code.replace(u'_', u'-');
    return code.compare(QStringLiteral("en-US"), Qt::CaseInsensitive) == 0;
}

// An anonymous in-memory file holding `bytes`, readable by path while `fd` stays open.
struct MemoryFile {
    int fd = -1;
    QByteArray path;

    explicit MemoryFile(const QByteArray& bytes) {
        fd = memfd_create("vivevod-speech", MFD_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // A write may take fewer bytes than asked, so the loop goes on from where the last one
        // ended.
        qsizetype written = 0;
        while (written < bytes.size()) {
            const auto n =
                ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
            if (n <= 0) {
                ::close(fd);
                // A partly written file is given up, and `isValid` then reports the failure.
                fd = -1;
                return;
            }
            written += n;
        }
        path = "/proc/self/fd/" + QByteArray::number(fd);
    }
    ~MemoryFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A copy would close the same descriptor twice.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool isValid() const { return fd >= 0; }
};

// The pronunciations of the wanted words (all variants) and the words found, in the order
// wanted.
struct Lexicon {
    QByteArray dictionary;
    std::vector<QString> words;
};

// Reads the dictionary line by line and copies the lines of wanted words unchanged. The result is
// empty when the file cannot be opened. Duplicates in `wanted` would be repeated in `words`, so
// callers remove them beforehand.
Lexicon lexiconFor(const QString& path, const std::vector<QString>& wanted) {
    Lexicon out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    const std::set<QString> wantedSet(wanted.begin(), wanted.end());
    std::set<QString> found;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const auto space = line.indexOf(' ');
        if (space <= 0) {
            continue;
        }
        QByteArray head = line.left(space);
        // Further pronunciations carry a number, as in "read(2)". Cutting at the bracket makes
        // both "read" and "read(2)" match the wanted word "read", and both lines are kept.
        if (const auto variant = head.indexOf('('); variant > 0) {
            head.truncate(variant);
        }
        const auto word = QString::fromUtf8(head);
        if (wantedSet.contains(word)) {
            out.dictionary.append(line);
            // A last line without a newline would otherwise run into the next entry or leave the
            // text unterminated.
            if (!line.endsWith('\n')) {
                out.dictionary.append('\n');
            }
            found.insert(word);
        }
    }
    for (const auto& w : wanted) {
        if (found.contains(w)) {
            out.words.push_back(w);
        }
    }
    return out;
}

// A small bigram model over the expected words: every word alike as a unigram, and the
// sequence in which they are expected favoured.
QByteArray languageModel(const std::vector<QString>& words) {
    // `words` must not be empty, since its first and last elements are used below. Each word and
    // the end marker share the probability evenly: for "to be" that is -log10(3), written as
    // -0.4771.
    const double unigram = -std::log10(double(words.size() + 1));
    std::vector<std::pair<QString, QString>> bigrams;
    bigrams.emplace_back(QStringLiteral("<s>"), words.front());
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        bigrams.emplace_back(words[i], words[i + 1]);
    }
    bigrams.emplace_back(words.back(), QStringLiteral("</s>"));
    QByteArray out = "\\data\\\n";
    // The counts must match the lists below. The two extra unigrams are the sentence markers, so
    // "to be" gives 4 unigrams and 3 bigrams: "<s> to", "to be" and "be </s>".
    out += "ngram 1=" + QByteArray::number(qulonglong(words.size() + 2)) + "\n";
    out += "ngram 2=" + QByteArray::number(qulonglong(bigrams.size())) + "\n\n\\1-grams:\n";
    const QByteArray p = QByteArray::number(unigram, 'f', 4);
    out += p + " </s> 0\n-99 <s> -0.3\n";
    for (const auto& w : words) {
        out += p + " " + w.toUtf8() + " -0.3\n";
    }
    out += "\n\\2-grams:\n";
    for (const auto& [a, b] : bigrams) {
        out += "-0.2 " + a.toUtf8() + " " + b.toUtf8() + "\n";
    }
    out += "\n\\end\\\n";
    return out;
}

// Sentence marks, silence and noise appear among the decoded segments but are not words that were
// spoken.
bool isFiller(const char* word) {
    return word[0] == '<' || word[0] == '[' || word[0] == '+';
}

}  // namespace

// State shared by the follower, the audio callbacks and the worker, kept alive by shared pointers.
// The mutex guards `chunks`, `audioEnded` and `stopped`; a change to one of them that the worker
// waits for is followed by a notification on `wake`.
struct SphinxSpeechFollower::Run {
    std::int64_t id = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<SpeechAudioInput::Samples> chunks;
    bool audioEnded = false;
    bool stopped = false;
    // Set by the worker as its last step. It is atomic because `reapFinishedThreads` reads it
    // without the mutex.
    std::atomic<bool> done{false};
    TranscriptStream::Continuation out;
};

namespace {

TranscriptSnapshot snapshotOf(const SphinxLibrary& sphinx, ps_decoder_t* ps, bool isFinal) {
    TranscriptSnapshot snapshot;
    snapshot.isFinal = isFinal;
    float confidence = 0;
    if (isFinal) {
        // The probability belongs to the whole utterance, so all words of a final snapshot get the
        // same confidence. Interim snapshots keep 0.
        const double p = sphinx.logmath_exp(sphinx.ps_get_logmath(ps), sphinx.ps_get_prob(ps));
        confidence = float(std::clamp(std::isfinite(p) ? p : 0.0, 0.0, 1.0));
    }
    int32 score = 0;
    // With no hypothesis the snapshot has no words but still carries `isFinal`, so the end of an
    // utterance is reported even when nothing was heard.
    if (!sphinx.ps_get_hyp(ps, &score)) {
        return snapshot;
    }
    QStringList texts;
    for (ps_seg_t* seg = sphinx.ps_seg_iter(ps); seg; seg = sphinx.ps_seg_next(seg)) {
        const char* raw = sphinx.ps_seg_word(seg);
        if (!raw || isFiller(raw)) {
            continue;
        }
        QString word = QString::fromUtf8(raw);
        // Removes the pronunciation number again, so "read(2)" is reported as "read".
        if (const auto variant = word.indexOf(u'('); variant > 0) {
            word.truncate(variant);
        }
        int first = 0;
        int last = 0;
        sphinx.ps_seg_frames(seg, &first, &last);
        // Both frame numbers are inclusive, hence the + 1. Frames 50 to 74 start at 0.5 s and last
        // 25 / 100 = 0.25 s.
        snapshot.words.push_back({word, double(first) / framesPerSecond,
                                  double(last - first + 1) / framesPerSecond, confidence});
        texts << word;
    }
    snapshot.text = texts.join(u' ');
    return snapshot;
}

// The worker of one run: builds the decoder for the run's words, decodes the audio as it comes
// and reports the hypothesis whenever it changes. `requestStop` is called when the run ends by
// itself (the audio ended, or the recogniser could not start).
void decode(std::shared_ptr<SphinxSpeechFollower::Run> run, SphinxSpeechFollower::Model model,
            std::vector<QString> words, std::function<void()> requestStop) {
    // Called last on each way out, so a thread whose run is done has almost returned and joining
    // it takes hardly any time.
    const auto finishRun = [&] { run->done = true; };
    const Lexicon lexicon = lexiconFor(model.dictionary, words);
    qCInfo(lcSphinx) << "run" << run->id << "listens for" << lexicon.words.size() << "of"
                     << words.size() << "words";
    // The recogniser is loaded by the first run that has words to listen for.
    static const SphinxLibrary unloaded;
    QString why;
    const SphinxLibrary* library = lexicon.words.empty() ? nullptr : SphinxLibrary::load(&why);
    // The table of null pointers is never called through: without a library `ps` and `config` stay
    // null, and the calls below depend on them.
    const SphinxLibrary& sphinx = library ? *library : unloaded;
    ps_decoder_t* ps = nullptr;
    cmd_ln_t* config = nullptr;
    if (!lexicon.words.empty() && !library) {
        qCWarning(lcSphinx) << "run" << run->id << ":" << why;
        requestStop();
        finishRun();
        return;
    }
    // When none of the words is in the dictionary there is no decoder. The run then takes its
    // audio and drops it, reporting nothing, until it is stopped or the audio ends.
    if (!lexicon.words.empty()) {
        // Both files vanish at the end of this block, so the decoder has to be created inside it,
        // while their paths can still be opened.
        const MemoryFile dictionary(lexicon.dictionary);
        const MemoryFile lm(languageModel(lexicon.words));
        if (dictionary.isValid() && lm.isValid()) {
            const QByteArray am = QFile::encodeName(model.acousticModel);
            // No "-logfn": the recogniser's log is one file for the whole process, and a
            // decoder that opens it closes the one another run's thread is writing to. The
            // log stays off process-wide (see the constructor).
            config = sphinx.cmd_ln_init(nullptr, sphinx.ps_args(), TRUE, "-hmm", am.constData(),
                                        "-dict", dictionary.path.constData(), "-lm",
                                        lm.path.constData(), "-fillprob", "1e-3", nullptr);
            if (config) {
                ps = sphinx.ps_init(config);
            }
        }
        // Reached when a memory file, the configuration or the decoder itself could not be made.
        if (!ps) {
            qCWarning(lcSphinx) << "run" << run->id << ": the recogniser did not start";
            if (config) {
                sphinx.cmd_ln_free_r(config);
            }
            requestStop();
            finishRun();
            return;
        }
        sphinx.ps_start_utt(ps);
    }
    std::size_t sinceHypothesis = 0;
    std::size_t reported = 0;
    QString lastText;
    for (;;) {
        std::deque<SpeechAudioInput::Samples> chunks;
        bool ended = false;
        {
            std::unique_lock lock(run->mutex);
            // The condition is tested before waiting, so audio that arrived while the decoder was
            // being built is not missed.
            run->wake.wait(lock,
                           [&] { return run->stopped || run->audioEnded || !run->chunks.empty(); });
            // A stopped run drops its remaining audio and yields no final snapshot; its stream is
            // finished by `stop`.
            if (run->stopped) {
                break;
            }
            // Taking the whole queue keeps the lock short, so the audio callback does not wait for
            // decoding. The end flag is read under the same lock, so the chunks queued before the
            // end are decoded before the utterance is closed.
            chunks.swap(run->chunks);
            ended = run->audioEnded;
        }
        if (ps) {
            for (const auto& chunk : chunks) {
                sphinx.ps_process_raw(ps, chunk.data(), chunk.size(), FALSE, FALSE);
                sinceHypothesis += chunk.size();
            }
            // If chunks of 480 samples arrive one at a time, the count is 1440 after three and
            // 1920 after four, so the fourth triggers a hypothesis and the count restarts at 0. At
            // the end of the audio the final snapshot takes its place.
            if (sinceHypothesis >= samplesBetweenHypotheses && !ended) {
                sinceHypothesis = 0;
                auto snapshot = snapshotOf(sphinx, ps, false);
                if (!snapshot.text.isEmpty() && snapshot.text != lastText) {
                    lastText = snapshot.text;
                    run->out.yield(std::move(snapshot));
                    ++reported;
                }
            }
        }
        if (ended) {
            if (ps) {
                sphinx.ps_end_utt(ps);
                // Yielded before `requestStop`, because finishing the stream makes it ignore later
                // snapshots. It is sent even when its text equals the last interim one.
                run->out.yield(snapshotOf(sphinx, ps, true));
                ++reported;
            }
            qCInfo(lcSphinx) << "run" << run->id << "heard the end of its audio after" << reported
                             << "reports";
            requestStop();
            break;
        }
    }
    if (ps) {
        sphinx.ps_free(ps);
    }
    if (config) {
        sphinx.cmd_ln_free_r(config);
    }
    finishRun();
}

}  // namespace

SphinxSpeechFollower::Model SphinxSpeechFollower::Model::systemEnglish() {
    const QString root = QStringLiteral("/usr/share/pocketsphinx/model/en-us/");
    return {root + QStringLiteral("en-us"), root + QStringLiteral("cmudict-en-us.dict")};
}

SphinxSpeechFollower::SphinxSpeechFollower(QString language,
                                           std::unique_ptr<SpeechAudioInput> input, Model model)
    : m_language(std::move(language)), m_input(std::move(input)), m_model(std::move(model)) {}

// `stop` reaps only threads that are already done. The others, including those of earlier runs,
// have to be joined here, because destroying a joinable `std::thread` terminates the process.
SphinxSpeechFollower::~SphinxSpeechFollower() {
    stop();
    for (auto& [run, thread] : m_threads) {
        thread.join();
    }
}

bool SphinxSpeechFollower::isAvailable(const QString& language) {
    // Looks only for the model files. Whether there is a microphone is left to `availability`.
    return isEnglishUS(language) && QFileInfo::exists(m_model.acousticModel + "/mdef") &&
           QFileInfo::exists(m_model.dictionary);
}

SpeechAvailability SphinxSpeechFollower::availability(const QString& language) {
    if (!isAvailable(language)) {
        return SpeechAvailability::unavailable;
    }
    const auto format = m_input ? m_input->format() : SpeechAudioInput::Format{};
    return format.sampleRate > 0 && format.channelCount != 0 ? SpeechAvailability::available
                                                             : SpeechAvailability::noInput;
}

// Spells and deduplicates the words as `start` does, so the result is what a run with these words
// would listen for.
std::vector<QString> SphinxSpeechFollower::knownWords(const std::vector<QString>& words) const {
    std::vector<QString> spelled;
    std::set<QString> seen;
    for (const auto& w : words) {
        const auto s = dictionarySpelling(w);
        if (!s.isEmpty() && seen.insert(s).second) {
            spelled.push_back(s);
        }
    }
    return lexiconFor(m_model.dictionary, spelled).words;
}

std::expected<TranscriptStream, VoiceError> SphinxSpeechFollower::start(
    const std::vector<QString>& contextualWords) {
    stop();
    // Raised even if this start fails below, so a stop request still queued by an earlier run no
    // longer matches.
    const auto id = ++m_runId;
    if (!isEnglishUS(m_language)) {
        return std::unexpected(
            VoiceError::synthesisFailed(QStringLiteral("No speech recognizer for ") + m_language));
    }
    if (!isAvailable(m_language)) {
        return std::unexpected(VoiceError::synthesisFailed(
            QStringLiteral("On-device dictation is not installed for ") + m_language));
    }
    const auto format = m_input ? m_input->format() : SpeechAudioInput::Format{};
    if (format.sampleRate <= 0 || format.channelCount == 0) {
        return std::unexpected(VoiceError::synthesisFailed(
            QStringLiteral("No microphone is available on this computer")));
    }
    auto run = std::make_shared<Run>();
    run->id = id;
    // The callbacks hold the run weakly, so an input that keeps them does not keep the run alive,
    // and a late call after its release does nothing.
    std::weak_ptr<Run> weak = run;
    const auto started = m_input->start(
        [weak](SpeechAudioInput::Samples samples) {
            if (const auto r = weak.lock()) {
                std::lock_guard lock(r->mutex);
                // Samples that arrive after `stop` has cleared the queue must not fill it again.
                if (!r->stopped) {
                    r->chunks.push_back(std::move(samples));
                }
                r->wake.notify_one();
            }
        },
        [weak] {
            if (const auto r = weak.lock()) {
                std::lock_guard lock(r->mutex);
                r->audioEnded = true;
                r->wake.notify_one();
            }
        });
    if (!started) {
        return std::unexpected(VoiceError::synthesisFailed(
            QStringLiteral("Microphone unavailable (") + started.error() + QStringLiteral(")")));
    }
    auto [stream, producer] = TranscriptStream::make();
    // Has to be set before the thread starts, since the worker yields into it. Samples already
    // arriving wait in the queue.
    run->out = producer;
    std::vector<QString> spelled;
    std::set<QString> seen;
    for (const auto& w : contextualWords) {
        const auto s = dictionarySpelling(w);
        if (!s.isEmpty() && seen.insert(s).second) {
            spelled.push_back(s);
        }
    }
    QObject* context = &m_context;
    // Runs on the worker's thread, so it only posts a call. Calling `stop` from there would touch
    // members that belong to the follower's thread, and could make the worker join itself.
    auto requestStop = [this, context, id] {
        QMetaObject::invokeMethod(
            context,
            [this, id] {
                // By the time the call is delivered, the run may have been stopped or replaced; a
                // newer run must not be ended by it.
                if (m_run && m_run->id == id && m_runId == id) {
                    stop();
                }
            },
            Qt::QueuedConnection);
    };
    qCInfo(lcSphinx) << "run" << id << "starts with" << spelled.size() << "contextual words";
    m_threads.emplace_back(
        run, std::thread(decode, run, m_model, std::move(spelled), std::move(requestStop)));
    m_run = std::move(run);
    return stream;
}

void SphinxSpeechFollower::stop() {
    if (!m_run) {
        return;
    }
    // Clearing the member first makes a repeated call return at the check above.
    const auto run = std::exchange(m_run, nullptr);
    if (m_input) {
        // The input is stopped before the run is marked, so little or no new audio arrives while
        // the queue is cleared.
        m_input->stop();
    }
    {
        std::lock_guard lock(run->mutex);
        run->stopped = true;
        run->chunks.clear();
    }
    run->wake.notify_one();
    // The consumer gets its end without waiting for the worker. Whatever the worker still yields
    // is ignored by the finished stream.
    run->out.finish();
    reapFinishedThreads();
}

void SphinxSpeechFollower::reapFinishedThreads() {
    std::erase_if(m_threads, [](auto& entry) {
        // A worker still busy decoding is left for a later call, so `stop` does not block on it.
        if (!entry.first->done) {
            return false;
        }
        entry.second.join();
        return true;
    });
}

}  // namespace vivevod
