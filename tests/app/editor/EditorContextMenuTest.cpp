/*
 * Drives the editor's context menu with real mouse and key events and checks its items and what
 * they do to text, selection, undo name, clipboard, speech and opened web addresses. Each test
 * builds a MenuFixture, whose constructor wires a spell checker and a definition lookup into a
 * shown view. rightClick turns a character index into a viewport point and returns the popup that
 * appeared; find and titles read that menu, and choose clicks through it. Indices count characters
 * of the document text, so they must be worked out again after an edit. Open popups are
 * application-wide state, which is why they are closed after each test.
 */
#include "ViewTestSupport.h"

#include "editor/chrome/DefinitionPanel.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorSpellcheck.h"
#include "editor/view/ReadAloudLayers.h"
#include "editor/view/TextCommands.h"
#include "platform/ActionNames.h"
#include "platform/SpeechCenter.h"
#include "platform/SpellChecker.h"
#include "platform/TableReadSignals.h"
#include "support/TestRegistry.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <cstdlib>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Receives the addresses the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // The handler table belongs to the process, so while a catcher exists every https address
    // given to QDesktopServices lands here and no browser starts. Qt calls the method by its name
    // in a string, so `open` must remain a slot taking one QUrl.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // Qt keeps a pointer to the handler object, so the scheme has to be released before this
    // object goes away.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// Adds to the canvas what the menu needs: spelling results, a definition lookup and a window that
// had the chance to become active.
struct MenuFixture : CanvasFixture {
    // Recorded, not asserted, in the constructor. The keyboard test checks it before sending keys;
    // sectionsInOrder waits for the window itself.
    bool active = false;  // the window took the focus (right clicks need it)
    // Must be declared before `checker`, whose initializer asks it for a path. The folder is
    // removed with the fixture, so a word learned in one test is not in the personal list of the
    // next and the user's own list stays untouched.
    QTemporaryDir dir;
    SpellChecker checker{QStringLiteral("/usr/share/hunspell/en_US.aff"),
                         QStringLiteral("/usr/share/hunspell/en_US.dic"),
                         dir.filePath(QStringLiteral("personal.txt"))};
    explicit MenuFixture(const std::vector<ScriptElement>& elements) : CanvasFixture(elements) {
        partsOf(*view).spellcheck->setChecker(&checker);
        // Run directly, after the checker is set, so the misspelling list is already filled when a
        // test makes its first right click.
        partsOf(*view).spellcheck->runSpellcheck();
        partsOf(*view).collaborators->definitions = &DefinitionPanel::lookup();
        active = QTest::qWaitForWindowActive(view.get());
    }

    // The viewport point over the middle of character `index`.
    QPoint pointOf(qsizetype index) const {
        // The rectangle is relative to the text container. Adding the container's origin gives
        // view coordinates, and mapFromView then turns those into the viewport pixels a mouse
        // event carries.
        const QRectF glyph = TextLayoutQueries::characterRect(
            *partsOf(*view).document->textStorage().document(), index);
        return partsOf(*view)
            .viewport
            ->mapFromView(partsOf(*view).viewport->geometry().containerOrigin() + glyph.center())
            .toPoint();
    }
    // Right click on character `index` (a real context-menu event); the menu it opened.
    QMenu* rightClick(qsizetype index) {
        // The middle of the glyph is safely on the wanted character, but the caret a click sets
        // may fall on either side of it.
        const QPoint at = pointOf(index);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        // sendEvent delivers synchronously, so the menu is already up when it returns. This relies
        // on the view showing the menu without waiting for it to close; a blocking menu would keep
        // the test from going on.
        QApplication::sendEvent(view->viewport(), &event);
        // Null when no popup opened or when the active popup is not a QMenu.
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu;
    }
};

// The titles of a menu's items, separators as "-".
QStringList titles(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) {
        out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return out;
}

// Compares the full title, case included, and returns the first match or null. Submenus are not
// searched: reach their items through the parent action's menu().
QAction* find(const QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions()) {
        if (a->text() == title) {
            return a;
        }
    }
    return nullptr;
}

