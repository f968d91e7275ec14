/*
 * Calls assistant tools as the model does, with a JSON object of arguments, and checks the text,
 * report or editor command that results. run() parses the arguments and waits for the tool's
 * coroutine, and object() turns a JSON reply back into a map for checks by key. The tools work on
 * m_context, which init() rebuilds around kitchenScript(): a test sets its elements, characters,
 * answer or stagingResult before a call and reads commands or staged after it. Heading
 * normalisation, text statistics and rounding are tested directly, without a tool.
 */
#include "AssistantTestSupport.h"
#include "assistant/JsonText.h"
#include "assistant/SceneSlicer.h"
#include "assistant/StyleVector.h"
#include "assistant/Tools.h"
#include "support/TestRegistry.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace vivevod;
using namespace vivevod::assistanttest;

namespace {

// The arguments must be the text of a JSON object, since the parsed value is dereferenced
// unchecked. Waiting here lets the tests treat the asynchronous tool as a plain function call.
ToolResult run(const ToolDefinition& tool, const QString& arguments,
               const std::shared_ptr<ScriptedContext>& context) {
    const auto parsed = JsonText::parse(arguments);
    return QCoro::waitFor(tool.execute(*parsed->asObject(), context));
}

// Text that is not a JSON object, such as a plain failure message, gives an empty map, in which a
// lookup by key finds nothing.
JSONValue::Object object(const QString& text) {
    const auto parsed = JsonText::parse(text);
    return parsed && parsed->asObject() ? *parsed->asObject() : JSONValue::Object{};
}

// Ten elements in three scenes, whose positions the tests rely on. The transition at index 0
// stands before the first heading; the scenes begin at indexes 1, 5 and 8. Two headings contain
// KITCHEN, so that word is ambiguous, and the third has a leading dot, a curly apostrophe and a
// number between # signs.
std::vector<ScriptElement> kitchenScript() {
    return {paragraph(ElementType::transition, QStringLiteral("FADE IN:")),
            paragraph(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - DAY")),
            paragraph(ElementType::action, QStringLiteral("Mara stirs.")),
            paragraph(ElementType::character, QStringLiteral("MARA")),
            paragraph(ElementType::dialogue, QStringLiteral("Where were you?")),
            paragraph(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - NIGHT")),
            paragraph(ElementType::character, QStringLiteral("JOE")),
            paragraph(ElementType::dialogue, QStringLiteral("Out.")),
            paragraph(ElementType::sceneHeading, QStringLiteral(".INT. JOE’S HOUSE #5#")),
            paragraph(ElementType::action, QStringLiteral("Dark."))};
}

}  // namespace

// The tools as the model calls them, against a scripted document.
class ToolsTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedContext> m_context;

  private slots:
    // Runs before each test and each data row, so a test may change the elements or characters
    // without affecting the next.
    void init() {
        m_context = std::make_shared<ScriptedContext>();
        m_context->elements = kitchenScript();
    }

    void registryListsTheElevenToolsInOrder() {
        QStringList names;
        for (const JSONValue& definition : ToolRegistry::definitions()) {
            const auto& o = *definition.asObject();
            // The size catches a key that is added or lost; four of the five keys are then checked
            // by name.
            QCOMPARE(o.size(), std::size_t(5));
            QCOMPARE(*o.at(QStringLiteral("type")).asString(), QStringLiteral("function"));
            QCOMPARE(*o.at(QStringLiteral("strict")).asBool(), true);
            QCOMPARE(*o.at(QStringLiteral("parameters"))
                          .asObject()
                          ->at(QStringLiteral("additionalProperties"))
                          .asBool(),
                     false);
            names << *o.at(QStringLiteral("name")).asString();
        }
        QCOMPARE(names,
                 (QStringList{"read_script", "get_current_logline", "edit_logline",
                              "get_character_info", "set_character_info", "list_dialogue",
                              "compute_character_voice_profile", "find_off_voice_lines",
                              "compute_structure", "edit_script_content", "find_similar_scenes"}));
        // The lookup is exact: neither case nor surrounding spaces are forgiven, unlike in
        // character names, which the tools trim and upper-case.
        for (const char* name : {"Read_script", " read_script", "read_script ", ""}) {
            QVERIFY(ToolRegistry::tool(QString::fromLatin1(name)) == nullptr);
        }
    }

    // Each row gives the arguments, whether the tool reports a failure, and a piece of its text.
    // On failure that text is the message itself, so its wording is part of what is tested.
    void readScript_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<QString>("expected");  // a part of the text
        QTest::newRow("whole") << "{}" << false << "FADE IN:";
        QTest::newRow("blank heading is whole") << "{\"heading\":\"  \"}" << false << "FADE IN:";
        // Scenes count from 1 and elements from 0. The second heading is at index 5 and the third
        // at 8, so scene 2 covers elements 5 to 7.
        QTest::newRow("scene 2 as integer")
            << "{\"scene\":2}" << false
            << "[read_script] Scene 2 of 3 — elements 5–7 (0-based). Partial read";
        // A number with a zero fraction counts as whole, but the same characters in a string do
        // not, as the row with "2.0" in quotes shows.
        QTest::newRow("scene as 2.0") << "{\"scene\":2.0}" << false << "Scene 2 of 3";
        QTest::newRow("scene as padded string") << "{\"scene\":\" 2 \"}" << false << "Scene 2 of 3";
        QTest::newRow("fraction") << "{\"scene\":2.5}" << true
                                  << "`scene` must be a whole number (1-based scene ordinal); got";
        // A boolean is not taken as 1. The type of scene_end is also checked before the rule that
        // it needs scene, otherwise this row would get the other message.
        QTest::newRow("boolean") << "{\"scene_end\":true}" << true << "`scene_end` must be a whole";
        QTest::newRow("2.0 string") << "{\"scene\":\"2.0\"}" << true << "must be a whole number";
        QTest::newRow("end alone")
            << "{\"scene_end\":2}" << true << "`scene_end` requires `scene`.";
        // "Out." is the last line of scene 2, so finding it proves that the end of the range is
        // included.
        QTest::newRow("range") << "{\"scene\":1,\"scene_end\":2}" << false << "Out.";
        // The lower bound in the message is the given scene, here 2, and the upper bound is the
        // scene count, 3.
        QTest::newRow("end below")
            << "{\"scene\":2,\"scene_end\":1}" << true << "`scene_end` must be between 2 and 3.";
        QTest::newRow("out of range")
            << "{\"scene\":4}" << true
            << "The script has 3 scenes; `scene` must be between 1 and 3.";
        // No heading contains "zzz", yet the answer is about the conflict, so the arguments are
        // checked against each other before the search.
        QTest::newRow("both") << "{\"scene\":1,\"heading\":\"zzz\"}" << true
                              << "Pass either `heading` or `scene`/`scene_end`, not both.";
        QTest::newRow("heading number")
            << "{\"heading\":3}" << true << "`heading` must be a string; got 3.";
        // Two headings match, which is not a failure: the reply lists the candidates and leaves
        // the choice to the caller.
        QTest::newRow("ambiguous") << "{\"heading\":\"kitchen\"}" << false << "\"ambiguous\":true";
        // Matches although the heading has a leading dot, a curly apostrophe and other letter
        // case. The words "scene number" appear because readScript() gives this heading one.
        QTest::newRow("forced heading, curly apostrophe")
            << "{\"heading\":\"joe's house\"}" << false << "Scene 3 of 3 (scene number";
        QTest::newRow("no match")
            << "{\"heading\":\"garage\"}" << true
            << "No scene heading contains \"garage\". The script has 3 scenes;";
    }
    void readScript() {
        QFETCH(QString, arguments);
        QFETCH(bool, failure);
        QFETCH(QString, expected);
        // Index 8 is the third heading, the only one to get a scene number, so rows that read
        // other scenes are unaffected.
        m_context->elements->at(8).sceneNumber = QStringLiteral("5");
        const ToolResult result = run(readScriptTool(), arguments, m_context);
        QCOMPARE(result.isFailure, failure);
        QVERIFY2(result.text.contains(expected), qPrintable(result.text));
    }

