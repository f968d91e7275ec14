/*
 * Drives the sidebar and its tabs the way a writer does, with clicks on painted rows and typed
 * keys, and reads the outcome back from the controller, the document's text attributes and the
 * selection. Tests that need a script build an editor over it and hang a tab on that editor's
 * controller; tests of plain fields make do with a bare controller. Some effects, such as dirty
 * marks and scheduled refreshes, arrive on a later turn of the event loop, so those checks wait or
 * pump events first. Pure functions for sorting, statistics and heading parsing are checked
 * without widgets.
 */
#include "OutlineTestSupport.h"

#include "editor/engine/TextAttributeKey.h"
#include "editor/view/CharacterColors.h"
#include "editor/view/CharacterStatistics.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorViewParts.h"
#include "outline/CharactersTab.h"
#include "outline/HighlightPalette.h"
#include "outline/LocationsTab.h"
#include "outline/ProjectTab.h"
#include "outline/ResizeHandle.h"
#include "outline/ScriptInfoTab.h"
#include "outline/SidebarView.h"
#include "platform/SettingsSignals.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"
#include "windowing/GlassBackground.h"
#include "windowing/SpringMotion.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace vivevod;
using navtest::element;

namespace {

// ZED speaks before the first heading and so belongs to no scene. MARY's two speeches are split
// from her cue by a parenthetical, and BOB also has two, which gives the statistics a tie to
// settle. ANN has one.
std::vector<ScriptElement> cast() {
    return {element(ElementType::character, "ZED"),
            element(ElementType::dialogue, "Early."),
            element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
            element(ElementType::character, "MARY (V.O.)"),
            element(ElementType::parenthetical, "(softly)"),
            element(ElementType::dialogue, "One."),
            element(ElementType::dialogue, "Two."),
            element(ElementType::action, "She leaves."),
            element(ElementType::sceneHeading, "EXT. KITCHEN - NIGHT"),
            element(ElementType::character, "ANN"),
            element(ElementType::dialogue, "Three."),
            element(ElementType::character, "BOB"),
            element(ElementType::dialogue, "Four."),
            element(ElementType::dialogue, "Five.")};
}

// The empty last member leaves the character without scene appearances; the sorts are tested on
// the other values.
CharacterStats stat(const char* cue, std::int64_t lines, std::int64_t first) {
    return CharacterStats{QString::fromLatin1(cue), lines, first, {}};
}

// Keeps the order of the input, which is what the sorting tests compare.
QStringList cues(const std::vector<CharacterStats>& stats) {
    QStringList list;
    for (const CharacterStats& s : stats) {
        list << s.cue;
    }
    return list;
}

// The cues a Characters tab lists, in alphabetical order.
QStringList listedCues(const CharactersTab& tab) {
    QStringList listed;
    for (const CharactersTab::Row& row : tab.rows()) {
        listed << row.stat.cue;
    }
    // Sorting here frees the callers from the tab's own sort order: they check who is listed, not
    // where.
    listed.sort();
    return listed;
}

// Reads the colour of the first character of the first match, so the text looked for must occur in
// the script and should be unique enough to hit the right paragraph.
QColor foregroundAt(navtest::Editor& editor, const QString& find) {
    const qsizetype at = editor.text().indexOf(find);
    return partsOf(*editor.view).document->textStorage().attributes(at).foreground().color();
}

}  // namespace

class CharactersTabTest : public QObject {
    Q_OBJECT

  private slots:
    void statisticsCountSpeechPerCharacter() {
        navtest::Editor editor(cast());
        // Speech counts are BOB 2, MARY 2, ANN 1 and ZED 1. Higher counts come first and equal
        // counts go by name, hence BOB before MARY and ANN before ZED. "MARY (V.O.)" is counted
        // under "MARY".
        const std::vector<CharacterStats> stats =
            CharacterStatistics::compute(editor.document.textStorage());
        QCOMPARE(cues(stats), QStringList({"BOB", "MARY", "ANN", "ZED"}));
        QCOMPARE(stats[1].dialogueCount, std::int64_t(2));  // the parenthetical keeps the speaker
        QVERIFY(stats[3].sceneAppearances.empty());         // before the first heading
        // BOB's two speeches lie under one heading and make one appearance, not two.
        QCOMPARE(stats[0].sceneAppearances.size(), std::size_t(1));
    }

