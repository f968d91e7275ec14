/*
 * Turns text into 16-bit mono PCM with word positions through espeak-ng, and plays it through
 * pcaudiolib on request. One detached engine thread empties a job queue: renderOne() sets voice,
 * rate and pitch, espeak-ng calls back into onSynth(), and finish() delivers the result. play() is
 * a render whose completion moves the PCM into a second queue, read by the player thread. State
 * holds both queues, each under its own mutex, while the atomics currentId and playGeneration tell
 * work under way that it was cancelled or stopped. The constructor waits for the engine thread to
 * load the libraries before work can be queued.
 */
#include "platform/SpeechEngine.h"

#include "platform/PlatformLogging.h"
#include "system/DynamicLibrary.h"

#include <QtEndian>

#include <espeak-ng/speak_lib.h>
extern "C" {
#include <pcaudiolib/audio.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace vivevod {

namespace {

// The espeak-ng and pcaudio functions the engine calls, each with the library that holds it. Both
// libraries (and the sound libraries they need) are opened by the engine thread when the engine
// is first used, not linked: a launch that speaks no line never loads them.
#define VIVEVOD_SPEECH_FUNCTIONS(X)      \
    X(audio, audio_object_close)         \
    X(audio, audio_object_destroy)       \
    X(audio, audio_object_drain)         \
    X(audio, audio_object_flush)         \
    X(audio, audio_object_open)          \
    X(audio, audio_object_write)         \
    X(audio, create_audio_device_object) \
    X(espeak, espeak_Cancel)             \
    X(espeak, espeak_Initialize)         \
    X(espeak, espeak_ListVoices)         \
    X(espeak, espeak_SetParameter)       \
    X(espeak, espeak_SetSynthCallback)   \
    X(espeak, espeak_SetVoiceByName)     \
    X(espeak, espeak_Synth)

// One function pointer per entry of the list above, typed from the library headers' own
// declarations, so a changed signature shows up when compiling. A function missing from the list
// cannot be called through g_library.
struct SpeechLibrary {
#define VIVEVOD_SPEECH_MEMBER(library, name) decltype(&::name) name = nullptr;
    VIVEVOD_SPEECH_FUNCTIONS(VIVEVOD_SPEECH_MEMBER)
#undef VIVEVOD_SPEECH_MEMBER
};

// Set by the engine thread, before the engine's constructor goes on, once the libraries and all
// their functions are found; every call into them follows.
const SpeechLibrary* g_library = nullptr;

// The libraries and their functions, opened once per process; nothing, with the reason in `why`,
// when one is missing.
const SpeechLibrary* loadSpeechLibrary(QString& why) {
    const OpenedFunctions<SpeechLibrary>& opened =
        openOnce<SpeechLibrary>([](SpeechLibrary& functions, QString& reason) {
            // The sound output before the synthesiser, which needs it.
            DynamicLibrary audio{"libpcaudio.so.0"};
            DynamicLibrary espeak{"libespeak-ng.so.1"};
// Each entry becomes one `&& library.resolve(...)` term after `true`, where `library` is the local
// `audio` or `espeak`. The chain stops at the first function that is not found.
#define VIVEVOD_SPEECH_RESOLVE(library, name) \
    &&library.resolve(functions.name, #name, "espeak-ng", reason)
            return DynamicLibrary::openAll({&audio, &espeak}, "espeak-ng", reason) &&
                   (true VIVEVOD_SPEECH_FUNCTIONS(VIVEVOD_SPEECH_RESOLVE));
#undef VIVEVOD_SPEECH_RESOLVE
        });
    return opened.get(&why);
}

// Shared by the queue, `current` and whichever thread finishes it. `ended` turns true once, and
// the thread that turns it calls `done`.
struct Job {
    std::uint64_t id = 0;
    SpeechEngine::Request request;
    SpeechEngine::RenderDone done;
    bool ended = false;  // guarded by State::mutex
};

// What espeak-ng's callback writes into while one job renders. The callback finds it through
// the user data of every event, which names the job.
struct Active {
    // A copy of the job's id, which onSynth() compares with currentId without taking State::mutex.
    std::uint64_t id = 0;
    // The maximum stands for no limit, so onSynth() needs no separate case for it.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool timedOut = false;
    SpeechEngine::Rendering rendering;
    std::vector<qsizetype> utf16Offsets;  // code point index -> UTF-16 offset
};

// One rendered text waiting for the player thread. It carries its own sample rate, for which the
// player reopens the output when the rate differs.
struct PlayItem {
    std::uint64_t id = 0;
    QByteArray pcm;
    int sampleRate = 0;
    std::function<void(std::uint64_t)> finished;
};

}  // namespace

// Both detached threads hold a shared_ptr to this, so it outlives their use of it. `mutex` guards
// queue, tasks, current and Job::ended; `playMutex` guards playQueue. Neither is held while a
// completion callback runs.
struct SpeechEngine::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    std::deque<std::function<void()>> tasks;  // other work for the engine thread
    std::shared_ptr<Job> current;
    // Id of the job whose output is still wanted, 0 for none. It is atomic because onSynth() reads
    // it without the mutex while cancel() may clear it from another thread.
    std::atomic<std::uint64_t> currentId{0};
    // Starts at 1, since 0 means no job in currentId.
    std::atomic<std::uint64_t> nextId{1};
    // Written by the engine thread before it fulfils `started`, and read by others only after the
    // constructor's wait; the same holds for sampleRate.
    bool available = false;
    bool playable = false;
    int sampleRate = 0;

    // Playback.
    std::mutex playMutex;
    std::condition_variable playWake;
    std::deque<PlayItem> playQueue;
    // Raised by each stopPlayback(). Work that remembers an older value knows it has been stopped.
    std::atomic<std::uint64_t> playGeneration{0};

    std::thread engine;
    std::thread player;

    void runEngine(std::promise<void> started);
    void runPlayer();
    void renderOne(const std::shared_ptr<Job>& job);
    void finish(const std::shared_ptr<Job>& job, std::expected<Rendering, QString> result);
};

namespace {

SpeechEngine::State* g_state = nullptr;  // set once, before espeak-ng can call back

// Collects audio and word events on the engine thread, inside espeak_Synth(). Returning 0 lets
// synthesis go on, 1 ends it.
int onSynth(short* wav, int samples, espeak_EVENT* events) {
    if (events == nullptr || g_state == nullptr) {
        return 1;
    }
    auto* active = static_cast<Active*>(events->user_data);
    // A callback of a job that has ended (cancelled or timed out) is dropped, and stops the
    // synthesis of that job.
    if (active == nullptr || active->id != g_state->currentId.load()) {
        return 1;
    }
    // The limit is tested only when espeak-ng calls back, so a render can overrun it by the time
    // between two callbacks.
    if (std::chrono::steady_clock::now() > active->deadline) {
        active->timedOut = true;
        return 1;
    }
    for (espeak_EVENT* event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        if (event->type != espeakEVENT_WORD || event->length <= 0) {
            continue;
        }
        // espeak-ng counts characters from 1, whereas words are reported in UTF-16 units. For "a😀
        // b" the offsets are 0, 1, 3, 4, 5; the word "b" has text_position 4 and length 1, so
        // first is 3, end is 4, and the range is location 4, length 1. The clamps keep both
        // indices inside the table.
        const auto& offsets = active->utf16Offsets;
        const auto last = qsizetype(offsets.size()) - 1;
        const qsizetype first = std::clamp<qsizetype>(event->text_position - 1, 0, last);
        const qsizetype end = std::clamp<qsizetype>(first + event->length, first, last);
        // audio_position is in milliseconds: 250 ms at 22050 Hz gives sample 5512. The 64-bit
        // product keeps long texts from overflowing.
        const std::int64_t sample =
            std::int64_t(event->audio_position) * active->rendering.sampleRate / 1000;
        active->rendering.words.push_back(
            {offsets[first], offsets[end] - offsets[first], std::max<std::int64_t>(sample, 0)});
    }
    // A callback may bring events without samples, for instance the closing one, whose `wav` is
    // null.
    if (wav != nullptr && samples > 0) {
        active->rendering.pcm.append(reinterpret_cast<const char*>(wav),
                                     qsizetype(samples) * qsizetype(sizeof(short)));
    }
    return 0;
}

// Maps each code point to its UTF-16 offset, counting a surrogate pair as one. The text's length
// is added as a last entry, so a word at the very end has an end offset and the table holds at
// least one entry even for an empty text.
std::vector<qsizetype> codePointOffsets(const QString& text) {
    std::vector<qsizetype> offsets;
    offsets.reserve(std::size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        offsets.push_back(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
    }
    offsets.push_back(text.size());
    return offsets;
}

}  // namespace

void SpeechEngine::State::runEngine(std::promise<void> started) {
    QString why;
    g_library = loadSpeechLibrary(why);
    if (g_library == nullptr) {
        qCWarning(lcPlatform, "speech: %s; voices are off", qUtf8Printable(why));
    } else {
        // Synchronous mode makes espeak_Synth() return only after its callbacks have run, which
        // lets renderOne() keep `Active` on its stack. DONT_EXIT stops espeak-ng from ending the
        // process when its data is missing.
        sampleRate = g_library->espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                                  espeakINITIALIZE_DONT_EXIT);
        available = sampleRate > 0;
        if (available) {
            g_library->espeak_SetSynthCallback(onSynth);
        } else {
            qCWarning(lcPlatform, "speech: espeak-ng could not be loaded; voices are off");
        }
    }
    // Fulfilled on failure as well, because the constructor blocks on it. The loop below then
    // still runs and answers every render with an error.
    started.set_value();
    for (;;) {
        std::shared_ptr<Job> job;
        std::function<void()> task;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !queue.empty() || !tasks.empty(); });
            // Tasks go before waiting jobs, so a voice list waits for at most the render in
            // progress and earlier tasks.
            if (!tasks.empty()) {
                task = std::move(tasks.front());
                tasks.pop_front();
            } else {
                job = std::move(queue.front());
                queue.pop_front();
                // Set under the same lock that takes the job off the queue, so cancel() finds an
                // unfinished job in one place or the other.
                current = job;
                currentId = job->id;
            }
        }
        // Run without the lock, so a task's callback may itself queue work.
        if (task) {
            task();
            continue;
        }
        renderOne(job);
        std::lock_guard lock(mutex);
        current.reset();
        currentId = 0;
    }
}

