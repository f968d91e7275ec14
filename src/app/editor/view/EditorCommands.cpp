/*
 * Registers the editor view's named commands and carries out the ones that need work here. The
 * constructor fills two maps under the same names: QActions that keys trigger, and callables that
 * perform() runs directly with a sender's value. Most callables hand over to a helper, the view's
 * marks or the clipboard, while notes, page breaks and the title page's visibility are handled in
 * this class. Undo, redo, cut, copy, paste, select all and Tab are reached as methods and not
 * through the maps. Edits made here follow one order: read the selection and attributes, change
 * the text, then mark the document dirty.
 */
#include "editor/view/EditorCommands.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSignals.h"
#include "editor/engine/InputProcessor.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/UndoGroup.h"
#include "editor/view/ChangeMarks.h"
#include "editor/view/ChangeProposer.h"
#include "editor/view/EditorClipboard.h"
#include "editor/view/EditorInputHandler.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorSpellcheck.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewSettings.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/FormatCommands.h"
#include "editor/view/RepaintSink.h"
#include "editor/view/StyleToggles.h"
#include "editor/view/TextCommands.h"
#include "marks/AuthorshipMarks.h"
#include "marks/RevisionMarks.h"
#include "marks/SceneNumberLocks.h"
#include "marks/ViewMarks.h"
#include "platform/ActionNames.h"

#include <QAbstractScrollArea>
#include <QAction>

