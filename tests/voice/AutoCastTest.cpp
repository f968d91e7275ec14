/*
 * Checks the two steps that give characters their voices: reading gender, age and introduction
 * from a script and its records, then matching the resulting profiles with a list of voices. The
 * first three tests call CharacterProfiler; the rest hand AutoCaster::cast profiles and voices
 * built by the helpers below, so a change in profiling does not disturb the casting results. Each
 * test builds its own input and shares no state with the others, so their order does not matter.
 */
#include "AutoCaster.h"
#include "CharacterProfiler.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// The id serves as the name too, so an expected result can be read straight from the voice list.
// Voices built here differ only in id, quality, gender and age.
VoiceDescriptor voice(QString id, std::int64_t quality = 0, std::optional<QString> gender = {},
                      std::optional<QString> age = {}) {
    VoiceDescriptor d;
    d.provider = VoiceProviderID::system;
    d.voiceId = id;
    d.name = id;
    d.language = QStringLiteral("en");
    d.quality = quality;
    d.gender = std::move(gender);
    d.age = std::move(age);
    return d;
}

// The third field is ten times the line count, so both numbers rank the characters alike: 10 lines
// give 100, 8 give 80.
CharacterProfile profile(QString name, std::int64_t lines, std::optional<QString> gender = {},
                         std::optional<std::int64_t> age = {}) {
    return {std::move(name), lines, lines * 10, std::move(gender), age, std::nullopt};
}

// The voice id "outside" is in none of the voice lists, so this narrator takes up no listed voice
// and all of them stay free for the characters.
Casting withOutsideNarrator() {
    Casting casting;
    casting.narrator = VoiceAssignment{"system", "outside", std::nullopt, std::nullopt};
    return casting;
}

}  // namespace

class AutoCastTest : public QObject {
    Q_OBJECT

