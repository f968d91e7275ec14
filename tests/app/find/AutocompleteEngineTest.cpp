/*
 * Checks which completions AutocompleteEngine offers for a paragraph's type, text and caret. A
 * table of cases runs against one fixed set of names and locations, each comparing both the order
 * of the entries and the suffix that accepting one would insert. A separate test covers the limit
 * on the list and accented letters.
 */
#include "find/AutocompleteEngine.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

using K = AutocompleteSuggestion::Kind;

// "display/suffix" pairs, in order.
QStringList describe(const std::vector<AutocompleteCandidate>& candidates) {
    QStringList out;
    for (const AutocompleteCandidate& c : candidates) {
        out << c.display + QLatin1Char('/') + c.suffix;
    }
    return out;
}

AutocompleteContext at(ElementType type, const QString& text, bool atEnd = true) {
    // Keeps the caret position and the flag consistent: the caret is either after the last
    // character or at 0.
    return AutocompleteContext{type, text, atEnd ? text.size() : 0, atEnd};
}

}  // namespace

class AutocompleteEngineTest : public QObject {
    Q_OBJECT

  private slots:
    void suggestions_data() {
        // The element type travels as an int and is cast back in the test. Each row must give its
        // values in the order of these columns.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<QStringList>("expected");
        const int cue = int(ElementType::character);
        const int heading = int(ElementType::sceneHeading);
        QTest::newRow("names in list order")
            << cue << "JO" << true << QStringList{"JOHN/HN", "JOANNA/ANNA", "JOHNNY/HNNY"};
        QTest::newRow("lower case")
            << cue << "jo" << true << QStringList{"JOHN/HN", "JOANNA/ANNA", "JOHNNY/HNNY"};
        QTest::newRow("caret not at the end") << cue << "JO" << false << QStringList{};
        QTest::newRow("only blanks") << cue << "   " << true << QStringList{};
        // Only the finished name is left out; JOHNNY, which begins with it, still has something to
        // add.
        QTest::newRow("a complete name is not offered")
            << cue << "JOHN" << true << QStringList{"JOHNNY/NY"};
        // The space after a known name ends name completion, so JOHNNY is no longer offered and
        // the extensions appear whole.
        QTest::newRow("known name and a space: the extensions")
            << cue << "JOHN " << true
            << QStringList{"(V.O.)/(V.O.)", "(O.S.)/(O.S.)", "(CONT'D)/(CONT'D)", "(MORE)/(MORE)"};
        // ZED is not a listed name, so the text is still completed as one. The space is not
        // counted as typed: three characters are dropped from ZEDDY, leaving DY.
        QTest::newRow("unknown name and a space")
            << cue << "ZED " << true << QStringList{"ZEDDY/DY"};
        // The parenthesis counts as typed, so "(V" takes two characters off "(V.O.)".
        QTest::newRow("extension begun") << cue << "JOHN (V" << true << QStringList{"(V.O.)/.O.)"};
        QTest::newRow("open parenthesis")
            << cue << "JOHN (" << true
            << QStringList{"(V.O.)/V.O.)", "(O.S.)/O.S.)", "(CONT'D)/CONT'D)", "(MORE)/MORE)"};
        QTest::newRow("complete extension") << cue << "JOHN (v.o.)" << true << QStringList{};
        // Matching ignores case, but the suffix keeps the entry's own, so accepting the third
        // entry here gives "KITchen Table".
        QTest::newRow("locations")
            << heading << "INT. KIT" << true
            << QStringList{"KITCHEN/CHEN", "KITE SHOP/E SHOP", "Kitchen Table/chen Table"};
        // KITCHEN is already complete and drops out. The space before "Table" is part of the
        // suffix.
        QTest::newRow("location case kept")
            << heading << "int. kitchen" << true << QStringList{"Kitchen Table/ Table"};
        QTest::newRow("no space after the prefix")
            << heading << "INT.KIT" << true
            << QStringList{"KITCHEN/CHEN", "KITE SHOP/E SHOP", "Kitchen Table/chen Table"};
        QTest::newRow("times of day") << heading << "EXT. PARK - N" << true
                                      << QStringList{"NIGHT/IGHT", "NIGHTTIME/IGHTTIME"};
        // Unlike a complete name, a complete time ends the list: NIGHTTIME also begins with NIGHT
        // but is not offered.
        QTest::newRow("complete time") << heading << "EXT. PARK - NIGHT" << true << QStringList{};
        QTest::newRow("two words")
            << heading << "EXT. PARK - moments" << true << QStringList{"MOMENTS LATER/ LATER"};
        // The separator takes one space only; the second stays in the typed part, and no time
        // begins with " N".
        QTest::newRow("leading space kept") << heading << "EXT. PARK -  N" << true << QStringList{};
        QTest::newRow("no prefix") << heading << "FADE IN:" << true << QStringList{};
        // Right-hand cues get no suggestions from the engine, although JO would match three names
        // in an ordinary cue.
        QTest::newRow("dual cue") << int(ElementType::dualDialogueCharacter) << "JO" << true
                                  << QStringList{};
        QTest::newRow("transition")
            << int(ElementType::transition) << "JO" << true << QStringList{};
    }

    void suggestions() {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, atEnd);
        QFETCH(QStringList, expected);
        AutocompleteEngine engine;
        engine.setCharacterCues({"JOHN", "JOANNA", "MARY", "JOHNNY", "ZEDDY"});
        engine.setLocations({"KITCHEN", "KITE SHOP", "Kitchen Table"});
        QCOMPARE(describe(engine.suggestions(at(ElementType(type), text, atEnd))), expected);
    }

    void limitsAndCharacters() {
        AutocompleteEngine engine;
        std::vector<QString> names;
        for (int i = 0; i < 12; ++i) {
            // Twelve names, ANNA to ANNL, more than the list may hold.
            names.push_back(QStringLiteral("ANN%1").arg(QChar(u'A' + i)));
        }
        engine.setCharacterCues(names);
        const auto found = engine.suggestions(at(ElementType::character, "ann"));
        QCOMPARE(found.size(), AutocompleteEngine::maxCandidates);
        // H is the eighth letter, so the first eight names are kept, in order.
        QCOMPARE(found.back().display, QStringLiteral("ANNH"));
        // The suffix drops as many user-perceived characters as were typed.
        engine.setCharacterCues({QString::fromUtf8("RE\u0301MY")});
        // The listed name spells its accented letter as E plus a combining mark, the typed text as
        // a single code point. Two typed characters must remove R and the whole accented letter;
        // dropping two code units would leave the mark in front of MY.
        const auto accented =
            engine.suggestions(at(ElementType::character, QString::fromUtf8("r\u00e9")));
        QCOMPARE(accented.size(), std::size_t(1));
        QCOMPARE(accented.front().suffix, QStringLiteral("MY"));
        // The prefix needs neither a dot nor a word boundary: INT is taken off INTERIOR and the
        // rest is returned unchanged.
        QCOMPARE(AutocompleteEngine::sceneHeadingRemainder("INTERIOR HALL"),
                 std::optional<QString>("ERIOR HALL"));
    }
};

VIVEVOD_REGISTER_TEST(AutocompleteEngineTest);
#include "AutocompleteEngineTest.moc"
