/*
 * Lets prompter tests run a real rehearsal without waiting for real time, sound or a microphone.
 * RehearsalHost turns script elements into segments, builds a session over a fake engine and a
 * tone provider, and hands both to a rehearsal director. The director's state comes back through a
 * callback, is stored in the host and announced as property changes. Its clock and sleeps come
 * from PrompterFakeTime, so a rehearsal that sleeps moves on only when the test passes time or
 * wakes the sleepers. Other run controls are mostly just written to a list of calls for the test
 * to compare.
 */
#pragma once

#include "FakeAudioEngine.h"
#include "RehearsalDirector.h"
#include "ScriptedSpeechFollower.h"
#include "TestClips.h"
#include "VoiceCache.h"
#include "editor/view/LineActionSlots.h"
#include "platform/UserDefaults.h"
#include "prompter/PrompterReadHost.h"
#include "tableread/TableReadTelemetry.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <coroutine>

namespace vivevod::prompter_test {

// Time that moves only when the test says so; sleepers wake when it reaches their end.
class PrompterFakeTime {
  public:
    // A fixed UTC start keeps the results independent of the machine's clock and time zone.
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    struct Waiter {
        QDateTime until;
        // The handle does not own the coroutine; it must be resumed at most once for each
        // suspension, so a waiter leaves the list before it is resumed.
        std::coroutine_handle<> handle;
    };
    std::vector<Waiter> waiters;
    // Holds the lengths as they were asked for, before negative ones are raised to 0.
    std::vector<double> requested;

    struct Awaiter {
        PrompterFakeTime* time;
        QDateTime until;
        // Suspends even for a sleep of 0 seconds, so such a sleep ends in the next time step and
        // not at once.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { time->waiters.push_back({until, h}); }
        void await_resume() const noexcept {}
    };
    // Static with a plain pointer, because a coroutine copies its parameters into its own frame. A
    // coroutine lambda would instead reach its captures through the lambda object, which may be
    // gone by the time it resumes.
    static QCoro::Task<void> sleep(PrompterFakeTime* time, double seconds) {
        time->requested.push_back(seconds);
        // Seconds become whole milliseconds: 0.25 gives 250. Negative values and NaN give 0, as
        // std::max keeps its first argument when the comparison is false.
        co_await Awaiter{time, time->now.addMSecs(std::llround(std::max(0.0, seconds) * 1000))};
    }
    std::function<QCoro::Task<void>(double)> sleeper() {
        // Captures this object, so the returned function must not be used after the fake time is
        // destroyed.
        return [this](double seconds) { return sleep(this, seconds); };
    }
    // Passes time in small steps until the condition holds (at most `limit` seconds).
    template <typename Condition>
    bool passUntil(Condition condition, double limit = 10) {
        // The condition is tested before each step, so a condition that already holds costs no
        // time. The default limit allows about 200 steps, and the final test below covers the last
        // of them.
        for (double spent = 0; spent < limit; spent += 0.05) {
            if (condition()) {
                return true;
            }
            pass(0.05);
        }
        return condition();
    }
    // Moves in steps of 10 ms, so that a coroutine woken early can start another sleep and have it
    // end within the same call. With 0.05 seconds there are five steps. Zero or negative seconds
    // do nothing, not even process events.
    void pass(double seconds) {
        const auto end = now.addMSecs(std::llround(seconds * 1000));
        while (now < end) {
            // The last step is cut to the end time: for 25 ms the steps are 10, 10 and 5.
            now = std::min(now.addMSecs(10), end);
            std::vector<std::coroutine_handle<>> due;
            // The due handles are taken out first and resumed afterwards. A resumed coroutine may
            // sleep again and so add to waiters, which must not happen while the vector is being
            // walked.
            std::erase_if(waiters, [&](const Waiter& w) {
                if (w.until <= now) {
                    due.push_back(w.handle);
                    return true;
                }
                return false;
            });
            for (auto h : due) {
                h.resume();
            }
            // Lets queued signals and calls from the woken coroutines arrive before the clock
            // moves on.
            QCoreApplication::processEvents();
        }
    }
    // Resumes the sleepers without moving the clock. The list is swapped out for each round, since
    // a woken coroutine may sleep again; the loop ends only when none of them does.
    void wakeAll() {
        while (!waiters.empty()) {
            auto all = std::exchange(waiters, {});
            for (auto& w : all) {
                w.handle.resume();
            }
        }
    }
};

// Renders every line at once as a short tone.
class PrompterToneProvider : public VoiceProvider {
  public:
    VoiceProviderID id() const override { return VoiceProviderID::system; }
    QString model() const override { return QStringLiteral("tone-1"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return false; }
    QString modelForVoice(const QString&) const override { return model(); }
    // An empty list is a success, not a failure; the host assigns its voices by hand and does not
    // choose from this list.
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override {
        co_return std::vector<VoiceDescriptor>{};
    }
    // Leaves the request unused, so a line's length, text or voice does not change its clip. There
    // is no co_await, so rendering takes no fake time.
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(SynthesisRequest) override {
        co_return SynthesizedAudio{test::toneWav(0.05), "wav", 0.05, std::nullopt};
    }
};

// A prompter run event as one flat record.
struct RunEvent {
    enum class Kind { started, finished };
    Kind kind = Kind::started;
    QString preset;
    std::int64_t durationSeconds = 0;
    std::int64_t lines = 0;
    double manualCueRatio = 0;
    bool completed = false;

