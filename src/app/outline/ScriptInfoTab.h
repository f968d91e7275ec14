#pragma once

#include "model/ScriptMetadata.h"

#include <QPointer>
#include <QScrollArea>

#include <optional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;

namespace vivevod {

class EditorController;

// The sidebar's script information tab: a scrolling form of the title-page fields of the
// document's ScriptMetadata (Header: title, credit, author, story by, source; Footer: draft date,
// contact, copyright; Notes). Every change of a field goes straight into the controller: the
// metadata is created when there is none, an emptied field becomes absent, text is stored as
// typed; then the document is marked dirty and SettingsSignals' titlePageChanged() is emitted
// so that the editor refreshes its title page. The form shows the controller's values
// whenever they change.
//
// GUI thread only.
class ScriptInfoTab : public QScrollArea {
    Q_OBJECT

  public:
    using Field = std::optional<QString> ScriptMetadata::*;

    explicit ScriptInfoTab(EditorController* controller, QWidget* parent = nullptr);

    // The editor of a field (tests).
    QLineEdit* lineEdit(Field field) const;
    QPlainTextEdit* notesEditor() const { return m_notes; }

    // Writes one field as the form does.
    void setField(Field field, const QString& text);

  private:
    void refresh();
    void applyTheme();

    QPointer<EditorController> m_controller;
    std::vector<std::pair<Field, QLineEdit*>> m_fields;
    QPlainTextEdit* m_notes = nullptr;
    bool m_updating = false;
};

}  // namespace vivevod
