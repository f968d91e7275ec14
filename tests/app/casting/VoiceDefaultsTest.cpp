/*
 * Checks how voice preferences are read from and written to a UserDefaults file: defaults for new
 * scripts, script titles, cloud consent and teleprompter records. Tests go through VoiceDefaults
 * for normal use, and through the raw set and get of Store to plant odd values or see the exact
 * stored form. Unusable values read as a default or as absent instead of failing. The consent
 * tests depend on call order, because the allowed list, the declined list and the disclosure
 * fingerprints of a script change together.
 */
#include "casting/VoiceDefaults.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

// Preferences in a fresh temporary directory for one test. The member order matters: dir must
// exist before defaults takes a path in it, and voice is built over defaults. Destruction runs the
// other way round.
struct Store {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    VoiceDefaults voice{defaults};

    // Writes the raw value past VoiceDefaults, which is how the tests plant values of the wrong
    // type.
    void set(const char* key, JSONValue value) {
        defaults.setValue(QString::fromLatin1(key), value);
    }
    // Unset means that the key is not there at all, which differs from a key holding an empty map.
    std::optional<JSONValue> get(const char* key) const {
        return defaults.objectForKey(QString::fromLatin1(key));
    }
};

JSONValue text(const char* value) {
    return JSONValue(QString::fromUtf8(value));
}

std::map<QString, QString> disclosures(
    std::initializer_list<std::pair<const char*, const char*>> items) {
    std::map<QString, QString> result;
    for (const auto& [vendor, body] : items) {
        result.emplace(QString::fromLatin1(vendor), QString::fromUtf8(body));
    }
    return result;
}

}  // namespace

class VoiceDefaultsTest : public QObject {
    Q_OBJECT

  private slots:
    // Each default for new scripts with its stored forms: what is accepted, and what falls back.
    void defaultsForNewScripts() {
        Store s;
        QCOMPARE(s.voice.defaultTier(), VoiceTier::onDevice);
        QCOMPARE(s.voice.defaultPace(), 1.0);
        QCOMPARE(s.voice.cacheCapBytes(), std::int64_t(2147483648LL));
        QCOMPARE(s.voice.readerVolume(), 1.0);
        QVERIFY(!s.voice.defaultNarrator());

        // The match is exact and case-sensitive: "Cloud" falls back to on-device. Two stored names
        // lead to the cloud tier, the other rows to on-device.
        const std::pair<const char*, VoiceTier> tiers[] = {{"elevenlabs", VoiceTier::cloud},
                                                           {"cloud", VoiceTier::cloud},
                                                           {"system", VoiceTier::onDevice},
                                                           {"", VoiceTier::onDevice},
                                                           {"Cloud", VoiceTier::onDevice}};
        for (const auto& [raw, tier] : tiers) {
            s.set(VoiceDefaults::defaultTierKey, text(raw));
            QCOMPARE(s.voice.defaultTier(), tier);
        }
        // 1.1 and 0.0 read as 1.0, while 0.75 and 2.0 come back unchanged. The pace is not
        // clamped: 0.0 would then give 0.75 or less, not 1.0.
        const std::pair<double, double> paces[] = {
            {1.1, 1.0}, {0.75, 0.75}, {2.0, 2.0}, {0.0, 1.0}};
        for (const auto& [stored, read] : paces) {
            s.set(VoiceDefaults::defaultPaceKey, JSONValue(stored));
            QCOMPARE(s.voice.defaultPace(), read);
        }
        // Zero and negative caps count as unset; a positive one passes as it is, down to a single
        // byte.
        const std::pair<std::int64_t, std::int64_t> caps[] = {
            {0, 2147483648LL}, {-5, 2147483648LL}, {1, 1}, {500000000, 500000000}};
        for (const auto& [stored, read] : caps) {
            s.set(VoiceDefaults::cacheCapBytesKey, JSONValue(stored));
            QCOMPARE(s.voice.cacheCapBytes(), read);
        }
        s.set(VoiceDefaults::cacheCapBytesKey, text("lots"));
        QCOMPARE(s.voice.cacheCapBytes(), std::int64_t(2147483648LL));

        // Volume, unlike pace, is clamped to the range 0.0 to 1.0. The 1.7 case alone could not
        // tell clamping from the default, as both give 1.0; -0.2 becoming 0.0 does.
        s.set(VoiceDefaults::readerVolumeKey, JSONValue(1.7));
        QCOMPARE(s.voice.readerVolume(), 1.0);
        s.set(VoiceDefaults::readerVolumeKey, JSONValue(-0.2));
        QCOMPARE(s.voice.readerVolume(), 0.0);
        s.set(VoiceDefaults::readerVolumeKey, JSONValue(0.4));
        QCOMPARE(s.voice.readerVolume(), 0.4);
        s.set(VoiceDefaults::readerVolumeKey, text("loud"));
        QCOMPARE(s.voice.readerVolume(), 1.0);

        // Surrounding white space is trimmed, and a name that is then empty counts as no narrator.
        s.set(VoiceDefaults::defaultNarratorKey, text(" \t "));
        QVERIFY(!s.voice.defaultNarrator());
        s.set(VoiceDefaults::defaultNarratorKey, text("\tEnglish (America) "));
        QCOMPARE(s.voice.defaultNarrator(), QStringLiteral("English (America)"));
    }