    // A started event fills in just the preset and leaves the numbers at 0. For anything else
    // std::get expects a finished event and throws if it holds another alternative.
    static RunEvent of(const PrompterRunEvent& event) {
        RunEvent flat;
        if (const auto* started = std::get_if<PrompterRunEvent::Started>(&event.value)) {
            flat.preset = started->settings.preset;
            return flat;
        }
        const auto& finished = std::get<PrompterRunEvent::Finished>(event.value);
        flat.kind = Kind::finished;
        flat.preset = finished.settings.preset;
        flat.durationSeconds = finished.durationSeconds;
        flat.lines = finished.lines;
        flat.manualCueRatio = finished.manualCueRatio;
        flat.completed = finished.completed;
        return flat;
    }
};

inline ScriptElement element(ElementType type, const char* content) {
    ScriptElement e;
    e.type = type;
    e.content = QString::fromUtf8(content);
    return e;
}

// The table reads of a window as the prompter sees them, over a real rehearsal: a table-read
// session with fake audio, a rehearsal director and a scripted speech follower (present only
// when the run follows the voice). It records the run-control calls it receives.
class RehearsalHost : public PrompterReadHost {
  public:
    explicit RehearsalHost(std::vector<ScriptElement> elements) : m_elements(std::move(elements)) {}
    // The director goes first, so that the sleepers are woken after it has gone. They are resumed
    // here while the host's members still exist; otherwise their coroutines would stay suspended
    // for good.
    ~RehearsalHost() override {
        m_director.reset();
        time.wakeAll();
    }

    PrompterFakeTime time;
    QTemporaryDir dir;
    // Built from dir, which therefore has to be declared above it: members are constructed in the
    // order of declaration and destroyed in reverse.
    UserDefaults store{dir.filePath(QStringLiteral("defaults.json"))};
    // Replaced at each start and null unless the run follows the voice, so a test must fetch it
    // after the start.
    std::shared_ptr<ScriptedSpeechFollower> follower;
    LineActionSlots actionSlots;
    qsizetype caret = 0;
    Casting castingValue;
    std::set<QString> rehearseAsValue;
    double micActivityValue = 0;
    std::optional<std::int64_t> matchedValue;
    std::optional<TableReadSession::Attention> attentionValue;
    std::optional<TableReadSession::Attention> noteValue;
    std::vector<QString> calls;
    std::optional<QString> costLine = QStringLiteral("System voices · no credits");
    int costAsks = 0;