  private slots:
    void genderScores_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mention");  // empty: none
        QTest::addColumn<int>("female");
        QTest::addColumn<int>("male");
        QTest::newRow("honorific alone") << "MRS. DALLOWAY"
                                         << "" << 5 << 0;
        // The honorific gives 5 and "herself" one more, so the full stop in MRS. must not cut the
        // name off from the pronoun in its sentence.
        QTest::newRow("honorific's full stop")
            << "MRS. DALLOWAY"
            << "MRS. DALLOWAY buys the flowers herself." << 6 << 0;
        QTest::newRow("nurse") << "NURSE"
                               << "" << 5 << 0;
        QTest::newRow("king") << "KING BOB"
                              << "" << 0 << 5;
        // Two sentences begin with He, yet the expected score is 1, not 2.
        QTest::newRow("pronoun after the name") << "JOHN"
                                                << "JOHN enters. He sits down. He sighs." << 0 << 1;
        // The two possessive rows are not mirror images: her gives 3, his gives 4. Evening out the
        // two sides would break one of them.
        QTest::newRow("possessive her") << "MARY"
                                        << "MARY lifts her glass." << 3 << 0;
        QTest::newRow("possessive his") << "TOM"
                                        << "TOM rubs his eyes." << 0 << 4;
        // JOHN is only the start of JOHNSON, so this is no mention of him and the He that follows
        // scores nothing.
        QTest::newRow("longer word") << "JOHN"
                                     << "JOHNSON nods. He leaves." << 0 << 0;
    }
    void genderScores() {
        QFETCH(QString, name);
        QFETCH(QString, mention);
        QFETCH(int, female);
        QFETCH(int, male);
        // An empty column becomes an empty list of mentions, not a list holding one empty string.
        const auto scores = CharacterProfiler::genderScores(
            name, mention.isEmpty() ? std::vector<QString>{} : std::vector<QString>{mention});
        QCOMPARE(scores.female, female);
        QCOMPARE(scores.male, male);
    }

    void explicitRecords() {
        QCOMPARE(CharacterProfiler::explicitGender(QString(" Female\t")), QString("female"));
        QCOMPARE(CharacterProfiler::explicitGender(QString("man")), QString("male"));
        QCOMPARE(CharacterProfiler::explicitGender(QString("nonbinary")), QString("neutral"));
        QVERIFY(!CharacterProfiler::explicitGender(QString("x")));
        QCOMPARE(CharacterProfiler::explicitAge(QString("40s")), 40);
        // The qualifier does not shift the number: mid-40s reads as 40, not 45.
        QCOMPARE(CharacterProfiler::explicitAge(QString("mid-40s")), 40);
        QVERIFY(!CharacterProfiler::explicitAge(QString("elderly")));
        QCOMPARE(CharacterProfiler::introducedAge("ROSE", "ROSE (70) knits."), 70);
        QCOMPARE(CharacterProfiler::introducedAge("TOM", "TOM, 45, waits."), 45);
        // This has the same comma form as TOM's 45, so it is the number that is refused.
        QVERIFY(!CharacterProfiler::introducedAge("BOB", "BOB, 105, waves."));
    }

    void profilesFromAScript() {
        Script script;
        const auto add = [&script](ElementType type, const char* content) {
            ScriptElement e;
            e.type = type;
            e.content = QString::fromUtf8(content);
            script.elements.push_back(e);
        };
        // ROSE has no record, so her age and gender can come only from this text: the 70 in
        // brackets and the She after it.
        add(ElementType::action, "JOHNSON waves. ROSE (70) knits. She hums.");
        add(ElementType::character, "ROSE");
        add(ElementType::dialogue, "Tea?");
        add(ElementType::character, "JOHN");
        add(ElementType::dialogue, "Please.");
        CharacterInfo john;
        john.gender = QStringLiteral("Female");
        const std::map<QString, CharacterInfo> records = {{"JOHN", john}};
        const ScriptIndex index(script, records, false);
        const auto profiles = CharacterProfiler::profiles(script, index, records);
        QCOMPARE(profiles.size(), std::size_t(2));
        // Both characters speak once and ROSE speaks first, yet JOHN comes first: the profiles do
        // not follow the order of appearance.
        QCOMPARE(profiles[0].name, QString("JOHN"));
        QCOMPARE(profiles[0].gender, QString("female"));
        QVERIFY(!profiles[0].introduction);  // JOHNSON is no introduction of JOHN
        QCOMPARE(profiles[1].age, 70);
        QCOMPARE(profiles[1].gender, QString("female"));
        // The introduction is the whole action element, including the sentence before the one that
        // names her.
        QCOMPARE(profiles[1].introduction, QString("JOHNSON waves. ROSE (70) knits. She hums."));
    }

    // Without voices there is nothing to assign, so not even a narrator is added and the casting
    // comes back equal to the one given.
    void noVoicesLeavesTheCasting() {
        const Casting casting;
        QCOMPARE(AutoCaster::cast({profile("A", 3)}, {}, casting, {}), casting);
    }

    void bitPartsShareAVoice() {
        // The voices are equal but for their ids and come in reverse order, so A for LEAD and B
        // for SECOND shows that ties are settled by id. The one-line parts all get C, although D
        // is still free.
        const auto cast = AutoCaster::cast({profile("LEAD", 10), profile("SECOND", 8),
                                            profile("X", 1), profile("Y", 1), profile("Z", 1)},
                                           {voice("D"), voice("C"), voice("B"), voice("A")},
                                           withOutsideNarrator(), {});
        QCOMPARE(cast.characters.at("LEAD").voiceId, QString("A"));
        QCOMPARE(cast.characters.at("SECOND").voiceId, QString("B"));
        for (const char* name : {"X", "Y", "Z"}) {
            QCOMPARE(cast.characters.at(name).voiceId, QString("C"));
        }
        QVERIFY(!cast.characters.at("LEAD").delivery);
    }

    void voicesAreReusedOnceAllAreInUse() {
        // Four characters meet three voices. Quality ranks first and the id breaks the tie, giving
        // q2a, q2b, low; C takes the unused low rather than a better voice again, and D starts
        // over with q2a.
        const auto cast =
            AutoCaster::cast({profile("A", 10), profile("B", 8), profile("C", 5), profile("D", 3)},
                             {voice("low", 1), voice("q2b", 2), voice("q2a", 2)},
                             withOutsideNarrator(), {2, {}, Delivery::steady});
        QCOMPARE(cast.characters.at("A").voiceId, QString("q2a"));
        QCOMPARE(cast.characters.at("B").voiceId, QString("q2b"));
        QCOMPARE(cast.characters.at("C").voiceId, QString("low"));
        QCOMPARE(cast.characters.at("D").voiceId, QString("q2a"));
        QCOMPARE(cast.characters.at("D").delivery, QString("steady"));
    }

    void narratorChoice() {
        const std::vector<CharacterProfile> leads = {profile("A", 9, QString("female")),
                                                     profile("B", 8, QString("female")),
                                                     profile("C", 7, QString("male"))};
        std::vector<VoiceDescriptor> voices = {voice("F", 5, QString("female")),
                                               voice("M", 3, QString("male")), voice("N", 1)};
        auto cast = AutoCaster::cast(leads, voices, Casting{}, {});
        // N has the lowest quality of the three but no gender, and is still preferred as narrator.
        QCOMPARE(cast.narrator->voiceId, QString("N"));
        // Three characters share the two remaining voices: one is used twice before the narrator's
        // is touched.
        for (const auto& [name, assignment] : cast.characters) {
            QVERIFY(assignment.voiceId != QLatin1String("N"));
        }
        // Removes N, the last in the list. M then narrates although F has the higher quality; two
        // of the three leads are female.
        voices.pop_back();
        QCOMPARE(AutoCaster::cast(leads, voices, Casting{}, {}).narrator->voiceId, QString("M"));
        // A preference in another letter case wins; one that names no voice passes on.
        QCOMPARE(
            AutoCaster::cast(leads, voices, Casting{}, {2, {"nobody", "f"}, {}}).narrator->voiceId,
            QString("F"));
        // An existing narrator stays and its voice counts as in use.
        Casting given;
        given.narrator = VoiceAssignment{"system", "M", std::nullopt, std::nullopt};
        cast = AutoCaster::cast({profile("C", 7, QString("male"))}, voices, given, {});
        QCOMPARE(cast.narrator->voiceId, QString("M"));
        // C is male and so is M, but M is taken by the narrator: a free voice goes before a
        // matching one.
        QCOMPARE(cast.characters.at("C").voiceId, QString("F"));
    }

    void scoresPreferMatchingGenderAndAge() {
        // The voice "her" would win on quality, so gender has to outweigh it. The two male voices
        // differ only in age, and 70 must pick "old".
        const auto cast = AutoCaster::cast(
            {profile("OLD", 5, QString("male"), 70)},
            {voice("young", 0, QString("male"), QString("young")),
             voice("old", 0, QString("male"), QString("old")), voice("her", 2, QString("female"))},
            withOutsideNarrator(), {});
        QCOMPARE(cast.characters.at("OLD").voiceId, QString("old"));
    }
};

VIVEVOD_REGISTER_TEST(AutoCastTest);
#include "AutoCastTest.moc"