    void sortsAreStable_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<QStringList>("expected");
        // Goes by the first position given to each character: ZED 10, ANN 20, BOB 30, CAL 40, DEE
        // 50.
        QTest::newRow("appearance") << int(CharacterSortOption::appearance)
                                    << QStringList({"ZED", "ANN", "BOB", "CAL", "DEE"});
        // The counts 3, 3, 1, 1, 0 are already in descending order, so the ties ANN/BOB and
        // CAL/DEE must stay as they came in.
        QTest::newRow("lines") << int(CharacterSortOption::lines)
                               << QStringList({"ANN", "BOB", "CAL", "DEE", "ZED"});
        // DEE and ZED have no gender and come first, in their incoming order; BOB's "Female"
        // precedes ANN's "Male" and CAL's "male".
        QTest::newRow("gender") << int(CharacterSortOption::gender)
                                << QStringList({"DEE", "ZED", "BOB", "ANN", "CAL"});
        // Ages compare as numbers: CAL -3, BOB 0, ZED 35, ANN 120. As text, "120" would come
        // before "35". DEE has no age and lands between BOB's 0 and ZED's 35.
        QTest::newRow("age") << int(CharacterSortOption::age)
                             << QStringList({"CAL", "BOB", "DEE", "ZED", "ANN"});
    }
    void sortsAreStable() {
        QFETCH(int, option);
        QFETCH(QStringList, expected);
        // The editor's order: lines descending, then name.
        const std::vector<CharacterStats> stats = {stat("ANN", 3, 20), stat("BOB", 3, 30),
                                                   stat("CAL", 1, 40), stat("DEE", 1, 50),
                                                   stat("ZED", 0, 10)};
        // DEE gets no entry at all and ZED one without a gender, so the sorts also meet missing
        // data.
        std::map<QString, CharacterInfo> data;
        data["ANN"].gender = "Male";
        data["ANN"].age = "120";
        data["BOB"].gender = "Female";
        data["BOB"].age = "seven";  // reads as 0
        data["CAL"].gender = "male";
        data["CAL"].age = "-3";
        data["ZED"].age = "35";
        QCOMPARE(cues(CharactersTab::sorted(stats, CharacterSortOption(option), data)), expected);
    }

    void colourChoiceRecoloursCueAndSpeech() {
        navtest::Editor editor(cast());
        CharactersTab tab(&editor.controller);
        tab.resize(300, 600);
        tab.show();
        // The rows must exist before a rectangle can be asked for.
        tab.refresh();
        // A click on the swatch painted in MARY's row opens her colours.
        const std::optional<QRect> mary = tab.rowRect(QStringLiteral("MARY"));
        QVERIFY(mary);
        // The header's parts are laid out from the row's width alone, relative to the row's
        // corner, so they have to be moved to where the row stands in the list.
        const QRect swatch =
            CharactersTab::headerParts(mary->width()).swatch.translated(mary->topLeft());
        // The swatch is painted, not a widget of its own, so the click goes to the list's viewport
        // at that point.
        QTest::mouseClick(tab.listView()->viewport(), Qt::LeftButton, {}, swatch.center());
        QVERIFY(tab.colorPicker());
        // Palette buttons are found by object name, "swatch." followed by the colour's id.
        auto* teal = tab.colorPicker()->findChild<QToolButton*>(QStringLiteral("swatch.teal"));
        QVERIFY(teal);
        QTest::mouseClick(teal, Qt::LeftButton);
        // The picker closes after the choice, possibly on a later turn, hence the wait.
        QTRY_VERIFY(!tab.colorPicker());
        QCOMPARE(editor.controller.characterData().at("MARY").highlightColor,
                 std::optional<QString>("teal"));
        const QColor expected = *CharacterColors::highlightColor(QStringLiteral("teal"));
        // The colour spans the cue, the parenthetical and the speech down to its second paragraph.
        // It must stop at the action that follows and must not reach ANN's speech.
        QCOMPARE(foregroundAt(editor, "MARY (V.O.)"), expected);
        QCOMPARE(foregroundAt(editor, "(softly)"), expected);
        QCOMPARE(foregroundAt(editor, "Two."), expected);
        QVERIFY(foregroundAt(editor, "She leaves.") != expected);
        QVERIFY(foregroundAt(editor, "Three.") != expected);
        // The dirty mark may come after the colour itself, so it is waited for.
        QTRY_VERIFY(editor.controller.isDirty());
        // The row shows the colour after the refresh the edit schedules.
        QTRY_COMPARE(tab.rows()[1].swatchId, QStringLiteral("teal"));
        // "None" removes the colour and the speech goes back to the body colour.
        tab.row(QStringLiteral("MARY"))->setHighlightColor(QStringLiteral("None"));
        // "None" is stored as no colour at all, not as a colour with that name.
        QVERIFY(!editor.controller.characterData().at("MARY").highlightColor);
        QCOMPARE(foregroundAt(editor, "Two."), foregroundAt(editor, "She leaves."));
    }

    void typingIntoTheAgeFieldStoresIt() {
        navtest::Editor editor(cast());
        CharactersTab tab(&editor.controller);
        tab.show();
        // Opening the row is what creates the details; until then there is no age field to type
        // into.
        tab.toggle(QStringLiteral("ANN"));
        CharacterDetails* ann = tab.details();
        QVERIFY(ann->isVisible());
        QCOMPARE(ann->row()->stat().cue, QStringLiteral("ANN"));
        ann->ageField()->setFocus();
        QTest::keyClicks(ann->ageField(), QStringLiteral("34"));
        // Lets any refresh set off by the typing run now. Had it replaced the field, the text and
        // focus checks below would fail.
        QCoreApplication::processEvents();
        QCOMPARE(editor.controller.characterData().at("ANN").age, std::optional<QString>("34"));
        QCOMPARE(ann->ageField()->text(), QStringLiteral("34"));  // the editor was kept
        QVERIFY(ann->ageField()->hasFocus());
        // One Backspace for each digit of "34". An emptied field is stored as absent, not as an
        // empty string.
        QTest::keyClick(ann->ageField(), Qt::Key_Backspace);
        QTest::keyClick(ann->ageField(), Qt::Key_Backspace);
        QVERIFY(!editor.controller.characterData().at("ANN").age);
        // The codex lies under ANN's header, inside her row.
        const QRect row = *tab.rowRect(QStringLiteral("ANN"));
        // The row's rectangle covers header and details together, so the details start one header
        // height below its top and end on its bottom edge.
        QCOMPARE(ann->geometry().top(), row.top() + CharactersTab::headerHeight);
        QCOMPARE(ann->geometry().bottom(), row.bottom());
    }

    void sceneButtonJumpsAndRecordsHistory() {
        navtest::Editor editor(cast());
        CharactersTab tab(&editor.controller);
        tab.show();
        tab.toggle(QStringLiteral("BOB"));
        // BOB first speaks in the second scene, so that heading is his label, although the script
        // has an earlier one.
        QCOMPARE(tab.row(QStringLiteral("BOB"))->firstSeenLabel(),
                 QStringLiteral("EXT. KITCHEN - NIGHT"));
        const std::vector<QPushButton*> scenes = tab.details()->sceneButtons();
        QCOMPARE(scenes.size(), std::size_t(1));
        // The jump puts the caret at the start of the heading and leaves one entry on the back
        // stack, so the writer can return to where the caret was.
        QTest::mouseClick(scenes.front(), Qt::LeftButton);
        QCOMPARE(partsOf(*editor.view).selection->range().location,
                 editor.text().indexOf(QStringLiteral("EXT. KITCHEN")));
        QCOMPARE(partsOf(*editor.view).navigator->navigationHistory().backStack().size(),
                 std::size_t(1));
    }

    // A forced cue is listed by its name, without its "@"; a speaker of right-hand cues only is
    // listed too; each row's next-cue button goes to the character's cue.
    void markedAndRightHandCuesJumpToTheirCue_data() {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("cue");  // the cue paragraph's text as the editor shows it
        // The list shows the name in capitals while the paragraph keeps "McCLANE" with its marker,
        // so the row needs both spellings.
        QTest::newRow("a forced cue") << QStringLiteral("MCCLANE") << QStringLiteral("@McCLANE");
        QTest::newRow("a right-hand cue") << QStringLiteral("JO") << QStringLiteral("JO ^");
    }
    void markedAndRightHandCuesJumpToTheirCue() {
        QFETCH(QString, character);
        QFETCH(QString, cue);
        ScriptElement mcclane = element(ElementType::character, "McCLANE");
        // The flag, not the text, makes the cue forced; the editor then shows it with a leading
        // "@".
        mcclane.forced = true;
        navtest::Editor editor({element(ElementType::sceneHeading, "INT. ROOF - NIGHT"),
                                element(ElementType::action, "Wind."), mcclane,
                                element(ElementType::dialogue, "Yippee."),
                                element(ElementType::character, "MARA"),
                                element(ElementType::dialogue, "Jump."),
                                element(ElementType::dualDialogueCharacter, "JO"),
                                element(ElementType::dualDialogue, "Now!")});
        CharactersTab tab(&editor.controller);
        tab.resize(300, 600);
        tab.show();
        tab.refresh();
        QCOMPARE(listedCues(tab), QStringList({"JO", "MARA", "MCCLANE"}));
        // Puts the caret at the start of the text, away from both cues, so that a click that did
        // nothing could not pass.
        partsOf(*editor.view).select(0, 0);
        const std::optional<QRect> rect = tab.rowRect(character);
        QVERIFY(rect);
        const QRect next =
            CharactersTab::headerParts(rect->width()).next.translated(rect->topLeft());
        QTest::mouseClick(tab.listView()->viewport(), Qt::LeftButton, {}, next.center());
        // The newline in the search ties the match to the end of a paragraph. The zero length
        // demands a bare caret in front of the cue, with nothing selected.
        QTRY_COMPARE(partsOf(*editor.view).selection->range(),
                     (TextRange{editor.text().indexOf(cue + u'\n'), 0}));
    }

    // A cue that holds nothing but its "@" names nobody until a name is typed after it: the
    // writer's "@" typed on an empty line, or what Backspace leaves of a name Ctrl+3 forced.
    void anEmptyForcedCueNamesNobody_data() {
        QTest::addColumn<QString>("keys");  // on a new line after "She leaves."; "3" is Ctrl+3
        QTest::newRow("an @ typed") << QStringLiteral("@");
        // Three letters typed and three erased leave the marker alone, the same text as the row
        // above reaches by typing "@".
        QTest::newRow("Ctrl+3, a name typed and erased") << QStringLiteral("3int\b\b\b");
    }
    void anEmptyForcedCueNamesNobody() {
        QFETCH(QString, keys);
        navtest::Editor editor(cast());
        EditorCanvas& view = *editor.view;
        // Eleven is the length of "She leaves.", so this is the end of that paragraph, in front of
        // its newline.
        const qsizetype end = editor.text().indexOf(QStringLiteral("She leaves.")) + 11;
        partsOf(view).select(end, end);
        view.activateWindow();
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Return);
        // The string is a small script of keystrokes, played one by one: "3" triggers the menu
        // action, a backspace character presses Backspace, and the rest is typed as it stands.
        for (const QChar key : keys) {
            if (key == u'3') {  // the Format menu's Character item, as its key gives it
                partsOf(view).commands->action(QStringLiteral("cmFormatAsCharacter:"))->trigger();
            } else if (key == u'\b') {
                QTest::keyClick(&view, Qt::Key_Backspace);
            } else {
                QTest::keyClicks(&view, QString(key));
            }
        }
        // Checks that the setup really produced a lone "@" paragraph; otherwise the list check
        // below would prove nothing. The text is printed on failure.
        QVERIFY2(editor.text().contains(QStringLiteral("She leaves.\n@\n")),
                 qPrintable(editor.text()));
        editor.publish();
        CharactersTab tab(&editor.controller);
        tab.show();
        tab.refresh();
        // These are the four speakers of the script, with no blank fifth entry for the lone
        // marker.
        QCOMPARE(listedCues(tab), QStringList({"ANN", "BOB", "MARY", "ZED"}));
        // A name typed after the marker is listed.
        QTest::keyClicks(&view, QStringLiteral("dee"));
        // The caret still stands behind the marker, so the typed letters turn the paragraph into
        // "@dee", which is listed as DEE.
        tab.refresh();
        QVERIFY(tab.row(QStringLiteral("DEE")));
    }

    void paletteHasTwentySwatches() {
        const auto& palette = HighlightPalette::swatches();
        QCOMPARE(palette.size(), std::size_t(20));
        // The entry for no colour leads the palette, in front of the real colours.
        QCOMPARE(palette.front().id, QStringLiteral("None"));
        QCOMPARE(palette.back().id, QStringLiteral("slate"));
        // A name that does not match yields a fully transparent colour, not some visible fallback.
        // Ids such as "teal" and "slate" are in lower case.
        QCOMPARE(HighlightPalette::display(QStringLiteral("Red")).alpha(), 0);
    }
};