    void readScriptReport() {
        const ToolResult result =
            run(readScriptTool(), QStringLiteral("{\"heading\":\"KITCHEN\"}"), m_context);
        const auto report = object(result.text);
        // This counts the scenes of the whole script, not the two that match.
        QCOMPARE(*report.at(QStringLiteral("scene_count")).asInt(), 3);
        const auto& matches = *report.at(QStringLiteral("matches")).asArray();
        QCOMPARE(matches.size(), std::size_t(2));
        QCOMPARE(member(matches[0], "first_line"), QStringLiteral("Mara stirs."));
        // A match gives only a first line for orientation; the dialogue of the scene stays out of
        // the reply.
        QVERIFY(!result.text.contains(QLatin1String("Where were you")));
        // JSON also allows a slash to be written with a backslash before it, and the reply must
        // not use that form.
        QVERIFY(!result.text.contains(QLatin1String("\\/")));
        // From the project file (no editor), headers leave the element range out.
        m_context->file = projectFile(*m_context->elements);
        // The file has to be built before this, because it copies these elements. With them gone,
        // the tool can only read the file.
        m_context->elements.reset();
        const ToolResult partial =
            run(readScriptTool(), QStringLiteral("{\"scene\":1}"), m_context);
        QVERIFY(partial.text.startsWith(QLatin1String("[read_script] Scene 1 of 3. Partial")));
    }

