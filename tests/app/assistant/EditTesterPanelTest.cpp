#include "AssistantTestSupport.h"
#include "app/window/WindowTestSupport.h"
#include "assistant/AssistantWindows.h"
#include "assistant/DocumentAssistant.h"
#include "assistant/ProposalEngine.h"
#include "assistant/VevozChatStore.h"
#include "assistant/VevozEditTesterPanel.h"
#include "editor/chrome/EditorHost.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorCanvas.h"
#include "renderkit/AppearancePalette.h"
#include "renderkit/SystemAppearance.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace vivevod;
using namespace vivevod::assistanttest;

namespace {

struct TesterAppearance : SystemAppearance {
    Appearance value = Appearance::light;
    Appearance appearance() const override { return value; }
};

// A document window of the assistant's windows (this test links the development build kind,
// so the window gets its tester), with the samples' target lines in its script.
struct TesterWindow {
    wintest::World world;
    VevozChatStore chat;
    AssistantWindows windows{chat};
    std::unique_ptr<ContentView> view;
    VevozEditTesterPanel* tester = nullptr;
    DocumentAssistant* assistant = nullptr;
    QStringList failures;

    TesterWindow() {
        DocumentSession::Links links;
        links.assistant = &windows;
        view = std::make_unique<ContentView>(world.environment(), links);
        assistant = windows.attach(*view);
        tester = view->editorHost()->findChild<VevozEditTesterPanel*>();
        if (tester) {
            tester->setFailureReport([this](const QString& line) { failures << line; });
        }
        view->session().document().loadElements(
            {paragraph(ElementType::sceneHeading, QStringLiteral("INT. DINER - MORNING")),
             paragraph(ElementType::action, QStringLiteral("She closes the book.")),
             paragraph(ElementType::character, QStringLiteral("JANE")),
             paragraph(ElementType::dialogue, QStringLiteral("This is the strangest morning.")),
             paragraph(ElementType::transition, QStringLiteral("CUT TO:")),
             paragraph(ElementType::sceneHeading, QStringLiteral("INT. HALL - DAY"))});
        view->resize(1100, 720);
    }
    ~TesterWindow() { view->session().controller().markSaved(); }

    QString text() const { return view->session().document().textStorage().string(); }
    void press(const QString& label) const {
        QPushButton* button = tester->button(label);
        QVERIFY2(button && button->isVisible(), qPrintable(label));
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

}  // namespace

// The developer's sample-edit panel of a document window, driven with real clicks.
class EditTesterPanelTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { ProposalEngine::install(); }
    void cleanup() { ScriptProposals::installFactory({}); }

    // Hidden until developer mode is on; then shown unless its own switch is off, following
    // both at once; it sits 16 points in from the editor area's bottom right corner and folds
    // its samples away.
    void followsItsSwitches() {
        TesterWindow w;
        QVERIFY(w.tester);
        w.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.view.get()));
        QVERIFY(!w.tester->isVisible());
        w.world.defaults.setBool(QString::fromLatin1(VevozEditTesterPanel::devModeKey), true);
        QVERIFY(w.tester->isVisible());  // the tester switch never set counts as on
        w.world.defaults.setBool(QString::fromLatin1(VevozEditTesterPanel::showTesterKey), false);
        QVERIFY(!w.tester->isVisible());
        w.world.defaults.setBool(QString::fromLatin1(VevozEditTesterPanel::showTesterKey), true);
        QVERIFY(w.tester->isVisible());