class LocationsTabTest : public QObject {
    Q_OBJECT

  private slots:
    void parsesHeadings_data() {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("time");
        QTest::newRow("plain") << "INT. KITCHEN - DAY"
                               << "INT"
                               << "KITCHEN"
                               << "DAY";
        // The dots drop out of the prefix. The last piece is the time, and the pieces before it
        // are joined again into the place "CAR - MOVING".
        QTest::newRow("int/ext") << "INT./EXT. CAR - MOVING - NIGHT"
                                 << "INT/EXT"
                                 << "CAR - MOVING"
                                 << "NIGHT";
        // An em dash separates pieces even without spaces around it.
        QTest::newRow("em dash") << "EXT. PARK\u2014DUSK"
                                 << "EXT"
                                 << "PARK"
                                 << "DUSK";
        QTest::newRow("comma") << "INT. KITCHEN, LATER"
                               << "INT"
                               << "KITCHEN"
                               << "LATER";
        // An en dash does not separate, so the whole remainder is the place and there is no time.
        QTest::newRow("en dash") << "INT. KITCHEN \u2013 DAY"
                                 << "INT"
                                 << "KITCHEN \u2013 DAY"
                                 << "";
        // A hyphen without spaces splits as well, and joining the pieces again puts spaces around
        // it: "BOB'S-HOUSE" becomes "BOB'S - HOUSE".
        QTest::newRow("inner hyphen") << "INT. BOB'S-HOUSE - NIGHT"
                                      << "INT"
                                      << "BOB'S - HOUSE"
                                      << "NIGHT";
        // The time is put into capitals, whatever the heading used.
        QTest::newRow("lower time") << "EXT. ROOF - day"
                                    << "EXT"
                                    << "ROOF"
                                    << "DAY";
        // With a single piece the place wins: "DAY" is taken as the location and the time is
        // absent.
        QTest::newRow("single piece") << "INT. - DAY"
                                      << "INT"
                                      << "DAY"
                                      << "";
        // An empty expected prefix marks a heading that must not parse. Here the prefix is in
        // lower case, which is not accepted.
        QTest::newRow("lower prefix") << "int. kitchen - day"
                                      << ""
                                      << ""
                                      << "";
        // The space after the prefix's dot is required.
        QTest::newRow("no space") << "INT.KITCHEN - DAY"
                                  << ""
                                  << ""
                                  << "";
        QTest::newRow("i/e dot") << "I/E. CAR - DAY"
                                 << ""
                                 << ""
                                 << "";
    }
    void parsesHeadings() {
        QFETCH(QString, heading);
        QFETCH(QString, prefix);
        QFETCH(QString, location);
        QFETCH(QString, time);
        const auto parsed = LocationsTab::parseSceneHeading(heading);
        // Rows with an empty prefix expect no result, so the other columns are not looked at.
        if (prefix.isEmpty()) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->prefix, prefix);
        QCOMPARE(parsed->location, location);
        // An absent time and an empty one compare alike here, which lets the data rows write "no
        // time" as an empty string.
        QCOMPARE(parsed->timeOfDay.value_or(QString()), time);
    }

    void groupsByPlaceAndJumpsInsideTheText() {
        navtest::Editor editor({element(ElementType::sceneHeading, "INT. Kitchen - DAY"),
                                element(ElementType::sceneHeading, "EXT. PARK - DAY"),
                                element(ElementType::sceneHeading, "EXT. KITCHEN - NIGHT")});
        LocationsTab tab(&editor.controller);
        tab.show();
        const std::vector<LocationGroup> groups = tab.groups();
        QCOMPARE(groups.size(), std::size_t(2));
        // Places are grouped by their name in capitals, so "Kitchen" and "KITCHEN" fall together,
        // while the name shown keeps the spelling of the first heading.
        QCOMPARE(groups[0].id, QStringLiteral("KITCHEN"));
        QCOMPARE(groups[0].displayName, QStringLiteral("Kitchen"));
        // The summary names EXT before INT although the INT heading comes first in the script.
        QCOMPARE(LocationsTab::prefixSummary(groups[0]), QStringLiteral("1 EXT \u00B7 1 INT"));
        // A stored location past the end of the text (the outline lagging behind an edit) is
        // clamped.
        tab.jump(100000);
        QCOMPARE(partsOf(*editor.view).selection->range().location,
                 partsOf(*editor.view).document->textStorage().length());
        tab.toggle(QStringLiteral("KITCHEN"));
        // Two places plus the two scenes of the open one: KITCHEN, its DAY heading, its NIGHT
        // heading, PARK.
        QCOMPARE(tab.rows().size(), std::size_t(4));
        QCOMPARE(tab.rows()[1].slug, QStringLiteral("INT. Kitchen - DAY"));
        QTest::mouseClick(tab.viewport(), Qt::LeftButton, {},
                          tab.visualRect(tab.model()->index(1, 0)).center());
        // The earlier jump left the caret at the end of the text, so finding it at 0, where the
        // first heading starts, shows that the click moved it.
        QCOMPARE(partsOf(*editor.view).selection->range().location, qsizetype(0));
        // A click on the place's header closes it.
        QTest::mouseClick(tab.viewport(), Qt::LeftButton, {},
                          tab.visualRect(tab.model()->index(0, 0)).center());
        QVERIFY(!tab.expandedLocation());
        QCOMPARE(tab.rows().size(), std::size_t(2));
    }

    // An edit that only moves the headings tells the list nothing and its headings jump to where
    // they are now; an edit of a heading changes its place's rows and no other; a hidden tab
    // catches up when shown.
    void rowsFollowEditsWithoutRebuilding() {
        navtest::Editor editor({element(ElementType::action, "Opening."),
                                element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
                                element(ElementType::sceneHeading, "EXT. PARK - DAY")});
        LocationsTab tab(&editor.controller);
        tab.show();
        tab.toggle(QStringLiteral("PARK"));
        // Flattens the rows to one string each, the name for a place and the heading for a scene,
        // so that one comparison covers content and order.
        const auto names = [&] {
            QStringList out;
            for (const LocationsTab::Row& row : tab.rows()) {
                out << (row.kind == LocationsTab::Row::Kind::place ? row.name : row.slug);
            }
            return out;
        };
        QCOMPARE(names(), QStringList({"KITCHEN", "PARK", "EXT. PARK - DAY"}));
        QAbstractItemModel* model = tab.model();
        // The spies start after the group has been opened, so the row inserted by that is not
        // counted.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        // A persistent index follows its row through insertions and removals and turns invalid
        // when the row is removed or the model is reset, which makes it a witness that the kitchen
        // row survived.
        const QPersistentModelIndex kitchen = model->index(0, 0);
        EditorEngine& engine = *partsOf(*editor.view).document;
        // Inserts with the attributes of the character already at that position, so the position
        // must lie inside the text. Publishing at once makes each call one complete edit as the
        // tab sees it.
        const auto type = [&](const QString& text, qsizetype at) {
            engine.replaceText(TextRange{at, 0},
                               AttributedString(text, engine.textStorage().attributes(at)),
                               QStringLiteral("Typing"), at + text.size());
            editor.publish();
        };
        type(QStringLiteral("Long before. "), 0);
        // The insertion shifts both headings by 13 characters but alters no row's text, so the
        // model has nothing to announce.
        QCOMPARE(changed.count() + removed.count() + inserted.count(), 0);
        // Row 2 is the PARK scene. The click must use its shifted position, not the one known when
        // the row was made.
        QTest::mouseClick(tab.viewport(), Qt::LeftButton, {},
                          tab.visualRect(model->index(2, 0)).center());
        QCOMPARE(partsOf(*editor.view).selection->range().location,
                 editor.text().indexOf(QStringLiteral("EXT. PARK")));
        // A heading edited into another place: that place's rows go, the other stays.
        type(QStringLiteral("ING"), editor.text().indexOf(QStringLiteral("PARK")) + 4);
        // PARKING is a different place from the PARK that was open, so it appears closed and the
        // scene row is gone.
        QCOMPARE(names(), QStringList({"KITCHEN", "PARKING"}));
        QVERIFY(kitchen.isValid() && kitchen.row() == 0);
        // One removal signal accounts for the rows that went, and the index taken before the edit
        // still points at row 0, so the list was not reset.
        QCOMPARE(removed.count(), 1);
        QVERIFY(changed.isEmpty());
        // Hidden, the tab waits; shown again, it shows the current outline.
        tab.hide();
        type(QStringLiteral("BIG "), editor.text().indexOf(QStringLiteral("KITCHEN")));
        // The edit has been published, yet the hidden tab still gives the old names.
        QCOMPARE(names(), QStringList({"KITCHEN", "PARKING"}));
        tab.show();
        QCoreApplication::processEvents();
        QTRY_COMPARE(names(), QStringList({"BIG KITCHEN", "PARKING"}));
        // Having the right names is not enough; the row must also have been laid out again, or it
        // would have no rectangle to click.
        QVERIFY(!tab.visualRect(model->index(0, 0)).isNull());
    }
};

