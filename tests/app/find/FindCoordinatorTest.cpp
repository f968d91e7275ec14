#include "app/editor/ViewTestSupport.h"

#include "editor/view/EditorFindSupport.h"
#include "editor/view/EditorNavigator.h"
#include "find/FindCoordinator.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

std::vector<ScriptElement> potScript() {
    return {
        element(ElementType::sceneHeading, "INT. KITCHEN - NIGHT"),
        element(ElementType::action, "Mara scrubs the pot. The pot shines."),
        element(ElementType::character, "MARA"),
        element(ElementType::parenthetical, "(quietly)"),
        element(ElementType::dialogue, "The pot is clean."),
        element(ElementType::dualDialogueCharacter, "BOB ^"),
        element(ElementType::dualDialogue, "Pot? What pot?"),
        element(ElementType::sceneHeading, "EXT. GARDEN - DAY"),
        element(ElementType::character, "bob (V.O.)"),
        element(ElementType::dialogue, "I buried the pot."),
    };
}

struct CoordinatorFixture {
    CanvasFixture canvas{potScript()};
    FindCoordinator find;
    CoordinatorFixture() { find.setHost(partsOf(*canvas.view)); }
    EditorEngine& engine() { return *partsOf(*canvas.view).document; }
    QString text() const { return canvas.text(); }
    // Writes `with` over `range` as typing would (the editor's replace operation).
    void edit(TextRange range, const QString& with) {
        const AttributedString typed(with,
                                     engine().elementTypes().typingAttributes(range.location));
        engine().replaceText(range, typed, QStringLiteral("Typing"), range.location + with.size());
    }
    void search(const QString& query) {
        find.setQuery(query);
        find.search();
    }
    // The texts of the matches.
    QStringList matchedTexts() {
        QStringList out;
        for (const TextRange& r : find.matches()) {
            out << text().mid(r.location, r.length);
        }
        return out;
    }
    // The element type of each match's paragraph.
    std::vector<ElementType> matchKinds() {
        std::vector<ElementType> out;
        for (const TextRange& r : find.matches()) {
            out.push_back(partsOf(*canvas.view).find->elementType(r.location));
        }
        return out;
    }
};

}  // namespace

class FindCoordinatorTest : public QObject {
    Q_OBJECT

  private slots:
    void searchAndStepping() {
        CoordinatorFixture f;
        const qsizetype end = f.text().size();
        partsOf(*f.canvas.view).select(end, end);
        QSignalSpy changed(&f.find, &FindMatchSource::changed);
        f.search(QStringLiteral("POT"));
        QCOMPARE(f.find.matches().size(), std::size_t(6));
        QVERIFY(!changed.isEmpty());
        // The first match in the document is current, wherever the caret was, and the caret
        // moved to its end; the editor draws the same ranges.
        QCOMPARE(f.find.currentIndex(), std::optional<qsizetype>(0));
        const TextRange first = f.find.matches().front();
        QCOMPARE(partsOf(*f.canvas.view).selection->range(), (TextRange{first.end(), 0}));
        QCOMPARE(partsOf(*f.canvas.view).find->findMatchRanges(), f.find.matches());
        QCOMPARE(partsOf(*f.canvas.view).find->currentFindMatchIndex(), f.find.currentIndex());
        f.find.prev();
        QCOMPARE(f.find.currentIndex(), std::optional<qsizetype>(5));  // wraps to the last
        f.find.next();
        QCOMPARE(f.find.currentIndex(), std::optional<qsizetype>(0));  // and back to the first
        f.find.next();
        QCOMPARE(partsOf(*f.canvas.view).selection->range().location, f.find.matches()[1].end());
        // Nothing found: no current match, and stepping does nothing.
        f.search(QStringLiteral("zebra"));
        QVERIFY(f.find.matches().empty());
        QVERIFY(!f.find.currentIndex());
        f.find.next();
        QVERIFY(!f.find.currentIndex());
    }

    void filters_data() {
        QTest::addColumn<int>("element");  // -1: none
        QTest::addColumn<QString>("character");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("dialogue keeps the right-hand column")
            << int(ElementType::dialogue) << QString() << QStringList{"pot", "Pot", "pot", "pot"};
        QTest::newRow("action") << int(ElementType::action) << QString()
                                << QStringList{"pot", "pot"};
        QTest::newRow("character, any case")
            << -1 << QStringLiteral("Bob") << QStringList{"Pot", "pot", "pot"};
        QTest::newRow("both") << int(ElementType::dialogue) << QStringLiteral("MARA")
                              << QStringList{"pot"};
    }

