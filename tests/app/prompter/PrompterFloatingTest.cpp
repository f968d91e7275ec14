#include "PrompterTestSupport.h"
#include "prompter/PrompterController.h"
#include "prompter/PrompterFloatingWindow.h"
#include "prompter/PrompterGeometry.h"
#include "prompter/PrompterWindow.h"
#include "support/TestRegistry.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

using namespace vivevod;
using namespace vivevod::prompter_test;
using Settings = PrompterSettings;
using Geometry = PrompterGeometry;

namespace {

std::vector<ScriptElement> floatingScript() {
    return {element(ElementType::sceneHeading, "INT. CAR - NIGHT"),
            element(ElementType::character, "JO"),
            element(ElementType::dialogue, "Left at the lights."),
            element(ElementType::character, "SAM"),
            element(ElementType::dialogue,
                    "I know the way to my own mother's house, thank you, "
                    "I have driven it every Sunday for eleven years."),
            element(ElementType::character, "JO"),
            element(ElementType::dialogue, "Then why are we in the harbour?")};
}

struct FloatingRig {
    RehearsalHost host{floatingScript()};
    PrompterController controller;
    QLineEdit document;  // the writer's window, typing

    FloatingRig() {
        controller.sleep = host.time.sleeper();
        controller.bind(&host);
        document.setWindowTitle(QStringLiteral("Script"));
        document.show();
        document.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&document));
    }
    ~FloatingRig() { controller.stop(); }
    void start(Settings::Layout layout, Settings::Advance advance = Settings::Advance::manual) {
        controller.openStartSheet(TableReadScope::wholeScript(), std::nullopt);
        PrompterStartSheetModel* sheet = controller.startSheet();
        if (!sheet->mine().contains(QStringLiteral("SAM"))) {
            sheet->toggle(QStringLiteral("SAM"));
        }
        Settings settings = Settings(Settings::Preset::selfTape).with(layout);
        settings.advance = advance;
        settings.otherParts = Settings::OtherParts::nobody;
        sheet->setSettings(settings);
        controller.begin(*sheet);
    }
    PrompterFloatingWindow* panel() const { return PrompterFloatingWindow::window(controller); }
    void render(QWidget* widget, const QString& name) {
        if (const QString dir = qEnvironmentVariable("VIVEVOD_RENDER_DIR"); !dir.isEmpty()) {
            QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(40, 60, 90));  // a desktop behind the panel
            widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            image.save(dir + QStringLiteral("/prompter-%1.png").arg(name));
        }
    }
};

}  // namespace

class PrompterFloatingTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        PrompterWindowController::reduceMotion() = [] { return true; };
    }

    // The island hangs from the top edge; the housing, when a desktop reports one, splits it.
    void islandPlacement() {
        const QRectF laptop(0, 0, 1512, 982);
        const auto plain = Geometry::island(laptop, false);
        QVERIFY(plain);
        QCOMPARE(plain->frame, QRectF(446, 0, 620, 56));
        QCOMPARE(plain->notchWidth, 0.0);
        QCOMPARE(Geometry::island(laptop, true)->frame.height(), 110.0);
        QCOMPARE(Geometry::island(QRectF(0, 0, 500, 800), false)->frame, QRectF(12, 0, 476, 56));
        QVERIFY(!Geometry::island(QRectF(0, 0, 150, 800), false));
        QVERIFY(!Geometry::island(QRectF(0, 0, qInf(), 800), false));

        const Geometry::Housing housing{660, 662, 38};
        const auto notched = Geometry::island(laptop, false, housing);
        QCOMPARE(notched->notchWidth, 190.0);
        QCOMPARE(notched->notchHeight, 38.0);
        QCOMPARE(notched->frame, QRectF(660 + 95 - 325, 0, 650, 96));
        QCOMPARE(Geometry::island(laptop, true, housing)->frame.height(), 150.0);
        QCOMPARE(Geometry::island(laptop, false, Geometry::Housing{400, 400, 38})->notchWidth, 0.0);
        QCOMPARE(Geometry::island(laptop, false, Geometry::Housing{660, 662, 300})->notchWidth,
                 0.0);
        // A second screen to the right keeps the island on its own top edge.
        QCOMPARE(Geometry::island(QRectF(1512, -100, 1000, 700), false)->frame,
                 QRectF(1702, -100, 620, 56));
    }

    void overlayPlacement() {
        const QRectF main(0, 25, 1440, 875);
        const QRectF side(1440, 0, 1920, 1080);
        const auto fallback = Geometry::overlayFrame(std::nullopt, main, {main, side});
        QCOMPARE(*fallback, QRectF(440, 37, 560, 220));
        QCOMPARE(*Geometry::overlayFrame(QRectF(100, 100, 200, 100), main, {main, side}),
                 *fallback);
        // Partly off its display: moved inside, not shrunk.
        QCOMPARE(*Geometry::overlayFrame(QRectF(1300, 500, 400, 200), main, {main, side}),
                 QRectF(1440, 500, 400, 200));
        // On a display that is gone: the default on the chosen one.
        QCOMPARE(*Geometry::overlayFrame(QRectF(4000, 100, 400, 200), main, {main}), *fallback);
        // Equal overlap: the chosen display wins.
        QCOMPARE(*Geometry::overlayFrame(QRectF(1240, 300, 400, 200), side, {main, side}),
                 QRectF(1440, 300, 400, 200));
        QVERIFY(!Geometry::clamp(QRectF(0, 0, 400, 200), QRectF(0, 0, 300, 100)));
        QVERIFY(!Geometry::overlayFrame(std::nullopt, std::nullopt, {}));
        QCOMPARE(PrompterOverlayView::columnRect(QSizeF(400, 100)),
                 std::optional(QRectF(18, 18, 364, 42)));
        QVERIFY(!PrompterOverlayView::columnRect(QSizeF(400, 59)));
    }

    // The overlay floats without taking the document's focus; its keys work from the document;
    // where it was put is kept for the project.
    void overlayKeepsFocusAndFrame() {
        FloatingRig rig;
        rig.start(Settings::Layout::overlay);
        QTRY_VERIFY(rig.panel());
        PrompterFloatingWindow* panel = rig.panel();
        QCOMPARE(panel->kind(), PrompterFloatingWindow::Kind::overlay);
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(panel->size(), QSize(560, 220));
        QCOMPARE(QApplication::activeWindow(), &rig.document);
        QVERIFY(rig.document.hasFocus());

        QTRY_VERIFY(rig.host.rehearseState().kind == RehearsalDirector::State::Kind::mine);
        const auto before = rig.host.rehearseState();
        QTest::keyClick(&rig.document, Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY(rig.host.rehearseState() != before);
        QVERIFY(rig.document.text().isEmpty());
        QTest::keyClick(&rig.document, Qt::Key_Right,
                        Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QTest::keyClick(&rig.document, Qt::Key_A);
        QCOMPARE(rig.document.text(), QStringLiteral("a"));
        QTest::keyClick(&rig.document, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(rig.controller.settings().wordsPerSecond, 2.5);
        rig.render(panel->content(), QStringLiteral("overlay"));
        rig.controller.setMirror(true);
        rig.render(panel->content(), QStringLiteral("overlay-mirrored"));

        panel->move(panel->pos() + QPoint(30, 40));
        const QRect moved = panel->geometry();
        QTest::keyClick(&rig.document, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!rig.controller.isRunning());
        QVERIFY(!rig.panel());
        QCOMPARE(rig.host.voiceDefaults().loadPrompterOverlayFrame(rig.host.projectId()),
                 std::optional(QRectF(moved)));

        rig.start(Settings::Layout::overlay);
        QTRY_VERIFY(rig.panel());
        QCOMPARE(rig.panel()->geometry(), moved);
    }

    // The island: the line cut to its width, heard words dimmed, timed chunks, and hovering
    // grows it with a row of controls.
    void islandLineAndHover() {
        FloatingRig rig;
        rig.start(Settings::Layout::dynamicIsland);
        QTRY_VERIFY(rig.panel());
        PrompterFloatingWindow* panel = rig.panel();
        QCOMPARE(panel->kind(), PrompterFloatingWindow::Kind::island);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(panel->geometry().top(), screen.top());
        QCOMPARE(panel->height(), 56);
        QCOMPARE(QApplication::activeWindow(), &rig.document);

        auto* view = qobject_cast<PrompterIslandView*>(panel->content());
        QVERIFY(view);
        QTRY_VERIFY(rig.host.rehearseState().kind == RehearsalDirector::State::Kind::mine);
        QTRY_VERIFY(rig.controller.screen().current);
        QCOMPARE(PrompterIslandView::lineSize(50), 29.0);
        QCOMPARE(PrompterIslandView::lineSize(30), 20.0);
        QCOMPARE(PrompterIslandView::lineSize(100), 40.0);
        PrompterIslandLine* line = view->line();
        QVERIFY(line->chunks().size() >= 2);
        QCOMPARE(line->chunkIndex(), 0);
        rig.render(view, QStringLiteral("island"));

        // No voice position (manual advance): the chunks move on by time.
        const auto first = line->chunks()[0];
        const double dwell =
            std::clamp(double(PrompterChunker::words(first.text).size()) / 2.5, 0.8, 20.0);
        rig.host.time.pass(dwell - 0.05);
        QCOMPARE(line->chunkIndex(), 0);
        rig.host.time.pass(0.1);
        QCOMPARE(line->chunkIndex(), 1);

        // Hovering grows the island and shows its controls.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(view, &enter);
        QVERIFY(panel->isExpanded());
        QCOMPARE(panel->height(), 110);
        QVERIFY(view->controls()->isVisible());
        rig.render(view, QStringLiteral("island-expanded"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view, &leave);
        QCOMPARE(panel->height(), 56);

        rig.controller.setMirror(true);
        rig.render(view, QStringLiteral("island-mirrored"));
        rig.controller.stop();
        QVERIFY(!rig.panel());
    }

    // Following the voice: the chunk holding the heard position, its heard words dimmed.
    void islandFollowsHeardWords() {
        FloatingRig rig;
        rig.start(Settings::Layout::dynamicIsland, Settings::Advance::followVoice);
        QTRY_VERIFY(rig.panel());
        auto* view = qobject_cast<PrompterIslandView*>(rig.panel()->content());
        QTRY_VERIFY(rig.host.rehearseState().kind == RehearsalDirector::State::Kind::mine);
        QTRY_COMPARE(rig.controller.screen().status, PrompterScreen::Status::listening);
        PrompterIslandLine* line = view->line();
        const auto chunks = line->chunks();
        QVERIFY(chunks.size() >= 2);
        rig.host.setMatched(chunks[1].start + 3);
        QCOMPARE(line->chunkIndex(), 1);
        const auto [heard, rest] = line->shownParts();
        QCOMPARE(heard + rest, chunks[1].text);
        rig.host.setMatched(chunks.back().end + 50);
        QCOMPARE(line->chunkIndex(), int(chunks.size()) - 1);
        QCOMPARE(line->shownParts().first, chunks.back().text);
        // No timed advance while the voice leads.
        rig.host.setMatched(0);
        rig.host.time.pass(25);
        QCOMPARE(line->chunkIndex(), 0);
    }

    void fullScreenShowsNoPanel() {
        FloatingRig rig;
        rig.start(Settings::Layout::fullScreen);
        QTRY_VERIFY(PrompterWindowController::window(rig.controller));
        PrompterFloatingWindow::present(rig.controller, std::nullopt);
        QVERIFY(!rig.panel());
    }
};

VIVEVOD_REGISTER_TEST(PrompterFloatingTest);
#include "PrompterFloatingTest.moc"
