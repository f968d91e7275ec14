/*
 * Drives the find bar through simulated keys and clicks, then checks what the user would notice:
 * the status text, enabled buttons, keyboard focus, the script's text and the names given to
 * screen readers. Each test builds its own fixture, which joins an editor canvas, a find
 * coordinator and the bar. Input goes into the bar's widgets, the coordinator searches or edits
 * the canvas, and the result is read back from the bar, the coordinator or the canvas. The
 * coordinator needs its host before a search can reach the script, so the fixture sets that first.
 */
#include "app/editor/ViewTestSupport.h"

#include "editor/view/EditorFindSupport.h"
#include "find/FindBarView.h"
#include "find/FindCoordinator.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// The tests below depend on these exact words. Ignoring case, "pot" occurs four times: twice in
// the action, once in Mara's dialogue as "Pot" and once in Bob's. That gives 4 matches in all, 3
// with case matched, 2 in dialogue and 1 for BOB, so changing a line here changes the expected
// counts.
std::vector<ScriptElement> findScript() {
    return {
        element(ElementType::sceneHeading, "INT. KITCHEN - NIGHT"),
        element(ElementType::action, "Mara scrubs the pot. The pot shines."),
        element(ElementType::character, "MARA"),
        element(ElementType::dialogue, "The Pot is clean."),
        element(ElementType::character, "BOB"),
        element(ElementType::dialogue, "What pot?"),
    };
}

// Member order matters: the bar is built on a reference to the coordinator, and the coordinator is
// hosted by the canvas's view. Members are destroyed in reverse, so the bar goes first and the
// canvas last.
struct FindBarFixture {
    CanvasFixture canvas;
    FindCoordinator find;
    FindBarView bar{find};
    explicit FindBarFixture(const std::vector<ScriptElement>& elements = findScript())
        : canvas(elements) {
        // The host is set before the bar is made visible, so the coordinator already has an editor
        // when a test starts typing.
        find.setHost(partsOf(*canvas.view));
        find.setVisible(true);
        bar.resize(640, bar.sizeHint().height());
        bar.show();
        // Activation and focus changes arrive as events; processing them here lets a test look at
        // the focus straight after construction.
        bar.activateWindow();
        QCoreApplication::processEvents();
    }
    QString status() const { return bar.statusLabel()->text(); }
    QString text() const { return canvas.text(); }
};

}  // namespace

class FindBarTest : public QObject {
    Q_OBJECT

  private slots:
    // The replace row's buttons read as their names: an ampersand in a button's text marks its
    // mnemonic unless doubled, so "& Find" written plainly shows as an underlined "Find".
    void replaceButtonTexts() {
        FindBarFixture f;
        // Rebuilds the text as the button paints it. Doubled ampersands are parked as \x01 so that
        // removing the single mnemonic markers leaves them alone, then they come back as one: "&&
        // Find" becomes "\x01 Find" and then "& Find". An undoubled "& Find" would come out as "
        // Find" and fail.
        const auto shown = [](const QPushButton* button) {
            QString text = button->text();
            text.replace(QLatin1String("&&"), QLatin1String("\x01"));
            text.remove(QLatin1Char('&'));
            return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        };
        QCOMPARE(shown(f.bar.replaceButton()), QStringLiteral("Replace"));
        QCOMPARE(shown(f.bar.replaceAndFindButton()), QStringLiteral("& Find"));
        // The comparison above looks at the visible text; this one makes sure the ampersand has
        // not also claimed an Alt shortcut.
        QVERIFY(QKeySequence::mnemonic(f.bar.replaceAndFindButton()->text()).isEmpty());
        QCOMPARE(shown(f.bar.replaceAllButton()), QStringLiteral("All"));
    }

