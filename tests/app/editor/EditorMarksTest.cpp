/*
 * Checks the marks drawn over the script's text: production and character colours, revision
 * colours, style underlines with their tool tips, and spelling. Edits go in through key clicks or
 * the document, and the results are read from the decoration layer, the text's attributes, the
 * list of misspellings or a rendered image. Much of the work is put off to a worker, a timer or a
 * later slice, so a test either forces it to finish or polls with QTRY. Plain QCOMPARE right after
 * an edit is deliberate: it shows that existing marks moved with their characters before any new
 * check ran.
 */
#include "ViewTestSupport.h"

#include "editor/engine/RevisionType.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/CharacterColors.h"
#include "editor/view/EditorOverlays.h"
#include "editor/view/EditorSpellcheck.h"
#include "marks/MarkSettings.h"
#include "marks/ProductionHighlighter.h"
#include "marks/StyleCheckMarks.h"
#include "marks/TextDecorationLayer.h"
#include "marks/ViewMarks.h"
#include "platform/SpellChecker.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Member order matters: the view in f is destroyed first, then the defaults it points to, then the
// directory that holds their file.
struct MarksFixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<CanvasFixture> f;

    // Turns on just the categories a test names, in settings of its own. The view already exists
    // when markDefaults is redirected to them, so themeDidChange comes last and has the overlays
    // work from the new settings; the style tests read their marks straight after construction.
    MarksFixture(const std::vector<ScriptElement>& elements,
                 std::initializer_list<ProductionCategory> production,
                 std::initializer_list<StyleCheckCategory> style) {
        for (ProductionCategory c : production) {
            defaults.setBool(MarkSettings::productionHighlightKey(c), true);
        }
        for (StyleCheckCategory c : style) {
            defaults.setBool(MarkSettings::styleCheckKey(c), true);
        }
        f = std::make_unique<CanvasFixture>(elements);
        partsOf(*f->view).collaborators->markDefaults = &defaults;
        partsOf(*f->view).overlays->themeDidChange();
    }
    EditorCanvas& view() { return *f->view; }
    const TextDecorationLayer& layer() { return partsOf(view()).marks->decorations; }
    // Finds the given occurrence, counted from 0, and reads the colour of its first character. In
    // breakdownScene, occurrence 0 of "gun" is in the action and 1 in the dialogue. The search is
    // case-sensitive and also matches inside longer words, and the word has to occur often enough,
    // since a miss makes the next search start over at 0.
    std::optional<QColor> colourAt(const QString& word, int occurrence = 0) {
        qsizetype at = -1;
        for (int i = 0; i <= occurrence; ++i) {
            at = f->text().indexOf(word, at + 1);
        }
        return layer().foregrounds().at(at);
    }
};

QColor themeColour(ThemeColor c) {
    return QColor(c);
}

// The same words stand inside and outside action paragraphs: "gun" in the action and the speech,
// "MARA" in the action and the cue. A test can thus tell colouring by word from colouring by
// paragraph type. "truck" serves as the vehicle and "slowly" as the adverb.
std::vector<ScriptElement> breakdownScene() {
    return {element(ElementType::sceneHeading, "INT. BARN - NIGHT"),
            element(ElementType::action, "MARA loads the gun while the dog sleeps."),
            element(ElementType::character, "MARA"),
            element(ElementType::dialogue, "Hand me the gun."),
            element(ElementType::action, "She walks slowly to the truck.")};
}

}  // namespace

class EditorMarksTest : public QObject {
    Q_OBJECT

  private slots:
    // Only action paragraphs are coloured, each category in its theme colour.
    void productionHighlightColoursActionWords() {
        MarksFixture m(
            breakdownScene(),
            {ProductionCategory::character, ProductionCategory::prop, ProductionCategory::animal},
            {});
        // Finishes the tokenizing now instead of leaving it to the worker, so the colours can be
        // compared without polling.
        partsOf(m.view()).marks->production.settleSynchronously();
        const Theme& theme = currentTheme();
        QCOMPARE(m.colourAt(QStringLiteral("gun")), themeColour(theme.productionProp));
        QCOMPARE(m.colourAt(QStringLiteral("dog")), themeColour(theme.productionAnimal));
        QCOMPARE(m.colourAt(QStringLiteral("MARA")), themeColour(theme.productionCharacter));
        // The cue and the dialogue keep their colours; vehicles are off.
        QCOMPARE(m.colourAt(QStringLiteral("MARA"), 1), std::nullopt);
        QCOMPARE(m.colourAt(QStringLiteral("gun"), 1), std::nullopt);
        QCOMPARE(m.colourAt(QStringLiteral("truck")), std::nullopt);

        // Turning the master switch off leaves no colour.
        m.defaults.setBool(QString::fromLatin1(MarkSettings::productionHighlightEnabledKey), false);
        // Writing the setting is followed by an explicit refresh. It must both clear the painted
        // colours and empty the match cache, so nothing old is left to paint from.
        partsOf(m.view()).marks->production.refresh();
        QVERIFY(m.layer().foregrounds().empty());
        QCOMPARE(partsOf(m.view()).marks->production.matchCacheSize(), 0);
    }

