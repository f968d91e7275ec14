/*
 * Checks CastingSheetModel and CloudConsentSheetModel through their data alone, without showing a
 * widget. Small helpers build voices, casts, segments and session lines, and contents() joins them
 * into a script that a test copies, alters and moves into a model. The test then edits the model
 * through its methods and compares the summaries, casting, pins and regeneration counts that come
 * back. Expected texts rest on the numbers in contents(), so a change to its speakers, profiles or
 * session lines shifts several tests at once.
 */
#include "CastingTestSupport.h"
#include "casting/CastingSheetModel.h"
#include "casting/CloudConsentSheetModel.h"
#include "support/TestRegistry.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace vivevod;
using castingtest::speaker;

namespace {

using Kind = LineSegmenter::Kind;
using Narration = LineSegmenter::Narration;

// The provider follows from the vendor: with one the voice is cloud, without one it is system.
// Gender and age stay unset, so labels() fills them in on its own copy.
VoiceDescriptor voice(const char* id, const char* name, std::optional<QString> vendor = {},
                      std::optional<QString> vendorTitle = {}) {
    VoiceDescriptor result;
    result.provider = vendor ? VoiceProviderID::cloud : VoiceProviderID::system;
    result.voiceId = QString::fromUtf8(id);
    result.name = QString::fromUtf8(name);
    result.language = QStringLiteral("en-US");
    result.vendor = std::move(vendor);
    result.vendorTitle = std::move(vendorTitle);
    return result;
}

// Delivery and seed stay empty unless given. Tests compare whole assignments, so expecting
// cast("v4") also asserts that no delivery and no seed are left.
VoiceAssignment cast(const char* voiceId, std::optional<QString> delivery = {},
                     std::optional<std::int64_t> seed = {}) {
    return {QStringLiteral("system"), QString::fromUtf8(voiceId), std::move(delivery), seed};
}

LineSegmenter::Segment segment(qsizetype element, Kind kind, const char* character,
                               const QString& text) {
    return LineSegmenter::Segment(0, element, kind, QString::fromUtf8(character), std::nullopt,
                                  text, std::nullopt);
}

// The text is the same throughout, so the regeneration counts can tell these lines apart by kind
// and character alone.
TableReadSession::Line sessionLine(qsizetype element, Kind kind, const char* character) {
    return {segment(element, kind, character, QStringLiteral("Words.")),
            TableReadSession::LineState::of(TableReadSession::LineState::Kind::ready),
            TableReadSession::Role::app, std::nullopt};
}

// A small script: ANNA and BEN lead, CAB DRIVER and MARY ANN are bit parts.
CastingSheetModel::Contents contents() {
    CastingSheetModel::Contents c;
    c.title = QStringLiteral("Pilot");
    c.providerId = QStringLiteral("system");
    c.voices = {voice("v1", "Alba"), voice("v2", "Bryn"), voice("v3", "Cato"), voice("v4", "Dara")};
    // 5 + 3 + 2 + 1 gives the 11 lines in 4 parts of the summary. BEN with 3 lines is just enough
    // for a main part, CAB DRIVER with 2 is not.
    c.speakers = {speaker("ANNA", 5), speaker("BEN", 3), speaker("CAB DRIVER", 2),
                  speaker("MARY ANN", 1)};
    // CAB DRIVER and MARY ANN stay without a voice, so a test can try to edit an uncast part.
    c.casting.characters = {{"ANNA", cast("v1", QStringLiteral("steady"))}, {"BEN", cast("v2")}};
    c.casting.narrator = cast("v3");
    c.profiles["ANNA"] = {"ANNA", 5, 100, QStringLiteral("female"), 34, {}};
    c.profiles["BEN"] = {"BEN", 3, 60, QStringLiteral("male"), 12, {}};
    c.profiles["CAB DRIVER"] = {"CAB DRIVER", 2, 20, QStringLiteral("other"), {}, {}};
    // Session lines are separate from the speakers' line counts: ANNA has 5 script lines but 2
    // here, BEN 3 but 1, and the heading and the action make 2 for the narrator. Regeneration
    // counts use these smaller numbers.
    c.sessionLines = {sessionLine(0, Kind::heading, "NARRATOR"), sessionLine(1, Kind::line, "ANNA"),
                      sessionLine(2, Kind::action, "NARRATOR"), sessionLine(3, Kind::line, "ANNA"),
                      sessionLine(4, Kind::line, "BEN")};
    return c;
}

}  // namespace

