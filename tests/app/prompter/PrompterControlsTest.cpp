/*
 * Checks the prompter's small controls as widgets on their own, with no prompter window. A rig
 * joins a test host to a real controller whose window hooks do nothing, so a run can begin and
 * stop freely. The tests then change the host, the controller or a slider and read back labels,
 * button titles, widths and opacity. The note line learns of a new host value from the changed
 * signal, so the value has to be set before the signal goes out.
 */
#include "PrompterTestSupport.h"
#include "prompter/PrompterController.h"
#include "prompter/PrompterControls.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace vivevod;
using namespace vivevod::prompter_test;
using Action = TableReadSession::Attention::Action;
using ActionKind = Action::Kind;

namespace {

std::vector<ScriptElement> controlsScript() {
    return {element(ElementType::sceneHeading, "INT. BOOTH - DAY"),
            element(ElementType::character, "RAY"), element(ElementType::dialogue, "Ready."),
            element(ElementType::character, "LU"), element(ElementType::dialogue, "Go.")};
}

struct ControlsRig {
    // Built before the controller and destroyed after it, so the address given to bind outlives
    // the controller.
    RehearsalHost host{controlsScript()};
    PrompterController controller;
    ControlsRig() {
        controller.sleep = host.time.sleeper();
        controller.presentWindow = [](PrompterController&, std::optional<int>) {};
        controller.dismissWindow = [](PrompterController&) {};
        controller.bind(&host);
    }
    // Toggling a part already chosen would take it out again, so RAY is toggled only when the
    // sheet lacks it. The settings go on the sheet before begin, which is given nothing else.
    void start() {
        controller.openStartSheet(TableReadScope::from(0), std::nullopt);
        PrompterStartSheetModel* sheet = controller.startSheet();
        if (!sheet->mine().contains(QStringLiteral("RAY"))) {
            sheet->toggle(QStringLiteral("RAY"));
        }
        PrompterSettings settings(PrompterSettings::Preset::selfTape);
        settings.advance = PrompterSettings::Advance::manual;
        sheet->setSettings(settings);
        controller.begin(*sheet);
    }
};

// Takes in every push button below the widget, so comparing the whole list also shows that there
// is no extra button.
QStringList buttonTitles(QWidget& widget) {
    QStringList titles;
    for (auto* button : widget.findChildren<QPushButton*>()) {
        titles << button->text();
    }
    return titles;
}

}  // namespace

class PrompterControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void noteLabels() {
        QCOMPARE(PrompterNoteLine::label(Action::cast(std::nullopt)), QStringLiteral("Cast\u2026"));
        QCOMPARE(PrompterNoteLine::label(Action::cast(QStringLiteral("MARY ANN"))),
                 QStringLiteral("Cast Mary Ann\u2026"));
        QCOMPARE(PrompterNoteLine::label(Action::of(ActionKind::useOnDevice)),
                 QStringLiteral("Use voices on this computer"));
        QCOMPARE(PrompterNoteLine::label(Action::of(ActionKind::pickAPart)),
                 QStringLiteral("Choose another part"));
        // These kinds yield no label, and the note line makes no button for such an action;
        // noteLine relies on this with nextScene.
        for (auto kind : {ActionKind::nextScene, ActionKind::playWhatIsReady,
                          ActionKind::openSpokenContentSettings, ActionKind::useManualCues}) {
            QVERIFY(!PrompterNoteLine::label(Action::of(kind)));
        }
    }

    // The note line shows the attention, else the rehearsal note, with a button per labelled
    // action; its actions reach the prompter and the table read.
    void noteLine() {
        ControlsRig rig;
        PrompterNoteLine note(rig.controller, false);
        QVERIFY(note.isHidden());
        rig.host.noteValue = TableReadSession::Attention{TableReadSession::Attention::Level::note,
                                                         QStringLiteral("Listening is off"),
                                                         {Action::of(ActionKind::turnOnListening)}};
        emit rig.host.changed(PrompterReadHost::Property::rehearseNote);
        QVERIFY(!note.isHidden());
        QCOMPARE(buttonTitles(note), QStringList{QStringLiteral("Turn on")});
        // The rehearsal note is still set, so the new text shows that the attention wins over it.
        // Two actions give one button, as nextScene has no label.
        rig.host.attentionValue = TableReadSession::Attention{
            TableReadSession::Attention::Level::attention,
            QStringLiteral("Some lines failed"),
            {Action::of(ActionKind::nextScene), Action::of(ActionKind::retryFailed)}};
        emit rig.host.changed(PrompterReadHost::Property::attention);
        QCOMPARE(buttonTitles(note), QStringList{QStringLiteral("Retry")});
        QCOMPARE(note.findChild<QLabel*>()->text(), QStringLiteral("Some lines failed"));
        QTest::mouseClick(note.findChild<QPushButton*>(), Qt::LeftButton);
        QCOMPARE(rig.host.calls.back(), QStringLiteral("retry"));

        int opened = 0;
        PrompterNoteLine::openMicrophoneSettings() = [&] { ++opened; };
        note.perform(Action::of(ActionKind::turnOnListening));
        QCOMPARE(opened, 1);

        // Choosing another part: stops, then offers the sheet again for the same scope.
        rig.start();
        QVERIFY(rig.controller.isRunning());
        note.perform(Action::of(ActionKind::pickAPart));
        QVERIFY(!rig.controller.isRunning());
        QVERIFY(rig.controller.startSheet());
        QCOMPARE(rig.controller.startSheet()->scope(), TableReadScope::from(0));
        rig.controller.begin(*rig.controller.startSheet());
        // The run just begun covers the scope from 0; this action alone puts a whole-script run in
        // its place, with no further call to begin.
        note.perform(Action::of(ActionKind::readWholeScript));
        QVERIFY(rig.controller.isRunning());
        QVERIFY(rig.controller.scope()->isWholeScript());
        rig.controller.stop();
    }

    void speedAndGlyph() {
        ControlsRig rig;
        PrompterSpeedControl reader(rig.controller, PrompterSettings::SpeedControl::readerSpeed,
                                    false);
        // The slider counts in hundredths: 102 stands for 1.02, which is close enough to normal
        // speed to be drawn to exactly 1.0.
        reader.slider()->setValue(102);
        QCOMPARE(rig.controller.pace(), 1.0);
        QCOMPARE(reader.valueLabel()->text(), QStringLiteral("1\u00d7"));
        rig.controller.setPace(1.234);
        QCOMPARE(reader.valueLabel()->text(), QStringLiteral("1.23\u00d7"));
        QCOMPARE(reader.slider()->width(), 110);

        // The last argument picks the narrow form: no label, and a slider 74 wide instead of 110.
        // Here 350 hundredths become 3.5 words per second.
        PrompterSpeedControl scroll(rig.controller, PrompterSettings::SpeedControl::scrollSpeed,
                                    true);
        QVERIFY(scroll.findChildren<QLabel*>().isEmpty());
        QCOMPARE(scroll.slider()->width(), 74);
        scroll.slider()->setValue(350);
        QCOMPARE(rig.controller.settings().wordsPerSecond, 3.5);
        QVERIFY(scroll.toolTip().contains(QStringLiteral("Alt+Up")));

        PrompterBarButton button(QStringLiteral("xmark"), QStringLiteral("Close"), 16, [] {});
        QCOMPARE(button.size(), QSize(28, 28));
        QCOMPARE(button.accessibleName(), QStringLiteral("Close"));

        PrompterStatusGlyph glyph(rig.controller, 22);
        QCOMPARE(glyph.opacity(), 0.0);
        glyph.setStatus(PrompterScreen::Status::listening);
        QCOMPARE(glyph.opacity(), 0.35);
        QCOMPARE(glyph.accessibleName(), QStringLiteral("Listening"));
        // No signal follows this change, so the glyph has to read the microphone activity when its
        // opacity is asked for. Listening goes from 0.35 at rest to 1.0 at activity 1, while
        // speaking gives 0.6 though the activity is still 1.
        rig.host.micActivityValue = 1;
        QCOMPARE(glyph.opacity(), 1.0);
        glyph.setStatus(PrompterScreen::Status::speaking);
        QCOMPARE(glyph.opacity(), 0.6);
    }
};

VIVEVOD_REGISTER_TEST(PrompterControlsTest);
#include "PrompterControlsTest.moc"