    // Titles: unknown scripts are untitled; a map with one value of the wrong type reads as
    // absent and the next write replaces it with only the new entry.
    void scriptTitles() {
        Store s;
        QCOMPARE(s.voice.scriptTitle("p1"), QStringLiteral("Untitled script"));
        // Title first, then project id. allowCloud takes them the other way round, and as both are
        // strings a swap would compile.
        s.voice.setScriptTitle("Draft One", "p1");
        s.voice.setScriptTitle("Draft Two", "p2");
        QCOMPARE(s.voice.scriptTitle("p1"), QStringLiteral("Draft One"));

        // "p1" is intact here, but the number stored for "p2" costs it its title too.
        JSONObject broken{{"p1", text("Draft One")}, {"p2", JSONValue(std::int64_t(3))}};
        s.set(VoiceDefaults::scriptTitlesKey, JSONValue(broken));
        QCOMPARE(s.voice.scriptTitle("p1"), QStringLiteral("Untitled script"));
        s.voice.setScriptTitle("Third", "p3");
        QCOMPARE(*s.get(VoiceDefaults::scriptTitlesKey),
                 JSONValue(JSONObject{{"p3", text("Third")}}));
    }

    // The allowed list keeps its order: allowing a listed script again keeps its place with the
    // new title; entries without a title are untitled, without an id skipped; one non-map
    // element makes the whole list unusable.
    void allowedScripts() {
        Store s;
        s.voice.allowCloud("a", "A");
        s.voice.allowCloud("b", "B");
        s.voice.allowCloud("c", "C");
        s.voice.allowCloud("d", "D");
        s.voice.allowCloud("c", "C2");
        using Script = VoiceDefaults::CloudAllowedScript;
        QCOMPARE(s.voice.cloudAllowedScripts(),
                 (std::vector<Script>{{"a", "A"}, {"b", "B"}, {"c", "C2"}, {"d", "D"}}));
        QVERIFY(s.voice.isCloudAllowed("b"));
        // "B" is the title of "b": the lookup goes by id, and letter case counts.
        QVERIFY(!s.voice.isCloudAllowed("B"));

        JSONValue::Array stored{
            JSONValue(JSONObject{{"projectId", text("x")}}),
            JSONValue(JSONObject{{"title", text("no id")}}),
            JSONValue(JSONObject{{"projectId", text("y")}, {"title", text("Y")}})};
        s.set(VoiceDefaults::cloudAllowedScriptsKey, JSONValue(stored));
        QCOMPARE(s.voice.cloudAllowedScripts(),
                 (std::vector<Script>{{"x", "Untitled script"}, {"y", "Y"}}));
        stored.push_back(text("not a map"));
        s.set(VoiceDefaults::cloudAllowedScriptsKey, JSONValue(stored));
        QVERIFY(s.voice.cloudAllowedScripts().empty());
    }

    // The consent states: new scripts ask for every vendor, allowed ones only for new or
    // changed disclosures; declining clears consent; removal makes stored fingerprints stale.
    void consentLifecycle() {
        Store s;
        const auto both = disclosures({{"gemini", "G terms"}, {"elevenlabs", "E terms"}});
        QCOMPARE(s.voice.vendorsNeedingConsent("p", both),
                 (std::set<QString>{"elevenlabs", "gemini"}));
        s.voice.recordCloudConsent("p", "Pilot", both);
        QVERIFY(s.voice.vendorsNeedingConsent("p", both).empty());
        QVERIFY(s.voice.isCloudAllowed("p"));

        const auto changed = disclosures({{"gemini", "G terms"}, {"elevenlabs", "E terms v2"}});
        QCOMPARE(s.voice.vendorsNeedingConsent("p", changed), (std::set<QString>{"elevenlabs"}));
        // Only the changed vendor is passed here. Its fingerprint is merged into the script's
        // record, since the other vendor's earlier consent still counts in the next two checks.
        s.voice.recordCloudConsent("p", "Pilot", disclosures({{"elevenlabs", "E terms v2"}}));
        QVERIFY(s.voice.vendorsNeedingConsent("p", changed).empty());
        QCOMPARE(s.voice.consentVendors("p"), (std::vector<QString>{"elevenlabs", "gemini"}));

        // Stored fingerprints are stale once the script is no longer allowed.
        s.voice.saveCloudAllowedScripts({});
        // Emptying the allowed list directly is enough to make both vendors ask again: a
        // fingerprint counts only while its script is allowed.
        QCOMPARE(s.voice.vendorsNeedingConsent("p", changed).size(), std::size_t(2));

        s.voice.recordCloudConsent("p", "Pilot", both);
        s.voice.declineCloud("p");
        s.voice.declineCloud("p");
        QCOMPARE(s.voice.cloudDeclinedScripts(), std::vector<QString>{"p"});
        QVERIFY(!s.voice.isCloudAllowed("p"));
        QVERIFY(s.voice.consentVendors("p").empty());
        // Dropping the last record leaves an empty map under the key, not a missing key.
        QCOMPARE(*s.get(VoiceDefaults::cloudConsentDisclosuresKey), JSONValue(JSONObject{}));

        // Consent moves a declined script to allowed; removal to new, dropping its records.
        s.voice.recordCloudConsent("p", "Pilot", both);
        QVERIFY(s.voice.cloudDeclinedScripts().empty());
        s.voice.removeCloudAllowed("p");
        QVERIFY(s.voice.cloudAllowedScripts().empty());
        QVERIFY(s.voice.consentVendors("p").empty());
    }

