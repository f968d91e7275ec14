/*
 * Checks how LineSegmenter turns script elements into spoken segments: what text is read, who
 * reads it, and which identity hash a segment gets. The first tests call the static text helpers
 * with tables of input and expected output. The later ones pass (type, text) pairs through
 * segment(), or call segments() directly when variant folding, a narrator name or a scene range
 * matters. Identity is the thread through the second half: its exact bytes are pinned first, then
 * what does and does not change it, and last a long script is edited to show that untouched text
 * keeps its identities.
 */
#include "analysis/LineSegmenter.h"

#include "AnalysisTestSupport.h"
#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "support/TestRegistry.h"

#include <QCryptographicHash>
#include <QTest>

#include <map>

using namespace vivevod;
using namespace vivevod::analysistest;

namespace {

using Kind = LineSegmenter::Kind;
using Narration = LineSegmenter::Narration;
using Segment = LineSegmenter::Segment;

// Folding is off and the narrator is NARRATOR unless a test says otherwise. The expected hashes in
// identityHashesTheDocumentedBytes() contain that name, so changing the default here breaks them.
LineSegmenter::Options options(Narration narration, bool fold = false,
                               const QString& narrator = QStringLiteral("NARRATOR")) {
    return LineSegmenter::Options(narration, fold, narrator);
}

// Folding cannot be turned on through this helper. Tests about variants or another narrator call
// LineSegmenter::segments() with their own options.
std::vector<Segment> segment(const Pairs& pairs, Narration narration = Narration::full,
                             const std::map<QString, CharacterInfo>& data = {}) {
    return LineSegmenter::segments(elements(pairs), data, options(narration));
}

// Gives 64 lower-case hexadecimal digits, two for each of the 32 bytes, the form in which
// identities are compared.
QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A deterministic feature-length script: 240 scenes of twelve elements each (a heading, action,
// four exchanges with one parenthetical, a transition).
std::vector<ScriptElement> featureScript() {
    // With four names and (s + e) % 4, the four exchanges of a scene go to four different
    // speakers, and the first speaker moves on by one with each scene. The scene number is part of
    // the headings, actions and lines, so their contents differ between scenes.
    const QStringList names = {QStringLiteral("MARA"), QStringLiteral("JONAH"),
                               QStringLiteral("DR. OKAFOR"), QStringLiteral("LENA")};
    std::vector<ScriptElement> list;
    for (int s = 0; s < 240; ++s) {
        list.push_back(
            element(ElementType::sceneHeading, QStringLiteral("INT. ROOM %1 - NIGHT").arg(s)));
        list.push_back(element(ElementType::action,
                               QStringLiteral("The rain keeps on at the window, take %1.").arg(s)));
        for (int e = 0; e < 4; ++e) {
            list.push_back(element(ElementType::character, names.at((s + e) % names.size())));
            if (e == 2) {
                // The one parenthetical sits in the third exchange and brings the scene to twelve
                // elements: heading, action, four cues, four lines, this and the transition. The
                // edit test finds scenes by multiplying by twelve, so that number must hold.
                list.push_back(element(ElementType::parenthetical, QStringLiteral("(quietly)")));
            }
            // The first arg() fills %1 with the exchange and the second fills %2 with the scene.
            // The asterisks make the spoken text differ from the source, so the map below has to
            // be keyed by element content and not by spoken text.
            list.push_back(
                element(ElementType::dialogue,
                        QStringLiteral("Line %1 of scene %2, said *plainly*.").arg(e).arg(s)));
        }
        list.push_back(element(ElementType::transition, QStringLiteral("CUT TO:")));
    }
    return list;
}

// The identities of the lines and of the narrated units, keyed by the element content they came
// from (every content of featureScript() is distinct apart from cues and parentheticals).
std::map<QString, QString> identitiesBySource(const std::vector<ScriptElement>& list,
                                              const std::vector<Segment>& segments) {
    std::map<QString, QString> result;
    // The list must be the one the segments were made from, as elementIndex() is a position in it.
    // Equal contents share one entry: the 240 transitions all read "CUT TO:", so the map for
    // featureScript() has 240 * 6 + 1 = 1441 entries for 1680 segments.
    for (const Segment& s : segments) {
        result[*list[std::size_t(s.elementIndex())].content] = s.identity();
    }
    return result;
}

}  // namespace

class LineSegmenterTest : public QObject {
    Q_OBJECT