// Qt Test runs each private slot as a test, except that voiceGroups_data() supplies the rows for
// voiceGroups(). Tests build their own models, so none relies on edits made by another.
class CastingSheetModelTest : public QObject {
    Q_OBJECT

  private slots:
    // Rows follow the speakers; fewer than three lines make a bit part; hints come from ages
    // and pronouns.
    void rowsAndSummaries() {
        CastingSheetModel model(contents());
        const auto rows = model.rows();
        QCOMPARE(rows.size(), std::size_t(4));
        // An age of 34 is shown as its decade, while 12 on the next row stays exact.
        QCOMPARE(rows[0].hint, QStringLiteral("30s · she/her"));
        QCOMPARE(rows[1].hint, QStringLiteral("12 · he/him"));
        QCOMPARE(rows[2].hint, std::nullopt);  // an unknown gender adds nothing
        QCOMPARE(rows[0].assignment, cast("v1", QStringLiteral("steady")));
        QCOMPARE(model.mainRows().size(), std::size_t(2));
        QCOMPARE(model.bitPartRows().front().name, QStringLiteral("CAB DRIVER"));
        QCOMPARE(model.bitPartsLabel(), QStringLiteral("2 bit parts"));
        QCOMPARE(model.speakingSummary(), QStringLiteral("4 speaking parts · 11 lines"));

        // Empty contents still give complete sentences: zero takes the plural, and with no parts
        // to count the app is left with the narrator.
        CastingSheetModel empty({});
        QVERIFY(empty.rows().empty());
        QCOMPARE(empty.speakingSummary(), QStringLiteral("0 speaking parts · 0 lines"));
        QCOMPARE(empty.bitPartsLabel(), QStringLiteral("0 bit parts"));
        QCOMPARE(empty.partsSummary(),
                 QStringLiteral("Pick the parts you read · the app reads the narrator"));
    }

    // The ticks add up on one model, so the order of the steps matters. The app's share is 4 minus
    // the ticked parts: one tick leaves 3 parts, three ticks leave 1.
    void partsSummary() {
        auto c = contents();
        c.showsMeColumn = true;
        CastingSheetModel model(std::move(c));
        model.toggleMe(QStringLiteral("MARY ANN"));
        QCOMPARE(model.partsSummary(),
                 QStringLiteral("You read Mary Ann · the app reads 3 parts"));  // dialogue only
        model.setEffectiveNarration(Narration::full);
        model.toggleMe(QStringLiteral("ANNA"));
        model.toggleMe(QStringLiteral("BEN"));
        // MARY ANN was ticked first yet stands last, so the names do not follow the order of
        // ticking.
        QCOMPARE(model.partsSummary(), QStringLiteral("You read Anna, Ben and Mary Ann · the app "
                                                      "reads 1 part and the narrator"));
        // With all four parts ticked the count drops out of the sentence instead of reading "0
        // parts".
        model.toggleMe(QStringLiteral("CAB DRIVER"));
        QCOMPARE(model.partsSummary(),
                 QStringLiteral("You read Anna, Ben, Cab Driver and Mary Ann · the app reads the "
                                "narrator"));
        // Ticks are written through to the casting as rehearseAs, not just held in the model's own
        // set.
        QCOMPARE(model.casting().rehearseAs, model.me());
        QCOMPARE(model.casting().narration, Narration::full);  // the rehearsal side was written
        model.setEffectiveNarration(Narration::none);
        QVERIFY(model.partsSummary().endsWith(QLatin1String("the app reads nothing else")));
    }