    // Off-screen paragraphs are tokenized on the worker and painted as batches arrive; a load
    // while the worker runs drops the old text's results.
    void workerFillsInAndStaleResultsAreDropped() {
        std::vector<ScriptElement> elements;
        // 120 paragraphs are more than the view shows, so the last ones can only be coloured by
        // the worker's batches. Occurrence 119 is the last line's word.
        for (int i = 0; i < 120; ++i) {
            elements.push_back(element(ElementType::action,
                                       QStringLiteral("Line %1 has a gun and a horse.").arg(i)));
        }
        MarksFixture m(elements, {ProductionCategory::prop}, {});
        ProductionHighlighter& highlighter = partsOf(m.view()).marks->production;
        QTRY_VERIFY_WITH_TIMEOUT(!highlighter.isTokenizing(), 30000);
        QVERIFY(m.colourAt(QStringLiteral("gun"), 119).has_value());

        // A new text while the worker runs on another: none of the old lines is kept.
        std::vector<ScriptElement> other;
        for (int i = 0; i < 120; ++i) {
            other.push_back(
                element(ElementType::action, QStringLiteral("Other %1 holds a knife.").arg(i)));
        }
        partsOf(m.view()).document->loadAttributedString(
            EditorBuffer::attributedString(elements, partsOf(m.view()).document->style().source()));
        highlighter.refresh();
        // The worker may already have delivered by now, so either state is accepted: still
        // running, or tokens in the cache.
        QVERIFY(highlighter.isTokenizing() || highlighter.tokenCacheSize() > 0);
        const quint64 before = highlighter.generation();
        partsOf(m.view()).document->loadAttributedString(
            EditorBuffer::attributedString(other, partsOf(m.view()).document->style().source()));
        // One load raises the generation by exactly one, even while the worker is busy; this is
        // how work begun on the earlier text can be told from work on the new one.
        QCOMPARE(highlighter.generation(), before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!highlighter.isTokenizing(), 30000);
        // The worker being idle does not yet mean its last batch is painted, so the colour is
        // awaited separately.
        QTRY_VERIFY_WITH_TIMEOUT(m.colourAt(QStringLiteral("knife"), 119).has_value(), 30000);
        // The cache is asked by paragraph text. Each of the 120 old lines has its own number, so
        // one late result from the earlier text would be found here.
        for (int i = 0; i < 120; ++i) {
            QVERIFY(
                !highlighter.isTokenized(QStringLiteral("Line %1 has a gun and a horse.").arg(i)));
        }
    }

    // Typing colours the caret's paragraph once it pauses; an edit of the cue renames the
    // character.
    void typingAndCueRename() {
        MarksFixture m(breakdownScene(), {ProductionCategory::character, ProductionCategory::prop},
                       {});
        partsOf(m.view()).marks->production.settleSynchronously();
        QVERIFY(QTest::qWaitForWindowActive(&m.view()));
        // "truck." is 6 characters long, so the caret goes right after the full stop and the new
        // words join the same action paragraph.
        const qsizetype end = m.f->text().indexOf(QStringLiteral("truck.")) + 6;
        partsOf(m.view()).select(end, end);
        QTest::keyClicks(&m.view(), QStringLiteral(" A knife"));
        QTRY_COMPARE(m.colourAt(QStringLiteral("knife")),
                     themeColour(currentTheme().productionProp));

        // The newlines on both sides pick the cue, since in the action line "MARA" is followed by
        // a space. The + 1 steps over the leading newline, so the selection below covers just the
        // four letters and typing replaces them.
        const qsizetype cue = m.f->text().indexOf(QStringLiteral("\nMARA\n")) + 1;
        partsOf(m.view()).select(cue, cue + 4);
        QTest::keyClicks(&m.view(), QStringLiteral("LOADS"));
        QCoreApplication::processEvents();
        // "MARA" in the action line no longer names a character.
        QTRY_COMPARE(m.colourAt(QStringLiteral("MARA")), std::nullopt);
    }