  private slots:
    void normalize_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Asterisks and underscores are removed wherever they stand, in the middle of a word as
        // well, so "a_b" becomes "ab".
        QTest::newRow("emphasis markers everywhere")
            << QStringLiteral("**Bold** and __under__ with *it*al_ics_ a_b")
            << QStringLiteral("Bold and under with italics ab");
        // White space here goes beyond the plain space: tab, line breaks, the line separator
        // U+2028 and the no-break space U+00A0. A run of them becomes one space, and at the ends
        // nothing is left.
        QTest::newRow("line breaks and runs of white space")
            << QStringLiteral("  Hello,\n\tthere\r\n  you\u2028again \u00A0 ")
            << QStringLiteral("Hello, there you again");
        QTest::newRow("only markers and space") << QStringLiteral(" ** _ \n") << QString();
        QTest::newRow("already normal")
            << QStringLiteral("Hi there.") << QStringLiteral("Hi there.");
        QTest::newRow("trailing space") << QStringLiteral("Hi ") << QStringLiteral("Hi");
        QTest::newRow("double space") << QStringLiteral("Hi  there") << QStringLiteral("Hi there");
        QTest::newRow("empty") << QString() << QString();
    }

    void normalize() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LineSegmenter::normalize(text), expected);
    }

    void stripEmphasisKeepsInnerWhiteSpace() {
        // Unlike normalize(), this keeps the paragraph break and the double space inside the text.
        // Only the markers and the white space at both ends go.
        QCOMPARE(LineSegmenter::stripEmphasis(QStringLiteral("  *Hi*\n\nthere  _you_ \n")),
                 QStringLiteral("Hi\n\nthere  you"));
    }

    // The prefix is spelled out, a dash with spaces around it ends a sentence, and the words of an
    // upper-case heading are recased. For example "INT. KITCHEN - DAY" loses its dash and is read
    // as three short sentences, with a full stop added at the end.
    void spokenHeading_data() {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("expected");
        QTest::newRow("interior") << QStringLiteral("INT. KITCHEN - DAY")
                                  << QStringLiteral("Interior. Kitchen. Day.");
        QTest::newRow("apostrophes") << QStringLiteral("EXT. O'NEILL'S GARAGE - NIGHT")
                                     << QStringLiteral("Exterior. O'neill's Garage. Night.");
        // TV has only two letters and is left as it is, since short words like this are often read
        // letter by letter.
        QTest::newRow("two-letter word kept") << QStringLiteral("INT. TV STUDIO - DAY")
                                              << QStringLiteral("Interior. TV Studio. Day.");
        QTest::newRow("interior/exterior") << QStringLiteral("INT./EXT. CAR - DAY")
                                           << QStringLiteral("Interior, exterior. Car. Day.");
        QTest::newRow("I/E") << QStringLiteral("I/E CAR - DAY")
                             << QStringLiteral("Interior, exterior. Car. Day.");
        QTest::newRow("EXT-INT") << QStringLiteral("EXT-INT. PORCH")
                                 << QStringLiteral("Exterior, interior. Porch.");
        QTest::newRow("establishing")
            << QStringLiteral("EST. CITY - DAWN") << QStringLiteral("Establishing. City. Dawn.");
        QTest::newRow("no prefix")
            << QStringLiteral("KITCHEN - DAY") << QStringLiteral("Kitchen. Day.");
        QTest::newRow("prefix alone") << QStringLiteral("INT.") << QStringLiteral("Interior.");
        // The prefix is recognised in lower case too, but the words after it are not capitalised:
        // recasing is for text written in capitals.
        QTest::newRow("mixed case keeps the rest")
            << QStringLiteral("int. kitchen - day") << QStringLiteral("Interior. kitchen. day.");
        // The en dash and the em dash part the heading as the hyphen does, and two em dashes
        // together make a single break, not an empty sentence between them.
        QTest::newRow("dashes") << QStringLiteral("INT. HALL \u2013 NIGHT \u2014\u2014 LATER")
                                << QStringLiteral("Interior. Hall. Night. Later.");
        QTest::newRow("hyphen inside a word is no separator")
            << QStringLiteral("EXT. JEAN-PAUL'S LOFT-ROOF - DAY")
            << QStringLiteral("Exterior. Jean-Paul's Loft-Roof. Day.");
        // Text that already ends with a question mark gets no full stop after it.
        QTest::newRow("final question mark kept")
            << QStringLiteral("INT. WHERE?") << QStringLiteral("Interior. Where?");
        QTest::newRow("empty") << QString() << QString();
    }

    void spokenHeading() {
        QFETCH(QString, heading);
        QFETCH(QString, expected);
        QCOMPARE(LineSegmenter::spokenHeading(heading), expected);
    }

    // The first letter of a word stays upper case and the following ones are lowered. A hyphen, a
    // slash or an opening parenthesis lets the next letter stay upper case again, while an
    // apostrophe does not, hence "Jean-Paul" but "O'brien".
    void recaseWord_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hyphen") << QStringLiteral("JEAN-PAUL") << QStringLiteral("Jean-Paul");
        QTest::newRow("apostrophe") << QStringLiteral("O'BRIEN") << QStringLiteral("O'brien");
        QTest::newRow("parenthesis") << QStringLiteral("(CONT'D)") << QStringLiteral("(Cont'd)");
        // The digit does not use up the capital: the first letter after it, R, stays upper case
        // and only D is lowered.
        QTest::newRow("digit keeps the flag") << QStringLiteral("3RD") << QStringLiteral("3Rd");
        QTest::newRow("slash") << QStringLiteral("DAY/NIGHT") << QStringLiteral("Day/Night");
        QTest::newRow("two letters unchanged") << QStringLiteral("TV") << QStringLiteral("TV");
        QTest::newRow("lone dash") << QStringLiteral("-") << QStringLiteral("-");
        // The combining accent belongs to the E before it. The pair counts as the first letter, so
        // C is the first one to be lowered.
        QTest::newRow("accented, decomposed")
            << QStringLiteral("E\u0301COLE") << QStringLiteral("E\u0301cole");
        // Length is measured in what a reader sees as letters. This word is two of them, so it is
        // kept like TV, although it takes more than two UTF-16 code units; counting code units
        // would lower the second E.
        QTest::newRow("two clusters of three code units")
            << QStringLiteral("E\u0301E\u0301") << QStringLiteral("E\u0301E\u0301");
    }

    void recaseWord() {
        QFETCH(QString, word);
        QFETCH(QString, expected);
        QCOMPARE(LineSegmenter::recaseWord(word), expected);
    }

    void titleCaseWordsKeepsRunsOfSpaces() {
        // Only the words change. The double space and the trailing space come through, so callers
        // that need clean spacing have to normalise the text as well.
        QCOMPARE(LineSegmenter::titleCaseWords(QStringLiteral("OLD  MILL ROAD ")),
                 QStringLiteral("Old  Mill Road "));
    }

    // Marks and spaces at the end are dropped, the words are recased and one full stop is added.
    // The two-letter TO does become "To" here, unlike TV in recaseWord(). The last column says
    // whether there is anything to read at all.
    void spokenTransition_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("spoken");
        QTest::newRow("cut to") << QStringLiteral("CUT TO:") << QStringLiteral("Cut To.") << true;
        QTest::newRow("fade out") << QStringLiteral("FADE OUT.") << QStringLiteral("Fade Out.")
                                  << true;
        QTest::newRow("several marks")
            << QStringLiteral(" SMASH CUT TO:.: ") << QStringLiteral("Smash Cut To.") << true;
        // A fade-in is not read, with or without its colon and in either case. The missing value
        // is how a caller learns that it should make no segment.
        QTest::newRow("fade in") << QStringLiteral("FADE IN:") << QString() << false;
        QTest::newRow("fade in, lower case") << QStringLiteral("fade in") << QString() << false;
        QTest::newRow("only marks") << QStringLiteral(" :. ") << QString() << false;
        QTest::newRow("letter after a parenthesis")
            << QStringLiteral("(BACK TO) SCENE:") << QStringLiteral("(Back To) Scene.") << true;
    }

    void spokenTransition() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, spoken);
        const auto result = LineSegmenter::spokenTransition(text);
        // On a mismatch QCOMPARE leaves the function, so the value is dereferenced below only when
        // it is really there.
        QCOMPARE(result.has_value(), spoken);
        if (spoken) {
            QCOMPARE(*result, expected);
        }
    }

    void parentheticalTag_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beat") << QStringLiteral("(beat)") << QStringLiteral("beat");
        QTest::newRow("spaced") << QStringLiteral("  ( softly )\n") << QStringLiteral("softly");
        // An empty pair gives an empty tag, not the literal parentheses. Within a speech this
        // clears an earlier tag, as laterParentheticalWinsAndEmptyOneClears() shows.
        QTest::newRow("empty pair") << QStringLiteral("()") << QString();
        QTest::newRow("unclosed") << QStringLiteral("(beat") << QStringLiteral("beat");
        QTest::newRow("no parentheses") << QStringLiteral("beat") << QStringLiteral("beat");
        // Only the outermost pair is taken off. Removing every closing parenthesis at the end
        // would leave "(again" unbalanced.
        QTest::newRow("inner parenthesis stays")
            << QStringLiteral("(to Bob (again))") << QStringLiteral("to Bob (again)");
    }

    void parentheticalTag() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LineSegmenter::parentheticalTag(text), expected);
    }

    void emptyElementListGivesNothing() { QVERIFY(segment({}).empty()); }

    void sceneIndicesCountHeadingsEvenWhenNotNarrated() {
        const Pairs pairs = {
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::dialogue, QStringLiteral("Before.")},
            {ElementType::sceneHeading, QStringLiteral("INT. ONE")},
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::dialogue, QStringLiteral("First.")},
            {ElementType::sceneHeading, QStringLiteral("INT. TWO")},
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::dialogue, QStringLiteral("Second.")},
        };
        // With no narration the headings give no segments, yet they must still be counted, or
        // scene numbers would depend on the narration setting. Text above the first heading has
        // scene index -1.
        const auto segments = segment(pairs, Narration::none);
        QCOMPARE(segments.size(), std::size_t(3));
        QCOMPARE(segments[0].sceneIndex(), -1);
        QCOMPARE(segments[0].elementIndex(), 1);
        QCOMPARE(segments[1].sceneIndex(), 0);
        QCOMPARE(segments[1].elementIndex(), 4);
        QCOMPARE(segments[2].sceneIndex(), 1);
    }

    void speechCarriesCueNameAndTag() {
        // The cue gives the name in capitals and without its extension. The parenthetical is no
        // segment of its own: it becomes the tag of the next line and is then used up, so the
        // second line of the same speech has none.
        const auto segments = segment({
            {ElementType::character, QStringLiteral("Bob (V.O.)")},
            {ElementType::parenthetical, QStringLiteral("(beat)")},
            {ElementType::dialogue, QStringLiteral("Hi.")},
            {ElementType::dialogue, QStringLiteral("Again.")},
        });
        QCOMPARE(segments.size(), std::size_t(2));
        const Segment& first = segments[0];
        QCOMPARE(first.kind(), Kind::line);
        QCOMPARE(first.character(), QStringLiteral("BOB"));
        QCOMPARE(first.cueName(), std::optional<QString>(QStringLiteral("BOB")));
        QCOMPARE(first.tag(), std::optional<QString>(QStringLiteral("beat")));
        QCOMPARE(first.text(), QStringLiteral("Hi."));
        QCOMPARE(first.sourceText(), QStringLiteral("Hi."));
        QVERIFY(!first.isNarration());
        QCOMPARE(segments[1].tag(), std::optional<QString>());
        QCOMPARE(segments[1].cueName(), std::optional<QString>(QStringLiteral("BOB")));
    }

    void laterParentheticalWinsAndEmptyOneClears_data() {
        QTest::addColumn<QString>("second");
        QTest::addColumn<std::optional<QString>>("tag");
        QTest::newRow("later wins")
            << QStringLiteral("(softly)") << std::optional<QString>(QStringLiteral("softly"));
        QTest::newRow("empty clears") << QStringLiteral("()") << std::optional<QString>();
    }

    void laterParentheticalWinsAndEmptyOneClears() {
        QFETCH(QString, second);
        QFETCH(std::optional<QString>, tag);
        // Both parentheticals come before the line, so the second decides alone. With "()" the
        // line ends up with no tag at all, not with the earlier "beat".
        const auto segments = segment({
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::parenthetical, QStringLiteral("(beat)")},
            {ElementType::parenthetical, second},
            {ElementType::dialogue, QStringLiteral("Hi.")},
        });
        QCOMPARE(segments.size(), std::size_t(1));
        QCOMPARE(segments[0].tag(), tag);
    }

    // The last column tells whether the line after the element still belongs to BOB. Of the types
    // listed only the page break lets the speech run on; an empty action and a fade-in end it even
    // though they would not be read themselves.
    void whatEndsASpeech_data() {
        QTest::addColumn<ElementType>("between");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("speechGoesOn");
        QTest::newRow("page break") << ElementType::pageBreak << QString() << true;
        QTest::newRow("empty action") << ElementType::action << QString() << false;
        QTest::newRow("action") << ElementType::action << QStringLiteral("He waits.") << false;
        QTest::newRow("transition")
            << ElementType::transition << QStringLiteral("CUT TO:") << false;
        QTest::newRow("fade in") << ElementType::transition << QStringLiteral("FADE IN:") << false;
        QTest::newRow("synopsis") << ElementType::synopsis << QStringLiteral("Later") << false;
        QTest::newRow("section") << ElementType::section << QStringLiteral("Act") << false;
        QTest::newRow("untyped") << ElementType::none << QString() << false;
        QTest::newRow("heading") << ElementType::sceneHeading << QStringLiteral("INT. X") << false;
    }

    void whatEndsASpeech() {
        QFETCH(ElementType, between);
        QFETCH(QString, content);
        QFETCH(bool, speechGoesOn);
        // Actions are not narrated, so only the lines and headings can appear.
        const auto segments = segment(
            {
                {ElementType::character, QStringLiteral("BOB")},
                {ElementType::dialogue, QStringLiteral("One.")},
                {between, content},
                {ElementType::dialogue, QStringLiteral("Two.")},
            },
            Narration::none);
        // When the speech has ended, the second line has no speaker, and without narration no one
        // reads it. So one segment means that the speech ended and two mean that it went on.
        QCOMPARE(segments.size(), std::size_t(speechGoesOn ? 2 : 1));
        QCOMPARE(segments.back().kind(), Kind::line);
    }

    // A line with no one to speak it (no cue above it, or a cue that names nobody) is read by
    // the narrator when everything is narrated, as a lyric no one sings; under a cue it is the
    // speaker's.
    void lineWithoutSpeakerIsNarratedOnlyInFullNarration_data() {
        QTest::addColumn<ElementType>("type");
        QTest::addColumn<QString>("cue");  // none when empty
        QTest::addColumn<Narration>("narration");
        QTest::addColumn<bool>("narrated");
        // An empty cue means that the test adds no cue element. The caret and the bare extension
        // do add one, but it names nobody. Five entries in three narration modes make fifteen
        // rows.
        const struct {
            const char* name;
            ElementType type;
            const char* cue;
        } lines[] = {
            {"lyric", ElementType::lyric, ""},
            {"dialogue", ElementType::dialogue, ""},
            {"right-hand dialogue", ElementType::dualDialogue, ""},
            {"dialogue under a bare caret", ElementType::dialogue, "^"},
            {"dialogue under a bare extension", ElementType::dialogue, " (V.O.) "},
        };
        for (const auto& line : lines) {
            QTest::addRow("%s, full", line.name)
                << line.type << QString::fromLatin1(line.cue) << Narration::full << true;
            QTest::addRow("%s, headings", line.name)
                << line.type << QString::fromLatin1(line.cue) << Narration::headings << false;
            QTest::addRow("%s, none", line.name)
                << line.type << QString::fromLatin1(line.cue) << Narration::none << false;
        }
    }

    void lineWithoutSpeakerIsNarratedOnlyInFullNarration() {
        QFETCH(ElementType, type);
        QFETCH(QString, cue);
        QFETCH(Narration, narration);
        QFETCH(bool, narrated);
        // The line is the last element in both forms, at index 0 without a cue and 1 with one,
        // which is why its expected index is size() - 1.
        Pairs alone;
        if (!cue.isEmpty()) {
            alone.push_back({ElementType::character, cue});
        }
        alone.push_back({type, QStringLiteral("La la.")});
        const auto read = segment(alone, narration);
        QCOMPARE(read.size(), std::size_t(narrated ? 1 : 0));
        if (narrated) {
            // The narrated line has the kind action, not line, although it comes from a dialogue
            // or lyric element. The kind therefore tells who reads the text, not which element
            // type it came from.
            QCOMPARE(read[0].kind(), Kind::action);
            QCOMPARE(read[0].character(), QStringLiteral("NARRATOR"));
            QCOMPARE(read[0].elementIndex(), qsizetype(alone.size() - 1));
            QCOMPARE(read[0].text(), QStringLiteral("La la."));
        }
        // The same element under a cue with a name is the control: it is ANN's line in all three
        // narration modes.
        const auto spoken = segment(
            {{ElementType::character, QStringLiteral("ANN")}, {type, QStringLiteral("La la.")}},
            narration);
        QCOMPARE(spoken.size(), std::size_t(1));
        QCOMPARE(spoken[0].kind(), Kind::line);
        QCOMPARE(spoken[0].character(), QStringLiteral("ANN"));
    }

    void narrationDecidesWhatIsRead_data() {
        QTest::addColumn<Narration>("narration");
        QTest::addColumn<QList<int>>("kinds");
        // The kinds are kept as ints so that the whole expected order fits in one list column.
        const auto k = [](Kind kind) { return int(kind); };
        QTest::newRow("full") << Narration::full
                              << QList<int>{k(Kind::heading), k(Kind::action), k(Kind::line),
                                            k(Kind::transition)};
        QTest::newRow("headings") << Narration::headings
                                  << QList<int>{k(Kind::heading), k(Kind::line)};
        QTest::newRow("none") << Narration::none << QList<int>{k(Kind::line)};
    }

    void narrationDecidesWhatIsRead() {
        QFETCH(Narration, narration);
        QFETCH(QList<int>, kinds);
        // Seven elements give at most four segments. The cue only names a speaker, and the blank
        // action and the fade-in are left out even when everything is narrated.
        const auto segments = segment(
            {
                {ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - DAY")},
                {ElementType::action, QStringLiteral("Pots  *boil*.")},
                {ElementType::action, QStringLiteral("  ")},
                {ElementType::character, QStringLiteral("ANN")},
                {ElementType::dialogue, QStringLiteral("Hot.")},
                {ElementType::transition, QStringLiteral("CUT TO:")},
                {ElementType::transition, QStringLiteral("FADE IN:")},
            },
            narration);
        QList<int> actual;
        for (const Segment& s : segments) {
            actual.append(int(s.kind()));
        }
        QCOMPARE(actual, kinds);
        // The positions below hold for full narration only: the other modes give one or two
        // segments, and index 3 would be out of range.
        if (narration == Narration::full) {
            QCOMPARE(segments[0].text(), QStringLiteral("Interior. Kitchen. Day."));
            QCOMPARE(segments[0].sourceText(), QStringLiteral("INT. KITCHEN - DAY"));
            QCOMPARE(segments[0].cueName(), std::optional<QString>());
            QCOMPARE(segments[1].text(), QStringLiteral("Pots boil."));
            QCOMPARE(segments[3].text(), QStringLiteral("Cut To."));
            QCOMPARE(segments[3].sourceText(), QStringLiteral("CUT TO:"));
        }
    }

    void aliasesAndVariantFolding() {
        std::map<QString, CharacterInfo> data;
        CharacterInfo robert;
        // The alias is written "Bob" and the cue "BOB", so aliases are matched without regard to
        // case. The key ROBERT is the name that the segments then carry.
        robert.aliases = std::vector<QString>{QStringLiteral("Bob")};
        data[QStringLiteral("ROBERT")] = robert;
        const auto list = elements({
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::dialogue, QStringLiteral("Hi.")},
            {ElementType::character, QStringLiteral("YOUNG ANN")},
            {ElementType::dialogue, QStringLiteral("Me.")},
            {ElementType::character, QStringLiteral("ANN")},
            {ElementType::dialogue, QStringLiteral("Me too.")},
            {ElementType::dialogue, QStringLiteral("Really.")},
        });
        const auto folded = LineSegmenter::segments(list, data, options(Narration::none, true));
        QCOMPARE(folded.size(), std::size_t(4));
        QCOMPARE(folded[0].character(), QStringLiteral("ROBERT"));
        // Folding and aliases change who the line belongs to, while cueName() keeps what the
        // script says above the speech.
        QCOMPARE(folded[0].cueName(), std::optional<QString>(QStringLiteral("BOB")));
        QCOMPARE(folded[1].character(), QStringLiteral("ANN"));
        QCOMPARE(folded[1].cueName(), std::optional<QString>(QStringLiteral("YOUNG ANN")));

        const auto unfolded = LineSegmenter::segments(list, data, options(Narration::none));
        QCOMPARE(unfolded[1].character(), QStringLiteral("YOUNG ANN"));
        // The character is part of the hash, so turning folding on or off gives this line another
        // identity. Anything stored under the old identity would no longer be found for it.
        QVERIFY(unfolded[1].identity() != folded[1].identity());
    }

    void cueCleaningBeforeNaming() {
        // White space, emphasis markers and the dual dialogue caret are all removed before the
        // name is put in capitals. One left in place would make a second character out of the same
        // person.
        const auto segments = segment({
            {ElementType::dualDialogueCharacter, QStringLiteral("  **mary** ^ ")},
            {ElementType::dualDialogue, QStringLiteral("Yes.")},
        });
        QCOMPARE(segments.size(), std::size_t(1));
        QCOMPARE(segments[0].character(), QStringLiteral("MARY"));
    }

    void identityHashesTheDocumentedBytes() {
        const auto segments = segment({
            {ElementType::sceneHeading, QStringLiteral("INT. X")},
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::parenthetical, QStringLiteral("(beat)")},
            {ElementType::dialogue, QStringLiteral("Hi.")},
        });
        QCOMPARE(segments.size(), std::size_t(2));
        // The hashed bytes are kind, character, spoken text and tag, each followed by a zero byte:
        // 5 + 4 + 4 + 5 = 18. The length has to be given because QByteArray would otherwise stop
        // at the first zero byte.
        QCOMPARE(segments[1].identity(), sha256Hex(QByteArray("line\0BOB\0Hi.\0beat\0", 18)));
        // A heading hashes the narrator's name and the expanded text, not the source "INT. X". Its
        // missing tag leaves only the closing zero byte, so 8 + 9 + 13 + 1 = 31.
        QCOMPARE(segments[0].identity(),
                 sha256Hex(QByteArray("heading\0NARRATOR\0Interior. X.\0\0", 31)));
        QCOMPARE(segments[0].identity().size(), 64);

        // Accented letters are hashed as UTF-8, two bytes each here: 5 + 4 + 6 + 1 = 16. No source
        // text is passed, and sourceText() then gives the spoken text.
        const Segment accented(0, 0, Kind::line, QStringLiteral("Z\u00C9"), std::nullopt,
                               QStringLiteral("\u00E9t\u00E9"), std::nullopt);
        QCOMPARE(accented.identity(),
                 sha256Hex(QByteArray("line\0Z\xC3\x89\0\xC3\xA9t\xC3\xA9\0\0", 16)));
        QCOMPARE(accented.sourceText(), QStringLiteral("\u00E9t\u00E9"));
    }

    void identityIgnoresPositionAndFollowsContent() {
        const Segment a(0, 3, Kind::line, QStringLiteral("BOB"), QStringLiteral("BOB"),
                        QStringLiteral("Hi."), std::nullopt);
        // Scene, element, cue name and source text all differ from the first segment, and the
        // identity is still the same. Equality compares more than the identity, so the two must
        // not be used in place of each other.
        const Segment b(7, 42, Kind::line, QStringLiteral("BOB"), QStringLiteral("BOBBY"),
                        QStringLiteral("Hi."), std::nullopt, QStringLiteral("other source"));
        QCOMPARE(a.identity(), b.identity());
        QVERIFY(!(a == b));
        const Segment tagged(0, 3, Kind::line, QStringLiteral("BOB"), QStringLiteral("BOB"),
                             QStringLiteral("Hi."), QStringLiteral(""));
        QVERIFY(tagged.identity() == a.identity());  // an empty tag adds no bytes either
        const Segment otherKind(0, 3, Kind::action, QStringLiteral("BOB"), std::nullopt,
                                QStringLiteral("Hi."), std::nullopt);
        QVERIFY(otherKind.identity() != a.identity());
    }

    void narratorNameChangesOnlyNarratedIdentities() {
        const auto list = elements({
            {ElementType::sceneHeading, QStringLiteral("INT. X")},
            {ElementType::action, QStringLiteral("Rain.")},
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::dialogue, QStringLiteral("Hi.")},
            {ElementType::transition, QStringLiteral("CUT TO:")},
        });
        const auto one = LineSegmenter::segments(list, {}, options(Narration::full));
        const auto two = LineSegmenter::segments(
            list, {}, options(Narration::full, false, QStringLiteral("VOICE")));
        QCOMPARE(one.size(), two.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            // Both sides are booleans: the identities must match exactly when the segment is not
            // narration. This catches a narrator name leaking into BOB's line as well as one
            // missing from the heading, action or transition.
            QCOMPARE(one[i].identity() == two[i].identity(), !one[i].isNarration());
        }
    }

    void segmentsInScenes() {
        const auto all = segment({
            {ElementType::action, QStringLiteral("Before.")},
            {ElementType::sceneHeading, QStringLiteral("INT. A")},
            {ElementType::action, QStringLiteral("In A.")},
            {ElementType::sceneHeading, QStringLiteral("INT. B")},
            {ElementType::sceneHeading, QStringLiteral("INT. C")},
            {ElementType::action, QStringLiteral("In C.")},
        });
        // Both ends of a range are included, so {2, 2} is the third scene alone, heading and
        // action. The indices are those that the segments already carry; the script itself is not
        // needed again.
        const auto third = LineSegmenter::segments(all, LineSegmenter::SceneRange{2, 2});
        QCOMPARE(third.size(), std::size_t(2));
        QCOMPARE(third[0].text(), QStringLiteral("Interior. C."));
        QCOMPARE(third[1].text(), QStringLiteral("In C."));
        // Index -1 selects what stands before the first heading, which no range starting at 0
        // would reach.
        const auto leading = LineSegmenter::segments(all, LineSegmenter::SceneRange{-1, -1});
        QCOMPARE(leading.size(), std::size_t(1));
        QCOMPARE(leading[0].text(), QStringLiteral("Before."));
        // The first scene gives its heading and action, the second only a heading, which makes
        // three. A range past the last scene, checked next, gives an empty result and no error.
        QCOMPARE(LineSegmenter::segments(all, LineSegmenter::SceneRange{0, 1}).size(),
                 std::size_t(3));
        QVERIFY(LineSegmenter::segments(all, LineSegmenter::SceneRange{3, 9}).empty());
    }

    void characterCountCountsWhatAReaderSees() {
        const Segment s(0, 0, Kind::line, QStringLiteral("A"), std::nullopt,
                        QStringLiteral("e\u0301 \U0001F1EB\U0001F1F7!"), std::nullopt);
        // The letter with its combining accent, the space, the flag made of two regional
        // indicators and the exclamation mark are four characters to a reader but eight UTF-16
        // code units.
        QCOMPARE(s.characterCount(), 4);
    }

    // Editing, adding or removing some paragraphs of a feature-length script leaves the identity
    // of every other spoken unit as it was.
    void featureLengthIdentitiesSurviveUnrelatedEdits() {
        std::vector<ScriptElement> list = featureScript();
        const auto before = LineSegmenter::segments(list, {}, options(Narration::full, true));
        // Seven of the twelve elements in a scene are read: heading, action, four lines and the
        // transition. The cues and the parenthetical only add a name or a tag.
        QCOMPARE(before.size(), std::size_t(240 * 7));
        const auto beforeIds = identitiesBySource(list, before);

        // An edited action line, a new scene at the top, a removed scene in the middle.
        std::vector<ScriptElement> edited = list;
        edited[1].content = QStringLiteral("The rain stops.");
        // The heading is copied before its scene is erased. The scene in the middle must also go
        // before the new one is put in at the top, as the insertion moves everything by three and
        // 100 * 12 would no longer be the start of a scene.
        const QString removedHeading = *edited[100 * 12].content;
        edited.erase(edited.begin() + 100 * 12, edited.begin() + 101 * 12);
        edited.insert(edited.begin(),
                      {element(ElementType::sceneHeading, QStringLiteral("EXT. PIER")),
                       element(ElementType::character, QStringLiteral("NEWCOMER")),
                       element(ElementType::dialogue, QStringLiteral("Hello."))});
        const auto after = LineSegmenter::segments(edited, {}, options(Narration::full, true));
        const auto afterIds = identitiesBySource(edited, after);

        // Counting the comparisons keeps the loop from passing with nothing compared: if sources
        // stopped matching, every entry would be skipped.
        int compared = 0;
        for (const auto& [source, identity] : afterIds) {
            const auto old = beforeIds.find(source);
            if (old == beforeIds.end()) {
                continue;  // new or edited text
            }
            QCOMPARE(identity, old->second);
            ++compared;
        }
        // Every text but the edited action and the removed scene's heading, action and four lines
        // kept its identity (its transition reads like every other one).
        QCOMPARE(compared, int(beforeIds.size()) - 1 - 6);
        QVERIFY(!afterIds.contains(removedHeading));
        // Element indices and scene indices moved with the edits.
        QCOMPARE(after[3].sceneIndex(), 1);
    }

    void rawValues() {
        // Converting to the raw value and back over the listed values shows that no two of them
        // share a string and that none is missing from the reverse lookup.
        for (Narration narration : LineSegmenter::allNarrations) {
            QCOMPARE(LineSegmenter::narrationFromRawValue(LineSegmenter::rawValue(narration)),
                     std::optional<Narration>(narration));
        }
        for (Kind kind : LineSegmenter::allKinds) {
            QCOMPARE(LineSegmenter::kindFromRawValue(LineSegmenter::rawValue(kind)),
                     std::optional<Kind>(kind));
        }
        QCOMPARE(LineSegmenter::rawValue(Narration::headings), QStringLiteral("headings"));
        QCOMPARE(LineSegmenter::rawValue(Kind::line), QStringLiteral("line"));
        // The lookup is exact: another case or a plural gives no value rather than the nearest
        // match.
        QCOMPARE(LineSegmenter::narrationFromRawValue(u"Full"), std::optional<Narration>());
        QCOMPARE(LineSegmenter::kindFromRawValue(u"lines"), std::optional<Kind>());
    }

    void jsonForm() {
        // The canonical style puts no space after the comma, so the output can be compared byte
        // for byte.
        json::Writer writer(json::Writer::Style::Canonical);
        writer.beginArray();
        LineSegmenter::toJson(Narration::headings, writer);
        LineSegmenter::toJson(Kind::transition, writer);
        writer.endArray();
        const auto bytes = writer.finish();
        QVERIFY(bytes.has_value());
        QCOMPARE(*bytes, QByteArray("[\"headings\",\"transition\"]"));

        const auto doc = json::Document::parse(QByteArray("[\"none\", \"bogus\"]"));
        QVERIFY(doc.has_value());
        std::vector<json::Ref> values;
        for (json::Ref value : doc->root().elements()) {
            values.push_back(value);
        }
        QCOMPARE(values.size(), std::size_t(2));
        // Each value gets its own context, so the failure of the second cannot show up in the
        // check of the first.
        json::DecodeContext good;
        QCOMPARE(LineSegmenter::narrationFromJson(values[0], good), Narration::none);
        QVERIFY(!good.failed());
        json::DecodeContext bad;
        // A failed decode is reported through the context and not by the return value, which is
        // dropped here. Callers have to ask failed() before they use the result.
        LineSegmenter::narrationFromJson(values[1], bad);
        QVERIFY(bad.failed());
    }
};

// Registration names the class, so it follows the definition. The .moc include after it brings in
// the meta-object code that Q_OBJECT needs when a class is defined in a .cpp file.
VIVEVOD_REGISTER_TEST(LineSegmenterTest);
#include "LineSegmenterTest.moc"