    // Picking voices keeps a known delivery, drops an unknown one, never keeps a seed, and pins.
    void editsPinAndKeepDelivery() {
        auto c = contents();
        // BEN starts with an unknown delivery and a seed, so a single assign() shows both being
        // dropped, while ANNA's known "steady" survives the same call.
        c.casting.characters["BEN"] = cast("v2", QStringLiteral("whisper"), 7);
        CastingSheetModel model(std::move(c));
        QSignalSpy changed(&model, &CastingSheetModel::changed);
        model.assign(QStringLiteral("v4"), QStringLiteral("ANNA"));
        model.assign(QStringLiteral("v4"), QStringLiteral("BEN"));
        QCOMPARE(model.casting().characters.at("ANNA"), cast("v4", QStringLiteral("steady")));
        QCOMPARE(model.casting().characters.at("BEN"), cast("v4"));
        // An id outside the voice list and a delivery for an uncast part are both ignored: the
        // signal count stays at the 2 from the assigns above, and MARY ANN gets no pin.
        model.assign(QStringLiteral("missing"), QStringLiteral("ANNA"));
        model.setDelivery(Delivery::expressive, QStringLiteral("MARY ANN"));  // uncast
        QCOMPARE(changed.count(), 2);
        QCOMPARE(model.pinned(), (std::set<QString>{"ANNA", "BEN"}));

        model.setNarrator(QStringLiteral("v1"));
        // The narrator shares one pin set with the characters, under the key "#narrator".
        QVERIFY(model.pinned().contains(QStringLiteral("#narrator")));
        model.setDelivery(Delivery::expressive, QStringLiteral("BEN"));
        QCOMPARE(model.delivery(QStringLiteral("BEN")), Delivery::expressive);
        QCOMPARE(model.delivery(QStringLiteral("MARY ANN")), Delivery::natural);
    }

    // Re-cast keeps pinned voices, a pinned narrator and the writer's parts; drops the tier.
    void recastKeepsPins() {
        auto c = contents();
        c.pinned = {QStringLiteral("ANNA"), QStringLiteral("#narrator")};
        c.casting.rehearseAs = {QStringLiteral("BEN")};
        c.casting.tier = QStringLiteral("system");
        c.casting.pace = 1.25;
        c.me = {QStringLiteral("BEN")};
        CastingSheetModel model(std::move(c));
        model.recastAutomatically();
        // The whole assignment is compared, so a pin has to protect the delivery as well as the
        // voice.
        QCOMPARE(model.casting().characters.at("ANNA"), cast("v1", QStringLiteral("steady")));
        QCOMPARE(model.casting().narrator, cast("v3"));
        // BEN is not pinned and may get another voice, so the test asks for some assignment;
        // naming an id would tie it to the caster's choice.
        QVERIFY(model.casting().characters.contains(QStringLiteral("BEN")));
        QCOMPARE(model.casting().rehearseAs, std::set<QString>{"BEN"});
        QCOMPARE(model.casting().tier, std::nullopt);
        QCOMPARE(model.casting().pace, 1.25);
        QCOMPARE(model.me(), std::set<QString>{"BEN"});

        auto unpinned = contents();
        CastingSheetModel other(std::move(unpinned));
        other.recastAutomatically();
        QVERIFY(other.casting().narrator.has_value());  // the caster chose one
    }

    // Only a changed sound regenerates; the writer's own lines never do.
    void regenerationCounts() {
        auto c = contents();
        c.showsMeColumn = true;
        CastingSheetModel model(std::move(c));
        QCOMPARE(model.totalRegeneratingLines(), qsizetype(0));
        model.setDelivery(Delivery::natural, QStringLiteral("BEN"));  // none -> natural: same sound
        QCOMPARE(model.regeneratingLines(QStringLiteral("BEN")), qsizetype(0));
        // Moving ANNA from v1 to v4 counts her 2 session lines, not her 5 script lines.
        model.assign(QStringLiteral("v4"), QStringLiteral("ANNA"));
        QCOMPARE(model.regeneratingLines(QStringLiteral("ANNA")), qsizetype(2));
        // The heading and the action both belong to the narrator, which gives 2; with ANNA's 2 and
        // BEN's 0 the total is 4.
        model.setNarrator(QStringLiteral("v4"));
        QCOMPARE(model.narrationRegeneratingLines(), qsizetype(2));
        QCOMPARE(model.totalRegeneratingLines(), qsizetype(4));
        // A ticked part needs no generated audio, so ANNA's count falls to 0 although her voice is
        // still changed; sessionLineCount() ignores the tick and stays at 2.
        model.toggleMe(QStringLiteral("ANNA"));
        QCOMPARE(model.regeneratingLines(QStringLiteral("ANNA")), qsizetype(0));
        QCOMPARE(model.sessionLineCount(QStringLiteral("ANNA")), qsizetype(2));

        // The seed is part of the sound, so 1 against none and 1 against 2 both differ. A missing
        // delivery equals "natural", which is why BEN stayed at 0 above.
        QVERIFY(!CastingSheetModel::audioDiffers(std::nullopt, std::nullopt));
        QVERIFY(CastingSheetModel::audioDiffers(cast("v1"), std::nullopt));
        QVERIFY(CastingSheetModel::audioDiffers(cast("v1", {}, 1), cast("v1")));
        QVERIFY(CastingSheetModel::audioDiffers(cast("v1", {}, 1), cast("v1", {}, 2)));
        QVERIFY(
            !CastingSheetModel::audioDiffers(cast("v1", QStringLiteral("natural")), cast("v1")));
    }

