#include "ViewTestSupport.h"

#include "UserDefaults.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCommands.h"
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
            view->collaborators().markDefaults = &defaults;
            view->setController(&controller);
            view->resize(800, 600);
            view->show();
        }
        document.loadAttributedString(
            EditorBuffer::attributedString(elements, document.styleSource()));
        QCoreApplication::processEvents();
    }
    QString text() const { return document.textStorage().string(); }
    void placeCaretAtEnd() {
        const qsizetype end = document.textStorage().length() - 1;
        document.setSelection(end, end);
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
        v.placeCaretAtEnd();
        v.first->setFocus();
        QTest::keyClicks(v.first.get(), QStringLiteral(" One"));
        const quint64 firstSeen = v.first->textEditVersion();
        const quint64 secondSeen = v.second->textEditVersion();
        v.placeCaretAtEnd();
        v.second->setFocus();
        QTest::keyClicks(v.second.get(), QStringLiteral(" Two"));
        QCOMPARE(v.text(), QStringLiteral("Start. One Two\n"));
        // Each view follows the edits made in the other.
        QVERIFY(v.first->textEditVersion() > firstSeen);
        QVERIFY(v.second->textEditVersion() > secondSeen);
        // One history: undo in the first view takes back the second view's typing.
        v.first->commands().undo();
        QVERIFY2(!v.text().contains(QStringLiteral("Two")), qPrintable(v.text()));
    }

    // The automatic (CONT'D) changes the document: it is added once however many views show it.
    void returnAddsOneContinuedCue() {
        TwoViews v(repeatedSpeaker());
        v.placeCaretAtEnd();
        v.second->setFocus();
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
        const double top = v.document.paragraphTopY(lastCue);
        QVERIFY(top > 0);
        std::unique_ptr<EditorCanvas>& closing = closeFirst ? v.first : v.second;
        EditorCanvas* staying = closeFirst ? v.second.get() : v.first.get();
        closing.reset();
        // The layout is still measured for the document and its outline.
        QCOMPARE(v.document.paragraphTopY(lastCue), top);
        v.placeCaretAtEnd();
        staying->setFocus();
        QTest::keyClick(staying, Qt::Key_Return);
        QCOMPARE(v.text().count(QStringLiteral("(CONT'D)")), 1);
        QTest::keyClicks(staying, QStringLiteral("Again."));
        QVERIFY2(v.text().endsWith(QStringLiteral("Again.\n")), qPrintable(v.text()));
    }
};

VIVEVOD_REGISTER_TEST(SharedDocumentViewsTest);
#include "SharedDocumentViewsTest.moc"
