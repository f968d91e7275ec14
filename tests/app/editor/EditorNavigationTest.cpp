#include "ViewTestSupport.h"

#include "editor/engine/EditorViewHooks.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/NavigationMenuState.h"
#include "editor/view/PageColumnControls.h"
#include "platform/ActionNames.h"
#include "platform/SettingsSignals.h"
#include "support/TestRegistry.h"

#include <QAction>
#include <QScrollBar>
#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

std::vector<ScriptElement> scenes(int count) {
    std::vector<ScriptElement> elements;
    for (int i = 0; i < count; ++i) {
        const std::vector<ScriptElement> s = scene(QStringLiteral("INT. ROOM %1 - DAY").arg(i + 1));
        elements.insert(elements.end(), s.begin(), s.end());
    }
    return elements;
}

// The caret line's middle relative to the viewport, as a share of its height.
double caretPlace(const CanvasFixture& f) {
    const QRectF caret = partsOf(*f.view).viewport->caretRect().translated(
        partsOf(*f.view).viewport->geometry().containerOrigin());
    const double middle = partsOf(*f.view).viewport->mapFromView(caret.center()).y();
    return middle / f.view->viewport()->height();
}

// The scroll position once deferred work (re-layout after re-typing, the typewriter's follow-up
// on a loaded machine) has stopped moving the view: unchanged over a tenth of a second.
int settledScroll(const CanvasFixture& f) {
    int value = f.view->verticalScrollBar()->value();
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(100);
        const int now = f.view->verticalScrollBar()->value();
        if (now == value) {
            break;
        }
        value = now;
    }
    return value;
}

}  // namespace

class EditorNavigationTest : public QObject {
    Q_OBJECT

  private slots:
    void historyStacks() {
        NavigationHistory history;
        history.record(1, 1, 0);
        history.record(1, 1, 0);
        QCOMPARE(history.backStack().size(), std::size_t(1));  // no duplicate on top
        for (int i = 0; i < 60; ++i) {
            history.record(i + 2, i + 2, 0);
        }
        QCOMPARE(history.backStack().size(), NavigationHistory::capacity);
        QCOMPARE(history.backStack().front().anchor, 12);  // the oldest went
        const NavigationHistory::Position here{100, 100, 5};
        const auto back = history.goBack(here);
        QCOMPARE(back->anchor, 61);
        QCOMPARE(history.forwardStack().back(), here);
        history.record(7, 7, 0);
        QVERIFY(history.forwardStack().empty());  // a new jump ends the forward branch
        NavigationHistory empty;
        QVERIFY(!empty.goBack(here));
        QVERIFY(!empty.goForward(here));
        QVERIFY(empty.forwardStack().empty());
    }