    // In a list of several vendors one title is enough to title the groups, and a vendor without
    // its own gets "Cloud voices". A single group has no title even when its vendor brings one.
    void voiceGroups_data() {
        QTest::addColumn<std::vector<VoiceDescriptor>>("voices");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("titles");  // "-" for none
        const QString g = QStringLiteral("gemini");
        const QString e = QStringLiteral("elevenlabs");
        QTest::newRow("no vendors")
            << std::vector{voice("a", "A"), voice("b", "B")} << QStringList{""} << QStringList{"-"};
        QTest::newRow("one titled")
            << std::vector{voice("a", "A", g, QStringLiteral("Gemini")), voice("b", "B", e)}
            << QStringList{"gemini", "elevenlabs"} << QStringList{"Gemini", "Cloud voices"};
        // The ids expect gemini before elevenlabs: groups keep the order in which the voice list
        // brings them and are not sorted.
        QTest::newRow("no titles") << std::vector{voice("a", "A", g), voice("b", "B", e)}
                                   << QStringList{"gemini", "elevenlabs"} << QStringList{"-", "-"};
        QTest::newRow("one vendor") << std::vector{voice("a", "A", g, QStringLiteral("Gemini"))}
                                    << QStringList{"gemini"} << QStringList{"-"};
    }

