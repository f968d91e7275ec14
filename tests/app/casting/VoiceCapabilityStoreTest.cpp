/*
 * Exercises the store that keeps one voice flag per account in a preferences map and publishes the
 * flag of the account it follows. The tests seed or read that map directly through m_defaults,
 * drive the store through calls such as setAccount and forgetAccount, and compare the published
 * value with the stored one. An unset optional means "not known" and is kept apart from false. The
 * last test goes the longer way: an auth signal reaches the installed observers, the profile is
 * requested from a fake service, and its flag lands in the store.
 */
#include "BackendTestEnvironment.h"
#include "account/AuthChangeObservers.h"
#include "casting/VoiceCapabilityStore.h"
#include "platform/AuthSignals.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

namespace {

JSONValue features(std::initializer_list<std::pair<const char*, JSONValue>> accounts) {
    JSONObject object;
    for (const auto& [account, entry] : accounts) {
        object.emplace(QString::fromLatin1(account), entry);
    }
    return JSONValue(std::move(object));
}

// Builds one account's entry; put under an account name by features() it gives the stored shape
// {"a": {"voice": true}}.
JSONValue voice(bool enabled) {
    return JSONValue(JSONObject{{QStringLiteral("voice"), JSONValue(enabled)}});
}

QString featuresKey() {
    return QString::fromLatin1(VoiceCapabilityStore::featuresKey);
}

}  // namespace

class VoiceCapabilityStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;

  private slots:
    // Qt Test calls this before each test function and each data row, so every test starts with no
    // stored preferences. The old object is destroyed before its file is removed, and the new one
    // is built only then, so no live object spans the deletion.
    void init() {
        m_defaults.reset();
        QFile::remove(m_dir.filePath("d.json"));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath("d.json"));
    }

    // Following an account publishes its kept flag at once, every time (observers hear it even
    // unchanged); "" is signed out and leaves the cache alone; every change counts a generation.
    void followsAccountsFromTheCache() {
        m_defaults->setValue(featuresKey(), features({{"a", voice(false)}, {"b", voice(true)}}));
        VoiceCapabilityStore store(*m_defaults);
        QSignalSpy published(&store, &VoiceCapabilitySource::voiceEnabledChanged);
        QCOMPARE(store.isVoiceEnabled(), std::nullopt);

        store.setAccount(QStringLiteral("a"));
        QCOMPARE(store.isVoiceEnabled(), false);
        store.setAccount(QStringLiteral("a"));
        // Two calls give two signals, although the flag was false both times.
        QCOMPARE(published.count(), 2);
        store.setAccount(QStringLiteral("b"));
        QCOMPARE(store.isVoiceEnabled(), true);
        // There is no entry for "c", so the answer is unset rather than false.
        store.setAccount(QStringLiteral("c"));
        QCOMPARE(store.isVoiceEnabled(), std::nullopt);
        // Four setAccount calls so far, for a, a, b and c, and the repeated one counts too.
        QCOMPARE(store.generation(), std::uint64_t(4));

        store.setAccount(QString());
        QCOMPARE(store.account(), std::nullopt);
        QCOMPARE(store.isVoiceEnabled(), std::nullopt);
        QCOMPARE(store.storedFeatures().size(), std::size_t(2));
    }

    // A fetched flag is published and kept; sign-out forgets the account's entry only.
    void keepsAndForgetsFlags() {
        VoiceCapabilityStore store(*m_defaults);
        store.setAccount(QStringLiteral("a"));
        store.setVoiceEnabled(true, QStringLiteral("a"));
        // This writes the entry of an account that is not followed, so the published flag stays
        // true while the map gains "b".
        store.rememberVoiceFlag(false, QStringLiteral("b"));
        QCOMPARE(store.isVoiceEnabled(), true);
        QCOMPARE(*m_defaults->objectForKey(featuresKey()),
                 features({{"a", voice(true)}, {"b", voice(false)}}));

        // A second store over the same preferences (the next launch) knows it at once.
        VoiceCapabilityStore relaunched(*m_defaults);
        relaunched.setAccount(QStringLiteral("a"));
        QCOMPARE(relaunched.isVoiceEnabled(), true);

        // The count is taken here because earlier calls have already moved it; what matters is the
        // single step made by forgetAccount.
        const std::uint64_t before = store.generation();
        store.forgetAccount();
        QCOMPARE(store.generation(), before + 1);
        QCOMPARE(store.isVoiceEnabled(), std::nullopt);
        QCOMPARE(*m_defaults->objectForKey(featuresKey()), features({{"b", voice(false)}}));
    }

    // One account entry that is not a map of Booleans makes the whole cache unusable; the next
    // write replaces it with only the new entry.
    void unusableCacheReadsAsEmpty() {
        m_defaults->setValue(featuresKey(),
                             features({{"a", voice(true)}, {"b", JSONValue(QStringLiteral("x"))}}));
        VoiceCapabilityStore store(*m_defaults);
        store.setAccount(QStringLiteral("a"));
        // "a" has a valid entry, yet it reads as unknown because of the string stored for "b".
        QCOMPARE(store.isVoiceEnabled(), std::nullopt);
        QVERIFY(store.storedFeatures().empty());
        store.rememberVoiceFlag(true, QStringLiteral("c"));
        QCOMPARE(*m_defaults->objectForKey(featuresKey()), features({{"c", voice(true)}}));
    }

    void profileFlag_data() {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<int>("flag");  // -1 none, 0 false, 1 true
        QTest::newRow("true") << QByteArray(R"({"features":{"voice":true}})") << 1;
        QTest::newRow("false") << QByteArray(R"({"features":{"voice":false}})") << 0;
        QTest::newRow("string") << QByteArray(R"({"features":{"voice":"yes"}})") << -1;
        QTest::newRow("features list") << QByteArray(R"({"features":["voice"]})") << -1;
        QTest::newRow("missing") << QByteArray(R"({"uid":"a"})") << -1;
        QTest::newRow("not an object") << QByteArray(R"([1])") << -1;
    }

    void profileFlag() {
        QFETCH(QByteArray, profile);
        QFETCH(int, flag);
        const auto document = json::Document::parse(profile);
        // Each row must parse, so a -1 result comes from the flag lookup and not from broken JSON.
        QVERIFY(document.has_value());
        const std::optional<bool> read =
            VoiceCapabilityStore::voiceFlag(JSONValue::fromJson(document->root()));
        QCOMPARE(read, flag < 0 ? std::nullopt : std::optional<bool>(flag == 1));
    }

    // Through the sign-in observers against the fake service: the profile's flag is published
    // and kept; a profile that arrives after sign-out is dropped and leaves no entry.
    void signInFetchesTheFlag() {
        BackendTestEnvironment env;
        VoiceCapabilityStore store(*m_defaults);
        AuthObservedStores stores;
        stores.voiceCapability = &store;
        AuthChangeObservers observers(stores);
        observers.install();
        const auto signedIn = [](const QString& uid) {
            emit AuthSignals::shared().signedInDidChange(uid, QString());
        };

        QVERIFY(env.signIn({QStringLiteral("uid-1"), std::nullopt, true}));
        signedIn(QStringLiteral("uid-1"));
        QTRY_COMPARE(store.isVoiceEnabled(), true);
        QCOMPARE(store.storedFeatures().at(QStringLiteral("uid-1")).at(QStringLiteral("voice")),
                 true);

        env.production.setFault(QStringLiteral("/v1/me"), {300ms, {}, {}, {}});
        signedIn(QStringLiteral("uid-1"));
        // Two requests, one per signedIn call: waiting for the second makes sure the fetch is
        // already out when the sign-out comes.
        QTRY_COMPARE(env.production.requestsTo(QStringLiteral("/v1/me")).size(), std::size_t(2));
        emit AuthSignals::shared().signedOut();
        // The 700 ms wait outlasts the 300 ms set for the profile request, so the late answer has
        // had time to arrive. Checking earlier would pass without testing it.
        QTest::qWait(700);
        QCOMPARE(store.isVoiceEnabled(), std::nullopt);
        QVERIFY(store.storedFeatures().empty());
    }
};

VIVEVOD_REGISTER_TEST(VoiceCapabilityStoreTest);
#include "VoiceCapabilityStoreTest.moc"
