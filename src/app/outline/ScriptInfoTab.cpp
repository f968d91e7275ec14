/*
 * Builds a form whose line edits are tied to ScriptMetadata members through member pointers, so
 * that one write path and one read path serve them all. Typing goes through setField(), which
 * copies the controller's metadata, changes one member and stores the copy. In the other direction
 * the controller's change signal runs refresh(), which brings the widgets back in step. The
 * m_updating flag keeps the notes editor from writing back text that refresh() has just put into
 * it.
 */
#include "outline/ScriptInfoTab.h"

#include "editor/engine/EditorController.h"
#include "outline/FormParts.h"
#include "platform/SettingsSignals.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vivevod {

ScriptInfoTab::ScriptInfoTab(EditorController* controller, QWidget* parent)
    : QScrollArea(parent), m_controller(controller) {
    setObjectName(QStringLiteral("scriptInfoTab"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(12);

    struct Row {
        const char* label;
        const char* placeholder;
        Field field;
    };
    const auto section = [&](const QString& title, std::initializer_list<Row> rows) {
        auto* box = new QVBoxLayout;
        box->setSpacing(6);
        box->addWidget(FormParts::sectionTitle(title, content));
        auto* fields = new QVBoxLayout;
        fields->setSpacing(8);
        for (const Row& row : rows) {
            auto* one = new QVBoxLayout;
            one->setSpacing(3);
            one->addWidget(FormParts::caption(QString::fromUtf8(row.label), 10, true, content));
            QLineEdit* edit = FormParts::lineEdit(12, QString::fromUtf8(row.placeholder), content);
            edit->setAccessibleName(QString::fromUtf8(row.label));
            const Field field = row.field;
            // textEdited follows only the user's edits, not setText(), so refresh() can fill these
            // line edits without a guard.
            connect(edit, &QLineEdit::textEdited, this,
                    [this, field](const QString& text) { setField(field, text); });
            one->addWidget(edit);
            fields->addLayout(one);
            m_fields.emplace_back(field, edit);
        }
        box->addLayout(fields);
        stack->addLayout(box);
    };
    section(QStringLiteral("Header"), {{"Title", "", &ScriptMetadata::title},
                                       {"Credit", "written by", &ScriptMetadata::credit},
                                       {"Author", "", &ScriptMetadata::author},
                                       {"Story By", "", &ScriptMetadata::storyBy},
                                       {"Source", "", &ScriptMetadata::source}});
    section(QStringLiteral("Footer"), {{"Draft Date", "", &ScriptMetadata::draftDate},
                                       {"Contact", "", &ScriptMetadata::contact},
                                       {"Copyright", "", &ScriptMetadata::copyright}});
    auto* notesBox = new QVBoxLayout;
    notesBox->setSpacing(6);
    notesBox->addWidget(FormParts::sectionTitle(QStringLiteral("Notes"), content));
    m_notes = FormParts::textEditor(12, 80, 6, content);
    m_notes->setAccessibleName(QStringLiteral("Notes"));
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also follows setPlainText(); without this test, notes shown by refresh()
        // would come back through setField() and mark the document dirty.
        if (!m_updating) {
            setField(&ScriptMetadata::notes, m_notes->toPlainText());
        }
    });
    notesBox->addWidget(m_notes);
    stack->addLayout(notesBox);
    stack->addStretch();
    setWidget(content);
    viewport()->setAutoFillBackground(false);

    if (controller) {
        connect(controller, &EditorController::scriptMetadataChanged, this,
                &ScriptInfoTab::refresh);
    }
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, &ScriptInfoTab::applyTheme);
    // The connections above report later changes only, so the first values and colours are fetched
    // here.
    refresh();
    applyTheme();
}

// Searches the line edits alone: the notes member has no entry in m_fields and gives nullptr.
QLineEdit* ScriptInfoTab::lineEdit(Field field) const {
    for (const auto& [f, edit] : m_fields) {
        if (f == field) {
            return edit;
        }
    }
    return nullptr;
}

void ScriptInfoTab::setField(Field field, const QString& text) {
    if (!m_controller) {
        return;
    }
    // Starts from the controller's present values, so that writing one field keeps the others.
    ScriptMetadata metadata = m_controller->scriptMetadata().value_or(ScriptMetadata{});
    metadata.*field = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    // Stored before titlePageChanged() goes out, so that a listener reading the controller finds
    // the new text.
    m_controller->setScriptMetadata(metadata);
    m_controller->markDirty();
    emit SettingsSignals::shared().titlePageChanged();
}

void ScriptInfoTab::refresh() {
    const std::optional<ScriptMetadata> metadata =
        m_controller ? m_controller->scriptMetadata() : std::nullopt;
    const auto valueOf = [&](Field field) { return metadata ? (*metadata).*field : std::nullopt; };
    m_updating = true;
    for (const auto& [field, edit] : m_fields) {
        const QString text = valueOf(field).value_or(QString());
        // setText() moves the cursor to the end even when the text is equal, so a refresh in the
        // middle of typing would throw the writer out of place.
        if (edit->text() != text) {
            edit->setText(text);
        }
    }
    const QString notes = valueOf(&ScriptMetadata::notes).value_or(QString());
    // The same holds for the notes: setPlainText() resets the cursor and the undo history, so
    // equal text is left alone.
    if (m_notes->toPlainText() != notes) {
        m_notes->setPlainText(notes);
    }
    m_updating = false;
}

void ScriptInfoTab::applyTheme() {
    FormParts::applyTheme(this, ThemeStore::shared().current());
}

}  // namespace vivevod
