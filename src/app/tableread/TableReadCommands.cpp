/*
 * Builds the Play menu and keeps it in step with two sources. Triggering an item only emits a
 * signal on the shared TableReadSignals object. Titles, the play symbol and enabled states are
 * recomputed from the menu state whenever it changes, while the visibility of the whole menu
 * follows the voice capability, which can be attached, replaced or removed after construction.
 */
#include "tableread/TableReadCommands.h"

#include "platform/TableReadSignals.h"
#include "settings/SettingsServices.h"
#include "tableread/TableReadMenuState.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

namespace vivevod {

TableReadCommands::TableReadCommands(TableReadMenuState& state, QObject* parent)
    : QObject(parent), m_state(state) {
    TableReadSignals* commands = &TableReadSignals::shared();
    m_menu = new QMenu(QStringLiteral("&Play"));
    m_menu->setObjectName(QStringLiteral("playMenu"));
    // This title holds only until the refresh() at the end of the constructor, which puts the
    // state's scene label in: a label of "Scene 3" gives "Read Scene 3 Aloud".
    m_readScene = item(
        QStringLiteral("Read Scene Aloud"), [commands] { emit commands->readScene(); }, "film");
    m_readScene->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+P")));
    item(
        QStringLiteral("Read Selection Aloud"), [commands] { emit commands->readSelection(); },
        "text.cursor");
    item(
        QStringLiteral("Read From Here"), [commands] { emit commands->readFromHere(); },
        "arrow.down.to.line");
    item(
        QStringLiteral("Read Whole Script Aloud"), [commands] { emit commands->readWholeScript(); },
        "book");
    m_menu->addSeparator();
    item(
        QStringLiteral("Rehearse as…"), [commands] { emit commands->rehearse(QString()); }, "mic")
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    item(
        QStringLiteral("Prompter…"), [commands] { emit commands->togglePrompter(); },
        "text.viewfinder")
        ->setShortcut(prompterShortcut());
    m_menu->addSeparator();
    // Alt+Space belongs to the window menu of the desktop.
    m_play = item(
        QStringLiteral("Play"), [commands] { emit commands->togglePlay(); }, "play.fill");
    m_play->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space")));
    m_stop = item(
        QStringLiteral("Stop Reading"), [commands] { emit commands->stop(); }, "stop.fill");
    m_stop->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+.")));
    m_menu->addSeparator();
    item(
        QStringLiteral("Cast Voices…"), [commands] { emit commands->castVoices(QString()); },
        "person.2.wave.2");
    m_export = item(
        QStringLiteral("Save Read as Audio…"), [commands] { emit commands->exportRead(); },
        "square.and.arrow.down");
    connect(&m_state, &TableReadMenuState::changed, this, &TableReadCommands::refresh);
    // Has to come after the read, play, stop and export items are made, since refresh() uses all
    // four pointers unchecked.
    refresh();
    // No capability is set yet, so this hides the menu until setCapability() brings one that
    // reports voice as enabled.
    followCapability();
}

TableReadCommands::~TableReadCommands() = default;

QAction* TableReadCommands::item(const QString& title, std::function<void()> emitter,
                                 const char* symbol) {
    QAction* action = m_menu->addAction(title);
    action->setProperty("vivevod.symbol", QString::fromLatin1(symbol));
    // With this object as the context, the connection ends when it is destroyed, even if the
    // parentless menu lives on with its new owner.
    connect(action, &QAction::triggered, this, std::move(emitter));
    return action;
}

void TableReadCommands::refresh() {
    m_readScene->setText(QStringLiteral("Read ") + m_state.sceneLabel() + QStringLiteral(" Aloud"));
    m_play->setText(m_state.isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Title and symbol change together, both from isPlaying(); a paused read therefore shows
    // "Play" but stays enabled, because enabling depends on isActive().
    m_play->setProperty("vivevod.symbol", m_state.isPlaying() ? QStringLiteral("pause.fill")
                                                              : QStringLiteral("play.fill"));
    m_play->setEnabled(m_state.isActive());
    m_stop->setEnabled(m_state.isActive());
    m_export->setEnabled(m_state.isActive());
}

void TableReadCommands::setCapability(VoiceCapabilitySource* capability) {
    // Without this, a replaced source would go on triggering updates here. The QPointer is already
    // null if the old source has been destroyed.
    if (m_capability) {
        disconnect(m_capability, nullptr, this, nullptr);
    }
    m_capability = capability;
    if (m_capability) {
        connect(m_capability, &VoiceCapabilitySource::voiceEnabledChanged, this,
                &TableReadCommands::followCapability);
    }
    followCapability();
}

bool TableReadCommands::isShown() const {
    return m_menu->menuAction()->isVisible();
}

void TableReadCommands::followCapability() {
    // No source, a destroyed source and a source that has no answer yet all count as disabled.
    const bool enabled = m_capability && m_capability->isVoiceEnabled().value_or(false);
    m_menu->menuAction()->setVisible(enabled);
    m_menu->setEnabled(enabled);
}

}  // namespace vivevod