        QWidget* area = w.view->editorHost();
        const auto cardCorner = [&] {
            return w.tester->mapTo(area, w.tester->cardRect().bottomRight().toPoint());
        };
        QCOMPARE(cardCorner(), QPoint(area->width() - 16, area->height() - 16));
        QCOMPARE(int(w.tester->cardRect().width()), 220);
        const int expanded = w.tester->height();
        QTest::mouseClick(w.tester->collapseButton(), Qt::LeftButton);
        QVERIFY(w.tester->collapsed());
        QVERIFY(!w.tester->button(QStringLiteral("Dialogue rewrite"))->isVisible());
        QVERIFY(w.tester->height() < expanded);
        QCOMPARE(cardCorner(), QPoint(area->width() - 16, area->height() - 16));
        w.view->resize(900, 600);
        QTRY_COMPARE(cardCorner(), QPoint(area->width() - 16, area->height() - 16));
        QTest::mouseClick(w.tester->collapseButton(), Qt::LeftButton);
        QVERIFY(w.tester->button(QStringLiteral("Dialogue rewrite"))->isVisible());
    }

    // A sample becomes a pending proposal named "Dev tester"; the same sample again is refused
    // (its paragraph already anchors a proposal) and reported; the batch stages the samples
    // whose lines are there and reports each missing one on its own. Renders the panel over
    // the proposals, light and dark (to VIVEVOD_RENDER_DIR when set).
    void stagesAndReportsSamples() {
        TesterWindow w;
        w.world.defaults.setBool(QString::fromLatin1(VevozEditTesterPanel::devModeKey), true);
        w.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.view.get()));
        const std::vector<PendingScriptEdit>& pending = w.assistant->pendingEdits().edits();

        w.press(QStringLiteral("Dialogue rewrite"));
        QCOMPARE(pending.size(), std::size_t(1));
        QCOMPARE(pending[0].reason, QStringLiteral("Dev tester"));
        QCOMPARE(pending[0].originalText, QStringLiteral("This is the strangest morning."));
        QCOMPARE(pending[0].chunk.action, ScriptEditAction::replace);
        QVERIFY(!pending[0].chunk.allowMultiple);
        QVERIFY(!pending[0].chunk.expectedLine);
        QVERIFY(w.text().contains(QStringLiteral("I haven't slept in three days.")));
        QVERIFY(w.failures.isEmpty());

        w.press(QStringLiteral("Dialogue rewrite"));
        QCOMPARE(pending.size(), std::size_t(1));
        QCOMPARE(w.failures.size(), 1);
        QVERIFY(w.failures[0].startsWith(QStringLiteral("[VevozEditTester] stage failed: ")));
        QVERIFY(w.failures[0].size() > QStringLiteral("[VevozEditTester] stage failed: ").size());

        w.failures.clear();
        w.press(QStringLiteral("All four kinds at once"));
        QCOMPARE(w.failures.size(), 2);  // the rewrite again, and no rooftop in this script
        QCOMPARE(pending.size(), std::size_t(3));
        QCOMPARE(pending[1].chunk.newContent, QStringLiteral("Outside, rain begins to fall."));
        QCOMPARE(pending[2].chunk.action, ScriptEditAction::delete_);
        QCOMPARE(pending[2].chunk.oldContent, QStringLiteral("CUT TO:"));

        // The old paragraph's colours lie under its text: a right-aligned transition is struck
        // where it stands, not at the column's left edge.
        {
            EditorCanvas* canvas = w.view->editorHost()->editor();
            QCoreApplication::processEvents();
            const QImage shown = canvas->viewport()->grab().toImage();
            const QTextDocument& document = *partsOf(*canvas).document->textStorage().document();
            const QRectF caret = TextLayoutQueries::caretRect(
                document, w.text().indexOf(QStringLiteral("CUT TO:")), true);
            const QPointF origin = partsOf(*canvas).viewport->geometry().containerOrigin();
            const auto reddish = [&](double fromX, double toX) {
                int count = 0;
                const double y = origin.y() + caret.center().y();
                for (double x = fromX; x < toX; x += 1) {
                    const QPoint at =
                        partsOf(*canvas).viewport->mapFromView(QPointF(x, y)).toPoint();
                    if (!shown.rect().contains(at)) {
                        continue;
                    }
                    const QColor c(shown.pixel(at));
                    count += c.red() > c.green() + 12 && c.red() > c.blue() + 12;
                }
                return count;
            };
            const double textX = origin.x() + caret.left();
            QVERIFY(textX > origin.x() + 200);
            QCOMPARE(reddish(origin.x() + 1, origin.x() + 120), 0);
            QVERIFY(reddish(textX, textX + 40) > 10);
        }

        static TesterAppearance appearance;
        SystemAppearance::install(&appearance);
        for (const QString& id : {QStringLiteral("light"), QStringLiteral("midnight")}) {
            appearance.value = id == QLatin1String("light") ? Appearance::light : Appearance::dark;
            QApplication::setPalette(AppearancePalette::palette(appearance.value));
            ThemeStore::shared().set(Theme::byID(id));
            QTRY_COMPARE(ThemeStore::shared().current().id, id);
            QCoreApplication::processEvents();
            const QImage image = w.view->editorHost()->grab().toImage();
            QVERIFY(!image.isNull());
            if (const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
                !folder.isEmpty()) {
                QDir().mkpath(folder);
                QVERIFY(image.save(
                    QDir(folder).filePath(QStringLiteral("edit-tester-%1.png").arg(id))));
            }
        }
        appearance.value = Appearance::light;
        QApplication::setPalette(AppearancePalette::palette(Appearance::light));
        ThemeStore::shared().set(Theme::byID(QStringLiteral("light")));

        // The staged samples are proposals like any other: accepting them all edits the script.
        QCOMPARE(w.assistant->resolveAll(true), 3);
        QVERIFY(w.text().contains(QStringLiteral("I haven't slept in three days.")));
        QVERIFY(!w.text().contains(QStringLiteral("This is the strangest morning.")));
        QVERIFY(w.text().contains(QStringLiteral("She closes the book.\nOutside, rain")));
        QVERIFY(!w.text().contains(QStringLiteral("CUT TO:")));
    }

    // Without the editor's proposal machinery behind the window, a sample does nothing at all:
    // no proposal, no report.
    void nothingWithoutADocument() {
        ScriptProposals::installFactory({});
        TesterWindow w;
        w.world.defaults.setBool(QString::fromLatin1(VevozEditTesterPanel::devModeKey), true);
        w.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.view.get()));
        w.press(QStringLiteral("Strip transition"));
        QVERIFY(w.assistant->pendingEdits().edits().empty());
        QVERIFY(w.failures.isEmpty());
        QVERIFY(w.text().contains(QStringLiteral("CUT TO:")));
    }
};

VIVEVOD_REGISTER_TEST(EditTesterPanelTest);
#include "EditTesterPanelTest.moc"