// Renders one job from start to end on the engine thread. Every path ends in finish(); for a job
// cancelled meanwhile that call does nothing, as its `ended` flag is already set.
void SpeechEngine::State::renderOne(const std::shared_ptr<Job>& job) {
    if (!available) {
        finish(job, std::unexpected(QStringLiteral("speech engine unavailable")));
        return;
    }
    const Request& request = job->request;
    const QByteArray voice = request.voice.isEmpty() ? QByteArray("en") : request.voice.toUtf8();
    if (g_library->espeak_SetVoiceByName(voice.constData()) != EE_OK) {
        finish(job, std::unexpected(QStringLiteral("unknown voice")));
        return;
    }
    // Set for each job, because espeak-ng keeps its parameters from one text to the next. Values
    // out of range are pulled in: a rate of 600 becomes 450, a rate of 10 becomes 80.
    g_library->espeak_SetParameter(espeakRATE, std::clamp(request.rate, minimumRate, maximumRate),
                                   0);
    g_library->espeak_SetParameter(espeakPITCH, std::clamp(request.pitch, 0, 100), 0);
    Active active;
    active.id = job->id;
    active.rendering.sampleRate = sampleRate;
    active.utf16Offsets = codePointOffsets(request.text);
    // The clock starts here, so time spent in the queue does not count.
    if (request.timeoutSeconds > 0) {
        active.deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(request.timeoutSeconds));
    }
    const QByteArray utf8 = request.text.toUtf8();
    // The size includes the terminating zero. &active is the user data that every event hands back
    // to onSynth().
    const espeak_ERROR status =
        g_library->espeak_Synth(utf8.constData(), std::size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                espeakCHARS_UTF8, nullptr, &active);
    if (active.timedOut || currentId.load() != job->id) {
        // Synthesis was stopped midway: drop what espeak-ng still holds of this text, so that
        // nothing of it reaches the next job.
        g_library->espeak_Cancel();
    }
    // Tested before the status, so a timeout keeps its own message whatever espeak_Synth()
    // returned.
    if (active.timedOut) {
        finish(job, std::unexpected(QStringLiteral("speech synthesis timed out")));
        return;
    }
    if (status != EE_OK) {
        finish(job, std::unexpected(QStringLiteral("speech synthesis failed")));
        return;
    }
    if (active.rendering.pcm.isEmpty()) {
        finish(job, std::unexpected(QStringLiteral("no audio produced")));
        return;
    }
    finish(job, std::move(active.rendering));
}

