#include "editor/view/EditorCommands.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/InputProcessor.h"
#include "editor/engine/UndoGroup.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorInputHandler.h"
#include "editor/view/EditorNavigator.h"

#include "editor/view/StyleToggles.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>

namespace vivevod {

EditorCommands::EditorCommands(EditorCanvas& view) : m_view(view) {
    const std::pair<const char*, void (EditorCommands::*)()> commands[] = {
        {"cmInsertNote:", &EditorCommands::cmInsertNote},
        {"cmInsertSection:", &EditorCommands::cmInsertSection},
        {"cmInsertPageBreak:", &EditorCommands::cmInsertPageBreak},
        {"cmToggleBold:", &EditorCommands::cmToggleBold},
        {"cmToggleItalic:", &EditorCommands::cmToggleItalic},
        {"cmToggleUnderline:", &EditorCommands::cmToggleUnderline},
        {"cmGoBack:", &EditorCommands::cmGoBack},
        {"cmGoForward:", &EditorCommands::cmGoForward},
    };
    for (const auto& [name, command] : commands) {
        auto* action = new QAction(&view);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(action, &QAction::triggered, &view,
                         [this, command] { (this->*command)(); });
        view.addAction(action);
        m_actions.emplace(action->objectName(), action);
    }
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
    m_view.engine().undo();
}

void EditorCommands::redo() {
    m_view.engine().redo();
}

void EditorCommands::copy() {
    const EditorEngine& engine = m_view.engine();
    const TextRange selection = engine.selectedRange();
    if (selection.isEmpty()) {
        return;
    }
    QApplication::clipboard()->setText(engine.textStorage().substring(selection));
}

void EditorCommands::cut() {
    const TextRange selection = m_view.engine().selectedRange();
    if (selection.isEmpty()) {
        return;
    }
    copy();
    m_view.proposeChange(selection, QString());
}

void EditorCommands::paste() {
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) {
        return;
    }
    m_view.proposeChange(m_view.engine().selectedRange(), text);
}

void EditorCommands::selectAll() {
    QTextCursor cursor = m_view.input().cursor();
    cursor.setPosition(0);
    cursor.setPosition(int(m_view.engine().textStorage().length()), QTextCursor::KeepAnchor);
    m_view.input().setSelectionFromCursor(cursor);
}

void EditorCommands::insertTab(bool backward) {
    EditorEngine& engine = m_view.engine();
    if (!m_view.settings().tabCyclesElementType) {
        m_view.proposeChange(engine.selectedRange(), QStringLiteral("\t"));
        return;
    }
    const TextRange selection = engine.selectedRange();
    const InputContext context = engine.makeInputContext(selection.location);
    const InputAction action = InputProcessor::handleTab(context, backward);
    std::optional<ElementType> shown;
    switch (action.kind) {
        case InputAction::Kind::forceType:
            engine.setElementType(action.type, selection.location,
                                  action.type != ElementType::action, false);
            markDirty();
            shown = action.type;
            break;
        case InputAction::Kind::unwrapParenthetical:
            engine.applyAction(action, selection);
            shown = action.newType;
            break;
        case InputAction::Kind::removeEmptyParenthetical:
            engine.applyAction(action, selection);
            shown = ElementType::dialogue;
            break;
        case InputAction::Kind::insertEmptyParenthetical:
        case InputAction::Kind::wrapInParenthetical:
            engine.applyAction(action, selection);
            shown = ElementType::parenthetical;
            break;
        default:
            break;
    }
    if (shown && m_view.controller()) {
        m_view.controller()->showElementTypeToast(*shown);
    }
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
