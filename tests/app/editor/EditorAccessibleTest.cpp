// What a screen reader reads of the editor through the accessibility layer: the text, the caret,
// the selection, the character at a point, the kind of each paragraph, and the events of edits
// and caret moves.

#include "ViewTestSupport.h"

#include "editor/view/EditorAccessible.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QTest>

#include <vector>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// The tests find their offsets by searching this text, so each searched string must occur once. As
// laid out, the heading takes 0 to 18 with its line feed, the action starts at 19, the cue at 35
// and the dialogue at 41.
std::vector<ScriptElement> shortScene() {
    return {element(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - DAY")),
            element(ElementType::action, QStringLiteral("Alpha walks in.")),
            element(ElementType::character, QStringLiteral("ALPHA")),
            element(ElementType::dialogue, QStringLiteral("Morning."))};
}

// One accessibility event as the layer was told of it.
struct Told {
    QAccessible::Event type = QAccessible::InvalidEvent;
    // Stays -1 for events whose position is not recorded.
    int position = -1;
    QString inserted;
    QString removed;
    friend bool operator==(const Told&, const Told&) = default;
};

// One list shared by the recorder and the tests. It outlives each test, so a test clears it right
// before the action whose events it counts.
std::vector<Told>& told() {
    static std::vector<Told> events;
    return events;
}

// Copies what the tests need out of the event, so no entry refers to it after the call. The
// static_casts are unchecked: each case must name the event class that belongs to its type.
void recordEvent(QAccessibleEvent& reported) {
    QAccessibleEvent* event = &reported;
    Told entry;
    entry.type = event->type();
    switch (event->type()) {
        case QAccessible::TextInserted: {
            auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            entry.position = e->changePosition();
            entry.inserted = e->textInserted();
            break;
        }
        case QAccessible::TextRemoved: {
            auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            entry.position = e->changePosition();
            entry.removed = e->textRemoved();
            break;
        }
        // A replacement told this way fills both texts and keeps its own type, so toldOf() finds
        // it neither among the insertions nor among the removals.
        case QAccessible::TextUpdated: {
            auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            entry.position = e->changePosition();
            entry.inserted = e->textInserted();
            entry.removed = e->textRemoved();
            break;
        }
        case QAccessible::TextCaretMoved:
            entry.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
            break;
        // Other events, such as DescriptionChanged and TextSelectionChanged, are recorded by their
        // type alone.
        default:
            break;
    }
    told().push_back(entry);
}

// Returns copies in the order told, so back() is the newest and the result stays valid after
// told() is cleared.
std::vector<Told> toldOf(QAccessible::Event type) {
    std::vector<Told> out;
    for (const Told& t : told()) {
        if (t.type == type) {
            out.push_back(t);
        }
    }
    return out;
}

}  // namespace

// Drives a real view over shortScene() from both sides: what the accessible interface answers when
// asked, and what the event sink is told when the view changes.
class EditorAccessibleTest : public QObject {
    Q_OBJECT

  private slots:
    void readsTextCaretSelectionAndKinds() {
        CanvasFixture f(shortScene());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.view.get());
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Script"));
        QVERIFY(iface->state().editable);
        QVERIFY(iface->state().multiLine);
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        const QString script = f.text();
        // The accessibility interface counts in int, hence the casts from qsizetype throughout.
        QCOMPARE(text->characterCount(), int(script.size()));
        QCOMPARE(text->text(0, text->characterCount()), script);
        const int morning = int(script.indexOf(QStringLiteral("Morning.")));
        int start = -1;
        int end = -1;
        // Asks from inside the word, two characters in, so the reported start has to be found by
        // going back to the beginning of the line.
        const QString line =
            text->textAtOffset(morning + 2, QAccessible::LineBoundary, &start, &end);
        QVERIFY2(line.startsWith(QStringLiteral("Morning.")), qPrintable(line));
        QCOMPARE(start, morning);