// Delivers a job's result once. The engine thread and a cancelling thread can both arrive here;
// the first sets `ended` and the other's result is dropped.
void SpeechEngine::State::finish(const std::shared_ptr<Job>& job,
                                 std::expected<Rendering, QString> result) {
    {
        std::lock_guard lock(mutex);
        if (job->ended) {
            return;
        }
        job->ended = true;
    }
    // Called after the lock is released, so `done` may call render() or cancel() without deadlock.
    if (job->done) {
        job->done(job->id, std::move(result));
    }
}

// Plays queued items one after another and keeps the output open between items of the same rate.
// The output belongs to this thread alone.
void SpeechEngine::State::runPlayer() {
    audio_object* output = nullptr;
    int openRate = 0;
    for (;;) {
        PlayItem item;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(playMutex);
            if (playQueue.empty() && output != nullptr) {
                // Idle: give the sound device back until the next text.
                lock.unlock();
                g_library->audio_object_close(output);
                g_library->audio_object_destroy(output);
                output = nullptr;
                openRate = 0;
                lock.lock();
            }
            // The predicate is tested before sleeping, so an item queued while the lock was
            // released above is not missed.
            playWake.wait(lock, [this] { return !playQueue.empty(); });
            item = std::move(playQueue.front());
            playQueue.pop_front();
            // Read under playMutex, where stopPlayback() raises it: an item taken before a stop
            // carries the old value, one still queued is dropped there.
            generation = playGeneration.load();
        }
        if (output != nullptr && openRate != item.sampleRate) {
            g_library->audio_object_close(output);
            g_library->audio_object_destroy(output);
            output = nullptr;
        }
        if (output == nullptr) {
            output = g_library->create_audio_device_object(nullptr, "Vivevod", "Speech");
            if (output != nullptr && g_library->audio_object_open(output, AUDIO_OBJECT_FORMAT_S16LE,
                                                                  item.sampleRate, 1) != 0) {
                g_library->audio_object_destroy(output);
                output = nullptr;
            }
            openRate = output != nullptr ? item.sampleRate : 0;
        }
        if (output != nullptr) {
            // Pieces of about 50 ms, so that a stop takes effect quickly.
            const qsizetype piece = std::max(2, item.sampleRate / 20) * 2;
            // At 22050 Hz a piece is 1102 samples, 2204 bytes. The factor 2 keeps it even, so no
            // 16-bit sample is split; std::min shortens the last piece.
            for (qsizetype at = 0; at < item.pcm.size(); at += piece) {
                if (playGeneration.load() != generation) {
                    g_library->audio_object_flush(output);
                    break;
                }
                g_library->audio_object_write(output, item.pcm.constData() + at,
                                              std::size_t(std::min(piece, item.pcm.size() - at)));
            }
            // Waits until the device has played what was written, so `finished` follows the sound
            // and not the last write. A stopped item skips the wait.
            if (playGeneration.load() == generation) {
                g_library->audio_object_drain(output);
            }
        }
        // Reached as well when no output could be opened or the item was stopped, so the caller
        // still learns that it is over.
        if (item.finished) {
            item.finished(item.id);
        }
    }
}