    // Typing in a revised speech whose character has a colour: the revised characters keep the
    // revision's colour and the rest the character's, and a keystroke changes nothing of the text
    // but the character it typed (the speech is not coloured only for the revision colours to be
    // laid again, which would lay out and repaint its lines twice per key).
    void typingInARevisedColouredSpeech() {
        // The text is "MARA", a newline, then the speech, so the speech starts at position 5. The
        // positions used below count from there.
        MarksFixture m({element(ElementType::character, "MARA"),
                        element(ElementType::dialogue, "I am never here.")},
                       {}, {});
        CharacterInfo info;
        info.highlightColor = QStringLiteral("teal");
        m.f->controller.setCharacterData({{QStringLiteral("MARA"), info}});
        partsOf(m.view()).characterColors->applyCharacterColors();
        m.f->controller.setCurrentRevisionGeneration(RevisionGeneration::forLevel(1));
        m.f->controller.setRevisionEnabled(true);
        TextStorage& storage = m.f->document.textStorage();
        storage.modifyAttributes(TextRange{5, 4}, [](TextAttributes& a) {
            textattr::set(a, TextAttributeKey::revisionLevel, QVariant::fromValue<qint64>(1));
            textattr::set(a, TextAttributeKey::revisionType,
                          QVariant::fromValue<qint64>(rawValue(RevisionType::addition)));
        });
        partsOf(m.view()).marks->revisions.applyDecorations(TextRange{0, storage.length()});
        QVERIFY(QTest::qWaitForWindowActive(&m.view()));

        const qsizetype end = m.f->text().indexOf(QStringLiteral("here.")) + 5;
        partsOf(m.view()).select(end, end);
        std::vector<TextRange> changed;
        // QTextDocument reports format changes through contentsChange as well as text changes.
        // Recolouring the speech would therefore show up here as a range reaching outside the
        // typed character.
        QObject::connect(storage.document(), &QTextDocument::contentsChange,
                         [&changed](int position, int, int added) {
                             changed.push_back(TextRange{position, added});
                         });
        QTest::keyClicks(&m.view(), QStringLiteral("s"));
        QVERIFY(!changed.empty());
        // Each reported range must lie between end and end + 1, the single place of the typed "s".
        for (const TextRange range : changed) {
            QVERIFY2(
                range.location >= end && range.end() <= end + 1,
                qPrintable(QStringLiteral("changed %1+%2").arg(range.location).arg(range.length)));
        }
        const QColor teal = *CharacterColors::highlightColor(QStringLiteral("teal"));
        const QColor revision(currentTheme().revisionColor(1));
        const auto colour = [&](qsizetype at) {
            return storage.attributes(at).foreground().color();
        };
        QCOMPARE(colour(1), teal);        // the cue
        // Position 6 is the space between "I" and "am", inside the revised range. Further down,
        // end - 2 is the last "e" of "here", which has only the character's colour.
        QCOMPARE(colour(6), revision);    // "I am", revised before
        QCOMPARE(colour(end - 2), teal);  // "here.", not revised
        QCOMPARE(colour(end), revision);  // the typed "s"
    }

    // While typing goes on the marks ride on their characters; once it pauses, what it typed
    // is checked and coloured.
    void marksFollowTypingAndSettleAtThePause() {
        MarksFixture m(breakdownScene(), {ProductionCategory::vehicle},
                       {StyleCheckCategory::adverb});
        partsOf(m.view()).marks->production.settleSynchronously();
        QVERIFY(QTest::qWaitForWindowActive(&m.view()));
        const QColor warning(currentTheme().statusWarning);
        const QColor vehicle(currentTheme().productionVehicle);
        const qsizetype she = m.f->text().indexOf(QStringLiteral("She walks"));
        partsOf(m.view()).select(she, she);
        // The five characters go in before "slowly" and "truck", so both marks have to move by 5.
        // They are compared at once, without polling, which leaves no time for a new check to put
        // them back.
        QTest::keyClicks(&m.view(), QStringLiteral("Then "));
        QCOMPARE(m.layer().underlines().at(m.f->text().indexOf(QStringLiteral("slowly"))),
                 std::optional(warning));
        QCOMPARE(m.colourAt(QStringLiteral("truck")), std::optional(vehicle));

        const qsizetype end = m.f->text().indexOf(QStringLiteral("truck.")) + 6;
        partsOf(m.view()).select(end, end);
        QTest::keyClicks(&m.view(), QStringLiteral(" A car leaves quickly."));
        // "quickly" and "car" are new and get their marks only after the pause, so these two are
        // polled. The plain comparisons after them make sure the new check did not drop the older
        // marks in the same paragraph.
        QTRY_COMPARE(m.layer().underlines().at(m.f->text().indexOf(QStringLiteral("quickly"))),
                     std::optional(warning));
        QTRY_COMPARE(m.colourAt(QStringLiteral("car")), std::optional(vehicle));
        QCOMPARE(m.colourAt(QStringLiteral("truck")), std::optional(vehicle));
        QCOMPARE(m.layer().underlines().at(m.f->text().indexOf(QStringLiteral("slowly"))),
                 std::optional(warning));
    }