class SidebarTest : public QObject {
    Q_OBJECT

  private slots:
    void tabButtonsSwitchAndStartAfresh() {
        navtest::Editor editor(cast());
        SidebarView sidebar(&editor.controller);
        sidebar.resize(320, 700);
        sidebar.show();
        QCOMPARE(sidebar.activeTab(), SidebarView::Tab::navigation);
        // The check goes by class name through the meta-object, which needs no header for the
        // drawer here.
        QVERIFY(sidebar.content()->inherits("vivevod::OutlineDrawerView"));
        QTest::mouseClick(sidebar.tabButton(SidebarView::Tab::characters), Qt::LeftButton);
        auto* characters = qobject_cast<CharactersTab*>(sidebar.content());
        QVERIFY(characters);
        // Changes the sort order so that the return to this tab can tell a new widget from a kept
        // one.
        characters->setSortBy(CharacterSortOption::lines);
        QTest::mouseClick(sidebar.tabButton(SidebarView::Tab::navigation), Qt::LeftButton);
        QTest::mouseClick(sidebar.tabButton(SidebarView::Tab::characters), Qt::LeftButton);
        // The content must be fetched again, since the pointer from before the switch belongs to
        // the earlier widget.
        characters = qobject_cast<CharactersTab*>(sidebar.content());
        QCOMPARE(characters->sortBy(), CharacterSortOption::appearance);
        QCOMPARE(SidebarView::tabFromRawValue(QStringLiteral("scriptInfo")),
                 std::optional(SidebarView::Tab::scriptInfo));
        // An unknown raw value gives no tab instead of falling back to a default one.
        QVERIFY(!SidebarView::tabFromRawValue(QStringLiteral("outline")));
    }

