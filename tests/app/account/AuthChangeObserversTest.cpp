/*
 * Checks which steps AuthChangeObservers takes on the sign-in and sign-out signals, and in what
 * order. Recording stores append a line to one shared log for each request they get, so a single
 * list comparison covers the order across all of them. A test posts a signal through AuthSignals,
 * lets the event loop turn until the expected line appears, and then compares the log or the
 * requests the fake backend received. The observers are rebuilt for each test, while the stores
 * live as long as the test class. The last test stands apart and checks how the voice feature is
 * read from a profile.
 */
#include "AccountTestSupport.h"
#include "account/AuthChangeObservers.h"
#include "account/ConversationThreadStore.h"
#include "account/EmbeddingIndex.h"
#include "account/FocusedDocumentSource.h"
#include "account/VoiceCapabilityAccount.h"
#include "account/WritingStatsSource.h"
#include "platform/AuthSignals.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

namespace {

// Stores that write what is asked of them into one shared log.
struct Log {
    QStringList lines;
};

// Keeps an account and a generation besides logging, since the observers need both to notice that
// a profile has arrived too late. Each change of account raises the generation, and so does a
// clear.
class RecordingVoice : public VoiceCapabilityAccount {
  public:
    explicit RecordingVoice(Log& log) : m_log(log) {}
    void setAccount(const std::optional<QString>& account) override {
        ++m_generation;
        // An empty id is stored as no account, but the log line below uses the argument as it
        // came. "none" therefore appears in the log just when the caller passed nullopt, and an
        // empty string would leave the line blank after the name.
        m_account = account && !account->isEmpty() ? account : std::nullopt;
        m_log.lines << QStringLiteral("voice.setAccount %1").arg(account.value_or("none"));
    }
    void clearAccount() override {
        ++m_generation;
        m_account.reset();
        m_log.lines << QStringLiteral("voice.clearAccount");
    }
    std::optional<QString> account() const override { return m_account; }
    std::uint64_t incrementGeneration() override { return ++m_generation; }
    std::uint64_t generation() const override { return m_generation; }
    // Logs the call and leaves account and generation alone, so a test can tell whether a profile
    // was applied by looking for this line.
    void setVoiceEnabled(bool enabled, const QString& account) override {
        m_log.lines << QStringLiteral("voice.enabled %1 %2").arg(enabled).arg(account);
    }

  private:
    Log& m_log;
    std::optional<QString> m_account;
    std::uint64_t m_generation = 0;
};

class RecordingThreads : public ConversationThreadStore {
  public:
    explicit RecordingThreads(Log& log) : m_log(log) {}
    void loadThreads() override { m_log.lines << QStringLiteral("threads.load"); }
    void clearThreads() override { m_log.lines << QStringLiteral("threads.clear"); }

  private:
    Log& m_log;
};

class RecordingStats : public WritingStatsSource {
  public:
    explicit RecordingStats(Log& log) : m_log(log) {}
    void refreshForCurrentUser() override { m_log.lines << QStringLiteral("stats.refresh"); }
    void reset() override { m_log.lines << QStringLiteral("stats.reset"); }

  private:
    Log& m_log;
};

// Used twice, for scenes and for dialogue. The name starts each line, which lets the shared log
// tell the two apart.
class RecordingIndex : public EmbeddingIndex {
  public:
    RecordingIndex(Log& log, QString name) : m_log(log), m_name(std::move(name)) {}
    void scheduleIndexing(const QString& projectID, const std::vector<ScriptElement>& elements,
                          const std::map<QString, CharacterInfo>& characters,
                          std::chrono::milliseconds delay) override {
        // The first arg() call fills %1 and %2 in one pass, so a percent sign in either text is
        // not taken for a place marker. The later calls each fill the lowest marker left, which
        // ties their order to %3, %4 and %5.
        m_log.lines << QStringLiteral("%1.schedule %2 elements=%3 characters=%4 delay=%5")
                           .arg(m_name, projectID)
                           .arg(elements.size())
                           .arg(characters.size())
                           .arg(delay.count());
    }
    void reset() override { m_log.lines << m_name + QStringLiteral(".reset"); }

