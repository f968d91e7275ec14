#pragma once

#include "model/ScriptMetadata.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace vivevod {

class EditorController;

// The title page editor: a sheet over a document window in which the writer edits the nine
// title-page fields of the script's metadata and any number of custom title-page keys. It works
// on a private copy of the metadata and writes the whole record back into the window's editing
// model only on Save (no undo step, as for every metadata change made outside the text), then
// marks the document dirty and emits SettingsSignals' titlePageChanged() so the editor lays its
// title page out again. Cancel and Escape write nothing. Every other member of the record
// passes through unchanged. The contact, which is often an address and a phone number on lines
// of their own, is edited in a field of several lines; the other fields hold one.
//
// A custom key is trimmed of blanks; one that holds a colon or a line break is refused with a
// message (the title page is saved as "Key: value" lines, which such a key would break): the add
// button does not add it and Save does not save while one is listed.
//
// GUI thread only.
class TitlePageEditorView : public QDialog {
    Q_OBJECT

  public:
    struct CustomField {
        QUuid id;
        QString key;
        QString value;
        friend bool operator==(const CustomField&, const CustomField&) = default;
    };

    explicit TitlePageEditorView(EditorController& controller, QWidget* parent = nullptr);

    // The copy being edited, with the fields' current texts.
    ScriptMetadata draft() const;
    const std::vector<CustomField>& customFields() const { return m_customFields; }
    // The message shown for a refused key; empty when none.
    QString message() const;

    void load();
    // Appends the add row's key (trimmed) and value; nothing for an empty key.
    void addField();
    void removeField(const QUuid& id);
    // Writes the draft back; false (and nothing written) while a custom key is refused.
    bool save();

    // The controls, for tests: a one-line field by its label (none for the contact), the
    // contact's field.
    QLineEdit* field(const QString& label) const;
    QPlainTextEdit* contactField() const { return m_contact; }
    QPlainTextEdit* notesField() const { return m_notes; }
    QLineEdit* newKeyField() const { return m_newKey; }
    QLineEdit* newValueField() const { return m_newValue; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QWidget* customList() const { return m_customList; }

    // Leading and trailing blanks (tab and Unicode space separators) of a key; line breaks stay.
    static QString trimmedKey(const QString& key);
    // Whether a trimmed key can stand in a title page.
    static bool isAcceptableKey(const QString& key);

  private:
    void rebuildCustomRows();
    void refreshAddButton();
    void showMessage(const QString& message);

    EditorController& m_controller;
    ScriptMetadata m_draft;
    std::vector<CustomField> m_customFields;
    std::map<QString, QLineEdit*> m_fields;
    QPlainTextEdit* m_contact = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QWidget* m_customList = nullptr;
    QVBoxLayout* m_customRows = nullptr;
    QLineEdit* m_newKey = nullptr;
    QLineEdit* m_newValue = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

}  // namespace vivevod