        // The caret and the selection, read and set.
        partsOf(*f.view).select(5, 12);
        QCOMPARE(text->selectionCount(), 1);
        text->selection(0, &start, &end);
        QCOMPARE(start, 5);
        QCOMPARE(end, 12);
        QCOMPARE(text->cursorPosition(), 12);
        // Setting the caret also drops the selection: the range becomes empty at 41 and the
        // selection count falls to 0.
        text->setCursorPosition(morning);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{morning, 0}));
        QCOMPARE(text->selectionCount(), 0);
        // The call takes a selection index, a start and an end, while TextRange holds a location
        // and a length. From 0 the two agree: 0 to 4 is {0, 4}.
        text->setSelection(0, 0, 4);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{0, 4}));

        // The kind of the caret's paragraph, and of every paragraph as a text attribute.
        partsOf(*f.view).select(morning, morning);
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Dialogue"));
        partsOf(*f.view).select(0, 0);
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Scene heading"));
        // The search is case-sensitive, so it passes over "Alpha" in the action and finds the cue.
        const int alpha = int(script.indexOf(QStringLiteral("ALPHA")));
        // Asked one character into the cue, the run must still reach back to the first letter of
        // the paragraph.
        QCOMPARE(text->attributes(alpha + 1, &start, &end),
                 QStringLiteral("element-kind:Character;"));
        QCOMPARE(start, alpha);
        QCOMPARE(end, alpha + 6);  // the paragraph with its line feed

        // The character at a point is the one whose rectangle holds the point.
        for (const int at : {0, 5, alpha + 2, morning + 4}) {
            const QRect box = text->characterRect(at);
            // An empty rectangle has no meaningful centre, so it must fail here before the centre
            // is used to look the character up again.
            QVERIFY2(box.isValid() && !box.isEmpty(), qPrintable(QString::number(at)));
            QCOMPARE(text->offsetAtPoint(box.center()), at);
        }
        // A point outside the view holds none.
        QCOMPARE(text->offsetAtPoint(f.view->viewport()->mapToGlobal(QPoint(-50, -50))), -1);
    }

    void reportsEditsCaretMovesAndKindChangesWhileListened() {
        CanvasFixture f(shortScene());
        told().clear();
        EditorAccessible::setEventSink(recordEvent);
        // A failed QCOMPARE returns from the test at once. The guard takes the sink away on that
        // path too, so later tests are not recorded.
        const auto restore = qScopeGuard([] { EditorAccessible::setEventSink({}); });
        const QString script = f.text();
        const int morningEnd = int(script.indexOf(QStringLiteral("Morning.")) + 8);
        partsOf(*f.view).select(morningEnd, morningEnd);
        QVERIFY(!toldOf(QAccessible::TextCaretMoved).empty());
        // Only the newest caret event is pinned here, not how many there were.
        QCOMPARE(toldOf(QAccessible::TextCaretMoved).back().position, morningEnd);
        told().clear();

        QTest::keyClicks(f.view.get(), QStringLiteral("x"));
        // insert() changes the string it is called on, so a copy is used; script is compared again
        // after the Backspace.
        QCOMPARE(f.text(), QString(script).insert(morningEnd, QLatin1Char('x')));
        const std::vector<Told> inserted = toldOf(QAccessible::TextInserted);
        QCOMPARE(inserted.size(), std::size_t(1));
        // The position is where the text went in (49), not where the caret stands afterwards (50).
        QCOMPARE(inserted[0].position, morningEnd);
        QCOMPARE(inserted[0].inserted, QStringLiteral("x"));

        told().clear();
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        QCOMPARE(f.text(), script);
        const std::vector<Told> removed = toldOf(QAccessible::TextRemoved);
        QCOMPARE(removed.size(), std::size_t(1));
        // Backspace is pressed with the caret at 50, but the removal is told at 49, where the lost
        // character stood.
        QCOMPARE(removed[0].position, morningEnd);
        QCOMPARE(removed[0].removed, QStringLiteral("x"));

        // Moving into a paragraph of another kind tells that the description changed.
        told().clear();
        partsOf(*f.view).select(0, 0);
        QCOMPARE(toldOf(QAccessible::TextCaretMoved).size(), std::size_t(1));
        QCOMPARE(toldOf(QAccessible::DescriptionChanged).size(), std::size_t(1));
        told().clear();
        partsOf(*f.view).select(3, 3);  // the same heading: no new kind
        QVERIFY(toldOf(QAccessible::DescriptionChanged).empty());
        // A selection is told as a selection.
        partsOf(*f.view).select(3, 9);
        QCOMPARE(toldOf(QAccessible::TextSelectionChanged).size(), std::size_t(1));
    }

    // The element chosen for the empty last line changes no text; the screen reader is told it
    // as the caret's new kind all the same, and again when Undo takes it back.
    void theEmptyLastLinesKindIsTold() {
        CanvasFixture f(shortScene());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.view.get());
        // The end of the text lies after the last line feed, so this paragraph has no character of
        // its own that could carry its kind.
        const qsizetype end = f.text().size();
        partsOf(*f.view).select(end, end);
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Action"));
        EditorAccessible::setEventSink(recordEvent);
        const auto restore = qScopeGuard([] { EditorAccessible::setEventSink({}); });
        told().clear();
        QTest::keyClick(f.view.get(), Qt::Key_Tab);
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Scene heading"));
        QCOMPARE(toldOf(QAccessible::DescriptionChanged).size(), std::size_t(1));
        told().clear();
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Action"));
        QCOMPARE(toldOf(QAccessible::DescriptionChanged).size(), std::size_t(1));
    }

    void namesEveryKind() {
        for (const ElementType type : allElementTypes) {
            // Compares two truths: it fails when a kind has no name and also when none gets one.
            QCOMPARE(EditorAccessible::kindName(type).isEmpty(), type == ElementType::none);
        }
        QCOMPARE(EditorAccessible::kindName(ElementType::parenthetical),
                 QStringLiteral("Parenthetical"));
    }
};

VIVEVOD_REGISTER_TEST(EditorAccessibleTest);
#include "EditorAccessibleTest.moc"