    // In the first heading the outer spaces, the leading dot and the number #12A# go, the double
    // space and the double hyphen become single, and the letters are upper-cased. In the second
    // the curly quotes turn straight and the long dash becomes a hyphen. Searching by heading thus
    // does not depend on how the writer typed it.
    void headingNormalisation() {
        QCOMPARE(SceneSlicer::normalizedHeading(QStringLiteral(" .int.  house -- day #12A# ")),
                 QStringLiteral("INT. HOUSE - DAY"));
        QCOMPARE(SceneSlicer::normalizedHeading(QStringLiteral("Joe’s — “place”")),
                 QStringLiteral("JOE'S - \"PLACE\""));
    }

    // Pages come from text lengths; a scene whose middle is the last page falls in no act, so
    // one short scene counts in none.
    void structure() {
        m_context->elements = std::vector<ScriptElement>{
            paragraph(ElementType::sceneHeading, QStringLiteral("INT. ROOM - DAY")),
            paragraph(ElementType::action, QStringLiteral("Short."))};
        auto report = object(run(computeStructureTool(), QStringLiteral("{}"), m_context).text);
        QCOMPARE(*report.at(QStringLiteral("total_pages")).asInt(), 1);
        // The list keeps four entries even when all of them are zero.
        QCOMPARE(JsonText::compactOr(report.at(QStringLiteral("scenes_per_act")), {}),
                 QStringLiteral("[0,0,0,0]"));
        QCOMPARE(report.at(QStringLiteral("beats")).asArray()->size(), std::size_t(7));

        // 110 pages: ten scenes of 11 pages (605 lines each: a heading and 201 three-line actions).
        std::vector<ScriptElement> long_;
        for (int s = 0; s < 10; ++s) {
            long_.push_back(
                paragraph(ElementType::sceneHeading, QStringLiteral("INT. S%1").arg(s)));
            // An action line holds 60 characters, so 61 need two lines, plus one more per
            // paragraph. With the heading's two lines a scene has 201 × 3 + 2 = 605 lines, which
            // is 11 pages of 55.
            for (int a = 0; a < 201; ++a) {
                long_.push_back(paragraph(ElementType::action, QString(61, QLatin1Char('x'))));
            }
        }
        m_context->elements = long_;
        report = object(
            run(computeStructureTool(), QStringLiteral("{\"target\":\"hero\"}"), m_context).text);
        QCOMPARE(*report.at(QStringLiteral("target")).asString(), QStringLiteral("hero"));
        QCOMPARE(*report.at(QStringLiteral("total_pages")).asInt(), 110);
        QStringList expected;
        for (const JSONValue& beat : *report.at(QStringLiteral("beats")).asArray()) {
            expected << QString::number(
                *beat.asObject()->at(QStringLiteral("expected_page")).asInt());
        }
        // On 110 pages, 28, 55 and 83 are the quarter, half and three-quarter points, with 27.5
        // and 82.5 rounded up. The first beat is on page 1 and the last on the final page.
        QCOMPARE(expected, (QStringList{"1", "13", "28", "55", "83", "99", "110"}));
        std::int64_t counted = 0;
        for (const JSONValue& n : *report.at(QStringLiteral("scenes_per_act")).asArray()) {
            counted += *n.asInt();
        }
        // Here each scene is counted in one act. Even the last, on pages 100 to 110, has its
        // middle around page 105, before the final page, unlike the single short scene above.
        QCOMPARE(counted, std::int64_t(10));
        report = object(
            run(computeStructureTool(), QStringLiteral("{\"target\":\"four_act\"}"), m_context)
                .text);
        // The target decides the list of beats: six here, against seven for "hero" and for a call
        // that names none.
        QCOMPARE(report.at(QStringLiteral("beats")).asArray()->size(), std::size_t(6));
    }