namespace vivevod {

// Many of the callables capture `this`, and their connections end with the action or the scroll
// area rather than with this object. It therefore has to stay at its address for as long as the
// view can trigger a command.
EditorCommands::EditorCommands(Parts parts) : m_parts(std::move(parts)) {
    using Case = FormatCommands::CaseChange;
    // Adapts a method without parameters to the signature the map stores; the sender's value is
    // dropped.
    const auto simple = [this](void (EditorCommands::*command)()) {
        return [this, command](const QVariant&) { (this->*command)(); };
    };
    // A kind the writer sets by key is forced, action too: it holds as the writer types on,
    // whatever the text comes to read as, and shows the marker that keeps it so when saved.
    const auto format = [this](ElementType type) {
        // The edit target is built when the command runs, not captured here, so the command acts
        // through whichever controller is current at that moment.
        return [this, type](const QVariant&) {
            FormatCommands::formatCurrentParagraph(editTarget(), type, true);
        };
    };
    const auto transform = [this](Case change) {
        return [this, change](const QVariant&) {
            FormatCommands::transformCase(editTarget(), change);
        };
    };
    // These references name the objects themselves, so the lambdas that capture them reach the
    // engine, the marks and the spelling part without going through `this`.
    EditorEngine& document = m_parts.document;
    ViewMarks& marks = m_parts.marks;
    EditorSpellcheck& spellcheck = m_parts.spellcheck;
    add(ActionNames::cmInsertNote, simple(&EditorCommands::cmInsertNote));
    add(ActionNames::cmInsertSection, simple(&EditorCommands::cmInsertSection));
    add(ActionNames::cmInsertPageBreak, simple(&EditorCommands::cmInsertPageBreak));
    add(ActionNames::cmToggleBold, simple(&EditorCommands::cmToggleBold));
    add(ActionNames::cmToggleItalic, simple(&EditorCommands::cmToggleItalic));
    add(ActionNames::cmToggleUnderline, simple(&EditorCommands::cmToggleUnderline));
    add(ActionNames::cmGoBack, simple(&EditorCommands::cmGoBack));
    add(ActionNames::cmGoForward, simple(&EditorCommands::cmGoForward));
    add(ActionNames::cmFormatAsAction, format(ElementType::action));
    add(ActionNames::cmFormatAsScene, format(ElementType::sceneHeading));
    add(ActionNames::cmFormatAsCharacter, format(ElementType::character));
    add(ActionNames::cmFormatAsDialog, format(ElementType::dialogue));
    add(ActionNames::cmFormatAsParenthetical, format(ElementType::parenthetical));
    add(ActionNames::cmFormatAsTransition, format(ElementType::transition));
    add(ActionNames::cmFormatAsLyric, format(ElementType::lyric));
    add(ActionNames::cmToggleCentered,
        [this](const QVariant&) { FormatCommands::toggleCentered(editTarget()); });
    add(ActionNames::cmMakeUpperCase, transform(Case::upper));
    add(ActionNames::cmMakeLowerCase, transform(Case::lower));
    add(ActionNames::cmCapitalize, transform(Case::capitalize));
    add(ActionNames::cmLookUp, [this](const QVariant&) {
        // The lookup service is read when the command runs; without one the command does nothing.
        if (DefinitionLookup* lookup = m_parts.collaborators.definitions) {
            TextCommands::lookUp(m_parts.document, m_parts.viewport, *lookup);
        }
    });
    add(ActionNames::cmSearchGoogle,
        [&document](const QVariant&) { TextCommands::searchWeb(document); });
    // The context menu sends a SpellingApplyArgs here, with the range, the word and the chosen
    // guess. Triggered through its action, the command gets an invalid QVariant instead.
    add(ActionNames::cmApplySpellingSuggestion, [this](const QVariant& sender) {
        TextCommands::applySpellingSuggestion(editTarget(), m_parts.spellcheck, sender);
    });
    add(ActionNames::cmLearnSpelling,
        [&spellcheck](const QVariant& sender) { TextCommands::learnSpelling(spellcheck, sender); });
    add(ActionNames::cmIgnoreSpelling, [&spellcheck](const QVariant& sender) {
        TextCommands::ignoreSpelling(spellcheck, sender);
    });
    // Two command names start speech and two stop it; each gets an action and a map entry of its
    // own with the same behaviour.
    for (const char* name : {ActionNames::cmStartSpeaking, ActionNames::startSpeaking}) {
        add(name, [&document](const QVariant&) { TextCommands::startSpeaking(document); });
    }
    for (const char* name : {ActionNames::cmStopSpeaking, ActionNames::stopSpeaking}) {
        add(name, [](const QVariant&) { TextCommands::stopSpeaking(); });
    }
    add(ActionNames::cmTableReadScene, [](const QVariant&) { TextCommands::tableReadScene(); });
    add(ActionNames::cmTableReadFromHere,
        [](const QVariant&) { TextCommands::tableReadFromHere(); });
    // The sender holds the closure to run. The context menu uses this one name for the line
    // actions of its table read, rehearsal and prompter providers, so the command itself doesn't
    // know which of them it serves.
    add(ActionNames::cmTableReadReroll,
        [](const QVariant& sender) { TextCommands::runLineAction(sender); });

    // Authorship and the clipboard.
    add(ActionNames::cmPasteAsMe, [this](const QVariant&) { m_parts.clipboard.pasteAsMe(); });
    // The flag is the authorship to set: false for the writer's own, true for AI. Swapping it
    // would reverse the two commands.
    add(ActionNames::cmMarkAsMine,
        [&marks](const QVariant&) { marks.authorship.markSelection(false); });
    add(ActionNames::cmMarkAsAI,
        [&marks](const QVariant&) { marks.authorship.markSelection(true); });
    // Revision marks.
    add(ActionNames::cmMarkRevision,
        [&marks](const QVariant&) { marks.revisions.markSelection(); });
    add(ActionNames::cmClearRevision,
        [&marks](const QVariant&) { marks.revisions.clearSelection(); });
    add(ActionNames::cmJumpToNextRevision,
        [&marks](const QVariant&) { marks.revisions.jumpToNext(); });
    add(ActionNames::cmJumpToPreviousRevision,
        [&marks](const QVariant&) { marks.revisions.jumpToPrevious(); });
    add(ActionNames::cmCommitCurrentGenerationRevisions,
        [&marks](const QVariant&) { marks.revisions.commit(false); });
    // Shares commit() with the command above; the flag alone tells the two apart.
    add(ActionNames::cmClearAllRevisions,
        [&marks](const QVariant&) { marks.revisions.commit(true); });
    add(ActionNames::cmAdvanceToNextGeneration,
        [&marks](const QVariant&) { marks.revisions.advanceToNextGeneration(); });
    // Change marks.
    add(ActionNames::cmGoToPreviousChange, simple(&EditorCommands::cmGoToPreviousChange));
    add(ActionNames::cmGoToNextChange, simple(&EditorCommands::cmGoToNextChange));
    // Scene numbers and the title page.
    add(ActionNames::cmLockSceneNumber, [&marks](const QVariant&) { marks.sceneNumbers.lock(); });
    add(ActionNames::cmUnlockSceneNumber,
        [&marks](const QVariant&) { marks.sceneNumbers.unlock(); });
    add(ActionNames::cmLockAllSceneNumbers,
        [&marks](const QVariant&) { marks.sceneNumbers.lockAll(true); });
    add(ActionNames::cmUnlockAllSceneNumbers,
        [&marks](const QVariant&) { marks.sceneNumbers.lockAll(false); });
    // Registered with the sender passed on, unlike the `simple` commands, because a Boolean sender
    // decides between showing and hiding.
    add(ActionNames::cmSetTitlePageVisible,
        [this](const QVariant& sender) { cmSetTitlePageVisible(sender); });
}

// The controller may be null, and it is looked up afresh on each call, so a target is meant for
// one command and not for keeping.
EditTarget EditorCommands::editTarget() const {
    return EditTarget{m_parts.document, m_parts.repaints, m_parts.collaborators.controller.data()};
}

// Makes the action and the callable for one name. Names have to be unique: emplace() keeps the
// first entry, so a second add() under the same name would put another action on the view that
// action() doesn't find.
void EditorCommands::add(const char* name, std::function<void(const QVariant&)> command) {
    QAbstractScrollArea& view = m_parts.viewport.scrollArea();
    auto* action = new QAction(&view);
    action->setObjectName(QString::fromLatin1(name));
    // The scroll area's viewport is a child widget, so the shortcut has to count focus in children
    // as well as in the view itself.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A key or menu item carries no represented object.
    QObject::connect(action, &QAction::triggered, &view, [command] { command(QVariant()); });
    // The view is the action's parent and deletes it; the map below only borrows the pointer.
    view.addAction(action);
    m_actions.emplace(action->objectName(), action);
    // The callable is moved only now because the connection above needed its own copy first. From
    // here on a key runs that copy and perform() runs this one.
    m_commands.emplace(action->objectName(), std::move(command));
}

// True for the names the constructor registered. Undo, cut, copy and paste are not among them,
// although state() reports on them.
bool EditorCommands::responds(const QString& command) const {
    return m_commands.contains(command);
}

// Calls the callable without going through the QAction, so a disabled action doesn't stop it. An
// unknown name is ignored silently; a caller that needs to know asks responds() first.
void EditorCommands::perform(const QString& command, const QVariant& sender) {
    const auto it = m_commands.find(command);
    if (it != m_commands.end()) {
        it->second(sender);
    }
}

std::optional<CommandTarget::ActionState> EditorCommands::state(const QString& command) const {
    EditorEngine& engine = m_parts.document;
    // Joins the verb and the step's name: a step named "Insert Note" gives "Undo Insert Note".
    // With nothing to undo, or a step without a name, the title is the bare verb.
    const auto titled = [](bool enabled, const QString& verb, const QString& name) {
        return CommandTarget::ActionState{
            enabled, enabled && !name.isEmpty() ? verb + QLatin1Char(' ') + name : verb};
    };
    if (command == QLatin1String(ActionNames::undo)) {
        return titled(engine.undoRecorder().stack()->canUndo(), QStringLiteral("Undo"),
                      engine.undoRecorder().undoActionName());
    }
    if (command == QLatin1String(ActionNames::redo)) {
        return titled(engine.undoRecorder().stack()->canRedo(), QStringLiteral("Redo"),
                      engine.undoRecorder().redoActionName());
    }
    if (command == QLatin1String(ActionNames::cut) || command == QLatin1String(ActionNames::copy)) {
        return CommandTarget::ActionState{!engine.selection().range().isEmpty(), std::nullopt};
    }
    if (command == QLatin1String(ActionNames::paste) ||
        command == QLatin1String(ActionNames::cmPasteAsMe)) {
        return CommandTarget::ActionState{EditorClipboard::canPaste(), std::nullopt};
    }
    if (command == QLatin1String(ActionNames::cmMarkAsMine) ||
        command == QLatin1String(ActionNames::cmMarkAsAI)) {
        // One branch serves both commands: canMark() is asked about true for Mark As AI and about
        // false for Mark As Mine.
        return CommandTarget::ActionState{
            m_parts.marks.authorship.canMark(command == QLatin1String(ActionNames::cmMarkAsAI)),
            std::nullopt};
    }
    return std::nullopt;
}

QAction* EditorCommands::action(const QString& command) const {
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

void EditorCommands::cmToggleBold() {
    StyleToggles::toggle(editTarget(), StyleToggle::bold);
}

void EditorCommands::cmToggleItalic() {
    StyleToggles::toggle(editTarget(), StyleToggle::italic);
}

void EditorCommands::cmToggleUnderline() {
    StyleToggles::toggle(editTarget(), StyleToggle::underline);
}

void EditorCommands::cmGoBack() {
    m_parts.navigator.goBack();
}

void EditorCommands::cmGoForward() {
    m_parts.navigator.goForward();
}

void EditorCommands::markDirty() {
    // Without a controller there is nothing to mark, and the edit that came before still stands.
    if (EditorController* controller = m_parts.collaborators.controller.data()) {
        controller->markDirty();
    }
}

void EditorCommands::undo() {
    // With nothing to undo the method leaves early, so no pagination or mark refresh is started
    // for a text that didn't change.
    if (!m_parts.document.undoRecorder().stack()->canUndo()) {
        return;
    }
    m_parts.document.undo();
    afterUndoOrRedo();
}

void EditorCommands::redo() {
    if (!m_parts.document.undoRecorder().stack()->canRedo()) {
        return;
    }
    m_parts.document.redo();
    afterUndoOrRedo();
}

void EditorCommands::afterUndoOrRedo() {
    // The paragraphs the restored text changed were repainted as the layout laid them out again,
    // and the ones below where they moved.
    if (LivePagination* pagination = m_parts.document.attachments().pagination()) {
        // Page breaks can shift with the restored text. A document without live pagination skips
        // this and still gets its marks refreshed.
        pagination->scheduleRecompute();
    }
    // The restored text brings its marks back: the tint of what it changed and the statistics
    // follow them.
    m_parts.marks.authorship.refreshEdited();
}

void EditorCommands::copy() {
    m_parts.clipboard.copy();
}

void EditorCommands::cut() {
    m_parts.clipboard.cut();
}

void EditorCommands::paste() {
    m_parts.clipboard.paste();
}

void EditorCommands::cmGoToPreviousChange() {
    ChangeMarks& marks = m_parts.navigator.changeMarks();
    // At the end of the recorded places no location comes back, and the caret and the scroll
    // position stay as they are.
    if (const auto location = marks.goToPrevious()) {
        revealChange(*location);
    }
}

void EditorCommands::cmGoToNextChange() {
    ChangeMarks& marks = m_parts.navigator.changeMarks();
    if (const auto location = marks.goToNext()) {
        revealChange(*location);
    }
}

void EditorCommands::revealChange(qsizetype location) {
    EditorEngine& engine = m_parts.document;
    // The typing run ends before the caret moves, so that text typed at the new place isn't taken
    // for a continuation of what was typed at the old one.
    engine.endTypingRun();
    engine.selection().setRange(
        TextRange{std::clamp<qsizetype>(location, 0, engine.textStorage().length()), 0});
    // Has to follow the new selection, since it scrolls to wherever the caret is now.
    m_parts.navigator.ensureCaretVisible();
    m_parts.repaints.setNeedsDisplay();
}

void EditorCommands::cmSetTitlePageVisible(const QVariant& sender) {
    // The type is checked before converting because toBool() gives false for an invalid QVariant,
    // which is what a key press sends; that case has to mean true.
    const bool visible = sender.typeId() == QMetaType::Bool ? sender.toBool() : true;
    EditorController* controller = m_parts.collaborators.controller.data();
    if (controller) {
        // The whole record is read, one field changed and the record written back, so the other
        // metadata survive. A document without metadata starts from the defaults.
        ScriptMetadata metadata = controller->scriptMetadata().value_or(ScriptMetadata{});
        metadata.showTitlePageInEditor = visible;
        controller->setScriptMetadata(metadata);
        controller->markDirty();
    }
    // Sent after the metadata is stored, so that receivers read the new value. It goes out without
    // a controller too, and receivers have to accept a null one.
    emit EditorSignals::shared().scriptMetadataDidChange(controller);
}

void EditorCommands::selectAll() {
    QTextCursor cursor = m_parts.input.cursor();
    // The anchor is set at 0 and the position then moved to the end, which leaves the caret at the
    // end of the text.
    cursor.setPosition(0);
    cursor.setPosition(int(m_parts.document.textStorage().length()), QTextCursor::KeepAnchor);
    m_parts.input.setSelectionFromCursor(cursor);
}

void EditorCommands::insertTab(bool backward) {
    if (!m_parts.settings.tabCyclesElementType) {
        // The tab character replaces the selection and passes the view's change vetting.
        // `backward` plays no part here, so Shift-Tab inserts a tab as well.
        m_parts.changes.proposeChange(m_parts.document.selection().range(), QStringLiteral("\t"));
        return;
    }
    FormatCommands::cycleElementType(editTarget(), backward);
}

void EditorCommands::cmInsertNote() {
    EditorEngine& engine = m_parts.document;
    const TextRange selection = engine.selection().range();
    // Read before the text changes, at the start of the selection. A wrapped selection is rebuilt
    // from its plain characters, so the whole note takes this one set of attributes.
    const TextAttributes attributes = engine.elementTypes().typingAttributes(selection.location);
    if (selection.isEmpty()) {
        // The caret lands between the brackets: with the caret at 10 the note fills 10 to 15 and
        // the caret goes to 12, before the space.
        engine.replaceText(selection, AttributedString(QStringLiteral("[[ ]]"), attributes),
                           QStringLiteral("Insert Note"), selection.location + 2);
    } else {
        const QString text =
            QStringLiteral("[[") + engine.textStorage().substring(selection) + QStringLiteral("]]");
        // The caret goes behind the closing brackets: "dog" selected at 10 becomes "[[dog]]",
        // seven characters, and the caret stands at 17.
        engine.replaceText(selection, AttributedString(text, attributes),
                           QStringLiteral("Insert Note"), selection.location + text.size());
    }
    markDirty();
}

void EditorCommands::cmInsertSection() {
    FormatCommands::insertSection(editTarget());
}

void EditorCommands::cmInsertPageBreak() {
    EditorEngine& engine = m_parts.document;
    const TextRange selection = engine.selection().range();
    // The break goes in front of the paragraph that holds the selection's end, so no line is split
    // and the selected text stays. With that paragraph starting at 40 and the caret at 47, "==="
    // and its line feed fill 40 to 44.
    const qsizetype start = engine.textStorage().paragraphRange(selection.end()).location;
    {
        // Makes the insertion and the change of kind one undo step. The inner braces close the
        // group before the document is marked dirty.
        UndoGroup group(engine);
        engine.replaceText(TextRange{start, 0},
                           AttributedString(QStringLiteral("===\n"),
                                            engine.elementTypes().typingAttributes(start)),
                           QStringLiteral("Insert Page Break"), start + 4);
        // The kind can be set only once the new line exists at `start`.
        engine.elementTypes().set(ElementType::pageBreak, start, true, false);
        // Set again after the kind change, so the caret ends at the start of the paragraph that
        // was pushed down whatever that change did to the selection.
        engine.selection().setRange(TextRange{start + 4, 0});
        engine.undoRecorder().setActionName(QStringLiteral("Insert Page Break"));
    }
    markDirty();
}

}  // namespace vivevod