    // Style marks: dotted underlines without the spaces, the reason as a tool tip.
    void styleCheckUnderlinesAndToolTips() {
        MarksFixture m(breakdownScene(), {}, {StyleCheckCategory::adverb});
        StyleCheckMarks& marks = partsOf(m.view()).marks->styleCheck;
        const qsizetype slowly = m.f->text().indexOf(QStringLiteral("slowly"));
        QVERIFY(marks.reasonAt(slowly).has_value());
        QCOMPARE(m.layer().underlines().at(slowly),
                 std::optional(themeColour(currentTheme().statusWarning)));
        // The space before the word stays bare: the underline starts at the first letter, not at
        // the gap.
        QCOMPARE(m.layer().underlines().at(slowly - 1), std::nullopt);
        QCOMPARE(marks.reasonAt(0), std::nullopt);

        QVERIFY(QTest::qWaitForWindowExposed(&m.view()));
        // Aims at the middle of the third letter. The rectangle is in the text container's
        // coordinates, so the container's origin is added and mapFromView then turns the point
        // into viewport pixels.
        const QRectF glyph = TextLayoutQueries::characterRect(
            *partsOf(m.view()).document->textStorage().document(), slowly + 2);
        const EditorViewport& place = *partsOf(m.view()).viewport;
        const QPoint at =
            place.mapFromView(place.geometry().containerOrigin() + glyph.center()).toPoint();
        // A help event carries the point twice, in the viewport's coordinates and on the screen,
        // and both must name the same spot.
        QHelpEvent help(QEvent::ToolTip, at, m.view().viewport()->mapToGlobal(at));
        QApplication::sendEvent(m.view().viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), *marks.reasonAt(slowly));

        // Edits move the marks with the text; the flush re-checks the scene.
        partsOf(m.view()).select(0, 0);
        partsOf(m.view()).document->replaceText(TextRange{0, 0},
                                                AttributedString(QStringLiteral("INT. "), {}),
                                                QStringLiteral("Typing"), 5);
        // Five characters went in at the start, so the reason is now at slowly + 5. It is checked
        // before events run, when it can only have moved with the text, and again afterwards, when
        // the scene may have been checked anew.
        QVERIFY(marks.reasonAt(slowly + 5).has_value());
        QCoreApplication::processEvents();
        QVERIFY(marks.reasonAt(slowly + 5).has_value());