    // Real keys: jumps are recorded; Go Back returns to where the writer was, Go Forward to where
    // Go Back was invoked; the menu state follows for the active editor.
    void goBackAndForwardWithTheirKeys() {
        CanvasFixture f(scenes(30), QSize(800, 600));
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        QAction* back =
            partsOf(*f.view).commands->action(QString::fromLatin1(ActionNames::cmGoBack));
        QAction* forward =
            partsOf(*f.view).commands->action(QString::fromLatin1(ActionNames::cmGoForward));
        back->setShortcut(QKeySequence(QStringLiteral("Alt+Left")));
        forward->setShortcut(QKeySequence(QStringLiteral("Alt+Right")));
        NavigationMenuState& menu = NavigationMenuState::shared();
        menu.setActiveHost(f.view.get());
        menu.update(*partsOf(*f.view).navigator);
        QVERIFY(!menu.canGoBack());

        partsOf(*f.view).select(5, 5);
        QCoreApplication::processEvents();
        const NavigationHistory::Position start = partsOf(*f.view).navigator->currentPosition();
        const qsizetype far = f.text().indexOf(QStringLiteral("INT. ROOM 25"));
        partsOf(*f.view).navigator->revealParagraphAtTop(far);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{far, 0}));
        QVERIFY(partsOf(*f.view).navigator->scrollY() > 1000);
        QVERIFY(menu.canGoBack());
        const NavigationHistory::Position there = partsOf(*f.view).navigator->currentPosition();

        QTest::keyClick(f.view.get(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(partsOf(*f.view).navigator->currentPosition(), start);
        QVERIFY(!menu.canGoBack());
        QVERIFY(menu.canGoForward());
        QTest::keyClick(f.view.get(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(partsOf(*f.view).navigator->currentPosition(), there);
        QVERIFY(!menu.canGoForward());
        // Nothing to go forward to: nothing changes.
        QTest::keyClick(f.view.get(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(partsOf(*f.view).navigator->currentPosition(), there);
        // A position beyond a shortened text selects up to its end.
        partsOf(*f.view).navigator->goBack();
        partsOf(*f.view).navigator->restoreNavigationPosition({1'000'000, 1'000'001, 1e12});
        const qsizetype end = partsOf(*f.view).document->textStorage().length();
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{end, 0}));
        menu.setActiveHost(nullptr);
    }

    // Typewriter scrolling keeps the caret's line in the middle while the writer types; off, the
    // view follows only when the caret comes near an edge, and then puts it 18 % from it.
    void caretFollowingWithRealKeys() {
        CanvasFixture f(scenes(12), QSize(800, 500));
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        const qsizetype dialogue = f.text().indexOf(QStringLiteral("moon."), 2000) + 5;
        partsOf(*f.view).select(dialogue, dialogue);
        QCoreApplication::processEvents();
        // Off: a caret below the bottom edge comes in at 82 % of the height.
        f.view->verticalScrollBar()->setValue(0);
        QTest::keyClicks(f.view.get(), QStringLiteral(" Go."));
        QTRY_VERIFY(!partsOf(*f.view).navigator->isTypewriterAnimating());
        QTRY_VERIFY(std::abs(caretPlace(f) - 0.82) < 0.03);
        // Moving within the view does not scroll.
        const int scrolled = settledScroll(f);
        QTest::keyClick(f.view.get(), Qt::Key_Up);
        QTest::qWait(200);
        QCOMPARE(f.view->verticalScrollBar()->value(), scrolled);

        // On: the line stays in the middle as the writer types.
        EditorCanvas::Settings settings = f.view->settings();
        settings.typewriterScrolling = true;
        f.view->setSettings(settings);
        partsOf(*f.view).pages->setContentInsets(250,
                                                 250);  // what the host adds while typewriter is on
        emit SettingsSignals::shared().typewriterScrollingChanged();
        QTRY_VERIFY(std::abs(caretPlace(f) - 0.5) < 0.03);
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTest::keyClicks(f.view.get(), QStringLiteral("MARA"));
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTest::keyClicks(f.view.get(), QStringLiteral("Still here."));
        QTRY_VERIFY(!partsOf(*f.view).navigator->isTypewriterAnimating());
        QTRY_VERIFY(std::abs(caretPlace(f) - 0.5) < 0.03);
        // Page Down's release scrolls nothing of its own.
        const int before = settledScroll(f);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
        QCoreApplication::sendEvent(f.view.get(), &release);
        QTest::qWait(50);
        QCOMPARE(f.view->verticalScrollBar()->value(), before);
    }

    // Returns typed at the foot of the view, faster than its scroll can settle: the caret's new
    // line is in sight when each key has been handled, before the event loop runs again (the
    // scroll that follows it paints in the key's frame, and a scroll still under way steps on or
    // is retargeted). Once the typing stops, the caret sits 82 % down, as it would after one key.
    void returnsAtTheFootStayInSight() {
        CanvasFixture f(scenes(12), QSize(800, 500));
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        const qsizetype dialogue = f.text().indexOf(QStringLiteral("moon."), 2000) + 5;
        partsOf(*f.view).select(dialogue, dialogue);
        QTRY_VERIFY(!partsOf(*f.view).navigator->isTypewriterAnimating());
        QCoreApplication::processEvents();
        // The caret's line just above the foot of the viewport.
        const int height = f.view->viewport()->height();
        QScrollBar* scroller = f.view->verticalScrollBar();
        scroller->setValue(scroller->value() + int((caretPlace(f) - 0.95) * height));
        QVERIFY(std::abs(caretPlace(f) - 0.95) < 0.02);
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(f.view.get(), Qt::Key_Return);
            QVERIFY2(caretPlace(f) > 0 && caretPlace(f) < 1,
                     qPrintable(QStringLiteral("Return %1: the caret at %2 of the height")
                                    .arg(i + 1)
                                    .arg(caretPlace(f))));
        }
        QTRY_VERIFY(!partsOf(*f.view).navigator->isTypewriterAnimating());
        QVERIFY(std::abs(caretPlace(f) - 0.82) < 0.03);
    }

    // A navigator's jump to a cue (the characters tab keeps the keys) brings the cue in with its
    // speech: a cue below the view lands with its last line of speech in sight, not on the
    // view's last line with the words under the edge; a speech taller than the view shows from
    // its cue.
    void cueJumpShowsTheSpeech_data() {
        QTest::addColumn<int>("speechLines");
        QTest::newRow("short speech") << 3;
        QTest::newRow("speech taller than the view") << 40;
    }
    void cueJumpShowsTheSpeech() {
        QFETCH(int, speechLines);
        std::vector<ScriptElement> elements = scenes(8);
        elements.push_back(element(ElementType::character, "WINIFRED"));
        elements.push_back(element(ElementType::parenthetical, "(quietly)"));
        for (int i = 0; i < speechLines; ++i) {
            elements.push_back(element(ElementType::dialogue, QStringLiteral("Word %1.").arg(i)));
        }
        elements.push_back(element(ElementType::action, "After the speech."));
        CanvasFixture f(elements, QSize(800, 500));
        f.view->clearFocus();  // the tab that asks keeps the keys
        QCoreApplication::processEvents();
        QCOMPARE(f.view->verticalScrollBar()->value(), 0);
        f.controller.requestCueReveal(QStringLiteral("winifred"), true);
        const QString text = f.text();
        const qsizetype cue = text.indexOf(QStringLiteral("\nWINIFRED\n")) + 1;
        QCOMPARE(partsOf(*f.view).document->selection().range(), (TextRange{cue, 0}));
        // Where the paragraph holding `at` stands in the viewport, as a share of its height
        // (its bottom, so that 1 or more is under the edge).
        const auto place = [&](qsizetype at) {
            const auto& viewport = *partsOf(*f.view).viewport;
            const QRectF line =
                partsOf(*f.view)
                    .document->attachments()
                    .layoutView()
                    ->glyphBoundingRect(partsOf(*f.view).document->textStorage().paragraphRange(at))
                    .translated(viewport.geometry().containerOrigin());
            return viewport.mapFromView(line.bottomLeft()).y() / f.view->viewport()->height();
        };
        const double cueAt = place(cue);
        const double lastWordsAt =
            place(text.indexOf(QStringLiteral("Word %1.").arg(speechLines - 1)));
        QVERIFY2(cueAt > 0 && cueAt < 1, qPrintable(QString::number(cueAt)));
        if (speechLines < 10) {
            QVERIFY2(lastWordsAt < 1, qPrintable(QString::number(lastWordsAt)));
        } else {
            QVERIFY2(cueAt < 0.2, qPrintable(QString::number(cueAt)));
        }
    }

    // Right after a load the top of the document shows, even though the caret scroll runs.
    void loadPinsTheTop() {
        CanvasFixture f(scenes(12), QSize(800, 500));
        const int away = f.view->verticalScrollBar()->maximum() / 2;
        QVERIFY(away > 0);
        f.view->verticalScrollBar()->setValue(away);
        partsOf(*f.view).document->loadAttributedString(EditorBuffer::attributedString(
            scenes(12), partsOf(*f.view).document->style().source()));
        QVERIFY(partsOf(*f.view).navigator->loadPinsViewportToTop());
        QTRY_COMPARE(f.view->verticalScrollBar()->value(), 0);
        QVERIFY(!partsOf(*f.view).navigator->loadPinsViewportToTop());
        f.view->verticalScrollBar()->setValue(away);
        partsOf(*f.view).navigator->setSkipLoadScrollReset(true);
        partsOf(*f.view).document->loadAttributedString(EditorBuffer::attributedString(
            scenes(12), partsOf(*f.view).document->style().source()));
        QTest::qWait(20);
        QCOMPARE(f.view->verticalScrollBar()->value(), away);
    }
};

VIVEVOD_REGISTER_TEST(EditorNavigationTest);
#include "EditorNavigationTest.moc"