    // Flattens the groups into two parallel lists, so the two comparisons cover number, order and
    // titles together.
    void voiceGroups() {
        QFETCH(std::vector<VoiceDescriptor>, voices);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, titles);
        CastingSheetModel::Contents c;
        c.voices = voices;
        CastingSheetModel model(std::move(c));
        QStringList gotIds;
        QStringList gotTitles;
        for (const auto& group : model.voiceGroups()) {
            gotIds << group.id;
            gotTitles << group.title.value_or(QStringLiteral("-"));
        }
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotTitles, titles);
    }

    void labels() {
        auto c = contents();
        c.voices[0].gender = QStringLiteral("female");
        c.voices[0].age = QStringLiteral("middle_aged");
        const QString long120(120, QLatin1Char('x'));
        // ANNA's lines have 6, 11, 10 and 10 characters, and the one with 11 is her sample. The
        // action has 22 but is not dialogue. BEN's single line of 120 is too long, which leaves
        // him without a sample.
        c.segments = {segment(1, Kind::line, "ANNA", QStringLiteral("Short.")),
                      segment(2, Kind::line, "ANNA", QStringLiteral("Longer one.")),
                      segment(3, Kind::line, "ANNA", QStringLiteral("Later one.")),
                      segment(4, Kind::line, "ANNA", QStringLiteral("Equal one.")),
                      segment(5, Kind::action, "ANNA", QStringLiteral("Not a line at all, no.")),
                      segment(6, Kind::line, "BEN", long120)};
        CastingSheetModel model(std::move(c));
        QCOMPARE(model.sampleLine(QStringLiteral("ANNA")), QStringLiteral("Longer one."));
        QCOMPARE(model.sampleLine(QStringLiteral("BEN")), std::nullopt);
        QCOMPARE(model.voiceName(QStringLiteral("v1")), QStringLiteral("Alba"));
        QCOMPARE(model.voiceName(QStringLiteral("zz")), QStringLiteral("Unknown voice"));
        // Gender turns into pronouns and the underscore in the age into a space. Missing details
        // vanish along with their separator, so v2 shows its language alone.
        QCOMPARE(model.voiceDetail(QStringLiteral("v1")),
                 QStringLiteral("she/her · middle aged · en-US"));
        QCOMPARE(model.voiceDetail(QStringLiteral("v2")), QStringLiteral("en-US"));
        QCOMPARE(model.voiceDetail(QStringLiteral("zz")), std::nullopt);

        // Zero lines give no note, even with a price. Otherwise the cost is lines times price: 3 ×
        // 0.5 shows as 1.5, while 30 × 0.5 shows as 15 without a decimal. With no price the note
        // speaks of lines alone.
        QCOMPARE(CastingSheetModel::regenerationNote(0, 0.5), std::nullopt);
        QCOMPARE(CastingSheetModel::regenerationNote(1, {}),
                 QStringLiteral("1 line will regenerate"));
        QCOMPARE(CastingSheetModel::regenerationNote(3, 0.5),
                 QStringLiteral("3 lines · ~1.5 credits"));
        QCOMPARE(CastingSheetModel::regenerationNote(30, 0.5),
                 QStringLiteral("30 lines · ~15 credits"));
        QCOMPARE(CastingSheetModel::rerollLineTitle({}), QStringLiteral("Reroll This Line"));
        QCOMPARE(CastingSheetModel::rerollLineTitle(0.3),
                 QStringLiteral("Reroll This Line · ~0.3 credits"));
        QCOMPARE(CastingSheetModel::regenerateSceneTitle(1, {}),
                 QStringLiteral("Regenerate Scene · 1 line"));
        QCOMPARE(CastingSheetModel::regenerateSceneTitle(40, 0.5),
                 QStringLiteral("Regenerate Scene · 40 lines · ~20 credits"));

        // paceText() formats with the default locale, which belongs to the whole process. It is
        // saved here and set back below so that the German decimal comma does not reach later
        // tests.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(CastingSheetModel::paceText(1.0), QStringLiteral("1×"));
        QCOMPARE(CastingSheetModel::paceText(1.25), QStringLiteral("1.25×"));
        QCOMPARE(CastingSheetModel::paceText(0.8), QStringLiteral("0.8×"));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(CastingSheetModel::paceText(0.8), QStringLiteral("0,8×"));
        QLocale::setDefault(before);
    }

    // The consent question: vendors sorted, catalog sentences verbatim, built-in ones otherwise.
    void consentModel() {
        CloudVoiceCatalog catalog;
        catalog.disclosures = {{QStringLiteral("gemini"), QStringLiteral("Sent to Google.")}};
        // Without vendors there is nothing to ask, so make() yields no model.
        QVERIFY(!CloudConsentSheetModel::make(QStringLiteral("Pilot"), {}, catalog));
        const auto model = CloudConsentSheetModel::make(QStringLiteral(" Pilot "),
                                                        {"gemini", "elevenlabs", "acme"}, catalog);
        QVERIFY(model);
        QCOMPARE(model->title, QStringLiteral("Use cloud voices for \u201C Pilot \u201D?"));
        // The id joins the sorted vendors, so it does not depend on the order in which they are
        // written in the call.
        QCOMPARE(model->id(), QStringLiteral("acme,elevenlabs,gemini"));
        QCOMPARE(model->disclosures[0].name, QStringLiteral("Acme"));
        QCOMPARE(model->disclosures[0].sentence,
                 QStringLiteral("The lines are sent to Acme through Vivevod's servers."));
        QCOMPARE(model->disclosures[1].name, QStringLiteral("ElevenLabs"));
        // The catalog entry replaces the sentence for gemini but not its name, which is still the
        // built-in one. For acme, which has neither, the name is the capitalised id.
        QCOMPARE(model->disclosures[2].name,
                 QStringLiteral("Google Cloud Text-to-Speech (Gemini voices)"));
        QCOMPARE(model->sentencesByVendor().at("gemini"), QStringLiteral("Sent to Google."));
    }
};

// The .moc include below has to stay: the Q_OBJECT class is defined in a .cpp file, and its
// meta-object code is compiled in through that include.
VIVEVOD_REGISTER_TEST(CastingSheetModelTest);
#include "CastingSheetModelTest.moc"
