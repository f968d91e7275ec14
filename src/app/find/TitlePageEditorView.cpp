/*
 * Edits a script's metadata in a form and writes it back as one record on save. A table of field
 * descriptions drives building the form, filling it and reading it back, so the three passes agree
 * on labels and members. The fixed fields keep their text in the widgets until draft() collects
 * it, whereas custom rows write each edit into m_customFields at once, because their widgets are
 * replaced whenever a row is added or removed. save() checks the custom keys, joins both halves,
 * hands the record to the controller and announces the change.
 */
#include "find/TitlePageEditorView.h"

#include "editor/engine/EditorController.h"
#include "platform/SettingsSignals.h"
#include "text/ScreenplayText.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vivevod {

namespace {

// One fixed field of the form. The label is also the field's key in m_fields, so labels of
// one-line fields must be unique, and the section must name one of the group boxes the constructor
// makes. The pointer to member lets load() and draft() reach the same field in whichever record
// they hold. Placeholders are read as UTF-8, the labels and sections as Latin-1.
struct StandardField {
    const char* section;
    const char* label;
    const char* placeholder;
    std::optional<QString> ScriptMetadata::*member;
    bool multiLine = false;
};

// The table is built on the first call and shared after that. Its one multi-line entry goes to
// m_contact, so a second one would need a widget of its own. Notes is not in the table and is
// handled separately in the constructor, load() and draft().
const std::vector<StandardField>& standardFields() {
    static const std::vector<StandardField> fields = {
        {"Header", "Title", "", &ScriptMetadata::title},
        {"Header", "Credit", "written by", &ScriptMetadata::credit},
        {"Header", "Author", "", &ScriptMetadata::author},
        {"Header", "Story By", "", &ScriptMetadata::storyBy},
        {"Header", "Source", "based on the novel by \u2026", &ScriptMetadata::source},
        {"Footer", "Draft Date", "", &ScriptMetadata::draftDate},
        {"Footer", "Contact", "", &ScriptMetadata::contact, true},
        {"Footer", "Copyright", "", &ScriptMetadata::copyright},
    };
    return fields;
}

// An emptied field is stored as absent, not as an empty string, so clearing it removes the value
// from the record.
std::optional<QString> presentUnlessEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Keys in the order of their Unicode scalar values after canonical composition.
bool keyLess(const QString& a, const QString& b) {
    // Composing first makes two spellings of a letter equal: "e" with a combining accent sorts as
    // the single accented letter. Comparing UTF-16 units instead would put U+1F600, which starts
    // with the surrogate D83D, before U+FB01.
    return text::composed(a).toUcs4() < text::composed(b).toUcs4();
}

// Line feeds become spaces so that the key does not break the message over lines; the replacement
// works on a copy.
QString refusedKeyMessage(const QString& key) {
    return QStringLiteral(
               "\"%1\" can't be a title-page key: keys can't hold a colon or a line "
               "break.")
        .arg(QString(key).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

}  // namespace

TitlePageEditorView::TitlePageEditorView(EditorController& controller, QWidget* parent)
    : QDialog(parent), m_controller(controller) {
    setObjectName(QStringLiteral("titlePageEditor"));
    setWindowTitle(QStringLiteral("Title Page"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(480, 520);
    resize(540, 620);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* header = new QLabel(QStringLiteral("Title Page"), this);
    QFont headline = header->font();
    headline.setWeight(QFont::DemiBold);
    header->setFont(headline);
    header->setContentsMargins(18, 12, 18, 12);
    root->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The keys go to the fields, which it scrolls into view; the area itself is no stop, so the
    // sheet opens with them on Title.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* form = new QWidget(scroll);
    auto* sections = new QVBoxLayout(form);
    // Filled before the table is walked, because each field looks up its section here and a name
    // without an entry would yield a null layout.
    std::map<QString, QFormLayout*> layouts;
    for (const char* name : {"Header", "Footer"}) {
        auto* box = new QGroupBox(QString::fromLatin1(name), form);
        layouts[QString::fromLatin1(name)] = new QFormLayout(box);
        sections->addWidget(box);
    }
    for (const StandardField& f : standardFields()) {
        if (f.multiLine) {
            // Three lines in view, as many as it holds.
            m_contact = new QPlainTextEdit(form);
            m_contact->setPlaceholderText(QString::fromUtf8(f.placeholder));
            // Tab moves to the next field, as in the one-line fields, instead of typing a tab
            // character.
            m_contact->setTabChangesFocus(true);
            // Frame and document margin count twice, for top and bottom: with a line spacing of
            // 16, a frame of 1 and a margin of 4 the height is 48 + 10 + 2 = 60.
            m_contact->setFixedHeight(
                m_contact->fontMetrics().lineSpacing() * 3 +
                2 * (m_contact->frameWidth() + int(m_contact->document()->documentMargin())) + 2);
            layouts[QString::fromLatin1(f.section)]->addRow(QString::fromLatin1(f.label),
                                                            m_contact);
            continue;
        }
        auto* edit = new QLineEdit(form);
        edit->setPlaceholderText(QString::fromUtf8(f.placeholder));
        layouts[QString::fromLatin1(f.section)]->addRow(QString::fromLatin1(f.label), edit);
        m_fields[QString::fromLatin1(f.label)] = edit;
    }
    auto* notesBox = new QGroupBox(QStringLiteral("Notes"), form);
    auto* notesLayout = new QFormLayout(notesBox);
    m_notes = new QPlainTextEdit(notesBox);
    m_notes->setMinimumHeight(80);
    m_notes->setTabChangesFocus(true);
    notesLayout->addRow(QStringLiteral("Notes"), m_notes);
    sections->addWidget(notesBox);

    auto* customBox = new QGroupBox(QStringLiteral("Custom Fields"), form);
    auto* custom = new QVBoxLayout(customBox);
    // The rows have a container of their own, so rebuildCustomRows() can empty its layout without
    // touching the add row, the caption or the message.
    m_customList = new QWidget(customBox);
    m_customRows = new QVBoxLayout(m_customList);
    m_customRows->setContentsMargins(0, 0, 0, 0);
    custom->addWidget(m_customList);
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(6);
    m_newKey = new QLineEdit(customBox);
    m_newKey->setPlaceholderText(QStringLiteral("New key"));
    m_newKey->setMaximumWidth(140);
    m_newValue = new QLineEdit(customBox);
    m_newValue->setPlaceholderText(QStringLiteral("Value"));
    m_add = new QPushButton(QStringLiteral("+"), customBox);
    m_add->setToolTip(QStringLiteral("Add field"));
    m_add->setAccessibleName(QStringLiteral("Add field"));
    m_add->setAutoDefault(false);
    m_add->setFlat(true);
    addRow->addWidget(m_newKey);
    addRow->addWidget(m_newValue, 1);
    addRow->addWidget(m_add);
    custom->addLayout(addRow);
    auto* caption =
        new QLabel(QStringLiteral("Any other Fountain title-page key (e.g. \"Revision\", "
                                  "\"Production Company\"). Round-trips through the "
                                  ".fol file."),
                   customBox);
    caption->setWordWrap(true);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    custom->addWidget(caption);
    m_message = new QLabel(customBox);
    m_message->setObjectName(QStringLiteral("titlePageMessage"));
    m_message->setStyleSheet(QStringLiteral("color: red;"));
    m_message->setWordWrap(true);
    m_message->hide();
    custom->addWidget(m_message);
    sections->addWidget(customBox);
    sections->addStretch(1);
    scroll->setWidget(form);
    root->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 12, 18, 12);
    footer->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    // Return in a one-line field presses the default button and so saves; the other buttons turn
    // auto-default off so that they do not take over that role.
    m_save->setDefault(true);
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
    root->addLayout(footer);

    connect(m_newKey, &QLineEdit::textChanged, this, [this] { refreshAddButton(); });
    connect(m_add, &QPushButton::clicked, this, [this] { addField(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // When a key is refused the sheet stays open, with the message shown and the row still
        // there to correct.
        if (save()) {
            accept();
        }
    });
    // Comes last, since it fills the widgets made above.
    load();
}

// addField(), save() and refreshAddButton() all judge a key after this trim, so a key of blanks
// alone counts as empty in each of them.
QString TitlePageEditorView::trimmedKey(const QString& key) {
    return text::trimmedBlanks(key);
}

// Besides line feed and carriage return this refuses the line and paragraph separators, next line,
// vertical tab and form feed, which Unicode also treats as line breaks. "Draft: 2" is refused and
// "Draft 2" passes. An empty key passes too, so callers test for that first.
bool TitlePageEditorView::isAcceptableKey(const QString& key) {
    for (const QChar c : key) {
        if (c == QLatin1Char(':') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
            c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85) || c == QChar(0x0B) ||
            c == QChar(0x0C)) {
            return false;
        }
    }
    return true;
}

// Starts over from the controller's record, or from an empty one when it has none, and so drops
// edits that were not saved.
void TitlePageEditorView::load() {
    m_draft = m_controller.scriptMetadata().value_or(ScriptMetadata{});
    for (const StandardField& f : standardFields()) {
        const QString value = (m_draft.*f.member).value_or(QString());
        if (f.multiLine) {
            m_contact->setPlainText(value);
        } else {
            m_fields[QString::fromLatin1(f.label)]->setText(value);
        }
    }
    m_notes->setPlainText(m_draft.notes.value_or(QString()));
    std::vector<std::pair<QString, QString>> pairs;
    if (m_draft.customFields) {
        pairs.assign(m_draft.customFields->begin(), m_draft.customFields->end());
    }
    // The map hands its pairs over in UTF-16 order, which can differ from keyLess(). The stable
    // sort keeps keys that compare equal, such as two spellings of one accented letter, in the
    // map's order.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return keyLess(a.first, b.first); });
    m_customFields.clear();
    for (auto& [key, value] : pairs) {
        // A fresh id tells rows apart even while two of them hold the same key or a key is being
        // retyped.
        m_customFields.push_back(CustomField{QUuid::createUuid(), key, value});
    }
    rebuildCustomRows();
    refreshAddButton();
}

ScriptMetadata TitlePageEditorView::draft() const {
    // Starting from m_draft carries along the members that have no widget here. Custom rows are
    // not merged in: customFields stays as loaded or last saved until save() replaces it.
    ScriptMetadata out = m_draft;
    for (const StandardField& f : standardFields()) {
        out.*f.member =
            presentUnlessEmpty(f.multiLine ? m_contact->toPlainText()
                                           : m_fields.at(QString::fromLatin1(f.label))->text());
    }
    out.notes = presentUnlessEmpty(m_notes->toPlainText());
    return out;
}

QString TitlePageEditorView::message() const {
    // isHidden() reports whether the label itself was hidden, so the message is found even while
    // the sheet is not on screen, when isVisible() would be false.
    return m_message->isHidden() ? QString() : m_message->text();
}

void TitlePageEditorView::showMessage(const QString& message) {
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

void TitlePageEditorView::addField() {
    const QString key = trimmedKey(m_newKey->text());
    if (key.isEmpty()) {
        return;
    }
    if (!isAcceptableKey(key)) {
        // The add row keeps its text, so the writer can correct the key instead of typing it
        // again.
        showMessage(refusedKeyMessage(key));
        return;
    }
    showMessage(QString());
    // The value is taken as typed, without a trim. A key that is already listed is accepted as
    // another row; save() settles duplicates.
    m_customFields.push_back(CustomField{QUuid::createUuid(), key, m_newValue->text()});
    // Clearing the key also disables the add button, through textChanged and refreshAddButton().
    m_newKey->clear();
    m_newValue->clear();
    rebuildCustomRows();
}

void TitlePageEditorView::removeField(const QUuid& id) {
    // Goes by id, since positions shift when other rows are removed.
    std::erase_if(m_customFields, [&id](const CustomField& f) { return f.id == id; });
    rebuildCustomRows();
}

bool TitlePageEditorView::save() {
    std::map<QString, QString> custom;
    // Every key is checked before anything is written, so a refusal leaves the controller's record
    // as it was.
    for (const CustomField& row : m_customFields) {
        const QString key = trimmedKey(row.key);
        if (key.isEmpty()) {
            // A row whose key is blank is left out of the record, together with its value.
            continue;
        }
        if (!isAcceptableKey(key)) {
            showMessage(refusedKeyMessage(key));
            return false;
        }
        // Rows whose trimmed keys are the same fall together and the later one wins: "Revision"
        // with 1 followed by " Revision " with 2 saves 2.
        custom[key] = row.value;
    }
    ScriptMetadata saved = draft();
    // Having no custom fields is stored as absent, in the same way as an empty text field.
    saved.customFields =
        custom.empty() ? std::nullopt : std::optional<std::map<QString, QString>>(custom);
    // Kept so that a later draft() carries the custom fields just saved.
    m_draft = saved;
    // The record is stored before the signal goes out, so a listener that reads it from the
    // controller gets the new values.
    m_controller.setScriptMetadata(saved);
    m_controller.markDirty();
    emit SettingsSignals::shared().titlePageChanged();
    return true;
}

QLineEdit* TitlePageEditorView::field(const QString& label) const {
    const auto it = m_fields.find(label);
    return it == m_fields.end() ? nullptr : it->second;
}

void TitlePageEditorView::refreshAddButton() {
    m_add->setEnabled(!trimmedKey(m_newKey->text()).isEmpty());
}

// Discards all row widgets and builds them again from m_customFields. Typed text survives because
// the edit handlers below have already stored it there.
void TitlePageEditorView::rebuildCustomRows() {
    // takeAt() gives up ownership of the layout item, so it is deleted here, while its widget is a
    // separate object. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_customRows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A row's own remove button may be the caller: the row goes once the click is done.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    if (m_customFields.empty()) {
        auto* none = new QLabel(QStringLiteral("No custom fields."), m_customList);
        none->setObjectName(QStringLiteral("noCustomFields"));
        m_customRows->addWidget(none);
        return;
    }
    for (const CustomField& field : m_customFields) {
        auto* row = new QWidget(m_customList);
        row->setObjectName(QStringLiteral("customFieldRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* key = new QLineEdit(field.key, row);
        key->setPlaceholderText(QStringLiteral("Key"));
        key->setMaximumWidth(140);
        auto* value = new QLineEdit(field.value, row);
        value->setPlaceholderText(QStringLiteral("Value"));
        auto* remove = new QPushButton(QStringLiteral("\u2212"), row);
        remove->setFlat(true);
        remove->setAutoDefault(false);
        remove->setToolTip(QStringLiteral("Remove this field"));
        remove->setAccessibleName(QStringLiteral("Remove field"));
        layout->addWidget(key);
        layout->addWidget(value, 1);
        layout->addWidget(remove);
        m_customRows->addWidget(row);
        const QUuid id = field.id;
        // The handlers keep the id and look the row up at each edit. A pointer to the field would
        // dangle once m_customFields grows or loses a row; a row that has gone gives null and the
        // edit is ignored.
        const auto rowOf = [this, id]() -> CustomField* {
            const auto it = std::find_if(m_customFields.begin(), m_customFields.end(),
                                         [&id](const CustomField& f) { return f.id == id; });
            return it == m_customFields.end() ? nullptr : &*it;
        };
        connect(key, &QLineEdit::textEdited, this, [rowOf](const QString& text) {
            if (CustomField* f = rowOf()) {
                f->key = text;
            }
        });
        connect(value, &QLineEdit::textEdited, this, [rowOf](const QString& text) {
            if (CustomField* f = rowOf()) {
                f->value = text;
            }
        });
        connect(remove, &QPushButton::clicked, this, [this, id] { removeField(id); });
    }
}

}  // namespace vivevod
