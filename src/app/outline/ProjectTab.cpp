/*
 * Shows two text editors, logline and scratchpad, and keeps them in step with the controller in
 * both directions. Typing runs a textChanged handler that stores the text in the controller and
 * marks the document dirty. The controller's change signals run refresh(), which copies its values
 * back into the editors. The m_updating flag separates the two paths, so text set by refresh()
 * does not return as an edit.
 */
#include "outline/ProjectTab.h"

#include "editor/engine/EditorController.h"
#include "outline/FormParts.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vivevod {

ProjectTab::ProjectTab(EditorController* controller, QWidget* parent)
    : QScrollArea(parent), m_controller(controller) {
    setObjectName(QStringLiteral("projectTab"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(14);
    // Builds one titled editor with its caption and returns the editor so the caller can keep it.
    // The box starts without a parent; adding it to `stack` hands over its ownership.
    const auto section = [&](const QString& title, int minimumHeight, const QString& caption) {
        auto* box = new QVBoxLayout;
        box->setSpacing(6);
        box->addWidget(FormParts::sectionTitle(title, content));
        QPlainTextEdit* editor = FormParts::textEditor(12, minimumHeight, 6, content);
        editor->setAccessibleName(title);
        box->addWidget(editor);
        box->addWidget(FormParts::caption(caption, 10, false, content));
        stack->addLayout(box);
        return editor;
    };
    m_logline = section(QStringLiteral("Logline"), 60,
                        QStringLiteral("One-sentence pitch. Surfaces in exports + Vevoz."));
    m_scratchpad = section(QStringLiteral("Scratchpad"), 200,
                           QStringLiteral("Private notes. Never rendered in PDF or print."));
    stack->addStretch();
    // Comes after the layout is set and filled, as QScrollArea requires; the scroll area then owns
    // the content.
    setWidget(content);

    // Only the writer's own edits mark the document dirty: values shown from the controller
    // (opening the tab, a load, a revert) change the editors under m_updating.
    connect(m_logline, &QPlainTextEdit::textChanged, this, [this] {
        if (m_updating || !m_controller) {
            return;
        }
        m_controller->setLogline(m_logline->toPlainText());
        m_controller->markDirty();
    });
    connect(m_scratchpad, &QPlainTextEdit::textChanged, this, [this] {
        if (m_updating || !m_controller) {
            return;
        }
        m_controller->setScratchpad(m_scratchpad->toPlainText());
        m_controller->markDirty();
    });
    // Without a controller the tab still builds; its editors start empty and the handlers above
    // return early.
    if (controller) {
        connect(controller, &EditorController::loglineChanged, this, &ProjectTab::refresh);
        connect(controller, &EditorController::scratchpadChanged, this, &ProjectTab::refresh);
    }
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, &ProjectTab::applyTheme);
    refresh();
    applyTheme();
}

void ProjectTab::refresh() {
    if (!m_controller) {
        return;
    }
    // setPlainText() emits textChanged before it returns, so the flag must stay set across both
    // updates.
    m_updating = true;
    // Replacing the text resets the caret and the undo history, so equal text is left alone. A
    // change signal raised by the writer's own typing finds the same text here and does not
    // disturb the editor.
    if (m_logline->toPlainText() != m_controller->logline()) {
        m_logline->setPlainText(m_controller->logline());
    }
    if (m_scratchpad->toPlainText() != m_controller->scratchpad()) {
        m_scratchpad->setPlainText(m_controller->scratchpad());
    }
    m_updating = false;
}

void ProjectTab::applyTheme() {
    FormParts::applyTheme(this, ThemeStore::shared().current());
}

}  // namespace vivevod