        m.defaults.setBool(QString::fromLatin1(MarkSettings::styleCheckEnabledKey), false);
        marks.refresh();
        QVERIFY(m.layer().underlines().empty());
        // With the check switched off the tool tip handling is taken out as well, not just left
        // with nothing to show.
        QVERIFY(!marks.toolTipInstalled());
    }

    // A long scene: near the caret at once, the rest after a quiet moment.
    void styleCheckDefersTheRestOfALongScene() {
        std::vector<ScriptElement> elements{element(ElementType::sceneHeading, "INT. HALL - DAY")};
        for (int i = 0; i < 160; ++i) {
            elements.push_back(element(ElementType::action, "He walks slowly along the hall."));
        }
        MarksFixture m(elements, {}, {StyleCheckCategory::adverb});
        StyleCheckMarks& marks = partsOf(m.view()).marks->styleCheck;
        const qsizetype last = m.f->text().lastIndexOf(QStringLiteral("slowly"));
        const qsizetype first = m.f->text().indexOf(QStringLiteral("slowly"));
        // Building the view may already have filled in reasons. Clearing them makes sure that what
        // is found below comes from the one refresh that follows.
        partsOf(m.view()).marks->decorations.reasons().clear();
        marks.refreshAroundParagraph(last);
        QVERIFY(marks.reasonAt(last).has_value());
        // The first "slowly" is some 160 paragraphs above the refreshed one, so it must wait. It
        // gets its reason only once the event loop has run the deferred part, which the polling
        // below allows.
        QVERIFY(!marks.reasonAt(first).has_value());
        QVERIFY(marks.hasDeferredWork());
        QTRY_VERIFY(marks.reasonAt(first).has_value());
    }

    // The picture: production colours and dotted underlines on the page.
    void renderedMarks() {
        MarksFixture m(
            breakdownScene(),
            {ProductionCategory::prop, ProductionCategory::animal, ProductionCategory::vehicle},
            {StyleCheckCategory::adverb});
        partsOf(m.view()).marks->production.settleSynchronously();
        const QImage image = m.f->image();
        // The picture is kept for looking at; the checks read the image in memory and do not
        // depend on the save.
        image.save(QDir::temp().filePath(QStringLiteral("vivevod-editor-marks.png")));
        // Counts the pixels in a word's box that are close to the given colour. The box joins the
        // rectangles of the first and last letters, so the word must stand on one line. It reaches
        // 3 units below the letters to take in the underline.
        const auto countNear = [&](const QString& word, QColor colour) {
            const qsizetype at = m.f->text().indexOf(word);
            const QTextDocument& document = *partsOf(m.view()).document->textStorage().document();
            const QRectF glyph =
                TextLayoutQueries::characterRect(document, at)
                    .united(TextLayoutQueries::characterRect(document, at + word.size() - 1));
            const QRect box =
                QRectF(m.f->pixel(partsOf(m.view()).viewport->geometry().containerOrigin() +
                                  glyph.topLeft()),
                       m.f->pixel(partsOf(m.view()).viewport->geometry().containerOrigin() +
                                  glyph.bottomRight() + QPointF(0, 3)))
                    .toRect();
            int count = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    // The bounds test comes first because image.pixel is only valid inside the
                    // image, and a box near the page's edge may reach beyond it.
                    if (image.rect().contains(x, y) && distance(image.pixel(x, y), colour) < 40) {
                        ++count;
                    }
                }
            }
            return count;
        };
        const Theme& theme = currentTheme();
        // The least counts are kept low because smoothed glyph edges blend with the paper and few
        // pixels hold the full colour; a dotted line leaves fewer still, hence 3 for "slowly".
        QVERIFY(countNear(QStringLiteral("gun"), themeColour(theme.productionProp)) > 5);
        QVERIFY(countNear(QStringLiteral("truck"), themeColour(theme.productionVehicle)) > 5);
        QVERIFY(countNear(QStringLiteral("slowly"), themeColour(theme.statusWarning)) > 3);
        // The counter-check: a word in a speech shows no pixel of the prop colour, so the counts
        // above do not come from ordinary text.
        QCOMPARE(countNear(QStringLiteral("Hand"), themeColour(theme.productionProp)), 0);
    }

    // Only prose paragraphs are checked; a burst of requests gives one check.
    void spellcheckOfProseOnly() {
        QTemporaryDir dir;
        SpellChecker checker(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                             QStringLiteral("/usr/share/hunspell/en_US.dic"),
                             dir.filePath(QStringLiteral("p.txt")));
        // Each of the four paragraphs holds a misspelling, but only those of the action and the
        // dialogue may be listed. The heading's "HOUSSE" and the cue's "MARRA" show that other
        // paragraph types are skipped.
        CanvasFixture f({element(ElementType::sceneHeading, "INT. HOUSSE - DAY"),
                         element(ElementType::action, "The housse is dark."),
                         element(ElementType::character, "MARRA"),
                         element(ElementType::dialogue, "Whre are you?")});
        EditorSpellcheck& spelling = *partsOf(*f.view).spellcheck;
        spelling.setChecker(&checker);
        spelling.scheduleSpellcheck();
        QVERIFY(spelling.isPending());
        spelling.scheduleSpellcheck();
        QTRY_VERIFY(!spelling.isPending());
        std::vector<QString> words;
        for (const auto& m : spelling.misspellings()) {
            words.push_back(m.word);
        }
        QCOMPARE(words, (std::vector<QString>{QStringLiteral("housse"), QStringLiteral("Whre")}));
        // A paragraph without a type, or with one that is not known, is checked like prose, so
        // text does not lose its spelling marks merely because its type is missing.
        QVERIFY(EditorSpellcheck::checksElementType(std::nullopt));
        QVERIFY(EditorSpellcheck::checksElementType(QStringLiteral("somethingElse")));
        QVERIFY(!EditorSpellcheck::checksElementType(QStringLiteral("parenthetical")));

        EditorCanvas::Settings settings = f.view->settings();
        settings.spellcheckEnabled = false;
        f.view->setSettings(settings);
        spelling.scheduleSpellcheck();
        // Read without waiting: with the setting off, the list is emptied at once instead of after
        // the usual delay.
        QVERIFY(spelling.misspellings().empty());
    }

    // With the process-wide checker, a scheduled check waits for the dictionary to load on a
    // worker thread, then lists what it finds.
    void scheduledCheckWaitsForTheSharedDictionary() {
        CanvasFixture f({element(ElementType::action, "The housse is dark.")});
        EditorSpellcheck& spelling = *partsOf(*f.view).spellcheck;
        spelling.scheduleSpellcheck();
        // The allowance is long because the first use in the process may have to load the
        // dictionary. The check has to stay pending for all of that time.
        QTRY_VERIFY_WITH_TIMEOUT(!spelling.isPending(), 30000);
        QVERIFY(SpellChecker::isLoaded());
        // The skip comes after the wait, so a machine without a dictionary still tests that the
        // pending state ends and that loading is reported as done.
        if (!SpellChecker::shared().isAvailable()) {
            QSKIP("no en_US dictionary");
        }
        QCOMPARE(spelling.misspellings().size(), std::size_t(1));
        QCOMPARE(spelling.misspellings().front().word, QStringLiteral("housse"));
    }

    // A listed misspelling is drawn: a wavy line in the error colour under the word, in the
    // line's foot; a word spelt right and a heading's word get none.
    void misspeltWordsAreUnderlined() {
        QTemporaryDir dir;
        SpellChecker checker(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                             QStringLiteral("/usr/share/hunspell/en_US.dic"),
                             dir.filePath(QStringLiteral("p.txt")));
        if (!checker.isAvailable()) {
            QSKIP("no en_US dictionary");
        }
        CanvasFixture f({element(ElementType::sceneHeading, "INT. HOUSSE - DAY"),
                         element(ElementType::action, "The housse is dark.")});
        EditorSpellcheck& spelling = *partsOf(*f.view).spellcheck;
        spelling.setChecker(&checker);
        // Checks the whole text right away, without the delay of scheduleSpellcheck, so the list
        // is ready on the next line.
        spelling.runSpellcheck();
        QCOMPARE(spelling.misspellings().size(), std::size_t(1));
        const QImage image = f.image();
        const QColor error = themeColour(currentTheme().statusError);
        // Pixels of the error colour (red, where the text is grey) in the lower half of the
        // line box under a word.
        const auto underlined = [&](const QString& word, qsizetype from) {
            const qsizetype at = f.text().indexOf(word, from);
            const QTextDocument& document = *partsOf(*f.view).document->textStorage().document();
            const QPointF origin = partsOf(*f.view).viewport->geometry().containerOrigin();
            int count = 0;
            // A range that wraps gives a rectangle for each line it touches, so the counts are
            // added up over all of them.
            for (const QRectF& rect :
                 TextLayoutQueries::rangeRects(document, TextRange{at, word.size()})) {
                const QRect box(f.pixel(origin + QPointF(rect.left(), rect.center().y())),
                                f.pixel(origin + rect.bottomRight()));
                for (int y = box.top(); y <= box.bottom(); ++y) {
                    for (int x = box.left(); x <= box.right(); ++x) {
                        const QRgb pixel = image.rect().contains(x, y) ? image.pixel(x, y) : 0;
                        // Closeness to the error colour alone could let dark smoothed glyph pixels
                        // through. Grey has nearly equal channels, so asking for red to exceed
                        // green by more than 40 leaves the text's own pixels out.
                        if (image.rect().contains(x, y) && distance(pixel, error) < 60 &&
                            qRed(pixel) - qGreen(pixel) > 40) {
                            ++count;
                        }
                    }
                }
            }
            return count;
        };
        const qsizetype action = f.text().indexOf(QStringLiteral("The housse"));
        // A real line leaves more than 8 matching pixels, while "dark" in the same paragraph and
        // the heading's "HOUSSE" must give exactly 0. The measured count is printed on failure.
        QVERIFY2(underlined(QStringLiteral("housse"), action) > 8,
                 qPrintable(QString::number(underlined(QStringLiteral("housse"), action))));
        QCOMPARE(underlined(QStringLiteral("dark"), action), 0);
        QCOMPARE(underlined(QStringLiteral("HOUSSE"), 0), 0);
    }

    // After the first check only edited paragraphs are read again; after any run of edits the
    // list is what a check of the whole text gives.
    void spellcheckAfterEditsMatchesAWholeCheck() {
        QTemporaryDir dir;
        SpellChecker checker(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                             QStringLiteral("/usr/share/hunspell/en_US.dic"),
                             dir.filePath(QStringLiteral("p.txt")));
        if (!checker.isAvailable()) {
            QSKIP("no en_US dictionary");
        }
        CanvasFixture f({element(ElementType::action, "The housse is dark."),
                         element(ElementType::character, "MARRA"),
                         element(ElementType::dialogue, "Whre are you?"),
                         element(ElementType::action, "Rain on the windw."),
                         element(ElementType::action, "Nothng moves.")});
        EditorSpellcheck& spelling = *partsOf(*f.view).spellcheck;
        spelling.setChecker(&checker);
        partsOf(*f.view).collaborators->spellcheck = &spelling;  // as the window's editor host does
        spelling.runSpellcheck();
        // Joins each word with its position, as in "housse@4", so a list with the right words at
        // outdated places does not pass as equal.
        const auto words = [&] {
            QStringList out;
            for (const auto& m : spelling.misspellings()) {
                out << QStringLiteral("%1@%2").arg(m.word).arg(m.range.location);
            }
            return out;
        };
        // Empty when the list equals a whole check's, else both lists.
        const auto againstWholeCheck = [&] {
            const QStringList incremental = words();
            spelling.runSpellcheck();
            const QStringList whole = words();
            return incremental == whole
                       ? QString()
                       : incremental.join(u' ') + QStringLiteral(" | ") + whole.join(u' ');
        };
        // The pending check after typing shows that the edit was noticed, and the wait lets the
        // pause pass. A failed QVERIFY in here returns from the lambda only; the test function
        // itself carries on.
        const auto typeAt = [&](qsizetype at, const QString& text) {
            partsOf(*f.view).select(at, at);
            QTest::keyClicks(f.view.get(), text);
            QVERIFY(spelling.isPending());
            QTRY_VERIFY(!spelling.isPending());
        };
        // housse, Whre, windw and Nothng. The cue "MARRA" does not count.
        QCOMPARE(words().size(), 4);
        // A new misspelling in the middle, a fixed one at the start, a joined paragraph.
        typeAt(f.text().indexOf(QStringLiteral("windw")) + 4, QStringLiteral("o"));
        // An "o" after "wind" gives "window", so the entry has to disappear and not merely move.
        QVERIFY(!words().join(u' ').contains(QStringLiteral("windw")));
        QCOMPARE(againstWholeCheck(), QString());
        typeAt(f.text().indexOf(QStringLiteral("Rain")), QStringLiteral("Colld "));
        QVERIFY(words().join(u' ').contains(QStringLiteral("Colld")));
        QCOMPARE(againstWholeCheck(), QString());
        // "houssex" is still misspelt, but it is another word and one longer, so the entry must be
        // made anew instead of being kept.
        typeAt(f.text().indexOf(QStringLiteral("housse")) + 6, QStringLiteral("x"));
        QCOMPARE(againstWholeCheck(), QString());
        partsOf(*f.view).select(f.text().indexOf(QStringLiteral("Nothng")), 0);
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        QVERIFY(spelling.isPending());
        QTRY_VERIFY(!spelling.isPending());
        QCOMPARE(againstWholeCheck(), QString());
    }

    // Between two checks an edit moves the list: every listed range still holds its word, and
    // outside the edited paragraph the list is what a whole check gives; the check that follows
    // reads the edited paragraph only and the list is a whole check's again.
    void spellingRangesFollowAnEdit_data() {
        // The caret goes to the anchor's first occurrence plus the offset. For "windw", 0 is just
        // before the word, 3 is inside it (giving "winodw") and 5 is right after it.
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("typed");
        QTest::newRow("far before") << "Quiet" << 0 << "Very ";
        QTest::newRow("right before a misspelling") << "windw" << 0 << "old ";
        QTest::newRow("joining a misspelling") << "windw" << 0 << "x";
        QTest::newRow("right after a misspelling") << "windw" << 5 << "s";
        QTest::newRow("after a misspelling, apart") << "windw" << 5 << " pane";
        QTest::newRow("inside a misspelling") << "windw" << 3 << "o";
        // "Nothng moves." has 13 characters, so this types after the last full stop of the script.
        QTest::newRow("far after") << "Nothng" << 13 << " Ever";
        QTest::newRow("new paragraph before") << "Rain" << 0 << "\n";
    }
    void spellingRangesFollowAnEdit() {
        QFETCH(QString, anchor);
        QFETCH(int, offset);
        QFETCH(QString, typed);
        QTemporaryDir dir;
        SpellChecker checker(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                             QStringLiteral("/usr/share/hunspell/en_US.dic"),
                             dir.filePath(QStringLiteral("p.txt")));
        if (!checker.isAvailable()) {
            QSKIP("no en_US dictionary");
        }
        CanvasFixture f({element(ElementType::action, "Quiet. The housse is dark."),
                         element(ElementType::character, "MARRA"),
                         element(ElementType::dialogue, "Whre are you?"),
                         element(ElementType::action, "Rain on the windw, then the windw again."),
                         element(ElementType::action, "Nothng moves.")});
        EditorSpellcheck& spelling = *partsOf(*f.view).spellcheck;
        spelling.setChecker(&checker);
        partsOf(*f.view).collaborators->spellcheck = &spelling;
        spelling.runSpellcheck();
        // housse, Whre, windw twice, and Nothng. The second "windw" shares the edited paragraph in
        // many rows, so an entry next to the edit has to move correctly too.
        QCOMPARE(spelling.misspellings().size(), std::size_t(5));
        const qsizetype at = f.text().indexOf(anchor) + offset;
        partsOf(*f.view).select(at, at);
        // A new paragraph is made with the Return key, as a writer would, while the other rows are
        // typed as characters.
        if (typed == QLatin1String("\n")) {
            QTest::keyClick(f.view.get(), Qt::Key_Return);
        } else {
            QTest::keyClicks(f.view.get(), typed);
        }
        const TextStorage& storage = partsOf(*f.view).document->textStorage();
        // Taken after typing, so the range already includes the new characters. It marks the
        // paragraph in which the list may differ from a whole check until the edited text has been
        // read again.
        const TextRange edited = storage.paragraphRange(at);
        const auto outside = [&](const std::vector<EditorSpellcheck::Misspelling>& list) {
            QStringList out;
            for (const auto& m : list) {
                // Keeps entries that end at or before the paragraph's start or begin at or after
                // its end; one that touches the paragraph's inside is left out.
                if (m.range.end() <= edited.location || m.range.location >= edited.end()) {
                    out << QStringLiteral("%1@%2").arg(m.word).arg(m.range.location);
                }
            }
            return out;
        };
        // A copy, because the checks below replace the list while its earlier state is still
        // needed.
        const std::vector<EditorSpellcheck::Misspelling> moved = spelling.misspellings();
        for (const auto& m : moved) {
            // The stored range must cover exactly the stored word in the text as it is now. A word
            // that was typed into or joined to another has to be gone from the list, or this
            // fails.
            QCOMPARE(storage.substring(m.range), m.word);
            QVERIFY(spelling.holds(m.range, m.word));
        }
        const QStringList movedOutside = outside(moved);
        // Does now what would otherwise wait for the pause, and must leave nothing pending.
        spelling.checkEditedNow();
        QVERIFY(!spelling.isPending());
        const std::vector<EditorSpellcheck::Misspelling> checked = spelling.misspellings();
        spelling.runSpellcheck();
        // After a whole check the entries outside the edited paragraph must equal those the edit
        // alone had moved. The next line then compares the complete lists, so the check of the
        // edited paragraph must match as well.
        QCOMPARE(outside(spelling.misspellings()), movedOutside);
        QCOMPARE(checked, spelling.misspellings());
    }

    // A long script is checked in slices of a few milliseconds; edits between the slices, in the
    // part already read, in the part not read yet and far apart, all end in a whole check's list.
    void spellcheckInSlicesFollowsEditsBetweenThem() {
        QTemporaryDir dir;
        SpellChecker checker(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                             QStringLiteral("/usr/share/hunspell/en_US.dic"),
                             dir.filePath(QStringLiteral("p.txt")));
        if (!checker.isAvailable()) {
            QSKIP("no en_US dictionary");
        }
        std::vector<ScriptElement> elements;
        // At 100 characters a paragraph this makes some 150,000 characters, too many for one
        // slice, which is what lets edits fall between slices.
        for (int i = 0; i < 1500; ++i) {
            elements.push_back(element(ElementType::action,
                                       "The housse on the hil stands quiet in the rain, its "
                                       "windws dark and its door shut against the night."));
        }
        CanvasFixture f(elements);
        EditorSpellcheck& spelling = *partsOf(*f.view).spellcheck;
        spelling.setChecker(&checker);
        partsOf(*f.view).collaborators->spellcheck = &spelling;
        const auto words = [&] {
            QStringList out;
            for (const auto& m : spelling.misspellings()) {
                out << QStringLiteral("%1@%2").arg(m.word).arg(m.range.location);
            }
            return out;
        };
        const auto typeAt = [&](qsizetype at, const QString& text) {
            partsOf(*f.view).select(at, at);
            QTest::keyClicks(f.view.get(), text);
        };
        spelling.scheduleSpellcheck();
        QVERIFY(spelling.checkNextSlice());  // far from done: more slices follow
        QVERIFY(spelling.isPending());
        const qsizetype length = f.text().size();
        typeAt(0, QStringLiteral("Zorp "));             // read already
        // length was measured before "Zorp " went in, so this place is 25 characters from the end
        // of the text as it now stands, still within the last paragraph.
        typeAt(length - 20, QStringLiteral(" blorf"));  // not read yet
        QVERIFY(spelling.isPending());
        int slices = 0;
        // Slices are run by hand and not from the event loop, so they follow each other directly.
        // checkNextSlice returns false once nothing is left, and pending must have ended by then.
        while (spelling.checkNextSlice()) {
            ++slices;
        }
        QVERIFY(slices > 0);
        QVERIFY(!spelling.isPending());
        const QStringList sliced = words();
        // The first paragraph had been read before "Zorp" was typed, so finding it at position 0
        // shows that a paragraph already done is read again after an edit.
        QVERIFY(sliced.contains(QStringLiteral("Zorp@0")));
        QVERIFY(words().join(u' ').contains(QStringLiteral("blorf")));
        // Two edits far apart, then the scheduled check as it runs after the pause. A second
        // list over the same text tells what that check reads: the two paragraphs, not the
        // text between them.
        std::vector<TextRange> read;
        // The last argument is called with the ranges this list reads; adding up their lengths
        // shows how much text a check went through.
        EditorSpellcheck second(
            partsOf(*f.view).document->textStorage(), [] { return true; },
            [&](TextRange range) { read.push_back(range); });
        second.setChecker(&checker);
        // The first whole check gives the second list its starting state. Its reads are cleared
        // afterwards, so only those caused by the coming edits are counted.
        second.runSpellcheck();
        read.clear();
        QObject context;
        // The view reports edits only to its own list, so the second one is fed from the
        // document's signal. The context is declared after second and destroyed before it, which
        // ends the connection while the list still exists.
        QObject::connect(
            partsOf(*f.view).document->textStorage().document(), &QTextDocument::contentsChange,
            &context,
            [&](int at, int removed, int added) { second.textReplaced(at, removed, added); });
        typeAt(f.text().indexOf(QStringLiteral("quiet")), QStringLiteral("Frum "));
        typeAt(f.text().lastIndexOf(QStringLiteral("quiet")), QStringLiteral("Grel "));
        QVERIFY(spelling.isPending());
        QTRY_VERIFY(!spelling.isPending());
        second.checkEditedNow();
        qsizetype readLength = 0;
        for (const TextRange range : read) {
            readLength += range.length;
        }
        // The edited paragraphs, first and last, hold about 110 characters each, some 220
        // together. Reading the span between them would come to around 150,000, so 400 separates
        // the two cases clearly.
        QVERIFY2(readLength < 400, qPrintable(QString::number(readLength)));
        const QStringList incremental = words();
        spelling.runSpellcheck();
        QCOMPARE(incremental, words());
        QVERIFY(incremental.join(u' ').contains(QStringLiteral("Frum")));
        QVERIFY(incremental.join(u' ').contains(QStringLiteral("Grel")));
    }
};

VIVEVOD_REGISTER_TEST(EditorMarksTest);
#include "EditorMarksTest.moc"