    // The selected tab's highlight moves from the old button to the new one in a spring,
    // drawn behind the buttons; the selected tab again starts nothing, and with reduced
    // motion the highlight stands on the new button at once.
    void selectedTabHighlightSpringsToTheNewButton() {
        using Tab = SidebarView::Tab;
        navtest::Editor editor(cast());
        SidebarView sidebar(&editor.controller);
        // Replaces the motion preference, so that the outcome does not hang on the settings of the
        // machine running the test.
        sidebar.reduceMotion = [] { return false; };
        sidebar.resize(320, 700);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        GlassBackground* highlight = sidebar.highlight();
        SpringMotion& motion = sidebar.highlightMotion();
        // Button and highlight share one parent, as checked below, so their geometries can be
        // compared directly.
        const auto buttonRect = [&](Tab tab) { return sidebar.tabButton(tab)->geometry(); };
        QTRY_COMPARE(highlight->geometry(), buttonRect(Tab::navigation));
        QCOMPARE(highlight->cornerRadius(), 7.0);
        QCOMPARE(highlight->parentWidget(), sidebar.tabButton(Tab::navigation)->parentWidget());

        // Drawn: the selected button stands on the highlight, the others on the bar.
        const auto backdrop = [&](Tab tab) {
            const QImage bar = highlight->parentWidget()->grab().toImage();
            const QRect r = buttonRect(tab);
            // Samples three pixels below the button's top edge at its middle, where the backdrop
            // is to be read instead of the button's own picture.
            return bar.pixelColor(r.center().x(), r.top() + 3);
        };
        QVERIFY(backdrop(Tab::navigation) != backdrop(Tab::characters));
        QCOMPARE(backdrop(Tab::characters), backdrop(Tab::project));

        QTest::mouseClick(sidebar.tabButton(Tab::characters), Qt::LeftButton);
        // No event has been processed since the click, so the spring is running but the highlight
        // has not yet left the old button.
        QVERIFY(motion.isMoving());
        QCOMPARE(highlight->geometry(), buttonRect(Tab::navigation));
        // Advancing the spring by hand catches it between the two buttons without depending on
        // timers. The size is already that of the new button; only the position is under way.
        motion.step(0.06);
        QVERIFY(highlight->x() > buttonRect(Tab::navigation).x());
        QVERIFY(highlight->x() < buttonRect(Tab::characters).x());
        QCOMPARE(highlight->size(), buttonRect(Tab::characters).size());
        // From here the event loop carries the motion to rest, and the highlight must then lie
        // exactly on the button.
        QTRY_VERIFY(!motion.isMoving());
        QCOMPARE(highlight->geometry(), buttonRect(Tab::characters));
        QVERIFY(backdrop(Tab::characters) != backdrop(Tab::navigation));

        QTest::mouseClick(sidebar.tabButton(Tab::characters), Qt::LeftButton);
        QVERIFY(!motion.isMoving());
        QCOMPARE(highlight->geometry(), buttonRect(Tab::characters));

        // Swapped after the sidebar was built, so the preference has to be read at the time of the
        // click.
        sidebar.reduceMotion = [] { return true; };
        QTest::mouseClick(sidebar.tabButton(Tab::scriptInfo), Qt::LeftButton);
        QVERIFY(!motion.isMoving());
        QCOMPARE(highlight->geometry(), buttonRect(Tab::scriptInfo));
    }