// Chooses an item with a mouse click; `path` names the submenus on the way.
void choose(QMenu* menu, const QStringList& path) {
    // Choosing an item may delete the menu as well as hide it. The guarded pointer turns null in
    // that case, so the final wait can accept either outcome without touching a dead object.
    const QPointer<QMenu> root(menu);
    QMenu* current = menu;
    for (qsizetype i = 0; i < path.size(); ++i) {
        QAction* a = find(current, path[i]);
        QVERIFY2(a, qPrintable(path[i]));
        if (i + 1 < path.size()) {
            QTest::mouseClick(current, Qt::LeftButton, {}, current->actionGeometry(a).center());
            // A submenu may appear a moment after the click. Its item geometry is of use for the
            // next click only once it is shown, so the loop waits before moving on.
            QTRY_VERIFY(a->menu()->isVisible());
            current = a->menu();
        } else {
            // A click on a disabled item would do nothing, so this reports the title here instead
            // of leaving a puzzling mismatch in the caller.
            QVERIFY2(a->isEnabled(), qPrintable(path[i]));
            QTest::mouseClick(current, Qt::LeftButton, {}, current->actionGeometry(a).center());
        }
    }
    // Keeps events running until the menu is gone, so the next right click cannot pick up the old
    // popup.
    QTRY_VERIFY(!root || !root->isVisible());
}

void closeMenus() {
    // Submenus stack on their parents and each counts as a popup, so closing goes on until none is
    // active.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
}

}  // namespace

class EditorContextMenuTest : public QObject {
    Q_OBJECT

  private slots:
    // QTest calls this after every test function and every data row, also when a check failed
    // halfway and left a menu open.
    void cleanup() { closeMenus(); }

    // The fixed section order, with a selection and over a misspelled word.
    void sectionsInOrder() {
        MenuFixture f({element(ElementType::action, "The cat sat on teh mat today.")});
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        const qsizetype teh = f.text().indexOf(QStringLiteral("teh"));
        // One past the start of "teh" is its middle letter, well inside the word.
        QMenu* menu = f.rightClick(teh + 1);
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("Editor"));
        // The click moved the caret and dropped any selection.
        const TextRange caret = partsOf(*f.view).document->selection().range();
        // "teh" starts at 15, so the click aims at the middle of character 16 and the caret may
        // settle at 16 or 17.
        QVERIFY(caret.isEmpty() && (caret.location == teh + 1 || caret.location == teh + 2));
        QStringList t = titles(menu);
        const qsizetype add = t.indexOf(QStringLiteral("Add \u201cteh\u201d to Dictionary"));
        QVERIFY(add > 0);
        // With five suggestions at 0 to 4 and the separator at 5 or, at the very most, one entry
        // later, the learn item stays within this bound; how many suggestions come depends on the
        // installed dictionary.
        QVERIFY(add <= 6);  // at most five suggestions and their separator before it
        QCOMPARE(t[add - 1], QStringLiteral("-"));
        QCOMPARE(t[add + 1], QStringLiteral("Ignore Spelling"));
        QCOMPARE(t[add + 2], QStringLiteral("-"));
        const QStringList rest = t.mid(add + 3);
        // Compared as the complete tail, so an extra item fails too. An action paragraph has no
        // scene number item, and no read-aloud section follows because voice has not been enabled.
        const QStringList expected = {
            QStringLiteral("Cut"),      QStringLiteral("Copy"), QStringLiteral("Paste"),
            QStringLiteral("Mark As"),  QStringLiteral("-"),    QStringLiteral("Element Type"),
            QStringLiteral("Centered"), QStringLiteral("-"),    QStringLiteral("Transformations"),
            QStringLiteral("Speech")};
        QCOMPARE(rest, expected);
        // Both need selected text, and the right click has just left a bare caret.
        QVERIFY(!find(menu, QStringLiteral("Cut"))->isEnabled());
        QVERIFY(!find(menu, QStringLiteral("Transformations"))->isEnabled());
        closeMenus();