    void filters() {
        QFETCH(int, element);
        QFETCH(QString, character);
        QFETCH(QStringList, expected);
        CoordinatorFixture f;
        if (element >= 0) {
            f.find.setElementTypeFilter(ElementType(element));
        }
        if (!character.isEmpty()) {
            f.find.setCharacterFilter(character);
        }
        f.search(QStringLiteral("pot"));
        QCOMPARE(f.matchedTexts(), expected);
        // The character menu offers every name with a cue, most cues first.
        QCOMPARE(f.find.availableCharacters(), (std::vector<QString>{"BOB", "MARA"}));
    }

    // A forced cue is offered and filtered by its name, without its "@".
    void forcedCueIsFilteredByItsName() {
        ScriptElement mcclane = element(ElementType::character, "McCLANE");
        mcclane.forced = true;
        CanvasFixture canvas({element(ElementType::sceneHeading, "INT. ROOF - NIGHT"), mcclane,
                              element(ElementType::dialogue, "Pot luck."),
                              element(ElementType::character, "MARA"),
                              element(ElementType::dialogue, "No pot.")});
        FindCoordinator find;
        find.setHost(partsOf(*canvas.view));
        find.setQuery(QStringLiteral("pot"));
        find.search();
        QCOMPARE(find.availableCharacters(), (std::vector<QString>{"MARA", "MCCLANE"}));
        find.setCharacterFilter(QStringLiteral("McClane"));
        find.search();
        QCOMPARE(find.matches().size(), std::size_t(1));
        QCOMPARE(canvas.text().mid(find.matches()[0].location, 3), QStringLiteral("Pot"));
    }

    void replaceOneAndAll() {
        CoordinatorFixture f;
        f.search(QStringLiteral("pot"));
        f.find.setReplacement(QStringLiteral("pan"));
        f.find.next();  // the second match
        const TextRange second = f.find.matches()[1];
        f.find.replaceCurrent();
        QCOMPARE(f.text().mid(second.location, 3), QStringLiteral("pan"));
        QCOMPARE(f.engine().undoRecorder().undoActionName(), QStringLiteral("Replace"));
        // The first match after the new text is current.
        QCOMPARE(f.find.matches().size(), std::size_t(5));
        QCOMPARE(f.find.currentIndex(), std::optional<qsizetype>(1));
        QVERIFY(f.find.matches()[1].location > second.location);

        const QString before = f.text();
        f.find.replaceAll();
        QVERIFY(!f.text().contains(QLatin1String("pot"), Qt::CaseInsensitive));
        QCOMPARE(f.text().count(QLatin1String("pan")), 6);
        QVERIFY(f.find.matches().empty());
        QCOMPARE(f.engine().undoRecorder().undoActionName(), QStringLiteral("Replace All"));
        f.engine().undo();  // one step restores every match
        QCOMPARE(f.text(), before);
    }

    void regexGroupsInReplacements() {
        CoordinatorFixture f;
        f.find.setUseRegex(true);
        f.find.setCaseInsensitive(false);
        f.search(QStringLiteral("(\\w+) pot"));
        QCOMPARE(f.matchedTexts(),
                 (QStringList{"the pot", "The pot", "The pot", "What pot", "the pot"}));
        f.find.setReplacement(QStringLiteral("[$1]"));
        f.find.replaceAll();
        QVERIFY(f.text().contains(QLatin1String("scrubs [the]. [The] shines.")));
        QVERIFY(f.text().contains(QLatin1String("Pot? [What]?")));
        QVERIFY(f.text().contains(QLatin1String("buried [the].")));
    }

    void patternErrorsAreReported() {
        CoordinatorFixture f;
        f.find.setUseRegex(true);
        f.search(QStringLiteral("(pot"));
        QVERIFY(f.find.regexError());
        QVERIFY(f.find.matches().empty());
        QVERIFY(partsOf(*f.canvas.view).find->findMatchRanges().empty());
        f.search(QStringLiteral("(pot)"));
        QVERIFY(!f.find.regexError());
        QCOMPARE(f.find.matches().size(), std::size_t(6));
    }