    void projectTabMarksDirtyOnlyOnTheWritersEdits() {
        EditorController controller;
        controller.setLogline(QStringLiteral("A pitch."));
        ProjectTab tab(&controller);
        tab.show();
        // Gives a delayed dirty mark the chance to arrive; checked at once, the absence would
        // prove little.
        QCoreApplication::processEvents();
        QVERIFY(!controller.isDirty());
        controller.setScratchpad(QStringLiteral("Loaded notes."));  // a load or a revert
        QCoreApplication::processEvents();
        QVERIFY(!controller.isDirty());
        // The text reaches the editor widget, yet changing it from the controller does not count
        // as an edit by the writer.
        QCOMPARE(tab.scratchpadEditor()->toPlainText(), QStringLiteral("Loaded notes."));
        tab.loglineEditor()->setFocus();
        // The typed character has to go behind the existing logline for the result to read "A
        // pitch.!".
        tab.loglineEditor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(tab.loglineEditor(), QStringLiteral("!"));
        QTRY_VERIFY(controller.isDirty());
        QCOMPARE(controller.logline(), QStringLiteral("A pitch.!"));
        // The logline's hint names the assistant as the rest of the application does.
        QStringList hints;
        for (const QLabel* label : tab.findChildren<QLabel*>()) {
            hints << label->text();
        }
        QVERIFY2(hints.contains(QStringLiteral("One-sentence pitch. Surfaces in exports + Vevoz.")),
                 qPrintable(hints.join(QLatin1Char('|'))));
    }

