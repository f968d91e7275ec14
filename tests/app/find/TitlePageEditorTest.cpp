/*
 * Checks the title page editor as its user sees it: fields are typed into, rows are added and
 * removed, and the result is read back from the controller's script metadata. The view loads the
 * stored record when it is built, so each test stores its metadata first and makes the view
 * afterwards. Nothing reaches the controller until a save, which writes the whole record in one
 * go, posts one shared change signal and closes the window. A refused key or a cancel must leave
 * the record as it was.
 */
#include "editor/engine/EditorController.h"
#include "find/TitlePageEditorView.h"
#include "platform/SettingsSignals.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using namespace vivevod;

namespace {

// Counts the change signal that all editors share through SettingsSignals. The controller is the
// connection's context object, so the link ends with the fixture and the long-lived signal object
// can't call into a destroyed one. Because the signal is shared, a fixture counts any save made
// while it exists.
struct TitlePageFixture {
    EditorController controller;
    int posted = 0;  // titlePageChanged() signals
    TitlePageFixture() {
        QObject::connect(&SettingsSignals::shared(), &SettingsSignals::titlePageChanged,
                         &controller, [this] { ++posted; });
    }
};

// The keys in the order of the rows shown. Loaded rows come sorted, while added ones go to the
// end, so the tests compare this list and not the sorted map that is saved.
QStringList keys(const TitlePageEditorView& view) {
    QStringList out;
    for (const auto& f : view.customFields()) {
        out << f.key;
    }
    return out;
}

}  // namespace

class TitlePageEditorTest : public QObject {
    Q_OBJECT

  private slots:
    // A contact of several lines shows them on lines of their own, takes a new one with Return
    // and is saved with them.
    void contactKeepsItsLines() {
        TitlePageFixture f;
        ScriptMetadata stored;
        stored.contact = QStringLiteral("Jane Doe\n555-0100");
        f.controller.setScriptMetadata(stored);
        TitlePageEditorView view(f.controller);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The field is found through its caption: the label's buddy is the widget that the label
        // belongs to. This also checks that the pairing is set, which keyboard shortcuts and
        // screen readers rely on.
        QLabel* label = nullptr;
        for (QLabel* candidate : view.findChildren<QLabel*>()) {
            if (candidate->text() == QLatin1String("Contact")) {
                label = candidate;
            }
        }
        QVERIFY(label && label->buddy());
        auto* contact = qobject_cast<QPlainTextEdit*>(label->buddy());
        QVERIFY2(contact, label->buddy()->metaObject()->className());
        QCOMPARE(contact->document()->blockCount(), 2);
        // Room for at least three lines, though only two are stored: the next line to be typed is
        // visible without scrolling.
        QVERIFY(contact->height() >= 3 * contact->fontMetrics().lineSpacing());
        contact->setFocus();
        // The caret has to be moved to the end first. Otherwise Return would split the stored text
        // wherever the caret happened to stand.
        contact->moveCursor(QTextCursor::End);
        QTest::keyClick(contact, Qt::Key_Return);
        QTest::keyClicks(contact, "jane@example.com");
        QVERIFY(view.save());
        QCOMPARE(f.controller.scriptMetadata()->contact,
                 std::optional<QString>(QStringLiteral("Jane Doe\n555-0100\njane@example.com")));
    }

    void emptyDocumentSavesEmptyRecord() {
        TitlePageFixture f;
        TitlePageEditorView view(f.controller);
        view.show();
        QVERIFY(view.customList()->findChild<QLabel*>(QStringLiteral("noCustomFields")));
        QVERIFY(!view.addButton()->isEnabled());
        QTest::mouseClick(view.saveButton(), Qt::LeftButton);
        // Saving without any edit still turns "no metadata" into an empty record, and it counts as
        // a change: the signal is posted once and the document becomes dirty. The dirty flag may
        // follow later, so it is waited for.
        QCOMPARE(f.controller.scriptMetadata(), std::optional<ScriptMetadata>(ScriptMetadata{}));
        QCOMPARE(f.posted, 1);
        QTRY_VERIFY(f.controller.isDirty());
        QVERIFY(!view.isVisible());
    }

