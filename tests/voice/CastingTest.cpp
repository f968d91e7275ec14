/*
 * Checks how a casting is read from a document, looked up for a line and written back.
 * Casting::fromDocument gathers voices from the script's metadata and character records, a test
 * changes the result, and apply puts it back into the same metadata and records, which the test
 * then inspects. The last test takes the whole path, from project file bytes through profiling and
 * automatic casting to encoded bytes and back. The tests share no state.
 */
#include "AutoCaster.h"
#include "Casting.h"
#include "project/FolFile.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// Assignments are compared whole, so two calls with the same id are equal only if the delivery
// matches as well.
VoiceAssignment systemVoice(QString id, std::optional<QString> delivery = {}) {
    return {QStringLiteral("system"), std::move(id), std::move(delivery), std::nullopt};
}

// Everything but the voice keeps its default, so comparing a record with this one also shows that
// nothing else was set in it.
CharacterInfo withVoice(std::optional<VoiceAssignment> assignment) {
    CharacterInfo info;
    info.voice = std::move(assignment);
    return info;
}

ScriptElement element(ElementType type, QString content) {
    ScriptElement e;
    e.type = type;
    e.content = std::move(content);
    return e;
}

}  // namespace

class CastingTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyDocument() {
        ScriptMetadata metadata;
        // MARA has a record but no voice, which must not become an entry in the casting.
        std::map<QString, CharacterInfo> records = {{"MARA", CharacterInfo{}}};
        const Casting casting = Casting::fromDocument(metadata, records);
        QVERIFY(casting.characters.empty());
        QVERIFY(!casting.narrator);
        QCOMPARE(casting.narration, LineSegmenter::Narration::full);
        QCOMPARE(casting.pace, 1.0);
        // apply writes into the records it is given, so a copy is needed to show that a default
        // casting leaves them as they were and creates no voice settings.
        const auto before = records;
        casting.apply(metadata, records);
        QVERIFY(!metadata.voice);
        QCOMPARE(records, before);
    }

    void settingsReadAndWritten() {
        ScriptMetadata metadata;
        VoiceSettings settings;
        settings.narration = QStringLiteral("Full");
        settings.pace = 0.9;
        // Names are trimmed and put in upper case on reading. They are held in a set, so they are
        // written back sorted: JOHN before MARY.
        settings.rehearseAs = std::vector<QString>{"Mary ", "john"};
        metadata.voice = settings;
        std::map<QString, CharacterInfo> records;
        Casting casting = Casting::fromDocument(metadata, records);
        QCOMPARE(casting.narration, LineSegmenter::Narration::full);
        QCOMPARE(casting.pace, 0.9);
        QCOMPARE(casting.rehearseAs, (std::set<QString>{"MARY", "JOHN"}));
        casting.apply(metadata, records);
        QCOMPARE(metadata.voice->pace, 0.9);
        QCOMPARE(*metadata.voice->rehearseAs, (std::vector<QString>{"JOHN", "MARY"}));
        // The narration was set before, but full is the default and apply leaves defaults out when
        // writing.
        QVERIFY(!metadata.voice->narration);

        // The metadata still holds the pace and the rehearsed names from above. They must be gone
        // afterwards: apply replaces the settings as a whole and does not merge them.
        Casting narratorOnly;
        narratorOnly.narrator = systemVoice("n");
        narratorOnly.apply(metadata, records);
        QCOMPARE(metadata.voice->narrator, systemVoice("n"));
        QVERIFY(!metadata.voice->pace && !metadata.voice->narration &&
                !metadata.voice->pronunciations && !metadata.voice->rehearseAs);
    }

    void variantsOfOneCharacter() {
        ScriptMetadata metadata;
        // Both JOHN records belong to one character in the casting, found under the plain name.
        // Where they disagree, as here with A and B, the plain record wins.
        std::map<QString, CharacterInfo> records = {{"JOHN", withVoice(systemVoice("A"))},
                                                    {"JOHN (V.O.)", withVoice(systemVoice("B"))},
                                                    {"MARA", CharacterInfo{}}};
        Casting casting = Casting::fromDocument(metadata, records);
        QCOMPARE(casting.characters.at("JOHN"), systemVoice("A"));
        // With no voice of its own, the plain record falls back on the one from its variant, B.
        records["JOHN"].voice.reset();
        casting = Casting::fromDocument(metadata, records);
        QCOMPARE(casting.characters.at("JOHN"), systemVoice("B"));
        casting.characters["ZED"] = systemVoice("Z");
        // Writing spreads the voice over both JOHN records, so they agree from now on. ZED has no
        // record and gets one, which makes four with MARA.
        casting.apply(metadata, records);
        QCOMPARE(records.at("JOHN").voice, systemVoice("B"));
        QCOMPARE(records.at("JOHN (V.O.)").voice, systemVoice("B"));
        QCOMPARE(records.at("ZED"), withVoice(systemVoice("Z")));
        QCOMPARE(records.size(), std::size_t(4));
        // Removing a character from the casting clears the voice in both of his records but keeps
        // the records themselves, along with data such as the age.
        casting.characters.erase("JOHN");
        records["JOHN"].age = QStringLiteral("40");
        casting.apply(metadata, records);
        QVERIFY(!records.at("JOHN").voice && !records.at("JOHN (V.O.)").voice);
        QCOMPARE(records.at("JOHN").age, QString("40"));
    }

    void segmentsAndUncast() {
        Casting casting;
        casting.characters["MARA"] = systemVoice("m");
        // A heading is read by the narrator, so it has no voice until one is set; a line is looked
        // up by its speaker.
        const LineSegmenter::Segment heading(0, 0, LineSegmenter::Kind::heading, "NARRATOR", {},
                                             "Interior. Pier.", {});
        const LineSegmenter::Segment line(0, 2, LineSegmenter::Kind::line, "MARA", {}, "Go.", {});
        const LineSegmenter::Segment other(0, 4, LineSegmenter::Kind::line, "TOM", {}, "No.", {});
        QVERIFY(!casting.assignment(heading));
        QCOMPARE(casting.assignment(line), systemVoice("m"));
        QVERIFY(!casting.assignment(other));
        casting.narrator = systemVoice("n");
        QCOMPARE(casting.assignment(heading), systemVoice("n"));

        const std::vector<ScriptElement> elements = {
            element(ElementType::character, "TOM"),  element(ElementType::dialogue, "a"),
            element(ElementType::character, "MARA"), element(ElementType::dialogue, "b"),
            element(ElementType::character, "TOM"),  element(ElementType::dialogue, "c")};
        const ScriptIndex index(elements, {}, false);
        // TOM speaks twice but is listed once, and MARA is left out because she has a voice.
        QCOMPARE(casting.uncast(index), std::vector<QString>{"TOM"});
        casting.characters["TOM"] = systemVoice("t");
        QVERIFY(casting.uncast(index).empty());
    }

    // A script is cast and auto-cast, and its project file keeps the casting.
    void projectFileKeepsTheCasting() {
        // No voices are set in this file. MARA has no character data, so her gender must come from
        // "She waits"; TOM's comes from his record.
        QByteArray bytes =
            "{\"version\":1,\"metadata\":{\"projectId\":\"p\",\"createdAt\":1,\"lastModified\":2},"
            "\"history\":[],\"current\":{\"script\":{\"id\":\"s\","
            "\"metadata\":{\"title\":\"Pier\"},\"elements\":["
            "{\"type\":\"action\",\"content\":\"MARA (40) ties a rope. She waits.\"},"
            "{\"type\":\"character\",\"content\":\"MARA\"},"
            "{\"type\":\"dialogue\",\"content\":\"We leave at dawn.\"},"
            "{\"type\":\"character\",\"content\":\"TOM\"},"
            "{\"type\":\"dialogue\",\"content\":\"Not me.\"}]},"
            "\"characterData\":{\"TOM\":{\"gender\":\"male\"}}}}";
        auto file = FolFile::decode(bytes);
        QVERIFY(file);
        // This has to be a reference: apply changes the document inside file, and encode below
        // writes that same file. With a copy, the casting would be missing from the bytes.
        CompleteScriptData& document = file->current;
        Casting casting = Casting::fromDocument(document);
        const ScriptIndex index(document.script, *document.characterData, false);
        const auto profiles =
            CharacterProfiler::profiles(document.script, index, *document.characterData);
        // One female voice, one male and one without a gender, so each role has a single expected
        // voice: f1 for MARA, m1 for TOM and n1 for the narrator.
        const std::vector<VoiceDescriptor> voices = {
            {VoiceProviderID::system, "f1", "Fay", "en", QString("female"), {}, 0, {}, {}, {}},
            {VoiceProviderID::system, "m1", "Max", "en", QString("male"), {}, 0, {}, {}, {}},
            {VoiceProviderID::system, "n1", "Nor", "en", {}, {}, 0, {}, {}, {}}};
        casting = AutoCaster::cast(profiles, voices, casting, {2, {}, Delivery::natural});
        QCOMPARE(casting.characters.at("MARA").voiceId, QString("f1"));
        QCOMPARE(casting.characters.at("TOM").voiceId, QString("m1"));
        QCOMPARE(casting.narrator->voiceId, QString("n1"));
        casting.apply(document);
        const auto again = FolFile::decode(*file->encode());
        QVERIFY(again);
        // The casting is read anew from the encoded bytes and compared whole, narrator and
        // deliveries included.
        QCOMPARE(Casting::fromDocument(again->current), casting);
        // Adding a voice to TOM's record must not cost him the data already in it.
        QCOMPARE(again->current.characterData->at("TOM").gender, QString("male"));
    }
};

VIVEVOD_REGISTER_TEST(CastingTest);
#include "CastingTest.moc"
