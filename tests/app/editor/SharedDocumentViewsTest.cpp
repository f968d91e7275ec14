#include "ViewTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/view/EditorCommands.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Two editor views of one document, both shown, as a window showing the script twice would
// hold them.
struct TwoViews {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    EditorController controller;
    EditorEngine document;
    std::unique_ptr<EditorCanvas> first = std::make_unique<EditorCanvas>(document);
    std::unique_ptr<EditorCanvas> second = std::make_unique<EditorCanvas>(document);

    explicit TwoViews(const std::vector<ScriptElement>& elements) {
        for (EditorCanvas* view : {first.get(), second.get()}) {
            partsOf(*view).collaborators->markDefaults = &defaults;
            view->setController(&controller);
            view->resize(800, 600);
            view->show();
        }
        document.loadAttributedString(
            EditorBuffer::attributedString(elements, document.style().source()));
        QCoreApplication::processEvents();
    }
    QString text() const { return document.textStorage().string(); }
    // Puts the caret of `view` at the end of the text, and gives it the keyboard.
    void placeCaretAtEnd(EditorCanvas& view) {
        const qsizetype end = document.textStorage().length() - 1;
        partsOf(view).select(end, end);
        view.setFocus();
    }
};

std::vector<ScriptElement> repeatedSpeaker() {
    return {element(ElementType::character, "JOHN"), element(ElementType::dialogue, "Hi."),
            element(ElementType::action, "He sits."), element(ElementType::character, "JOHN")};
}

}  // namespace

class SharedDocumentViewsTest : public QObject {
    Q_OBJECT

  private slots:
    void keysInEitherViewEditTheOneDocument() {
        TwoViews v({element(ElementType::action, "Start.")});
        v.placeCaretAtEnd(*v.first);
        QTest::keyClicks(v.first.get(), QStringLiteral(" One"));
        const quint64 firstSeen = v.first->textEditVersion();
        const quint64 secondSeen = v.second->textEditVersion();
        v.placeCaretAtEnd(*v.second);
        QTest::keyClicks(v.second.get(), QStringLiteral(" Two"));
        QCOMPARE(v.text(), QStringLiteral("Start. One Two\n"));
        // Each view follows the edits made in the other.
        QVERIFY(v.first->textEditVersion() > firstSeen);
        QVERIFY(v.second->textEditVersion() > secondSeen);
        // One history: undo in the first view takes back the second view's typing.
        partsOf(*v.first).commands->undo();
        QVERIFY2(!v.text().contains(QStringLiteral("Two")), qPrintable(v.text()));
    }

    // Each view keeps its own selection: typing in one leaves the other's selection on the same
    // characters, keys go to the view they are pressed in, and the document keeps the caret of
    // the last view that closes.
    void eachViewKeepsItsOwnSelection() {
        TwoViews v({element(ElementType::action, "The cat sat.")});
        const qsizetype cat = v.text().indexOf(QStringLiteral("cat"));
        partsOf(*v.first).select(cat, cat + 3);
        partsOf(*v.second).select(0, 0);
        v.second->setFocus();
        QTest::keyClicks(v.second.get(), QStringLiteral("So "));
        QCOMPARE(v.text(), QStringLiteral("So The cat sat.\n"));
        QCOMPARE(partsOf(*v.second).selection->range(), (TextRange{3, 0}));
        // The first view's selection moved with its word.
        QCOMPARE(partsOf(*v.first).selection->range(), (TextRange{cat + 3, 3}));
        // A key pressed in the first view replaces its own selection.
        QTest::keyClicks(v.first.get(), QStringLiteral("dog"));
        QCOMPARE(v.text(), QStringLiteral("So The dog sat.\n"));
        QCOMPARE(partsOf(*v.first).selection->range(), (TextRange{cat + 6, 0}));
        QCOMPARE(partsOf(*v.second).selection->range(), (TextRange{3, 0}));
        // Undo returns the caret in the view that undoes.
        partsOf(*v.first).commands->undo();
        QCOMPARE(v.text(), QStringLiteral("So The cat sat.\n"));
        QCOMPARE(partsOf(*v.second).selection->range(), (TextRange{3, 0}));
        QCOMPARE(partsOf(*v.first).selection->range(), (TextRange{cat + 3, 3}));
        // With every view gone, the document keeps the selection of the last one that edited.
        v.second.reset();
        v.first.reset();
        QCOMPARE(v.document.selection().range(), (TextRange{cat + 3, 3}));
    }

    // The automatic (CONT'D) changes the document: it is added once however many views show it.
    void returnAddsOneContinuedCue() {
        TwoViews v(repeatedSpeaker());
        v.placeCaretAtEnd(*v.second);
        QTest::keyClick(v.second.get(), Qt::Key_Return);
        QCOMPARE(v.text().count(QStringLiteral("(CONT'D)")), 1);
        QVERIFY2(v.text().contains(QStringLiteral("JOHN (CONT'D)\n")), qPrintable(v.text()));
    }

    // Closing a view leaves the document to the others, whichever attached last.
    void theOtherViewCarriesOnWhenOneCloses_data() {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("first closes") << true;
        QTest::newRow("second closes") << false;
    }
    void theOtherViewCarriesOnWhenOneCloses() {
        QFETCH(bool, closeFirst);
        TwoViews v(repeatedSpeaker());
        const qsizetype lastCue = v.text().lastIndexOf(QStringLiteral("JOHN"));
        const double top = v.document.digests().paragraphTopY(lastCue);
        QVERIFY(top > 0);
        std::unique_ptr<EditorCanvas>& closing = closeFirst ? v.first : v.second;
        EditorCanvas* staying = closeFirst ? v.second.get() : v.first.get();
        closing.reset();
        // The layout is still measured for the document and its outline.
        QCOMPARE(v.document.digests().paragraphTopY(lastCue), top);
        v.placeCaretAtEnd(*staying);
        QTest::keyClick(staying, Qt::Key_Return);
        QCOMPARE(v.text().count(QStringLiteral("(CONT'D)")), 1);
        QTest::keyClicks(staying, QStringLiteral("Again."));
        QVERIFY2(v.text().endsWith(QStringLiteral("Again.\n")), qPrintable(v.text()));
    }
};

VIVEVOD_REGISTER_TEST(SharedDocumentViewsTest);
#include "SharedDocumentViewsTest.moc"