    // Lengths count characters as the writer sees them: a letter with its marks, an emoji or a
    // family of emoji is one character, however many UTF-16 units it takes.
    void structureCountsCharacters_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("paragraphs");
        QTest::addColumn<qint64>("pages");
        // One visible letter made of two UTF-16 units. Sixty of them are 120 units, which would
        // take more than one line if units were counted.
        const QString accented = QStringLiteral("e\u0301");
        // Three emoji of two units each and two joiners make eight units for one visible
        // character.
        const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
        // A heading (2 lines), then paragraphs of 2 or 3 action lines or 1 or 2 dialogue lines.
        QTest::newRow("action of 60 marked letters")
            << int(ElementType::action) << accented.repeated(60) << 26 << qint64(1);
        // 26 paragraphs of three lines and the heading's two make 80 lines, more than a page of
        // 55. With 60 letters, as in the row above, they make 26 × 2 + 2 = 54 and still fit.
        QTest::newRow("action of 61 marked letters")
            << int(ElementType::action) << accented.repeated(61) << 26 << qint64(2);
        // 35 characters just fit one dialogue line, so 53 × 1 + 2 = 55 lines fill the page
        // exactly.
        QTest::newRow("dialogue of 35 emoji")
            << int(ElementType::dialogue) << QStringLiteral("\U0001F600").repeated(35) << 53
            << qint64(1);
        // Lyrics are measured like dialogue, with the same limit of 35 characters to a line.
        QTest::newRow("lyric of 35 families")
            << int(ElementType::lyric) << family.repeated(35) << 53 << qint64(1);
        // One character over the limit gives each paragraph two lines: 27 × 2 + 2 = 56, a single
        // line too many for one page.
        QTest::newRow("dialogue of 36 families")
            << int(ElementType::dialogue) << family.repeated(36) << 27 << qint64(2);
    }
    void structureCountsCharacters() {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(int, paragraphs);
        QFETCH(qint64, pages);
        std::vector<ScriptElement> script{
            paragraph(ElementType::sceneHeading, QStringLiteral("INT. ROOM - DAY"))};
        for (int i = 0; i < paragraphs; ++i) {
            // The type travels through the data table as an int and is cast back here.
            script.push_back(paragraph(ElementType(type), text));
        }
        m_context->elements = script;
        const auto report =
            object(run(computeStructureTool(), QStringLiteral("{}"), m_context).text);
        QCOMPARE(qint64(*report.at(QStringLiteral("total_pages")).asInt()), pages);
    }

    void listDialogue() {
        std::vector<ScriptElement> script;
        script.push_back(paragraph(ElementType::sceneHeading, QStringLiteral("INT. A")));
        for (int i = 0; i < 3; ++i) {
            script.push_back(paragraph(ElementType::character, QStringLiteral("MARA")));
            script.push_back(
                paragraph(ElementType::dialogue, QStringLiteral("Line %1 here.").arg(i)));
            script.push_back(paragraph(ElementType::character, QStringLiteral("BOSS")));
            script.push_back(paragraph(ElementType::dialogue, QStringLiteral("No.")));
        }
        script.push_back(paragraph(ElementType::sceneHeading, QStringLiteral("INT. B")));
        script.push_back(paragraph(ElementType::character, QStringLiteral("M")));
        script.push_back(paragraph(ElementType::dialogue, QStringLiteral("Alias line.")));
        m_context->elements = script;
        CharacterInfo mara;
        // The cue M in scene 2 counts as MARA through this alias, which makes four matching lines
        // in all.
        mara.aliases = std::vector<QString>{QStringLiteral("M")};
        m_context->characters = std::map<QString, CharacterInfo>{{QStringLiteral("MARA"), mara}};

        auto report =
            object(run(listDialogueTool(),
                       QStringLiteral("{\"character\":\" mara \",\"limit\":\"2\"}"), m_context)
                       .text);
        // match_count is what the limit let through, total_matched what was found before it, and
        // truncated tells that they differ. The name is trimmed and upper-cased, and the limit may
        // come as a string.
        QCOMPARE(*report.at(QStringLiteral("match_count")).asInt(), 2);
        QCOMPARE(*report.at(QStringLiteral("total_matched")).asInt(), 4);
        QCOMPARE(*report.at(QStringLiteral("truncated")).asBool(), true);

        report = object(run(listDialogueTool(),
                            QStringLiteral("{\"character\":\"MARA\",\"scene_range\":\"2\","
                                           "\"context_lines\":2}"),
                            m_context)
                            .text);
        const auto& lines = *report.at(QStringLiteral("lines")).asArray();
        QCOMPARE(lines.size(), std::size_t(1));  // the alias line; its neighbours are in scene 1
        QCOMPARE(member(lines[0], "text"), QStringLiteral("Alias line."));

        report = object(run(listDialogueTool(),
                            QStringLiteral("{\"character\":\"MARA\",\"min_words\":3,"
                                           "\"context_lines\":1,\"scene_range\":\"1-1\"}"),
                            m_context)
                            .text);
        QCOMPARE(*report.at(QStringLiteral("match_count")).asInt(), 3);
        const auto& withContext = *report.at(QStringLiteral("lines")).asArray();
        // The three matches and their neighbours are the six lines of scene 1. The "No." between
        // two matches is next to both but listed once, and min_words does not remove it, because
        // it is there as context.
        QCOMPARE(withContext.size(), std::size_t(6));
        QVERIFY(withContext[1].asObject()->count(QStringLiteral("is_context")));

        // An absent name and a blank one get different messages, so the model can tell which
        // mistake it made.
        QCOMPARE(run(listDialogueTool(), QStringLiteral("{}"), m_context).text,
                 QStringLiteral("Missing character."));
        QCOMPARE(run(listDialogueTool(), QStringLiteral("{\"character\":\" \"}"), m_context).text,
                 QStringLiteral("Empty character name."));
    }

    // Changes are awaited: the tool reports what the document did.
    void loglineAndCharacterTools() {
        // With no logline from the editor, the tool has to fall back on the one stored in the
        // project file.
        m_context->logline.reset();
        m_context->file = projectFile();
        m_context->file->current.logline = QStringLiteral("Stored.");
        QCOMPARE(run(getCurrentLoglineTool(), QStringLiteral("{}"), m_context).text,
                 QStringLiteral("{\"logline\":\"Stored.\"}"));

        ToolResult result =
            run(editLoglineTool(), QStringLiteral("{\"logline\":\" One. \\n\"}"), m_context);
        QCOMPARE(result.text, QStringLiteral("{\"logline\":\"One.\",\"success\":true}"));
        // The command carries the trimmed text too, so the reply and the document agree.
        QCOMPARE(std::get<EditorCommand::SetLogline>(m_context->commands.at(0).value).logline,
                 QStringLiteral("One."));
        // A number and a null are treated as if the argument were absent; a blank string, tested
        // next, has its own message.
        for (const char* bad : {"{\"logline\":42}", "{\"logline\":null}", "{}"}) {
            QCOMPARE(run(editLoglineTool(), QString::fromLatin1(bad), m_context).text,
                     QStringLiteral("Missing logline."));
        }
        QCOMPARE(run(editLoglineTool(), QStringLiteral("{\"logline\":\" \\n \"}"), m_context).text,
                 QStringLiteral("Logline must not be empty."));
        // Makes the scripted document refuse the next command. The tool must pass this text on as
        // its failure, and the answer is set back afterwards because later steps need commands to
        // succeed.
        m_context->answer = CommandOutcome::failed(QStringLiteral("No active editor"));
        result = run(editLoglineTool(), QStringLiteral("{\"logline\":\"Two.\"}"), m_context);
        QVERIFY(result.isFailure);
        QCOMPARE(result.text, QStringLiteral("No active editor"));
        m_context->answer = CommandOutcome::succeeded({});

        CharacterInfo joe;
        joe.age = QStringLiteral("40");
        // The character has a voice, yet the expected reply holds only age and name, so the voice
        // must not show up in it.
        joe.voice = VoiceAssignment{};
        m_context->characters = std::map<QString, CharacterInfo>{{QStringLiteral("JOE"), joe}};
        QCOMPARE(
            run(getCharacterInfoTool(), QStringLiteral("{\"name\":\" joe \"}"), m_context).text,
            QStringLiteral("{\"age\":\"40\",\"name\":\"JOE\"}"));
        // An unknown character gets a normal reply with found set to false, under the upper-cased
        // name.
        QCOMPARE(run(getCharacterInfoTool(), QStringLiteral("{\"name\":\"ann\"}"), m_context).text,
                 QStringLiteral("{\"found\":false,\"name\":\"ANN\"}"));

        // The logline calls above have already sent commands, so the later check counts from here.
        const auto before = m_context->commands.size();
        result =
            run(setCharacterInfoTool(),
                QStringLiteral("{\"name\":\"Joe\",\"age\":\"41\",\"gender\":\" \"}"), m_context);
        // The blank gender is left out of the reply. The reply shows the name upper-cased, while
        // the command keeps it as the model wrote it.
        QCOMPARE(result.text, QStringLiteral("{\"age\":\"41\",\"name\":\"JOE\"}"));
        QCOMPARE(std::get<EditorCommand::SetCharacterInfo>(m_context->commands.back().value).name,
                 QStringLiteral("Joe"));
        // The age is a number and not a string, so it does not count as a field, and no other is
        // given.
        QCOMPARE(
            run(setCharacterInfoTool(), QStringLiteral("{\"name\":\"Joe\",\"age\":41}"), m_context)
                .text,
            QStringLiteral("Provide at least one field to update."));
        QVERIFY(run(setCharacterInfoTool(),
                    QStringLiteral("{\"name\":\"Joe\",\"highlight_color\":\"red\"}"), m_context)
                    .isFailure);
        // A list of aliases counts as an update even when its only entry is blank.
        QVERIFY(!run(setCharacterInfoTool(),
                     QStringLiteral("{\"name\":\"Joe\",\"aliases\":[\" \"]}"), m_context)
                     .isFailure);
        // The two are the call that sets the age and the one that sets the aliases.
        QCOMPARE(m_context->commands.size(), before + 2);  // the refused ones sent nothing
    }

    void editScriptContent() {
        // Two chunks are staged and the middle one fails. Such a partial result must still reach
        // the model as a success, with 2 staged and 1 failed in the report.
        m_context->stagingResult = ScriptEditResult{
            false,
            QStringLiteral("Some chunks couldn't be staged. See per-chunk messages."),
            0,
            0,
            0,
            {{true, 1, std::nullopt, {}},
             {false, 0, QStringLiteral("No match."), {}},
             {true, 2, {}, {}}}};
        // The top-level fields form the first chunk and those of the array follow. The array's
        // item with nothing but an action is dropped, so one plus two chunks remain.
        const ToolResult result = run(
            editScriptContentTool(),
            QStringLiteral("{\"oldContent\":\"a\",\"newContent\":\"b\",\"expected_line\":4.7,"
                           "\"allow_multiple\":\"true\",\"action\":\"Insert_Before\","
                           "\"replacement_chunks\":[{\"oldContent\":\"c\",\"action\":\"delete\"},"
                           "{\"action\":\"delete\"},{\"newContent\":\"d\",\"action\":"
                           "\"insert_after\"}]}"),
            m_context);
        QVERIFY(!result.isFailure);
        const auto& chunks = m_context->staged.at(0);
        QCOMPARE(chunks.size(), std::size_t(3));
        QVERIFY(chunks[0] == (ScriptEditChunk{QStringLiteral("a"), QStringLiteral("b"), false,
                                              ScriptEditAction::replace, 4}));
        QCOMPARE(chunks[1].action, ScriptEditAction::delete_);
        QCOMPARE(chunks[2].action, ScriptEditAction::insertAfter);
        const auto report = object(result.text);
        QCOMPARE(*report.at(QStringLiteral("chunks_staged")).asInt(), 2);
        QCOMPARE(*report.at(QStringLiteral("chunks_failed")).asInt(), 1);
        QCOMPARE(*report.at(QStringLiteral("staged_for_approval")).asBool(), true);

        // A chunks array with a non-object contributes nothing.
        const ToolResult none = run(
            editScriptContentTool(),
            QStringLiteral("{\"replacement_chunks\":[{\"oldContent\":\"c\"},\"x\"]}"), m_context);
        // The valid first item is dropped together with the string, and there are no top-level
        // fields either, so no chunk is left to stage.
        QVERIFY(none.isFailure);
        QCOMPARE(none.text,
                 QStringLiteral(
                     "Provide either oldContent + newContent OR a replacement_chunks array."));

        // Empty strings for both contents still make a chunk: the call gets as far as staging and
        // reports the missing editor instead of asking for content.
        m_context->stagingResult = ScriptEditResult::noActiveEditor();
        const auto noEditor =
            object(run(editScriptContentTool(),
                       QStringLiteral("{\"oldContent\":\"\",\"newContent\":\"\"}"), m_context)
                       .text);
        QCOMPARE(*noEditor.at(QStringLiteral("message")).asString(),
                 QStringLiteral("No active editor"));
        QCOMPARE(noEditor.at(QStringLiteral("per_chunk")).asArray()->size(), std::size_t(0));
        // The raw names of the actions are in camel case, while the tool's arguments use
        // underscores, so the two spellings are not interchangeable here.
        QVERIFY(!scriptEditActionFromRaw(QStringLiteral("insert_before")));
        QVERIFY(scriptEditActionFromRaw(QStringLiteral("insertBefore")) ==
                ScriptEditAction::insertBefore);
    }

    void styleVector() {
        // An apostrophe inside a word belongs to it, one at the edge is stripped, and a long dash
        // separates words.
        QCOMPARE(StyleVector::tokenize(QStringLiteral("Don't—you'll see, 'kid'!")),
                 (QStringList{"Don't", "you'll", "see", "kid"}));
        // The decimal point splits a number into two tokens, and apostrophes with no letters give
        // none.
        QCOMPARE(StyleVector::tokenize(QStringLiteral("3.5 km 'em ''")),
                 (QStringList{"3", "5", "km", "em"}));
        // A run of end marks stays with its sentence, and a full stop between digits does not end
        // one.
        QCOMPARE(StyleVector::sentences(QStringLiteral("Wait... what?! It's 3.5 miles. Go!")),
                 (QStringList{"Wait...", "what?!", "It's 3.5 miles.", "Go!"}));
        const auto v = StyleVector(QStringList{QStringLiteral("I'm sure. Are you?")}).json();
        QCOMPARE(*v.at(QStringLiteral("avg_sentence_length")).asDouble(), 2.0);
        QCOMPARE(*v.at(QStringLiteral("question_rate")).asDouble(), 0.5);
        QCOMPARE(*v.at(QStringLiteral("first_person_rate")).asDouble(), 0.0);
        QCOMPARE(*v.at(QStringLiteral("contraction_rate")).asDouble(), 0.25);
        // Six words give four trigrams but only two different ones, each twice. They are
        // lower-cased, so "Go" and "go" fall together.
        const auto t = StyleVector(QStringList{QStringLiteral("Go now go now go now")});
        QCOMPARE(t.topTrigrams.size(), std::size_t(2));
        QCOMPARE(t.topTrigrams[0].first, QStringLiteral("go now go"));
        // Halves round away from zero. 0.125, -1.125 and 0.8125 are exact in binary, so they are
        // true ties; rounding to even would give 0.12, -1.12 and 0.812.
        QCOMPARE(JsonText::rounded(0.125, 2), 0.13);
        QCOMPARE(JsonText::rounded(2.345, 2), 2.35);
        QCOMPARE(JsonText::rounded(-1.125, 2), -1.13);
        QCOMPARE(JsonText::rounded(0.8125, 3), 0.813);
    }

    // Profiles and off-voice lines; without embeddings the style scores stand alone.
    void voiceTools() {
        std::vector<ScriptElement> script{
            paragraph(ElementType::sceneHeading, QStringLiteral("INT. A"))};
        // Four statements of three words with a contraction, then an eleven-word question without
        // one. The last has to stand out by style alone, and five lines are the least the search
        // accepts.
        const QStringList lines{"I can't go.", "I won't go.", "I don't know.", "I can't say.",
                                "What on earth are you all doing here tonight without me?!"};
        for (const QString& line : lines) {
            script.push_back(paragraph(ElementType::character, QStringLiteral("MARA")));
            script.push_back(paragraph(ElementType::dialogue, line));
        }
        m_context->elements = script;
        const auto profile = object(
            run(characterVoiceProfileTool(), QStringLiteral("{\"character\":\"mara\"}"), m_context)
                .text);
        QCOMPARE(*profile.at(QStringLiteral("line_count")).asInt(), 5);
        QCOMPARE(*profile.at(QStringLiteral("character")).asString(), QStringLiteral("MARA"));
        QVERIFY(
            run(characterVoiceProfileTool(), QStringLiteral("{\"character\":\"joe\"}"), m_context)
                .text.startsWith(QLatin1String("No dialogue found for JOE.")));

        const auto flagged = object(
            run(findOffVoiceLinesTool(), QStringLiteral("{\"character\":\"MARA\"}"), m_context)
                .text);
        const auto& entries = *flagged.at(QStringLiteral("flagged")).asArray();
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(member(entries[0], "text"), lines.last());
        // Without embeddings the semantic distance is left out of the deviations rather than
        // reported as zero.
        QVERIFY(!entries[0]
                     .asObject()
                     ->at(QStringLiteral("deviations"))
                     .asObject()
                     ->count(QStringLiteral("semantic_distance")));
        // Cuts off the last cue together with its dialogue. That leaves four lines, one below the
        // minimum.
        m_context->elements->resize(m_context->elements->size() - 2);
        QCOMPARE(run(findOffVoiceLinesTool(), QStringLiteral("{\"character\":\"MARA\"}"), m_context)
                     .text,
                 QStringLiteral("MARA has fewer than 5 dialogue lines — not enough signal to "
                                "compute deviation."));
    }
};

VIVEVOD_REGISTER_TEST(ToolsTest);
#include "ToolsTest.moc"