SpeechEngine& SpeechEngine::shared() {
    static SpeechEngine* engine = new SpeechEngine();  // lives as long as the process
    return *engine;
}

SpeechEngine::SpeechEngine() : m_state(std::make_shared<State>()) {
    // Has to precede the engine thread, whose callbacks read it.
    g_state = m_state.get();
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    m_state->engine = std::thread(
        [state = m_state, p = std::move(started)]() mutable { state->runEngine(std::move(p)); });
    m_state->engine.detach();
    ready.wait();
    if (m_state->available) {
        // Opens the output once at espeak-ng's own rate to learn whether sound is possible, then
        // gives it back. Without it no player thread starts, and play() reports `finished` after
        // the render.
        audio_object* probe = g_library->create_audio_device_object(nullptr, "Vivevod", "Speech");
        if (probe != nullptr) {
            m_state->playable = g_library->audio_object_open(probe, AUDIO_OBJECT_FORMAT_S16LE,
                                                             m_state->sampleRate, 1) == 0;
            g_library->audio_object_close(probe);
            g_library->audio_object_destroy(probe);
        }
    }
    if (m_state->playable) {
        m_state->player = std::thread([state = m_state] { state->runPlayer(); });
        m_state->player.detach();
    }
}

bool SpeechEngine::isAvailable() const {
    return m_state->available;
}

bool SpeechEngine::canPlay() const {
    return m_state->playable;
}

// Blocks until the engine thread has run the task. Called on the engine thread itself, such as
// from a render's `done`, it would wait for itself.
std::vector<SpeechEngine::Voice> SpeechEngine::voices() {
    std::promise<std::vector<Voice>> promise;
    std::future<std::vector<Voice>> result = promise.get_future();
    voices([&promise](std::vector<Voice> list) { promise.set_value(std::move(list)); });
    return result.get();
}