    void resizeHandleFollowsThePointerWithinLimits() {
        // The handle holds no width of its own here: it reads and writes this variable through the
        // two functions. It is declared before the host so that it outlives the handle, which the
        // host owns.
        double width = 300;
        QWidget host;
        host.resize(400, 200);
        auto* trailing = new ResizeHandle(
            ResizeHandle::HorizontalEdge::trailing, [&] { return width; },
            [&](double w) { width = w; }, &host);
        trailing->setGeometry(100, 0, 8, 200);
        host.show();
        QTest::mousePress(trailing, Qt::LeftButton, {}, QPoint(4, 50));
        QTest::mouseMove(trailing, QPoint(34, 50));
        // Pressed at x 4 and moved to 34, the pointer has gone 30 to the right, so 300 becomes
        // 330. At -26 it is 30 to the left of the press, which gives 270.
        QCOMPARE(width, 330.0);
        QTest::mouseMove(trailing, QPoint(-26, 50));
        QCOMPARE(width, 270.0);
        QTest::mouseMove(trailing, QPoint(900, 50));
        // The pointer is 896 to the right of the press, which would make 1196; the width stops at
        // its upper limit of 520.
        QCOMPARE(width, 520.0);
        QTest::mouseRelease(trailing, Qt::LeftButton, {}, QPoint(900, 50));
        QTest::mouseMove(trailing, QPoint(4, 50));
        QCOMPARE(width, 520.0);  // no drag without a press
    }
};

// The script information tab: the title-page fields of the document's metadata, each keystroke
// written straight into the controller with the document marked changed and the editor's title
// page refreshed.
class ScriptInfoTabTest : public QObject {
    Q_OBJECT

