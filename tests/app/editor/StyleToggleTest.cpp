#include "ViewTestSupport.h"

#include "editor/engine/InlineFormat.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/StyleToggles.h"
#include "platform/ActionNames.h"
#include "support/TestRegistry.h"

#include <QAction>
#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

EmphasisTraits traitsAt(const CanvasFixture& f, qsizetype at) {
    return InlineFormat::readTraits(partsOf(*f.view).document->textStorage().attributes(at));
}

}  // namespace

class StyleToggleTest : public QObject {
    Q_OBJECT

  private slots:
    void wordAroundTheCaret_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("word");
        QTest::newRow("hyphen and apostrophe") << "a well-kept lass' way" << 8 << "well-kept";
        QTest::newRow("apostrophe") << "a well-kept lass' way" << 14 << "lass'";
        QTest::newRow("between two spaces") << "a  b" << 2 << "";
        QTest::newRow("split at the accent") << "caf\u00e9 au lait" << 1 << "caf";
        QTest::newRow("at the end") << "last" << 4 << "last";
    }
    void wordAroundTheCaret() {
        QFETCH(QString, text);
        QFETCH(int, at);
        QFETCH(QString, word);
        CanvasFixture f({element(ElementType::action, text)});
        const TextStorage& storage = partsOf(*f.view).document->textStorage();
        QCOMPARE(storage.substring(StyleToggles::wordRange(storage, at)), word);
    }

    // The first character decides; every run keeps its other traits; one undo step named after
    // the style restores the runs exactly, redo re-applies them; the toggle, its undo and its
    // redo each mark the document dirty. Driven by the commands' keys.
    void togglesUndoAndMarkDirty() {
        CanvasFixture f({element(ElementType::action, "Bold plain words here.")});
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        QAction* bold =
            partsOf(*f.view).commands->action(QString::fromLatin1(ActionNames::cmToggleBold));
        QAction* italic =
            partsOf(*f.view).commands->action(QString::fromLatin1(ActionNames::cmToggleItalic));
        QAction* underline =
            partsOf(*f.view).commands->action(QString::fromLatin1(ActionNames::cmToggleUnderline));
        bold->setShortcut(QKeySequence(QStringLiteral("Ctrl+B")));
        italic->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
        underline->setShortcut(QKeySequence(QStringLiteral("Ctrl+U")));
        EditorEngine& engine = *partsOf(*f.view).document;
        const QString before = f.text();

        partsOf(*f.view).select(0, 4);  // "Bold"
        QTest::keyClick(f.view.get(), Qt::Key_B, Qt::ControlModifier);
        QVERIFY(traitsAt(f, 0).bold);
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Bold"));
        // Two words, the first bold: bold comes off both.
        partsOf(*f.view).select(0, 10);
        QTest::keyClick(f.view.get(), Qt::Key_B, Qt::ControlModifier);
        QVERIFY(!traitsAt(f, 0).bold);
        QVERIFY(!traitsAt(f, 6).bold);
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Remove Bold"));
        // Italic over bold keeps it bold; underline keeps the fonts.
        partsOf(*f.view).select(0, 4);
        QTest::keyClick(f.view.get(), Qt::Key_B, Qt::ControlModifier);
        QTest::keyClick(f.view.get(), Qt::Key_I, Qt::ControlModifier);
        QVERIFY(traitsAt(f, 1).bold && traitsAt(f, 1).italic);
        const QFont font = engine.textStorage().attributes(1).font();
        QTest::keyClick(f.view.get(), Qt::Key_U, Qt::ControlModifier);
        QVERIFY(traitsAt(f, 1).underline);
        QCOMPARE(engine.textStorage().attributes(1).font().bold(), font.bold());
        QCOMPARE(engine.textStorage().attributes(1).font().italic(), font.italic());
        QCOMPARE(f.text(), before);  // attributes only

        // The caret inside a word and nothing selected: the word.
        partsOf(*f.view).select(13, 13);  // in "words"
        QTest::keyClick(f.view.get(), Qt::Key_I, Qt::ControlModifier);
        QVERIFY(traitsAt(f, 11).italic && traitsAt(f, 15).italic);
        QVERIFY(!traitsAt(f, 16).italic);

        // Undo restores every run exactly and marks dirty; so does redo.
        const auto attributes = [&](qsizetype at) { return engine.textStorage().attributes(at); };
        const TextAttributes italicWord = attributes(12);
        f.controller.markSaved();
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!traitsAt(f, 12).italic);
        QTRY_VERIFY(f.controller.isDirty());
        f.controller.markSaved();
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(attributes(12), italicWord);
        QTRY_VERIFY(f.controller.isDirty());

        // Between two spaces nothing is styled, but the document is still marked.
        CanvasFixture spaced({element(ElementType::action, "a  b")});
        partsOf(*spaced.view).select(2, 2);
        const int steps = partsOf(*spaced.view).document->undoRecorder().stack()->count();
        partsOf(*spaced.view).commands->cmToggleBold();
        QCOMPARE(partsOf(*spaced.view).document->undoRecorder().stack()->count(), steps);
        QTRY_VERIFY(spaced.controller.isDirty());
    }
};

VIVEVOD_REGISTER_TEST(StyleToggleTest);
#include "StyleToggleTest.moc"