  private:
    Log& m_log;
    QString m_name;
};

// Stands in for the focused window. With no file set it reports that no document has focus, which
// is the state init() puts back before each test.
class FixedDocument : public FocusedDocumentSource {
  public:
    std::optional<FolFile> file;
    std::optional<FolFile> focusedProjectFile() const override { return file; }
};

// Builds the document whose counts appear in the expected log: two elements, one character (ANA)
// and the id project-9.
FolFile documentWithTwoElements() {
    CompleteScriptData current;
    ScriptElement heading;
    heading.type = ElementType::sceneHeading;
    heading.content = QStringLiteral("INT. ROOM - DAY");
    ScriptElement line;
    line.type = ElementType::dialogue;
    line.content = QStringLiteral("Hello.");
    current.script.elements = {heading, line};
    current.characterData =
        std::map<QString, CharacterInfo>{{QStringLiteral("ANA"), CharacterInfo{}}};
    FileMetadata metadata;
    metadata.projectId = QStringLiteral("project-9");
    return FolFile(1, current, {}, metadata);
}

// Emits on the shared signal object, the one the observers listen to, so a test takes the route of
// a real sign-in without running a coordinator.
void postSignedIn(const QString& uid) {
    emit AuthSignals::shared().signedInDidChange(uid, QString());
}

void postSignedOut() {
    emit AuthSignals::shared().signedOut();
}

}  // namespace

class AuthChangeObserversTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;
    // Declared before the stores because they hold references to it. Members are destroyed in
    // reverse order, so the observers go first, then the stores they point to, and the log after
    // those.
    Log m_log;
    std::unique_ptr<RecordingVoice> m_voice;
    std::unique_ptr<RecordingThreads> m_threads;
    std::unique_ptr<RecordingStats> m_stats;
    std::unique_ptr<RecordingIndex> m_scenes;
    std::unique_ptr<RecordingIndex> m_dialogue;
    FixedDocument m_document;
    std::unique_ptr<AuthChangeObservers> m_observers;

  private slots:
    // The stores are made once and their state carries over from test to test: init() empties the
    // log but does not reset the voice account or its generation.
    void initTestCase() {
        m_env = std::make_unique<BackendTestEnvironment>();
        m_voice = std::make_unique<RecordingVoice>(m_log);
        m_threads = std::make_unique<RecordingThreads>(m_log);
        m_stats = std::make_unique<RecordingStats>(m_log);
        m_scenes = std::make_unique<RecordingIndex>(m_log, QStringLiteral("scenes"));
        m_dialogue = std::make_unique<RecordingIndex>(m_log, QStringLiteral("dialogue"));
    }

    void init() {
        m_env->reset();
        m_env->production.clearFaults();
        m_log.lines.clear();
        m_document.file.reset();
        m_observers = std::make_unique<AuthChangeObservers>(
            AuthObservedStores{m_voice.get(), m_threads.get(), m_stats.get(), &m_document,
                               m_scenes.get(), m_dialogue.get()});
        m_observers->install();
        // A second pair of observers would log each step twice, and the exact list comparisons
        // below would fail.
        m_observers->install();  // one pair of observers all the same
    }

    // The observers go at the end of each test, so that signals posted later are handled by the
    // new set alone.
    void cleanup() { m_observers.reset(); }

    // The synchronous steps run first, the profile and the threads on later turns; the profile
    // refreshes the voice flag of the account.
    void signedInSteps() {
        // The account has to be known to the backend before the signal is posted, because handling
        // the signal fetches its profile.
        QVERIFY(m_env->signIn({QStringLiteral("uid-5"), std::nullopt, true}));
        m_document.file = documentWithTwoElements();
        postSignedIn(QStringLiteral("uid-5"));
        QVERIFY(m_log.lines.isEmpty());  // nothing before the next turn
        // The voice flag comes last, once the profile has been answered, so waiting for it means
        // that the other steps are in the log as well.
        QTRY_VERIFY(m_log.lines.contains(QStringLiteral("voice.enabled 1 uid-5")));
        // Both indexes get the same two elements, but the scene index is given no characters and
        // the dialogue index gets the one in the document. Both are asked to wait 500 ms.
        QCOMPARE(m_log.lines,
                 (QStringList{"voice.setAccount uid-5", "stats.refresh",
                              "scenes.schedule project-9 elements=2 characters=0 delay=500",
                              "dialogue.schedule project-9 elements=2 characters=1 delay=500",
                              "threads.load", "voice.enabled 1 uid-5"}));
        QCOMPARE(m_env->production.requestsTo(QStringLiteral("/v1/me")).size(), std::size_t(1));
    }

    // Without a focused document no index is scheduled; an empty id is no account (and no
    // profile is fetched for none).
    void noDocumentAndNoAccount() {
        postSignedIn(QString());
        QTRY_VERIFY(m_log.lines.contains(QStringLiteral("threads.load")));
        // A missing request cannot be waited for, so the test allows 100 ms for a wrong one to
        // turn up before it compares.
        QTest::qWait(100);
        QCOMPARE(m_log.lines,
                 (QStringList{"voice.setAccount none", "stats.refresh", "threads.load"}));
        QCOMPARE(m_env->production.requestsTo(QStringLiteral("/v1/me")).size(), std::size_t(0));
    }

    // A profile that arrives after another change of account is dropped; so is one without a
    // Boolean voice feature.
    void staleOrEmptyProfilesChangeNothing() {
        QVERIFY(m_env->signIn({QStringLiteral("uid-5"), std::nullopt, true}));
        // Holding the profile back for 300 ms opens a gap between request and answer in which the
        // account can change.
        m_env->production.setFault(QStringLiteral("/v1/me"), {300ms, {}, {}, {}});
        postSignedIn(QStringLiteral("uid-5"));
        // The request must have gone out before the account changes. Otherwise the test would not
        // cover an answer that was under way.
        QTRY_COMPARE(m_env->production.requestsTo(QStringLiteral("/v1/me")).size(), std::size_t(1));
        // The store is changed directly, not by a signal, so the generation moves on without a
        // second profile being requested. The wait of 600 ms then outlasts the 300 ms delay.
        m_voice->setAccount(QStringLiteral("uid-6"));
        QTest::qWait(600);
        QVERIFY(!m_log.lines.join('\n').contains(QLatin1String("voice.enabled")));

        m_env->production.clearFaults();
        QVERIFY(m_env->signIn({QStringLiteral("uid-8"), std::nullopt, std::nullopt}));
        // The request for uid-5 is still on record and would satisfy the wait below at once, so
        // the list is emptied first.
        m_env->production.clearRequests();
        postSignedIn(QStringLiteral("uid-8"));
        QTRY_COMPARE(m_env->production.requestsTo(QStringLiteral("/v1/me")).size(), std::size_t(1));
        QTest::qWait(200);
        QVERIFY(!m_log.lines.join('\n').contains(QLatin1String("voice.enabled")));
    }

    // Posts twice before the event loop turns. The log must then hold the five steps in order and
    // the same five again, so the two rounds do not mix and the second is not skipped.
    void signedOutSteps() {
        postSignedOut();
        postSignedOut();  // again: the same steps, without harm
        const QStringList once{"voice.clearAccount", "threads.clear", "scenes.reset",
                               "dialogue.reset", "stats.reset"};
        QTRY_COMPARE(m_log.lines, once + once);
    }

    // Every row is well-formed JSON, since the test uses the parsed document without checking it.
    // What varies is the shape: the number 1 must not pass for true, and a features array or a
    // top-level array gives no value.
    void voiceFeatureReading_data() {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<int>("expected");  // -1 none, 0 false, 1 true
        QTest::newRow("true") << QByteArray("{\"features\":{\"voice\":true}}") << 1;
        QTest::newRow("false") << QByteArray("{\"features\":{\"voice\":false}}") << 0;
        QTest::newRow("number") << QByteArray("{\"features\":{\"voice\":1}}") << -1;
        QTest::newRow("no features") << QByteArray("{\"uid\":\"u\"}") << -1;
        QTest::newRow("features not an object") << QByteArray("{\"features\":[true]}") << -1;
        QTest::newRow("array") << QByteArray("[]") << -1;
    }

    void voiceFeatureReading() {
        QFETCH(QByteArray, profile);
        QFETCH(int, expected);
        const auto document = json::Document::parse(profile);
        const std::optional<bool> feature =
            VoiceCapabilityAccount::voiceFeature(JSONValue::fromJson(document->root()));
        // Folds the three outcomes into one int, so that "no value" and "false" stay different:
        // nullopt becomes -1, false 0 and true 1.
        QCOMPARE(feature.has_value() ? int(*feature) : -1, expected);
    }
};

VIVEVOD_REGISTER_TEST(AuthChangeObserversTest);
#include "AuthChangeObserversTest.moc"