  private slots:
    void keystrokesGoStraightIntoTheMetadata() {
        EditorController controller;
        ScriptInfoTab tab(&controller);
        tab.resize(300, 700);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        // This signal object is shared by the whole process, so the spy starts just before the
        // typing it has to count.
        QSignalSpy refreshed(&SettingsSignals::shared(), &SettingsSignals::titlePageChanged);
        QSignalSpy ticks(&controller, &EditorController::dirtyTickChanged);
        // Fields are looked up by pointer to the metadata member they edit, which ties each check
        // to the member and not to a label.
        QLineEdit* title = tab.lineEdit(&ScriptMetadata::title);
        QLineEdit* credit = tab.lineEdit(&ScriptMetadata::credit);
        QLineEdit* copyright = tab.lineEdit(&ScriptMetadata::copyright);
        for (QLineEdit* field :
             {title, credit, tab.lineEdit(&ScriptMetadata::author),
              tab.lineEdit(&ScriptMetadata::storyBy), tab.lineEdit(&ScriptMetadata::source),
              tab.lineEdit(&ScriptMetadata::draftDate), tab.lineEdit(&ScriptMetadata::contact),
              copyright}) {
            QVERIFY(field);
            QVERIFY(field->text().isEmpty());
            // Credit is the one field with a hint. It is a placeholder and not a value, so the
            // text stays empty.
            QCOMPARE(field->placeholderText(),
                     field == credit ? QStringLiteral("written by") : QString());
        }
        QVERIFY(tab.notesEditor()->toPlainText().isEmpty());
        QVERIFY(tab.notesEditor()->height() >= 80);
        // Building and showing the form creates no metadata; that waits for the first keystroke.
        QVERIFY(!controller.scriptMetadata());

        // One character: a metadata holding only the title; one refresh and one dirty mark.
        title->setFocus();
        QTest::keyClicks(title, QStringLiteral("S"));
        ScriptMetadata only;
        only.title = QStringLiteral("S");
        // Compares the whole structure, so a field stored as an empty string instead of absent
        // would fail here.
        QCOMPARE(controller.scriptMetadata(), std::optional(only));
        QCOMPARE(refreshed.size(), 1);
        // The title page signal is there at once, whereas the dirty tick may need a turn of the
        // event loop.
        QTRY_COMPARE(ticks.size(), 1);
        QVERIFY(controller.isDirty());
        QTest::keyClicks(title, QStringLiteral("ea"));
        QCOMPARE(controller.scriptMetadata()->title, std::optional(QStringLiteral("Sea")));
        // Two more letters, two more refreshes: keystrokes are not merged.
        QCOMPARE(refreshed.size(), 3);
        QTRY_COMPARE(ticks.size(), 3);

        // Emptied, a field is absent; spaces stay as typed; Copyright is the copyright.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(title, Qt::Key_Backspace);
        }
        // The third Backspace empties "Sea", and the title becomes absent instead of an empty
        // string.
        QCOMPARE(controller.scriptMetadata()->title, std::nullopt);
        QTest::keyClicks(credit, QStringLiteral("  "));
        // Two spaces count as content: the value is neither trimmed nor treated as empty.
        QCOMPARE(controller.scriptMetadata()->credit, std::optional(QStringLiteral("  ")));
        QTest::keyClicks(copyright, QStringLiteral("2025"));
        QCOMPARE(controller.scriptMetadata()->copyright, std::optional(QStringLiteral("2025")));
        QCOMPARE(controller.scriptMetadata()->rights, std::nullopt);
        tab.notesEditor()->setFocus();
        QTest::keyClicks(tab.notesEditor(), QStringLiteral("Cut the prologue."));
        QCOMPARE(controller.scriptMetadata()->notes,
                 std::optional(QStringLiteral("Cut the prologue.")));

        // Replaced elsewhere (a load), the form shows the new values.
        ScriptMetadata loaded;
        loaded.title = QStringLiteral("Harbour");
        loaded.author = QStringLiteral("Kim Lee");
        controller.setScriptMetadata(loaded);
        QTRY_COMPARE(title->text(), QStringLiteral("Harbour"));
        QCOMPARE(tab.lineEdit(&ScriptMetadata::author)->text(), QStringLiteral("Kim Lee"));
        // Credit and notes held typed text and are absent from the loaded metadata, so the form
        // must clear them, not just fill in what is present.
        QVERIFY(credit->text().isEmpty());
        QVERIFY(tab.notesEditor()->toPlainText().isEmpty());
    }
};

// Each class is registered separately, while the single moc include below carries the meta-objects
// of all four.
VIVEVOD_REGISTER_TEST(CharactersTabTest);
VIVEVOD_REGISTER_TEST(LocationsTabTest);
VIVEVOD_REGISTER_TEST(SidebarTest);
VIVEVOD_REGISTER_TEST(ScriptInfoTabTest);
#include "NavigatorTabsTest.moc"