        // A right click inside a selection keeps it and offers look up and web search.
        partsOf(*f.view).select(4, 7);
        menu = f.rightClick(5);
        QCOMPARE(partsOf(*f.view).document->selection().range(), (TextRange{4, 3}));
        t = titles(menu);
        QCOMPARE(t.mid(0, 3),
                 (QStringList{QStringLiteral("Look Up \u201ccat\u201d"),
                              QStringLiteral("Search With Google"), QStringLiteral("-")}));
        QVERIFY(find(menu, QStringLiteral("Cut"))->isEnabled());
    }

    void lookUpTitleIsShortened() {
        const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog.");
        MenuFixture f({element(ElementType::action, text)});
        partsOf(*f.view).select(0, 40);
        // Character 3 lies inside the selected 0 to 40, so the selection survives the click. Its
        // 40 characters are over the limit: the title keeps the first 32, ending in "over t", and
        // adds an ellipsis before the closing quote.
        QMenu* menu = f.rightClick(3);
        QCOMPARE(titles(menu).first(),
                 QStringLiteral("Look Up \u201c") + text.left(32) + QStringLiteral("\u2026\u201d"));
    }

    void checkMarksAndLockItem() {
        MenuFixture f({element(ElementType::sceneHeading, "INT. HOUSE - DAY #12#"),
                       element(ElementType::action, "Nothing.")});
        // The heading carries its number between "#" signs, which makes the item read Unlock. In
        // the plain action paragraph further down neither wording may appear.
        QMenu* menu = f.rightClick(2);
        QVERIFY(find(menu, QStringLiteral("Unlock Scene Number")));
        const QMenu* types = find(menu, QStringLiteral("Element Type"))->menu();
        QVERIFY(find(types, QStringLiteral("Scene Heading"))->isChecked());
        QVERIFY(!find(types, QStringLiteral("Action"))->isChecked());
        QVERIFY(!find(menu, QStringLiteral("Centered"))->isChecked());
        closeMenus();
        menu = f.rightClick(f.text().indexOf(QStringLiteral("Nothing")) + 1);
        QVERIFY(!find(menu, QStringLiteral("Unlock Scene Number")));
        QVERIFY(!find(menu, QStringLiteral("Lock Scene Number")));
    }

    // Every Element Type item through a click, with its kind and undo name.
    void elementTypeItems_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("type");
        QTest::newRow("Action") << "Action" << int(ElementType::action);
        QTest::newRow("Scene Heading") << "Scene Heading" << int(ElementType::sceneHeading);
        QTest::newRow("Character") << "Character" << int(ElementType::character);
        QTest::newRow("Dialogue") << "Dialogue" << int(ElementType::dialogue);
        QTest::newRow("Parenthetical") << "Parenthetical" << int(ElementType::parenthetical);
        QTest::newRow("Transition") << "Transition" << int(ElementType::transition);
        QTest::newRow("Lyric") << "Lyric" << int(ElementType::lyric);
    }
    void elementTypeItems() {
        QFETCH(QString, title);
        QFETCH(int, type);
        // Synopsis is not among the rows, so each of them has to cause a real change; starting as
        // action would let the Action row pass without any work.
        MenuFixture f({element(ElementType::synopsis, "some words")});
        choose(f.rightClick(2), {QStringLiteral("Element Type"), title});
        QCOMPARE(int(textattr::elementType(partsOf(*f.view).document->textStorage().attributes(0))),
                 type);
        QVERIFY(partsOf(*f.view).document->undoRecorder().undoActionName().startsWith(
            QStringLiteral("Format as ")));
    }

    void textItems() {
        MenuFixture f({element(ElementType::action, "mixed Case words")});
        EditorEngine& engine = *partsOf(*f.view).document;
        partsOf(*f.view).select(0, 10);
        // Character 2 is inside the selected "mixed Case", so the click keeps the selection and
        // the Transformations submenu stays enabled.
        choose(f.rightClick(2),
               {QStringLiteral("Transformations"), QStringLiteral("Make Upper Case")});
        QCOMPARE(f.text().left(10), QStringLiteral("MIXED CASE"));
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Transform"));
        partsOf(*f.view).select(0, 10);
        choose(f.rightClick(2),
               {QStringLiteral("Transformations"), QStringLiteral("Make Lower Case")});
        QCOMPARE(f.text().left(10), QStringLiteral("mixed case"));
        partsOf(*f.view).select(0, 10);
        choose(f.rightClick(2), {QStringLiteral("Transformations"), QStringLiteral("Capitalize")});
        QCOMPARE(f.text().left(10), QStringLiteral("Mixed Case"));
        choose(f.rightClick(2), {QStringLiteral("Centered")});
        QVERIFY(textattr::isTrue(engine.textStorage().attributes(0), TextAttributeKey::isCentered));
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Center Paragraph"));
        // Centering is stored in the text as well as in the attribute: the paragraph gains ">" and
        // "<", and the second choice takes both away again. Indices after the first character
        // shift by one in between.
        QCOMPARE(f.text(), QStringLiteral(">Mixed Case words<\n"));
        choose(f.rightClick(2), {QStringLiteral("Centered")});
        QVERIFY(
            !textattr::isTrue(engine.textStorage().attributes(0), TextAttributeKey::isCentered));
        QCOMPARE(f.text(), QStringLiteral("Mixed Case words\n"));

        // Copy, Cut and Paste.
        partsOf(*f.view).select(0, 5);
        choose(f.rightClick(2), {QStringLiteral("Copy")});
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Mixed"));
        // Six characters take "Mixed" and the space after it, which leaves "Case" at the start for
        // the paste step.
        partsOf(*f.view).select(0, 6);
        choose(f.rightClick(2), {QStringLiteral("Cut")});
        QCOMPARE(f.text(), QStringLiteral("Case words\n"));
        partsOf(*f.view).select(0, 4);
        // Replaces what Cut left on the clipboard. The paste then swaps the selected "Case" for
        // "Case again" and the rest of the line stays.
        QApplication::clipboard()->setText(QStringLiteral("Case again"));
        choose(f.rightClick(1), {QStringLiteral("Paste")});
        QVERIFY(f.text().startsWith(QStringLiteral("Case again words")));
    }

    // The whole selection is one query value: "&", "=", "+" and "#" are encoded.
    void webSearch() {
        UrlCatcher catcher;
        MenuFixture f({element(ElementType::action, "salt & pepper=1+2 #3")});
        // Stops before the paragraph's newline, which would otherwise be part of the selection.
        partsOf(*f.view).select(0, f.text().indexOf(QLatin1Char('\n')));
        choose(f.rightClick(2), {QStringLiteral("Search With Google")});
        QCOMPARE(catcher.urls.size(), 1);
        const QUrl url = catcher.urls.first();
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/search"));
        QCOMPARE(url.fragment(), QString());
        const QByteArray encoded = url.toEncoded();
        // Checked on the encoded bytes because decoded text would hide a mistake: a bare "&" would
        // end the value, "#" would start a fragment, and "+" is commonly read as a space.
        QVERIFY2(encoded.endsWith("?q=salt%20%26%20pepper%3D1%2B2%20%233"), encoded.constData());
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
                 QStringLiteral("salt & pepper=1+2 #3"));
    }

    void lookUpShowsDefinitions() {
        MenuFixture f({element(ElementType::action, "A dog barks.")});
        partsOf(*f.view).select(2, 5);
        choose(f.rightClick(3), {QStringLiteral("Look Up \u201cdog\u201d")});
        // The panel is looked up among the view's descendants, so it has to be parented there when
        // Look Up opens it.
        DefinitionPanel* panel = f.view->findChild<DefinitionPanel*>();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QVERIFY2(panel->definitionsText().contains(QStringLiteral("dog (noun)")),
                 qPrintable(panel->definitionsText()));
        panel->close();
    }

    // The Menu key and Shift+F10 open the menu at the caret, with the suggestions for the
    // misspelled word the caret is in or has just passed.
    void keysOpenTheMenuAtTheCaret_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("caret");  // from the start of "teh"
        // "teh" starts at 6, so the rows put the caret at 7, between "t" and "e", and at 9, right
        // after "h".
        QTest::newRow("menu key inside the word") << int(Qt::Key_Menu) << 0 << 1;
        QTest::newRow("shift+f10 after the word")
            << int(Qt::Key_F10) << int(Qt::ShiftModifier) << 3;
    }
    void keysOpenTheMenuAtTheCaret() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, caret);
        MenuFixture f({element(ElementType::action, "I sea teh dgo.")});
        QVERIFY(f.active);
        const qsizetype teh = f.text().indexOf(QStringLiteral("teh"));
        partsOf(*f.view).select(teh + caret, teh + caret);
        QTest::keyClick(f.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("Editor"));
        QVERIFY(find(menu, QStringLiteral("the")));
        // Under the caret, not where the pointer happens to be; the caret stayed.
        const QPoint caretAt = f.view->viewport()->mapToGlobal(f.pointOf(teh + caret - 1));
        // (Below the caret, or above it where the screen ends.)
        QVERIFY2(std::abs(menu->pos().x() - caretAt.x()) < 40 && menu->pos().y() < caretAt.y() + 40,
                 qPrintable(QStringLiteral("menu at %1,%2, caret at %3,%4")
                                .arg(menu->pos().x())
                                .arg(menu->pos().y())
                                .arg(caretAt.x())
                                .arg(caretAt.y())));
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{teh + caret, 0}));
        choose(menu, {QStringLiteral("the")});
        QCOMPARE(f.text(), QStringLiteral("I sea the dgo.\n"));
    }

    // A suggestion replaces the word; the misspelling list follows edits, and a suggestion for
    // a range that no longer holds the word does nothing.
    void spellingItems() {
        MenuFixture f({element(ElementType::action, "I sea teh dgo.")});
        EditorEngine& engine = *partsOf(*f.view).document;
        const qsizetype teh = f.text().indexOf(QStringLiteral("teh"));
        QMenu* menu = f.rightClick(teh + 1);
        QAction* suggestion = find(menu, QStringLiteral("the"));
        QVERIFY(suggestion);
        choose(menu, {QStringLiteral("the")});
        QCOMPARE(f.text(), QStringLiteral("I sea the dgo.\n"));
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Correct Spelling"));
        // The caret ends behind the replacement: "the" fills 6 to 9, so it stands at 9 with
        // nothing selected.
        QCOMPARE(engine.selection().range(), (TextRange{teh + 3, 0}));
        QVERIFY(!partsOf(*f.view).spellcheck->misspellingAt(teh + 1));

        // Stale: the word moved and changed after the menu was built.
        const qsizetype dgo = f.text().indexOf(QStringLiteral("dgo"));
        // This menu stays open through the two edits below, so its "dog" item still refers to the
        // word as it was at this moment.
        menu = f.rightClick(dgo + 1);
        QVERIFY(find(menu, QStringLiteral("dog")));
        partsOf(*f.view).select(0, 0);
        // Six characters go in front, moving "dgo" from 10 to 16. The list has to follow without a
        // new spelling run, which the probe at 17 shows.
        engine.replaceText(TextRange{0, 0}, AttributedString(QStringLiteral("Well, "), {}),
                           QStringLiteral("Typing"), 6);
        QVERIFY(partsOf(*f.view).spellcheck->misspellingAt(dgo + 6 + 1));  // followed the edit
        engine.replaceText(TextRange{dgo + 6, 3}, AttributedString(QStringLiteral("cat"), {}),
                           QStringLiteral("Typing"), dgo + 9);
        QVERIFY(!partsOf(*f.view).spellcheck->misspellingAt(dgo + 6 + 1));  // dropped
        const QString before = f.text();
        // The item was built for "dgo", but that place now holds "cat", so choosing it must leave
        // the text as it is.
        choose(menu, {QStringLiteral("dog")});
        QCOMPARE(f.text(), before);

        // Learn and ignore: the text stays, the word is no longer listed.
        engine.replaceText(TextRange{0, 0}, AttributedString(QStringLiteral("zorbly qwex "), {}),
                           QStringLiteral("Typing"), 0);
        // The inserted words are new, so a run is needed before a click can offer items for them.
        // "zorbly" covers 0 to 6 and "qwex" 7 to 11, hence the clicks at 2 and 8.
        partsOf(*f.view).spellcheck->runSpellcheck();
        choose(f.rightClick(2), {QStringLiteral("Add \u201czorbly\u201d to Dictionary")});
        QVERIFY(!partsOf(*f.view).spellcheck->misspellingAt(2));
        QVERIFY(f.checker.isCorrect(QStringLiteral("zorbly")));
        choose(f.rightClick(8), {QStringLiteral("Ignore Spelling")});
        QVERIFY(!partsOf(*f.view).spellcheck->misspellingAt(8));
        QVERIFY(f.text().startsWith(QStringLiteral("zorbly qwex ")));
    }

    void speechItems() {
        MenuFixture f({element(ElementType::action, "Hello.")});
        QMenu* menu = f.rightClick(1);
        const QMenu* speech = find(menu, QStringLiteral("Speech"))->menu();
        // The speech center is shared by the whole process, so its state is read first and the two
        // items are expected to be opposites of each other.
        const bool speaking = SpeechCenter::shared().isSpeaking();
        QCOMPARE(find(speech, QStringLiteral("Start Speaking"))->isEnabled(), !speaking);
        QCOMPARE(find(speech, QStringLiteral("Stop Speaking"))->isEnabled(), speaking);
        choose(menu, {QStringLiteral("Speech"), QStringLiteral("Start Speaking")});
        // Without a usable speech engine, starting leaves it silent, so the result is compared
        // with availability and the test also holds on such machines.
        QCOMPARE(SpeechCenter::shared().isSpeaking(), SpeechCenter::shared().isAvailable());
        // Stops through the command path instead of the menu, and leaves the shared center silent
        // for whatever runs next.
        partsOf(*f.view).commands->perform(QString::fromLatin1(ActionNames::cmStopSpeaking));
        QVERIFY(!SpeechCenter::shared().isSpeaking());
    }

    // The read-aloud section shows only while voice is enabled; the providers are asked for the
    // clicked paragraph's index and their items run their actions.
    void readAloudSection() {
        MenuFixture f({element(ElementType::action, "One."), element(ElementType::action, "Two."),
                       element(ElementType::action, "Three."),
                       element(ElementType::action, "Four.")});
        LineActionSlots& lineSlots = partsOf(*f.view).readAloud->lineActions();
        std::vector<qsizetype> asked;
        int performed = 0;
        // Answers with an item for any paragraph, while the prompter provider below returns an
        // empty optional, which must add no item. Both log the index they were asked for.
        lineSlots.tableReadLineActionProvider = [&](qsizetype index) {
            asked.push_back(index);
            return std::optional(TableReadLineAction{QStringLiteral("Reroll This Line"),
                                                     [&performed] { ++performed; }});
        };
        lineSlots.prompterLineActionProvider = [&](qsizetype index) {
            asked.push_back(index);
            return std::optional<TableReadLineAction>();
        };
        const qsizetype fourth = f.text().indexOf(QStringLiteral("Four"));
        QMenu* menu = f.rightClick(fourth + 1);
        QVERIFY(!find(menu, QStringLiteral("Read This Scene Aloud")));
        // With voiceEnabled not yet set, the section is left out and neither provider is called.
        QVERIFY(asked.empty());
        closeMenus();

        lineSlots.voiceEnabled = [] { return std::optional(true); };
        int sceneReads = 0;
        const QMetaObject::Connection reads = QObject::connect(
            &TableReadSignals::shared(), &TableReadSignals::readScene, [&] { ++sceneReads; });
        menu = f.rightClick(fourth + 1);
        const QStringList t = titles(menu);
        QCOMPARE(
            t.mid(t.size() - 4),
            (QStringList{QStringLiteral("-"), QStringLiteral("Read This Scene Aloud"),
                         QStringLiteral("Read From Here"), QStringLiteral("Reroll This Line")}));
        // One entry from each provider. "Four." is the fourth paragraph, so its zero-based index
        // is 3; a character position would be far larger.
        QCOMPARE(asked, (std::vector<qsizetype>{3, 3}));
        choose(menu, {QStringLiteral("Reroll This Line")});
        QCOMPARE(performed, 1);
        choose(f.rightClick(fourth + 1), {QStringLiteral("Read This Scene Aloud")});
        QCOMPARE(sceneReads, 1);
        // The signal source outlives this test and the lambda holds a reference to the local
        // counter, so the connection must not remain.
        QObject::disconnect(reads);
        // A represented object of another kind does nothing.
        partsOf(*f.view).commands->perform(QString::fromLatin1(ActionNames::cmTableReadReroll),
                                           QStringLiteral("x"));
        QCOMPARE(performed, 1);
    }
};

// Both Q_OBJECT classes are defined in a source file instead of a header, so the moc output has to
// be included after them, as done at the end.
VIVEVOD_REGISTER_TEST(EditorContextMenuTest);
#include "EditorContextMenuTest.moc"