    // Documents without a project id share nothing: consent to one is never consent to another.
    void emptyProjectIdKeepsNoRecord() {
        Store s;
        const auto terms = disclosures({{"gemini", "G terms"}});
        s.voice.recordCloudConsent(QString(), "Untitled", terms);
        s.voice.declineCloud(QString());
        s.voice.setScriptTitle("Untitled", QString());
        QVERIFY(!s.get(VoiceDefaults::cloudAllowedScriptsKey));
        QVERIFY(!s.get(VoiceDefaults::cloudDeclinedScriptsKey));
        QVERIFY(!s.get(VoiceDefaults::scriptTitlesKey));
        // The consent just recorded for the empty id does not count, so the vendor is still asked
        // for.
        QCOMPARE(s.voice.vendorsNeedingConsent(QString(), terms), std::set<QString>{"gemini"});
    }

    // Forgetting a decline that is not there writes nothing.
    void clearDeclinedWritesOnlyWhenNeeded() {
        Store s;
        int writes = 0;
        // Connected before the call it watches, so that a write signalled during that call is
        // counted.
        connect(&s.defaults, &UserDefaults::changed, [&](const QString&) { ++writes; });
        s.voice.clearDeclined("p");
        QCOMPARE(writes, 0);
        QVERIFY(!s.get(VoiceDefaults::cloudDeclinedScriptsKey));
        s.set(VoiceDefaults::cloudDeclinedScriptsKey,
              JSONValue(JSONValue::Array{text("a"), text("p"), text("b")}));
        s.voice.clearDeclined("p");
        QCOMPARE(s.voice.cloudDeclinedScripts(), (std::vector<QString>{"a", "b"}));
    }

    // Compares with well-known SHA-256 digests in lower-case hex. Fingerprints are kept with the
    // consent, so a different hash or letter case would no longer match records already stored.
    void fingerprintIsSha256Hex() {
        QCOMPARE(
            VoiceDefaults::disclosureFingerprint(QString()),
            QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        QCOMPARE(
            VoiceDefaults::disclosureFingerprint(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    // Teleprompter records: frames are stored only when renderable and read back only when they
    // parse; settings bytes are kept per project as they were given.
    void prompterRecords() {
        Store s;
        // A frame of zero width cannot be drawn, so nothing is written, not even the key.
        s.voice.savePrompterOverlayFrame(QRectF(10, 20, 0, 50), "p");
        QVERIFY(!s.get(VoiceDefaults::prompterOverlayFrameKey));
        s.voice.savePrompterOverlayFrame(QRectF(10.5, 20, 300, 120), "p");
        // The stored text is "{{x, y}, {width, height}}", with whole numbers written without
        // decimals and 10.5 kept as it is.
        QCOMPARE(*s.get(VoiceDefaults::prompterOverlayFrameKey),
                 JSONValue(JSONObject{{"p", text("{{10.5, 20}, {300, 120}}")}}));
        QCOMPARE(s.voice.loadPrompterOverlayFrame("p"), QRectF(10.5, 20, 300, 120));
        QVERIFY(!s.voice.loadPrompterOverlayFrame("other"));
        // In order: a size with one number, text that is no frame, a coordinate that is not
        // finite, and one far out of range. The last two have the right shape, so shape alone is
        // not enough.
        const char* unusable[] = {"{{1, 2}, {3}}", "garbage", "{{nan, 0}, {10, 10}}",
                                  "{{2e9, 0}, {10, 10}}"};
        for (const char* frame : unusable) {
            s.set(VoiceDefaults::prompterOverlayFrameKey,
                  JSONValue(JSONObject{{"p", text(frame)}}));
            QVERIFY2(!s.voice.loadPrompterOverlayFrame("p"), frame);
        }

        const QByteArray encoded = R"({"layout":"overlay","mirror":false})";
        s.voice.savePrompterSettings(encoded, "p");
        QCOMPARE(s.voice.loadPrompterSettings("p"), encoded);
        QVERIFY(!s.voice.loadPrompterSettings("q"));
        s.set(VoiceDefaults::prompterSettingsKey, JSONValue(JSONObject{{"p", JSONValue(true)}}));
        QVERIFY(!s.voice.loadPrompterSettings("p"));
    }
};

VIVEVOD_REGISTER_TEST(VoiceDefaultsTest);
#include "VoiceDefaultsTest.moc"