    // Announces the edit but leaves a running rehearsal on the segments made at its start. The
    // reload flag is separate and is set through markNeedsReload().
    void setElements(std::vector<ScriptElement> elements) {
        m_elements = std::move(elements);
        emit changed(Property::editGeneration);
    }
    // Forces a state past the director; the director's next state change overwrites it.
    void setState(RehearsalDirector::State state) {
        m_state = state;
        emit changed(Property::rehearseState);
    }
    // The writer says words of the current line.
    void say(const QString& text) {
        // Without a follower, or before it is listening, the words are dropped. The second round
        // of events picks up work that the first one queued.
        if (follower && follower->continuation) {
            follower->continuation->yield({text, {}, false});
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    bool isActive() const override { return m_active; }
    std::optional<PrompterRun> prompterRun() const override { return m_run; }
    RehearsalDirector::State rehearseState() const override { return m_state; }
    bool isListening() const override { return m_director && m_director->isListening(); }
    bool needsReload() const override { return m_needsReload; }
    std::set<QString> rehearseAs() const override { return rehearseAsValue; }
    Casting casting() const override { return castingValue; }
    double micActivity() const override { return micActivityValue; }
    std::optional<std::int64_t> matchedLineOffset() const override { return matchedValue; }
    void setMatched(std::optional<std::int64_t> offset) {
        matchedValue = offset;
        emit changed(Property::matchedLineOffset);
    }
    std::optional<TableReadSession::Attention> attention() const override { return attentionValue; }
    std::optional<TableReadSession::Attention> rehearseNote() const override { return noteValue; }
    RehearsalDirector::Patience patience() const override { return m_patience; }
    void setPatience(RehearsalDirector::Patience patience) override { m_patience = patience; }
    RehearsalDirector* director() const override { return m_director.get(); }
    std::vector<ScriptElement> scriptElements() const override { return m_elements; }
    std::map<QString, CharacterInfo> characterData() const override { return {}; }
    bool hasEditorView() const override { return true; }
    qsizetype caretParagraph() const override { return caret; }
    QString projectId() const override { return QStringLiteral("project-1"); }
    VoiceDefaults voiceDefaults() const override {
        // The getter is const but the defaults need a changeable store. The cast is valid as long
        // as the host object itself is not const.
        return VoiceDefaults(const_cast<UserDefaults&>(store));
    }
    LineActionSlots* lineActionSlots() const override {
        return const_cast<LineActionSlots*>(&actionSlots);
    }

    // Sets the run and announces it before the new session and director exist, so a listener that
    // reacts to these signals must not count on director() yet. The rehearsal then starts
    // synchronously at the end of the call.
    void startPrompterRun(const TableReadScope& scope, const std::set<QString>& mine,
                          const PrompterRun& run) override {
        calls.push_back(QStringLiteral("start"));
        m_run = run;
        m_active = true;
        rehearseAsValue = mine;
        emit changed(Property::isActive);
        emit changed(Property::prompterRun);
        Casting cast;
        const LineSegmenter::Options options(LineSegmenter::Narration::headings, true,
                                             QStringLiteral("NARRATOR"));
        auto segments = LineSegmenter::segments(m_elements, {}, options);
        for (const auto& segment : segments) {
            // A character with several segments simply gets the same assignment again.
            cast.characters[segment.character()] = VoiceAssignment{"system", "v", {}, {}};
        }
        cast.narrator = VoiceAssignment{"system", "v", {}, {}};
        // Finds the first segment at or after the chosen element. With segments for elements 0, 2,
        // 4 and 6, a start at element 3 gives origin 2. Other scopes, and a start past the last
        // segment, leave it at 0, the top.
        std::int64_t origin = 0;
        if (const auto* from = std::get_if<TableReadScope::From>(&scope.value)) {
            for (std::size_t i = 0; i < segments.size(); ++i) {
                if (segments[i].elementIndex() >= from->elementIndex) {
                    origin = std::int64_t(i);
                    break;
                }
            }
        }
        auto engine = std::make_unique<test::FakeAudioEngine>();
        engine->autoEnd = true;
        // The clips go to the temporary directory. The cache reads the real clock, while the
        // session and the director read the fake one.
        auto cache = VoiceCache::forRoot(dir.filePath(QStringLiteral("clips")),
                                         [] { return QDateTime::currentDateTimeUtc(); });
        m_session = std::make_shared<TableReadSession>(
            std::make_shared<PrompterToneProvider>(), cache, "p", std::move(engine), cast, 3,
            Playlist::Gaps::defaults(), [this] { return time.now; });
        follower = run.advance == PrompterRun::Advance::followVoice
                       ? std::make_shared<ScriptedSpeechFollower>()
                       : nullptr;
        // Given the fake clock and sleeper, the director's waits last until the test calls pass()
        // or passUntil().
        m_director = std::make_unique<RehearsalDirector>(
            m_session, follower, "en-US", m_patience, [this] { return time.now; }, time.sleeper());
        // Installed before start(), so that the first state changes are not lost. The state is
        // stored before the signals go out, because listeners read it back through
        // rehearseState(). Listening has no callback here and is announced along with each state.
        m_director->onStateChange = [this](const RehearsalDirector::State& state) {
            m_state = state;
            emit changed(Property::rehearseState);
            emit changed(Property::isListening);
        };
        m_director->onEvent = [this](const RehearsalDirector::Event& event) {
            if (onPrompterEvent) {
                onPrompterEvent(event);
            }
        };
        m_director->start(segments, cast, mine, origin, RehearsalDirector::Permission::granted);
    }
    // Stops the director first, since its callback may still write a state; the reset below then
    // has the last word. The signals follow when all fields are cleared. The director object
    // itself stays until the next start or the destructor.
    void endRun() override {
        calls.push_back(QStringLiteral("end"));
        if (m_director) {
            m_director->stop();
        }
        m_run.reset();
        m_active = false;
        m_state = RehearsalDirector::State{};
        emit changed(Property::rehearseState);
        emit changed(Property::prompterRun);
        emit changed(Property::isActive);
    }
    // Only resumes, whatever the current state is; pausing goes through pauseRun().
    void togglePlayPause() override {
        calls.push_back(QStringLiteral("togglePlayPause"));
        if (m_director) {
            m_director->resume();
        }
    }
    void pauseRun() override {
        calls.push_back(QStringLiteral("pause"));
        if (m_director) {
            m_director->pause();
        }
    }
    // Only records the request, as "restart 4" or "restart top"; the running director is not
    // touched.
    void restartRehearsal(std::optional<qsizetype> atElement) override {
        calls.push_back(atElement ? QStringLiteral("restart %1").arg(*atElement)
                                  : QStringLiteral("restart top"));
    }
    // Stored within 0 to 1, so 1.5 is kept as 1. It is not added to calls; a test reads it back
    // through voiceDefaults().
    void setReaderVolume(double volume) override {
        store.setDouble(QString::fromLatin1(VoiceDefaults::readerVolumeKey),
                        std::clamp(volume, 0.0, 1.0));
    }
    void setPace(double pace) override {
        calls.push_back(QStringLiteral("pace %1").arg(pace));
        castingValue.pace = pace;
    }
    void reloadRehearsal() override {
        calls.push_back(QStringLiteral("reload"));
        m_needsReload = false;
    }
    QCoro::Task<std::optional<QString>> prompterCostLine(TableReadScope,
                                                         std::set<QString>) override {
        // Counted before the wait, so a question counts even if its answer is never awaited to the
        // end.
        ++costAsks;
        // The answer takes 0.1 seconds of fake time, ten steps of pass(), which leaves a test room
        // to act while the question is open.
        auto answering = time.sleeper()(0.1);
        co_await answering;
        auto line = costLine;  // a member handed out by co_return would be moved from
        co_return line;
    }
    void retryFailed() override { calls.push_back(QStringLiteral("retry")); }
    void useOnDeviceVoices() override { calls.push_back(QStringLiteral("onDevice")); }

    void markNeedsReload() { m_needsReload = true; }

  private:
    std::vector<ScriptElement> m_elements;
    bool m_active = false;
    std::optional<PrompterRun> m_run;
    RehearsalDirector::State m_state;
    bool m_needsReload = false;
    RehearsalDirector::Patience m_patience = RehearsalDirector::Patience::normal;
    // The host keeps its own share of the session next to the one passed to the director.
    std::shared_ptr<TableReadSession> m_session;
    std::unique_ptr<RehearsalDirector> m_director;
};

}  // namespace vivevod::prompter_test
