#include "editor/view/EditorCommands.h"

#include "NotificationCenter.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/InputProcessor.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/UndoGroup.h"
#include "editor/view/ChangeMarks.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorClipboard.h"
#include "editor/view/EditorInputHandler.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/FormatCommands.h"
#include "editor/view/StyleToggles.h"
#include "editor/view/TextCommands.h"
#include "marks/AuthorshipMarks.h"
#include "marks/RevisionMarks.h"
#include "marks/SceneNumberLocks.h"
#include "marks/ViewMarks.h"

#include <QAction>

namespace vivevod {

EditorCommands::EditorCommands(EditorCanvas& view) : m_view(view) {
    using Case = FormatCommands::CaseChange;
    const auto simple = [this](void (EditorCommands::*command)()) {
        return [this, command](const QVariant&) { (this->*command)(); };
    };
    const auto format = [&view](ElementType type) {
        return [&view, type](const QVariant&) {
            FormatCommands::formatCurrentParagraph(view, type, type != ElementType::action);
        };
    };
    const auto transform = [&view](Case change) {
        return [&view, change](const QVariant&) { FormatCommands::transformCase(view, change); };
    };
    add("cmInsertNote:", simple(&EditorCommands::cmInsertNote));
    add("cmInsertSection:", simple(&EditorCommands::cmInsertSection));
    add("cmInsertPageBreak:", simple(&EditorCommands::cmInsertPageBreak));
    add("cmToggleBold:", simple(&EditorCommands::cmToggleBold));
    add("cmToggleItalic:", simple(&EditorCommands::cmToggleItalic));
    add("cmToggleUnderline:", simple(&EditorCommands::cmToggleUnderline));
    add("cmGoBack:", simple(&EditorCommands::cmGoBack));
    add("cmGoForward:", simple(&EditorCommands::cmGoForward));
    add("cmFormatAsAction:", format(ElementType::action));
    add("cmFormatAsScene:", format(ElementType::sceneHeading));
    add("cmFormatAsCharacter:", format(ElementType::character));
    add("cmFormatAsDialog:", format(ElementType::dialogue));
    add("cmFormatAsParenthetical:", format(ElementType::parenthetical));
    add("cmFormatAsTransition:", format(ElementType::transition));
    add("cmFormatAsLyric:", format(ElementType::lyric));
    add("cmToggleCentered:", [&view](const QVariant&) { FormatCommands::toggleCentered(view); });
    add("cmMakeUpperCase:", transform(Case::upper));
    add("cmMakeLowerCase:", transform(Case::lower));
    add("cmCapitalize:", transform(Case::capitalize));
    add("cmLookUp:", [&view](const QVariant&) { TextCommands::lookUp(view); });
    add("cmSearchGoogle:", [&view](const QVariant&) { TextCommands::searchWeb(view); });
    add("cmApplySpellingSuggestion:",
        [&view](const QVariant& sender) { TextCommands::applySpellingSuggestion(view, sender); });
    add("cmLearnSpelling:",
        [&view](const QVariant& sender) { TextCommands::learnSpelling(view, sender); });
    add("cmIgnoreSpelling:",
        [&view](const QVariant& sender) { TextCommands::ignoreSpelling(view, sender); });
    for (const char* name : {"cmStartSpeaking:", "startSpeaking:"}) {
        add(name, [&view](const QVariant&) { TextCommands::startSpeaking(view); });
    }
    for (const char* name : {"cmStopSpeaking:", "stopSpeaking:"}) {
        add(name, [](const QVariant&) { TextCommands::stopSpeaking(); });
    }
    add("cmTableReadScene:", [&view](const QVariant&) { TextCommands::tableReadScene(view); });
    add("cmTableReadFromHere:",
        [&view](const QVariant&) { TextCommands::tableReadFromHere(view); });
    add("cmTableReadReroll:", [](const QVariant& sender) { TextCommands::runLineAction(sender); });

    // Authorship and the clipboard.
    add("cmPasteAsMe:", [&view](const QVariant&) { view.clipboard().pasteAsMe(); });
    add("cmMarkAsMine:",
        [&view](const QVariant&) { view.marks().authorship.markSelection(false); });
    add("cmMarkAsAI:", [&view](const QVariant&) { view.marks().authorship.markSelection(true); });
    // Revision marks.
    add("cmMarkRevision:", [&view](const QVariant&) { view.marks().revisions.markSelection(); });
    add("cmClearRevision:", [&view](const QVariant&) { view.marks().revisions.clearSelection(); });
    add("cmJumpToNextRevision:", [&view](const QVariant&) { view.marks().revisions.jumpToNext(); });
    add("cmJumpToPreviousRevision:",
        [&view](const QVariant&) { view.marks().revisions.jumpToPrevious(); });
    add("cmCommitCurrentGenerationRevisions:",
        [&view](const QVariant&) { view.marks().revisions.commit(false); });
    add("cmClearAllRevisions:", [&view](const QVariant&) { view.marks().revisions.commit(true); });
    add("cmAdvanceToNextGeneration:",
        [&view](const QVariant&) { view.marks().revisions.advanceToNextGeneration(); });
    // Change marks.
    add("cmGoToPreviousChange:", simple(&EditorCommands::cmGoToPreviousChange));
    add("cmGoToNextChange:", simple(&EditorCommands::cmGoToNextChange));
    // Scene numbers and the title page.
    add("cmLockSceneNumber:", [&view](const QVariant&) { view.marks().sceneNumbers.lock(); });
    add("cmUnlockSceneNumber:", [&view](const QVariant&) { view.marks().sceneNumbers.unlock(); });
    add("cmLockAllSceneNumbers:",
        [&view](const QVariant&) { view.marks().sceneNumbers.lockAll(true); });
    add("cmUnlockAllSceneNumbers:",
        [&view](const QVariant&) { view.marks().sceneNumbers.lockAll(false); });
    add("cmSetTitlePageVisible:",
        [this](const QVariant& sender) { cmSetTitlePageVisible(sender); });
}

void EditorCommands::add(const char* name, std::function<void(const QVariant&)> command) {
    auto* action = new QAction(&m_view);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A key or menu item carries no represented object.
    QObject::connect(action, &QAction::triggered, &m_view, [command] { command(QVariant()); });
    m_view.addAction(action);
    m_actions.emplace(action->objectName(), action);
    m_commands.emplace(action->objectName(), std::move(command));
}

bool EditorCommands::responds(const QString& command) const {
    return m_commands.contains(command);
}

void EditorCommands::perform(const QString& command, const QVariant& sender) {
    const auto it = m_commands.find(command);
    if (it != m_commands.end()) {
        it->second(sender);
    }
}

std::optional<CommandTarget::ActionState> EditorCommands::state(const QString& command) const {
    EditorEngine& engine = m_view.engine();
    const auto titled = [](bool enabled, const QString& verb, const QString& name) {
        return CommandTarget::ActionState{
            enabled, enabled && !name.isEmpty() ? verb + QLatin1Char(' ') + name : verb};
    };
    if (command == QLatin1String("undo:")) {
        return titled(engine.undoStack()->canUndo(), QStringLiteral("Undo"),
                      engine.undoActionName());
    }
    if (command == QLatin1String("redo:")) {
        return titled(engine.undoStack()->canRedo(), QStringLiteral("Redo"),
                      engine.redoActionName());
    }
    if (command == QLatin1String("cut:") || command == QLatin1String("copy:")) {
        return CommandTarget::ActionState{!engine.selectedRange().isEmpty(), std::nullopt};
    }
    if (command == QLatin1String("paste:") || command == QLatin1String("cmPasteAsMe:")) {
        return CommandTarget::ActionState{EditorClipboard::canPaste(), std::nullopt};
    }
    if (command == QLatin1String("cmMarkAsMine:") || command == QLatin1String("cmMarkAsAI:")) {
        return CommandTarget::ActionState{
            m_view.marks().authorship.canMark(command == QLatin1String("cmMarkAsAI:")),
            std::nullopt};
    }
    return std::nullopt;
}

QAction* EditorCommands::action(const QString& command) const {
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

void EditorCommands::cmToggleBold() {
    StyleToggles::toggle(m_view, StyleToggle::bold);
}

void EditorCommands::cmToggleItalic() {
    StyleToggles::toggle(m_view, StyleToggle::italic);
}

void EditorCommands::cmToggleUnderline() {
    StyleToggles::toggle(m_view, StyleToggle::underline);
}

void EditorCommands::cmGoBack() {
    m_view.navigator().goBack();
}

void EditorCommands::cmGoForward() {
    m_view.navigator().goForward();
}

void EditorCommands::markDirty() {
    if (EditorController* controller = m_view.controller()) {
        controller->markDirty();
    }
}

void EditorCommands::undo() {
    if (!m_view.engine().undoStack()->canUndo()) {
        return;
    }
    m_view.engine().undo();
    afterUndoOrRedo();
}

void EditorCommands::redo() {
    if (!m_view.engine().undoStack()->canRedo()) {
        return;
    }
    m_view.engine().redo();
    afterUndoOrRedo();
}

void EditorCommands::afterUndoOrRedo() {
    m_view.setNeedsDisplay();
    if (LivePagination* pagination = m_view.engine().pagination()) {
        pagination->scheduleRecompute();
    }
    // The restored text brings its marks back: tint and statistics follow them.
    m_view.marks().authorship.refreshAll();
}

void EditorCommands::copy() {
    m_view.clipboard().copy();
}

void EditorCommands::cut() {
    m_view.clipboard().cut();
}

void EditorCommands::paste() {
    m_view.clipboard().paste();
}

void EditorCommands::cmGoToPreviousChange() {
    ChangeMarks& marks = m_view.navigator().changeMarks();
    if (const auto location = marks.goToPrevious()) {
        revealChange(*location);
    }
}

void EditorCommands::cmGoToNextChange() {
    ChangeMarks& marks = m_view.navigator().changeMarks();
    if (const auto location = marks.goToNext()) {
        revealChange(*location);
    }
}

void EditorCommands::revealChange(qsizetype location) {
    EditorEngine& engine = m_view.engine();
    engine.endTypingRun();
    engine.setSelectedRange(
        TextRange{std::clamp<qsizetype>(location, 0, engine.textStorage().length()), 0});
    m_view.navigator().ensureCaretVisible();
    m_view.setNeedsDisplay();
}

void EditorCommands::cmSetTitlePageVisible(const QVariant& sender) {
    const bool visible = sender.typeId() == QMetaType::Bool ? sender.toBool() : true;
    EditorController* controller = m_view.controller();
    if (controller) {
        ScriptMetadata metadata = controller->scriptMetadata().value_or(ScriptMetadata{});
        metadata.showTitlePageInEditor = visible;
        controller->setScriptMetadata(metadata);
        controller->markDirty();
    }
    m_view.notificationCenter().post(QStringLiteral("vivevod.scriptMetadataDidChange"), controller);
}

void EditorCommands::selectAll() {
    QTextCursor cursor = m_view.input().cursor();
    cursor.setPosition(0);
    cursor.setPosition(int(m_view.engine().textStorage().length()), QTextCursor::KeepAnchor);
    m_view.input().setSelectionFromCursor(cursor);
}

void EditorCommands::insertTab(bool backward) {
    if (!m_view.settings().tabCyclesElementType) {
        m_view.proposeChange(m_view.engine().selectedRange(), QStringLiteral("\t"));
        return;
    }
    FormatCommands::cycleElementType(m_view, backward);
}

void EditorCommands::cmInsertNote() {
    EditorEngine& engine = m_view.engine();
    const TextRange selection = engine.selectedRange();
    const TextAttributes attributes = engine.typingAttributes(selection.location);
    if (selection.isEmpty()) {
        engine.replaceText(selection, AttributedString(QStringLiteral("[[ ]]"), attributes),
                           QStringLiteral("Insert Note"), selection.location + 2);
    } else {
        const QString text =
            QStringLiteral("[[") + engine.textStorage().substring(selection) + QStringLiteral("]]");
        engine.replaceText(selection, AttributedString(text, attributes),
                           QStringLiteral("Insert Note"), selection.location + text.size());
    }
    markDirty();
}

void EditorCommands::cmInsertSection() {
    EditorEngine& engine = m_view.engine();
    engine.setElementType(ElementType::section, engine.selectedRange().end(), true, false);
    markDirty();
}

void EditorCommands::cmInsertPageBreak() {
    EditorEngine& engine = m_view.engine();
    const TextRange selection = engine.selectedRange();
    const qsizetype start = engine.paragraphRange(selection.end()).location;
    {
        UndoGroup group(engine);
        engine.replaceText(
            TextRange{start, 0},
            AttributedString(QStringLiteral("===\n"), engine.typingAttributes(start)),
            QStringLiteral("Insert Page Break"), start + 4);
        engine.setElementType(ElementType::pageBreak, start, true, false);
        engine.setSelectedRange(TextRange{start + 4, 0});
        engine.setUndoActionName(QStringLiteral("Insert Page Break"));
    }
    markDirty();
}

}  // namespace vivevod