    // Follows one query through its whole life, so each step relies on the state the previous one
    // left: the current match, the query text and the case option.
    void typingCountsAndSteps() {
        FindBarFixture f;
        QVERIFY(f.bar.queryField()->hasFocus());  // the find field takes the focus
        QVERIFY(f.status().isEmpty());
        QVERIFY(!f.bar.nextButton()->isEnabled());
        QTest::keyClicks(f.bar.queryField(), "po");
        QCOMPARE(f.status(), QStringLiteral("1 of 4"));
        // The field now holds "pox", which occurs nowhere, so stepping and replacing must both be
        // switched off.
        QTest::keyClicks(f.bar.queryField(), "x");
        QCOMPARE(f.status(), QStringLiteral("no matches"));
        QVERIFY(!f.bar.nextButton()->isEnabled());
        QVERIFY(!f.bar.replaceAllButton()->isEnabled());
        // Back to "po", which searches again and makes the first of 4 matches current; Return then
        // steps to the second.
        QTest::keyClick(f.bar.queryField(), Qt::Key_Backspace);
        QTest::keyClick(f.bar.queryField(), Qt::Key_Return);
        QCOMPARE(f.status(), QStringLiteral("2 of 4"));
        // Two steps forward take the position from 2 to 4, the last match, which sets up the wrap
        // tested next.
        QTest::keyClick(f.bar.queryField(), Qt::Key_G, Qt::ControlModifier);
        QTest::keyClick(f.bar.queryField(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(f.status(), QStringLiteral("4 of 4"));
        QTest::keyClick(f.bar.queryField(), Qt::Key_Return);  // wraps
        QCOMPARE(f.status(), QStringLiteral("1 of 4"));
        // Stepping backwards from the first match wraps the other way, to the last.
        QTest::keyClick(f.bar.queryField(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.status(), QStringLiteral("4 of 4"));
        // Match case: "Pot" no longer matches "po".
        QTest::mouseClick(f.bar.caseButton(), Qt::LeftButton);
        QVERIFY(!f.find.caseInsensitive());
        // The position was 4 of 4. Changing the option searches again, which drops "Pot" and
        // starts over at the first of the 3 left.
        QCOMPARE(f.status(), QStringLiteral("1 of 3"));
        // Escape closes the bar and clears the query and the highlights.
        QTest::keyClick(f.bar.queryField(), Qt::Key_Escape);
        QVERIFY(!f.find.isVisible());
        QVERIFY(f.bar.queryField()->text().isEmpty());
        // Asks the editor's own find support rather than the coordinator, to show that the
        // highlights are gone from the canvas too.
        QVERIFY(partsOf(*f.canvas.view).find->findMatchRanges().empty());
        QVERIFY(!f.find.caseInsensitive());  // the options stay
    }

    void regexErrorAndFilters() {
        FindBarFixture f;
        QTest::mouseClick(f.bar.regexButton(), Qt::LeftButton);
        // An unclosed group is an invalid pattern, and any half-typed group passes through this
        // state, so the bar must report it and carry on.
        QTest::keyClicks(f.bar.queryField(), "(p");
        QVERIFY(f.status().contains(QLatin1String("Invalid")));
        QVERIFY(f.bar.statusLabel()->styleSheet().contains(QLatin1String("red")));
        // Completes the pattern to "(p)ot". The error has to give way to a normal count without
        // any other action from the user.
        QTest::keyClicks(f.bar.queryField(), ")ot");
        QCOMPARE(f.status(), QStringLiteral("1 of 4"));
        // The element menu: "Dialogue" keeps the two dialogue matches.
        QVERIFY(!f.bar.clearFiltersButton()->isVisibleTo(&f.bar));
        QComboBox* element = f.bar.elementMenu();
        const int dialog = element->findText(QStringLiteral("Dialogue"));
        // findText gives -1 for a missing entry, and index 0 would mean no real choice was made,
        // so both count as failures.
        QVERIFY(dialog > 0);
        element->setCurrentIndex(dialog);
        // Setting the index from code does not emit activated, which Qt sends only for a user's
        // choice, so the test emits it itself. The character menu below needs the same.
        emit element->activated(dialog);
        QCOMPARE(f.status(), QStringLiteral("1 of 2"));
        QVERIFY(f.bar.clearFiltersButton()->isVisibleTo(&f.bar));
        // The character menu lists the names of the last search.
        QComboBox* character = f.bar.characterMenu();
        const int bob = character->findText(QStringLiteral("BOB"));
        QVERIFY(bob > 0);
        character->setCurrentIndex(bob);
        emit character->activated(bob);
        // The dialogue filter is still on, so the two filters combine: of the two dialogue matches
        // only Bob's "What pot?" remains.
        QCOMPARE(f.status(), QStringLiteral("1 of 1"));
        QTest::mouseClick(f.bar.clearFiltersButton(), Qt::LeftButton);
        // One click drops both filters, and the count returns to the full 4. The query and the
        // regex option are untouched.
        QCOMPARE(f.status(), QStringLiteral("1 of 4"));
        QVERIFY(!f.bar.clearFiltersButton()->isVisibleTo(&f.bar));
    }

    void replaceFromTheBar() {
        FindBarFixture f;
        // isVisibleTo asks whether the row would show if the bar did, so the answer does not
        // depend on the window being on screen.
        QVERIFY(!f.bar.replaceRow()->isVisibleTo(&f.bar));
        QTest::mouseClick(f.bar.replaceToggleButton(), Qt::LeftButton);
        QVERIFY(f.bar.replaceRow()->isVisibleTo(&f.bar));
        QTest::keyClicks(f.bar.queryField(), "pot");
        QTest::mouseClick(f.bar.replaceField(), Qt::LeftButton);
        QTest::keyClicks(f.bar.replaceField(), "pan");
        QCOMPARE(f.find.replacement(), QStringLiteral("pan"));
        QTest::mouseClick(f.bar.replaceButton(), Qt::LeftButton);
        QCOMPARE(f.text().count(QLatin1String("pan")), 1);
        // One of the 4 matches is gone, and the bar is ready on the first of the remaining 3
        // without a new search by the user.
        QCOMPARE(f.status(), QStringLiteral("1 of 3"));
        // Taken between the two kinds of replacement, so that the undo below can be shown to take
        // back Replace All and nothing more.
        const QString afterOne = f.text();
        QTest::mouseClick(f.bar.replaceAllButton(), Qt::LeftButton);
        QCOMPARE(f.text().count(QLatin1String("pot"), Qt::CaseInsensitive), 0);
        QCOMPARE(f.status(), QStringLiteral("Replaced 3 matches"));
        EditorEngine& engine = *partsOf(*f.canvas.view).document;
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Replace All"));
        // A single undo must restore all 3 matches together while the earlier single "pan" stays.
        engine.undo();
        QCOMPARE(f.text(), afterOne);
    }

    // Every control of the bar is reached from the keyboard: Tab goes from the find field
    // through the options and the scope menus to the replace field and its buttons, Space
    // toggles and presses them, and Replace All needs no mouse.
    void tabReachesEveryControlAndSpacePressesIt() {
        FindBarFixture f;
        f.bar.activateWindow();
        // QApplication::focusWidget is only meaningful while a window of the application is
        // active, so the test waits for that before following the focus.
        QVERIFY(QTest::qWaitForWindowActive(&f.bar));
        // Tab skips hidden and disabled widgets. The replace row must be showing and the query
        // must have matches, or the replace controls would be missing from the walk.
        f.find.setReplaceVisible(true);
        QTest::keyClicks(f.bar.queryField(), "pot");
        QCOMPARE(f.status(), QStringLiteral("1 of 4"));
        const std::vector<QWidget*> expected = {
            f.bar.caseButton(),    f.bar.wordButton(),           f.bar.regexButton(),
            f.bar.elementMenu(),   f.bar.characterMenu(),        f.bar.replaceField(),
            f.bar.replaceButton(), f.bar.replaceAndFindButton(), f.bar.replaceAllButton()};
        std::vector<QWidget*> reached;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Each key goes to whichever widget holds the focus at that moment, so the loop
            // records the real Tab order. It starts at the find field, which is why that field is
            // not in the expected list.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.push_back(QApplication::focusWidget());
        }
        QCOMPARE(reached, expected);
        f.bar.replaceField()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(f.bar.replaceField(), "pan");
        // Three Tabs from the replace field pass Replace and "& Find" and land on Replace All.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), f.bar.replaceAllButton());
        QTest::keyClick(f.bar.replaceAllButton(), Qt::Key_Space);
        QCOMPARE(f.status(), QStringLiteral("Replaced 4 matches"));
        // Case is ignored so the count holds whatever capitals a replacement takes on.
        QCOMPARE(f.text().count(QLatin1String("pan"), Qt::CaseInsensitive), 4);
        // Space toggles an option; Shift+Tab goes back through the order; Escape still closes.
        f.bar.caseButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.bar.caseButton(), Qt::Key_Space);
        QVERIFY(!f.find.caseInsensitive());
        QTest::keyClick(f.bar.caseButton(), Qt::Key_Backtab, Qt::ShiftModifier);
        // The case button comes first after the find field, so one step back must land there.
        QCOMPARE(QApplication::focusWidget(), f.bar.queryField());
        f.bar.wordButton()->setFocus(Qt::TabFocusReason);
        // Escape is sent to an option button here, to show that closing works from controls other
        // than the find field.
        QTest::keyClick(f.bar.wordButton(), Qt::Key_Escape);
        QVERIFY(!f.find.isVisible());
    }

    // Replace All by the keys leaves them in the bar: the button that goes off once nothing is
    // left to replace hands the keys to the replace field, not to the next control of the
    // window (the sidebar's first button after the bar); so does Replace on the last match.
    void replacingTheLastMatchKeepsTheKeysInTheBar() {
        QWidget window;  // goes after the fixture, whose bar leaves it first
        FindBarFixture f;
        auto* column = new QVBoxLayout(&window);
        f.bar.setParent(&window);
        column->addWidget(&f.bar);
        // Stands in for the rest of the window. It accepts focus by Tab, so it is where the keys
        // would end up if the bar let them go when its focused button is disabled.
        auto* after = new QToolButton(&window);
        after->setText(QStringLiteral("Navigation"));
        after->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(after);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        f.find.setReplaceVisible(true);
        f.bar.queryField()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(f.bar.queryField(), "pot");
        f.bar.replaceField()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(f.bar.replaceField(), "pan");
        f.bar.replaceAllButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.bar.replaceAllButton(), Qt::Key_Space);
        QCOMPARE(f.status(), QStringLiteral("Replaced 4 matches"));
        QVERIFY(!f.bar.replaceAllButton()->isEnabled());
        QCOMPARE(QApplication::focusWidget(), f.bar.replaceField());

        // Selects the old query so that typing replaces it. "What" is still in the script once,
        // since only "pot" was replaced, which makes the next Replace act on the last match.
        QTest::keyClick(f.bar.queryField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f.bar.queryField(), "what");
        QCOMPARE(f.status(), QStringLiteral("1 of 1"));
        f.bar.replaceButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.bar.replaceButton(), Qt::Key_Space);
        QVERIFY(!f.bar.replaceButton()->isEnabled());
        QCOMPARE(QApplication::focusWidget(), f.bar.replaceField());
    }

    // The option buttons ("Aa", "W", ".*") draw their own face: their letters stand out from
    // it on a light theme and on a dark one alike.
    void optionLabelsReadOnEveryTheme_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("midnight") << "midnight";
        QTest::newRow("focus") << "focus";
    }
    void optionLabelsReadOnEveryTheme() {
        QFETCH(QString, theme);
        // Remembers the shared theme's id before changing it. The guard also runs when a failed
        // check returns early, and because it is declared before the fixture it restores the theme
        // only after the bar is gone, so later tests start from the usual one.
        const auto restore = qScopeGuard([before = ThemeStore::shared().current().id] {
            ThemeStore::shared().set(Theme::byID(before));
        });
        // Set before the fixture is built, so the bar is created under the theme being tested.
        ThemeStore::shared().set(Theme::byID(theme));
        FindBarFixture f;
        for (QToolButton* option : {f.bar.caseButton(), f.bar.wordButton(), f.bar.regexButton()}) {
            const QImage face = option->grab().toImage();
            // The face is the commonest colour; the letters are the pixels far from it.
            std::map<QRgb, int> counts;
            for (int y = 0; y < face.height(); ++y) {
                for (int x = 0; x < face.width(); ++x) {
                    ++counts[face.pixel(x, y)];
                }
            }
            // Picks the colour with the highest pixel count. This needs no knowledge of the
            // theme's colours, but relies on the letters covering less of the button than its face
            // does.
            const QColor ground(std::max_element(counts.begin(), counts.end(), [](auto a, auto b) {
                                    return a.second < b.second;
                                })->first);
            int ink = 0;
            for (int y = 0; y < face.height(); ++y) {
                for (int x = 0; x < face.width(); ++x) {
                    const QColor pixel = face.pixelColor(x, y);
                    // Lightness runs from 0 to 1, and the absolute difference serves dark letters
                    // on a light face as well as the reverse. On a face of 0.9, a pixel of 0.2
                    // differs by 0.7 and counts, while a softened edge of 0.7 differs by 0.2 and
                    // does not.
                    ink += std::abs(pixel.lightnessF() - ground.lightnessF()) > 0.35 ? 1 : 0;
                }
            }
            QVERIFY2(ink >= 4, qPrintable(option->accessibleName() + QStringLiteral(": ") +
                                          QString::number(ink) + QStringLiteral(" pixels")));
        }
    }

    // A screen reader says what each control does, not the symbol it shows; the tooltips stay.
    void controlsHaveSpokenNames_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        // Qt reports a checkable tool button as a check box, so the role tells a listener whether
        // a control holds a state or just acts. Roles are kept as int in the table and cast again
        // for the comparison.
        const int toggle = int(QAccessible::CheckBox);
        const int button = int(QAccessible::Button);
        QTest::newRow("Aa") << "case"
                            << "Match case" << toggle;
        QTest::newRow("W") << "word"
                           << "Whole words" << toggle;
        QTest::newRow(".*") << "regex"
                            << "Regular expression" << toggle;
        QTest::newRow("up") << "previous"
                            << "Previous match" << button;
        QTest::newRow("down") << "next"
                              << "Next match" << button;
        QTest::newRow("arrows") << "replaceToggle"
                                << "Replace" << toggle;
        QTest::newRow("cross") << "close"
                               << "Close" << button;
        QTest::newRow("& Find") << "replaceAndFind"
                                << "Replace and Find" << button;
        QTest::newRow("All") << "replaceAll"
                             << "Replace All" << button;
    }
    void controlsHaveSpokenNames() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(int, role);
        FindBarFixture f;
        const std::map<QString, QAbstractButton*> controls = {
            {"case", f.bar.caseButton()},
            {"word", f.bar.wordButton()},
            {"regex", f.bar.regexButton()},
            {"previous", f.bar.previousButton()},
            {"next", f.bar.nextButton()},
            {"replaceToggle", f.bar.replaceToggleButton()},
            {"close", f.bar.closeButton()},
            {"replaceAndFind", f.bar.replaceAndFindButton()},
            {"replaceAll", f.bar.replaceAllButton()}};
        // at() throws on an unknown key, so a mistyped control name in the table cannot pass
        // unnoticed.
        QAbstractButton* widget = controls.at(control);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(spoken);
        QCOMPARE(spoken->text(QAccessible::Name), name);
        QCOMPARE(int(spoken->role()), role);
        QVERIFY(!widget->toolTip().isEmpty());
    }

    // The text fields have names of their own (their placeholders only describe them), and no
    // label reads as a bare symbol.
    void fieldsAndLabelsReadAsWords() {
        FindBarFixture f;
        const auto spoken = [](QWidget* widget) {
            return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        };
        QCOMPARE(spoken(f.bar.queryField()), QStringLiteral("Find"));
        QCOMPARE(spoken(f.bar.replaceField()), QStringLiteral("Replace"));
        // Two letters in a row are enough to count as a word: "1 of 4" passes through its "of",
        // while a lone symbol or single letter fails.
        const QRegularExpression word(QStringLiteral("\\p{L}{2}"));
        for (QLabel* label : f.bar.findChildren<QLabel*>()) {
            // Empty labels are skipped because they say nothing; the status label is one of them
            // until a query is typed.
            if (!label->text().isEmpty()) {
                QVERIFY2(word.match(spoken(label)).hasMatch(), qPrintable(spoken(label)));
            }
        }
    }

    // A name replaced everywhere keeps the capitals of its cues, and the bar says how many
    // places changed until the query changes.
    void replaceAllKeepsCapitalsAndCounts() {
        // The cases differ in their capitals: a capitalised name, an all-capitals cue, a
        // lower-case name, a cue with an extension and a name inside a longer capitalised word.
        FindBarFixture f({element(ElementType::action, "Kate waits."),
                          element(ElementType::character, "KATE"),
                          element(ElementType::dialogue, "Call me kate."),
                          element(ElementType::character, "KATE (V.O.)"),
                          element(ElementType::dialogue, "A KATE-SIZED HOLE.")});
        QTest::mouseClick(f.bar.replaceToggleButton(), Qt::LeftButton);
        QTest::keyClicks(f.bar.queryField(), "Kate");
        QCOMPARE(f.status(), QStringLiteral("1 of 5"));
        QTest::mouseClick(f.bar.replaceField(), Qt::LeftButton);
        QTest::keyClicks(f.bar.replaceField(), "Katrina");
        QTest::mouseClick(f.bar.replaceAllButton(), Qt::LeftButton);
        // A match in all capitals gets the replacement in capitals, even within "KATE-SIZED". The
        // others get it as typed, so "kate" becomes "Katrina", not "katrina". The "(V.O.)" lies
        // outside the match and stays.
        QCOMPARE(f.text(), QStringLiteral("Katrina waits.\nKATRINA\nCall me Katrina.\n"
                                          "KATRINA (V.O.)\nA KATRINA-SIZED HOLE.\n"));
        QCOMPARE(f.status(), QStringLiteral("Replaced 5 matches"));
        // The query becomes "Katex", so the replacement message must yield to the result of the
        // new search.
        QTest::keyClicks(f.bar.queryField(), "x");
        QCOMPARE(f.status(), QStringLiteral("no matches"));
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a source
// file; it has to come after the class, whose definition the generated code uses.
VIVEVOD_REGISTER_TEST(FindBarTest);
#include "FindBarTest.moc"