    void editsAndCustomFields() {
        TitlePageFixture f;
        ScriptMetadata stored;
        // Title is edited below, while rights, logline and the display flag are not touched. They
        // are in the record to show that a save carries over what the user left alone and doesn't
        // reset it.
        stored.title = QStringLiteral("Old");
        stored.rights = QStringLiteral("kept");
        stored.logline = QStringLiteral("kept too");
        stored.showTitlePageInEditor = false;
        stored.customFields = std::map<QString, QString>{{"b", "1"}, {"Z", "2"}, {"A", "3"}};
        f.controller.setScriptMetadata(stored);
        TitlePageEditorView view(f.controller);
        view.show();
        QCOMPARE(keys(view), (QStringList{"A", "Z", "b"}));  // upper case sorts first
        QCOMPARE(view.field("Source")->placeholderText(),
                 QString::fromUtf8("based on the novel by \u2026"));

        view.field("Title")->clear();
        QTest::keyClicks(view.field("Title"), "New Title");
        QTest::keyClicks(view.field("Author"), "   ");
        QTest::keyClicks(view.notesField(), "line one");
        // A key typed with spaces around it is added without them; the value keeps its own.
        QTest::keyClicks(view.newKeyField(), "   ");
        QVERIFY(!view.addButton()->isEnabled());
        QTest::keyClicks(view.newKeyField(), "Revision  ");
        QTest::keyClicks(view.newValueField(), " Blue ");
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        // The new row stays at the bottom although "Revision" would sort before "b". Only loading
        // sorts, so a row doesn't jump away after it is added.
        QCOMPARE(keys(view), (QStringList{"A", "Z", "b", "Revision"}));
        QVERIFY(view.newKeyField()->text().isEmpty());
        QVERIFY(view.newValueField()->text().isEmpty());
        // A key with a colon would break the title page: refused with a message.
        QTest::keyClicks(view.newKeyField(), "Draft: Two");
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        QCOMPARE(view.customFields().size(), std::size_t(4));
        QVERIFY(view.message().contains(QLatin1String("colon")));
        // Remove "Z".
        const auto rows = view.customList()->findChildren<QPushButton*>();
        QCOMPARE(rows.size(), 4);
        QTest::mouseClick(rows[1], Qt::LeftButton);
        QCOMPARE(keys(view), (QStringList{"A", "b", "Revision"}));

        QTest::mouseClick(view.saveButton(), Qt::LeftButton);
        const ScriptMetadata saved = *f.controller.scriptMetadata();
        QCOMPARE(saved.title, std::optional<QString>("New Title"));
        QCOMPARE(saved.author, std::optional<QString>("   "));  // spaces are kept
        QCOMPARE(saved.notes, std::optional<QString>("line one"));
        // A field that was empty and stayed empty is saved as no value, not as an empty string.
        QVERIFY(!saved.credit);
        // The value keeps its outer blanks while the key has lost its own. The key refused for its
        // colon is not in the record.
        QCOMPARE(saved.customFields,
                 (std::optional<std::map<QString, QString>>(
                     std::map<QString, QString>{{"A", "3"}, {"b", "1"}, {"Revision", " Blue "}})));
        QCOMPARE(saved.rights, stored.rights);
        QCOMPARE(saved.logline, stored.logline);
        QCOMPARE(saved.showTitlePageInEditor, stored.showTitlePageInEditor);
    }

    void refusedKeysBlockSaveAndCancelWritesNothing() {
        TitlePageFixture f;
        ScriptMetadata stored;
        stored.customFields = std::map<QString, QString>{{"Key", "v"}};
        f.controller.setScriptMetadata(stored);
        TitlePageEditorView view(f.controller);
        view.show();
        // The first line edit in the list is the key of the only stored row. Typing there adds to
        // the text, which becomes "Key:" and is refused at save, just as it would be in the field
        // for new keys.
        auto* key = view.customList()->findChildren<QLineEdit*>().front();
        QTest::keyClicks(key, ":");
        QVERIFY(!view.save());
        QVERIFY(!view.message().isEmpty());
        QCOMPARE(f.controller.scriptMetadata(), std::optional<ScriptMetadata>(stored));
        // Rows whose keys differ only by blanks save as one, the lower row's value winning; a
        // key edited down to blanks is dropped.
        key->clear();
        QTest::keyClicks(key, "  ");
        QTest::keyClicks(view.newKeyField(), "Same");
        QTest::keyClicks(view.newValueField(), "first");
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        QTest::keyClicks(view.newKeyField(), " Same ");
        QTest::keyClicks(view.newValueField(), "second");
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        // Three rows go into this save: one with a blank key, then "Same" with "first", then
        // "Same" with "second". The blank one is dropped and the later value overwrites the
        // earlier, so one entry is left.
        QVERIFY(view.save());
        QCOMPARE(f.controller.scriptMetadata()->customFields,
                 (std::optional<std::map<QString, QString>>(
                     std::map<QString, QString>{{"Same", "second"}})));

        // A second fixture, made after the save above, so its counter starts at 0 and sees only
        // what the cancelled editor does.
        TitlePageFixture g;
        TitlePageEditorView cancelled(g.controller);
        cancelled.show();
        QTest::keyClicks(cancelled.field("Title"), "Nope");
        QTest::keyClick(&cancelled, Qt::Key_Escape);
        QVERIFY(!cancelled.isVisible());
        QVERIFY(!g.controller.scriptMetadata());
        QCOMPARE(g.posted, 0);
        QVERIFY(!g.controller.isDirty());
    }
};

VIVEVOD_REGISTER_TEST(TitlePageEditorTest);
#include "TitlePageEditorTest.moc"