    // An edit between the find and a replacement never makes the replacement land on text that
    // no longer matches.
    void editsBetweenFindAndReplace() {
        CoordinatorFixture f;
        f.search(QStringLiteral("pot"));
        f.find.setReplacement(QStringLiteral("pan"));
        // Text typed before every match moves them along.
        f.edit(TextRange{0, 0}, QStringLiteral("XY"));
        QCOMPARE(f.matchedTexts(), (QStringList{"pot", "pot", "pot", "Pot", "pot", "pot"}));
        QCOMPARE(partsOf(*f.canvas.view).find->findMatchRanges(), f.find.matches());
        // The writer changes the current match itself: it is no longer a match.
        const TextRange current = f.find.matches()[0];
        f.edit(TextRange{current.location + 1, 1}, QStringLiteral("a"));
        QCOMPARE(f.find.matches().size(), std::size_t(5));
        const TextRange next = f.find.matches()[std::size_t(*f.find.currentIndex())];
        QVERIFY(next.location > current.location);
        f.find.replaceCurrent();
        // The changed word stays; the match after it is the one replaced.
        QCOMPARE(f.text().mid(current.location, 3), QStringLiteral("pat"));
        QCOMPARE(f.text().mid(next.location, 3), QStringLiteral("pan"));
        QCOMPARE(f.text().count(QLatin1String("pan")), 1);
        // An edit that makes new text around a match: replace all works on the text as it is.
        f.edit(TextRange{0, 0}, QStringLiteral("pot "));
        f.find.replaceAll();
        QCOMPARE(f.text().count(QLatin1String("pot"), Qt::CaseInsensitive), 0);
        // The new "pot" stood in the heading: the replacement is typed there, in its capitals.
        QVERIFY(f.text().startsWith(QLatin1String("PAN XY")));
        QVERIFY(f.text().contains(QLatin1String("scrubs the pat.")));
    }

    // A match whose surroundings changed without touching it is checked again before it is
    // replaced.
    void contextChangedBeforeReplace() {
        CoordinatorFixture f;
        f.find.setUseRegex(true);
        f.search(QStringLiteral("(?<=the )pot"));
        QCOMPARE(f.matchedTexts(), (QStringList{"pot", "pot", "pot", "pot"}));
        const TextRange current = f.find.matches()[0];
        // "the " before the first match becomes "a ": the match itself is untouched.
        f.edit(TextRange{current.location - 4, 3}, QStringLiteral("a"));
        QCOMPARE(f.find.matches().size(), std::size_t(4));
        f.find.setReplacement(QStringLiteral("pan"));
        f.find.replaceCurrent();
        QVERIFY(f.text().contains(QLatin1String("scrubs a pot.")));
        QCOMPARE(f.text().count(QLatin1String("pan")), 0);
        QCOMPARE(f.find.matches().size(), std::size_t(3));
        QCOMPARE(f.find.currentIndex(), std::optional<qsizetype>(0));
        f.find.replaceCurrent();
        QCOMPARE(f.text().count(QLatin1String("pan")), 1);
    }

    void historyAndReset() {
        CoordinatorFixture f;
        EditorNavigator& navigator = *partsOf(*f.canvas.view).navigator;
        f.search(QStringLiteral("p"));
        const std::size_t afterFirst = navigator.navigationHistory().backStack().size();
        QCOMPARE(afterFirst, std::size_t(1));
        f.search(QStringLiteral("po"));
        f.search(QStringLiteral("pot"));
        QCOMPARE(navigator.navigationHistory().backStack().size(), afterFirst);
        // Moving the caret and then refining records where the caret was.
        partsOf(*f.canvas.view).select(3, 3);
        f.search(QStringLiteral("pot."));
        QCOMPARE(navigator.navigationHistory().backStack().size(), afterFirst + 1);
        QCOMPARE(navigator.navigationHistory().backStack().back().anchor, 3);

        f.find.setReplacement(QStringLiteral("pan"));
        f.find.setWholeWord(true);
        f.find.setVisible(true);
        f.find.toggle();  // hides and resets
        QVERIFY(!f.find.isVisible());
        QVERIFY(f.find.query().isEmpty());
        QVERIFY(partsOf(*f.canvas.view).find->findMatchRanges().empty());
        QCOMPARE(f.find.replacement(), QStringLiteral("pan"));
        QVERIFY(f.find.wholeWord());
        f.find.setReplaceVisible(true);
        f.find.toggle();
        f.find.toggle();
        QVERIFY(f.find.replaceVisible());  // hiding by toggle keeps the replace row
        f.find.dismiss();
        QVERIFY(!f.find.replaceVisible());
        f.find.toggleReplace();
        QVERIFY(f.find.isVisible() && f.find.replaceVisible());
    }
};

VIVEVOD_REGISTER_TEST(FindCoordinatorTest);
#include "FindCoordinatorTest.moc"