void SpeechEngine::voices(std::function<void(std::vector<Voice>)> done) {
    // Here `done` runs at once on the caller's thread.
    if (!m_state->available) {
        done({});
        return;
    }
    {
        std::lock_guard lock(m_state->mutex);
        // Listed on the engine thread because espeak-ng's global state must not be used by two
        // threads at once.
        m_state->tasks.push_back([done = std::move(done)] {
            std::vector<Voice> out;
            const espeak_VOICE** list = g_library->espeak_ListVoices(nullptr);
            for (; list != nullptr && *list != nullptr; ++list) {
                const espeak_VOICE* voice = *list;
                Voice item;
                item.identifier = QString::fromUtf8(voice->identifier ? voice->identifier : "");
                item.name = QString::fromUtf8(voice->name ? voice->name : "");
                // "languages" is a list of (priority byte, name) pairs; the first one counts.
                if (voice->languages != nullptr && voice->languages[0] != 0) {
                    item.language = QString::fromUtf8(voice->languages + 1);
                }
                item.gender = voice->gender;
                item.age = voice->age;
                out.push_back(std::move(item));
            }
            done(std::move(out));
        });
    }
    m_state->wake.notify_one();
}

// The job may finish, and `done` run, before this returns the id. An unavailable engine also
// answers through `done`.
std::uint64_t SpeechEngine::render(Request request, RenderDone done) {
    auto job = std::make_shared<Job>();
    job->id = m_state->nextId++;
    job->request = std::move(request);
    job->done = std::move(done);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queue.push_back(job);
    }
    m_state->wake.notify_one();
    return job->id;
}

// `done` runs on the calling thread, before this returns. An unknown id, or a job already taken
// off the queue and finished, has no effect.
void SpeechEngine::cancel(std::uint64_t id, const QString& reason) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->current && m_state->current->id == id) {
            job = m_state->current;
            // The callback of this job now stops its synthesis; the engine thread clears
            // `current` when espeak-ng returns.
            m_state->currentId = 0;
        } else {
            const auto it = std::find_if(m_state->queue.begin(), m_state->queue.end(),
                                         [id](const auto& queued) { return queued->id == id; });
            if (it != m_state->queue.end()) {
                job = *it;
                m_state->queue.erase(it);
            }
        }
    }
    // Outside the locked block, since finish() takes the same mutex.
    if (job) {
        m_state->finish(job, std::unexpected(reason));
    }
}

// Remembers the generation before queueing, so a stop during the render also counts: queued at 3,
// stopped to 4, the finished render no longer matches and goes straight to `finished`. That
// callback may run on the engine thread, the player thread, or the thread that cancels or stops.
std::uint64_t SpeechEngine::play(Request request, std::function<void(std::uint64_t)> finished) {
    const std::uint64_t generation = m_state->playGeneration.load();
    std::weak_ptr<State> weak = m_state;
    return render(std::move(request), [weak, generation, finished](
                                          std::uint64_t id, std::expected<Rendering, QString> r) {
        const auto state = weak.lock();
        if (!state || !r || !state->playable || state->playGeneration.load() != generation) {
            if (finished) {
                finished(id);
            }
            return;
        }
        {
            std::lock_guard lock(state->playMutex);
            state->playQueue.push_back({id, std::move(r->pcm), r->sampleRate, finished});
        }
        state->playWake.notify_one();
    });
}

// The item being played is no longer in the queue; the player notices the new generation before
// its next piece and reports that item itself.
void SpeechEngine::stopPlayback() {
    std::deque<PlayItem> dropped;
    {
        std::lock_guard lock(m_state->playMutex);
        ++m_state->playGeneration;
        // Taken out under the lock but reported after it, so a `finished` callback may start a new
        // text.
        dropped.swap(m_state->playQueue);
    }
    for (PlayItem& item : dropped) {
        if (item.finished) {
            item.finished(item.id);
        }
    }
}

// Writes the 44-byte header field by field in little-endian order, then the samples.
QByteArray wavFile(const QByteArray& pcm, int sampleRate) {
    QByteArray out;
    out.reserve(44 + pcm.size());
    const auto u32 = [&out](std::uint32_t v) {
        char bytes[4];
        qToLittleEndian(v, bytes);
        out.append(bytes, 4);
    };
    const auto u16 = [&out](std::uint16_t v) {
        char bytes[2];
        qToLittleEndian(v, bytes);
        out.append(bytes, 2);
    };
    const auto size = std::uint32_t(pcm.size());
    out.append("RIFF", 4);
    // Counts everything after this field: 1000 bytes of PCM give 1036 here, 1000 in the data chunk
    // and 1044 for the whole file.
    u32(36 + size);
    out.append("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // one channel
    u32(std::uint32_t(sampleRate));
    // Bytes per second: 22050 Hz gives 44100.
    u32(std::uint32_t(sampleRate) * 2);
    u16(2);   // bytes per frame
    u16(16);  // bits per sample
    out.append("data", 4);
    u32(size);
    out.append(pcm);
    return out;
}

}  // namespace vivevod
