/*
 * Builds the export sheet, an options column beside a live PDF preview, for plain printing, cue
 * scripts or sides. m_options is the one source of truth: each control writes its field there,
 * then optionsChanged() copies the options back into the controls and asks for a new preview.
 * syncControls() does that copying with m_syncing set, which keeps the control handlers from
 * taking it for user input. regeneratePreview() numbers its requests and exports on a later turn
 * of the event loop, so a burst of changes ends in one export. Save and Print hand out the bytes
 * held in m_preview and export nothing themselves.
 */
#include "pagination/PDFExportSheet.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextSidesPlanner.h"
#include "editor/engine/TextStorage.h"
#include "pagination/PDFExporter.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace vivevod {
namespace {

// Small wrapped text for section headers and hints. The colour comes from a palette role rather
// than a fixed value, so it follows the theme, and the size is relative to the default font: 10
// points become 8.5.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QFrame* divider(QWidget* parent, Qt::Orientation orientation) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

}  // namespace

// The mode is fixed here, since buildContent() creates only the controls that mode needs. No
// preview is requested yet; the first one comes with the first showEvent() or an earlier change of
// the options.
PDFExportSheet::PDFExportSheet(EditorController* controller, Mode mode, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_mode(mode) {
    // The 820 points hold the 300 of the options column and the 480 the preview area asks for, 780
    // together, with 40 to spare.
    setMinimumSize(820, 560);
    buildContent();
    // Must follow buildContent(), because syncControls() uses the header, watermark and button
    // widgets without checking that they exist.
    syncControls();
}

PDFExportSheet::~PDFExportSheet() = default;

// The returned layout belongs to the column. Callers create their widgets as children of the
// sheet; once added to the section, these are reparented to the widget that carries the layout.
QVBoxLayout* PDFExportSheet::addSection(QBoxLayout* column, const QString& name) {
    auto* section = new QVBoxLayout;
    section->setSpacing(6);
    auto* header = caption(name.toUpper(), this);
    header->setContentsMargins(0, 4, 0, 0);
    section->addWidget(header);
    column->addLayout(section);
    return section;
}

// Ties a check box to one boolean of the options through a pointer to member. The same pair goes
// into m_checkBoxes, from which syncControls() sets the box, so a new boolean option needs only
// one call here.
QCheckBox* PDFExportSheet::addCheckBox(QVBoxLayout* section, const QString& label,
                                       bool PDFExportOptions::*field) {
    auto* box = new QCheckBox(label, this);
    section->addWidget(box);
    m_checkBoxes.emplace_back(box, field);
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
        // During syncControls() the change came from the options, so writing it back would start
        // another preview. The comparison also stops a toggle that leaves the option as it is.
        if (m_syncing || m_options.*field == on) {
            return;
        }
        m_options.*field = on;
        optionsChanged();
    });
    return box;
}

void PDFExportSheet::buildContent() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The options column.
    auto* optionsColumn = new QWidget(this);
    // A fixed width also sets minimumWidth(), which is read back once the buttons exist. A button
    // row that needs 340 points then widens the column to 340, while one that needs 280 leaves it
    // at 300.
    optionsColumn->setFixedWidth(300);
    optionsColumn->setBackgroundRole(QPalette::Window);
    optionsColumn->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(optionsColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString titleText = m_mode == Mode::cueScript ? tr("Generate Cue Script")
                              : m_mode == Mode::sides   ? tr("Generate Sides")
                                                        : tr("Print / Export PDF");
    auto* title = new QLabel(titleText, optionsColumn);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setContentsMargins(16, 16, 16, 8);
    column->addWidget(title);

    auto* scroll = new QScrollArea(optionsColumn);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The keys go to the controls, which it scrolls into view; the area itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* sectionsWidget = new QWidget(scroll);
    auto* sections = new QVBoxLayout(sectionsWidget);
    sections->setContentsMargins(16, 0, 16, 16);
    sections->setSpacing(14);
    scroll->setWidget(sectionsWidget);
    column->addWidget(scroll, 1);

    if (m_mode == Mode::cueScript) {
        QVBoxLayout* s = addSection(sections, tr("Cue Script"));
        s->addWidget(caption(tr("A condensed rehearsal script: each performer's lines plus the cue "
                                "before them. Not a shootable document."),
                             this));
        // These controls exist in cue script mode only. syncControls() tests m_performers before
        // it touches the button, its menu or the m_noPerformers hint, so they have to be created
        // together.
        m_performers = new QToolButton(this);
        m_performers->setPopupMode(QToolButton::InstantPopup);
        m_performers->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_performers->setMenu(new QMenu(m_performers));
        m_performers->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        s->addWidget(m_performers);
        m_noPerformers = caption(tr("No speaking characters found."), this);
        s->addWidget(m_noPerformers);
        s->addWidget(divider(this, Qt::Horizontal));
        addCheckBox(s, tr("Cue tail only"), &PDFExportOptions::cueScriptTailOnly);
        m_tailWords = new QSpinBox(this);
        // Set before the signal is connected: the range lifts the box's initial 0 to 1, and that
        // change must not reach the options.
        m_tailWords->setRange(1, 12);
        m_tailWords->setPrefix(tr("Tail words: "));
        m_tailWords->setAccessibleName(tr("Tail words"));
        s->addWidget(m_tailWords);
        connect(m_tailWords, &QSpinBox::valueChanged, this, [this](int value) {
            if (m_syncing || m_options.cueScriptTailWordCount == value) {
                return;
            }
            m_options.cueScriptTailWordCount = value;
            optionsChanged();
        });
        addCheckBox(s, tr("Bold cue"), &PDFExportOptions::cueScriptBoldCue);
        addCheckBox(s, tr("Yellow highlight"), &PDFExportOptions::cueScriptHighlightDialogueTint);
        addCheckBox(s, tr("Margin bar"), &PDFExportOptions::cueScriptHighlightMarginBar);
    }
    if (m_mode == Mode::sides) {
        QVBoxLayout* s = addSection(sections, tr("Sides"));
        auto* pickerRow = new QHBoxLayout;
        pickerRow->addWidget(new QLabel(tr("Character"), this));
        m_characterPicker = new QComboBox(this);
        m_characterPicker->setAccessibleName(tr("Character"));
        pickerRow->addWidget(m_characterPicker, 1);
        s->addLayout(pickerRow);
        // Refilling the picker in syncControls() emits this signal too, with -1 when the list is
        // cleared and 0 when the first name is added. Without the guard, each refill would
        // overwrite the chosen character.
        connect(m_characterPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (m_syncing || index < 0) {
                return;
            }
            const QString name = m_characterPicker->itemData(index).toString();
            // An entry without a name is stored as no character at all, so the rest of the code
            // has one way to see that nothing is chosen.
            const std::optional<QString> value =
                name.isEmpty() ? std::nullopt : std::optional<QString>(name);
            if (m_options.sidesCharacter == value) {
                return;
            }
            m_options.sidesCharacter = value;
            optionsChanged();
        });
        addCheckBox(s, tr("Bold cue"), &PDFExportOptions::sidesHighlightCue);
        addCheckBox(s, tr("Yellow highlight"), &PDFExportOptions::sidesHighlightDialogueTint);
        addCheckBox(s, tr("Margin bar"), &PDFExportOptions::sidesHighlightMarginBar);
    }
    {
        QVBoxLayout* s = addSection(sections, tr("Content"));
        addCheckBox(s, tr("Title page"), &PDFExportOptions::includeTitlePage);
        addCheckBox(s, tr("Scene numbers"), &PDFExportOptions::includeSceneNumbers);
        addCheckBox(s, tr("Sections"), &PDFExportOptions::includeSections);
        addCheckBox(s, tr("Synopsis"), &PDFExportOptions::includeSynopsis);
        addCheckBox(s, tr("Notes"), &PDFExportOptions::includeNotes);
        addCheckBox(s, tr("Revision marks"), &PDFExportOptions::includeRevisionMarks);
    }
    {
        QVBoxLayout* s = addSection(sections, tr("Paper"));
        // The group makes its buttons exclusive, so checking one unchecks the other. Each group is
        // owned by the sheet and only coordinates the buttons; the layout places them.
        auto* group = new QButtonGroup(this);
        const std::pair<QString, PDFPaperSize> papers[] = {
            {tr("Letter (8.5 \u00D7 11 in)"), PDFPaperSize::letter},
            {tr("A4 (210 \u00D7 297 mm)"), PDFPaperSize::a4}};
        for (const auto& [label, size] : papers) {
            auto* button = new QRadioButton(label, this);
            group->addButton(button);
            s->addWidget(button);
            m_paperButtons.emplace_back(button, size);
            // Choosing another size emits toggled twice, once for the button going off and once
            // for the one going on. Only the latter writes the option, so one click asks for one
            // preview.
            connect(button, &QRadioButton::toggled, this, [this, paperSize = size](bool on) {
                if (m_syncing || !on || m_options.paperSize == paperSize) {
                    return;
                }
                m_options.paperSize = paperSize;
                optionsChanged();
            });
        }
    }
    {
        QVBoxLayout* s = addSection(sections, tr("Header"));
        m_header = new QLineEdit(this);
        m_header->setPlaceholderText(tr("Header text"));
        m_header->setAccessibleName(tr("Header"));
        s->addWidget(m_header);
        connect(m_header, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (m_syncing || m_options.pageHeader == text) {
                return;
            }
            m_options.pageHeader = text;
            optionsChanged();
        });
    }
    {
        QVBoxLayout* s = addSection(sections, tr("Watermark"));
        m_watermark = new QLineEdit(this);
        m_watermark->setPlaceholderText(tr("Watermark"));
        m_watermark->setAccessibleName(tr("Watermark"));
        s->addWidget(m_watermark);
        connect(m_watermark, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (m_syncing || m_options.watermark == text) {
                return;
            }
            m_options.watermark = text;
            optionsChanged();
        });
        // Orientation and size share one container so that syncControls() can hide them together
        // while the watermark text is empty.
        m_watermarkDetails = new QWidget(this);
        auto* details = new QVBoxLayout(m_watermarkDetails);
        details->setContentsMargins(0, 0, 0, 0);
        details->addWidget(new QLabel(tr("Orientation"), this));
        auto* group = new QButtonGroup(this);
        const std::pair<QString, WatermarkOrientation> orientations[] = {
            {tr("Horizontal"), WatermarkOrientation::horizontal},
            {tr("Diagonal"), WatermarkOrientation::diagonal},
            {tr("Vertical"), WatermarkOrientation::vertical}};
        for (const auto& [label, orientation] : orientations) {
            auto* button = new QRadioButton(label, m_watermarkDetails);
            group->addButton(button);
            details->addWidget(button);
            m_orientationButtons.emplace_back(button, orientation);
            // The value is copied into the lambda under its own name, as the loop variable is gone
            // by the time the button is toggled.
            connect(button, &QRadioButton::toggled, this, [this, value = orientation](bool on) {
                if (m_syncing || !on || m_options.watermarkOrientation == value) {
                    return;
                }
                m_options.watermarkOrientation = value;
                optionsChanged();
            });
        }
        auto* sizeRow = new QHBoxLayout;
        sizeRow->addWidget(new QLabel(tr("Size"), m_watermarkDetails));
        m_watermarkSize = new QSlider(Qt::Horizontal, m_watermarkDetails);
        // The slider therefore runs from 6 to 36, and its value times 4 is the size in points:
        // step 12 stands for 48.
        m_watermarkSize->setRange(24 / 4, 144 / 4);  // steps of 4 points
        m_watermarkSize->setAccessibleName(tr("Watermark size"));
        sizeRow->addWidget(m_watermarkSize, 1);
        m_watermarkSizeValue = new QLabel(m_watermarkDetails);
        m_watermarkSizeValue->setFixedWidth(30);
        m_watermarkSizeValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sizeRow->addWidget(m_watermarkSizeValue);
        details->addLayout(sizeRow);
        s->addWidget(m_watermarkDetails);
        // Connected after setRange(), so that moving the slider from 0 up to its minimum of 6 does
        // not store 24 points as if the user had chosen it.
        connect(m_watermarkSize, &QSlider::valueChanged, this, [this](int steps) {
            if (m_syncing || m_options.watermarkSize == steps * 4.0) {
                return;
            }
            m_options.watermarkSize = steps * 4.0;
            optionsChanged();
        });
    }
    sections->addStretch(1);

    column->addWidget(divider(optionsColumn, Qt::Horizontal));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 12, 16, 12);
    buttons->setSpacing(8);
    m_cancel = new QPushButton(tr("Cancel"), optionsColumn);
    const QString saveText = m_mode == Mode::cueScript ? tr("Save Cue Script\u2026")
                             : m_mode == Mode::sides   ? tr("Save Sides\u2026")
                                                       : tr("Save PDF\u2026");
    m_save = new QPushButton(saveText, optionsColumn);
    m_print = new QPushButton(tr("Print\u2026"), optionsColumn);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_print);
    column->addLayout(buttons);
    // The column grows past its 300 points when its buttons' labels need the room.
    optionsColumn->setFixedWidth(
        std::max(optionsColumn->minimumWidth(), buttons->sizeHint().width()));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (onCancel) {
            onCancel();
        }
    });
    // Passes on the very bytes the preview was loaded from. The button is disabled without a
    // preview, but the test stays necessary because the optional is dereferenced here, and the
    // callback may be unset.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_preview && onSave) {
            onSave(*m_preview);
        }
    });
    connect(m_print, &QPushButton::clicked, this, [this] {
        if (m_preview && onPrint) {
            onPrint(*m_preview);
        }
    });

    row->addWidget(optionsColumn);
    row->addWidget(divider(this, Qt::Vertical));

    // The preview area.
    auto* previewArea = new QWidget(this);
    previewArea->setMinimumWidth(480);
    previewArea->setBackgroundRole(QPalette::Mid);
    previewArea->setAutoFillBackground(true);
    auto* stack = new QStackedLayout(previewArea);
    // With StackAll the layout does not hide the pages that are not current, which leaves the
    // visibility of the view and the two spinners to syncControls().
    stack->setStackingMode(QStackedLayout::StackAll);
    m_pdfDocument = new QPdfDocument(this);
    m_pdfView = new QPdfView(previewArea);
    m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_pdfView->setDocument(m_pdfDocument);
    m_centreSpinner = new QLabel(QStringLiteral("\u2026"), previewArea);
    m_centreSpinner->setAlignment(Qt::AlignCenter);
    m_cornerSpinner = new QLabel(QStringLiteral("\u2026"), previewArea);
    m_cornerSpinner->setAlignment(Qt::AlignTop | Qt::AlignRight);
    m_cornerSpinner->setContentsMargins(8, 8, 16, 8);
    m_cornerSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(m_pdfView);
    stack->addWidget(m_centreSpinner);
    stack->addWidget(m_cornerSpinner);
    row->addWidget(previewArea, 1);
}

// Copies the options and the preview state into the widgets, never the other way. It may run at
// any time after buildContent() and starts no preview, because the handlers that store options
// return while m_syncing is set.
void PDFExportSheet::syncControls() {
    m_syncing = true;
    for (const auto& [box, field] : m_checkBoxes) {
        box->setChecked(m_options.*field);
    }
    for (const auto& [button, size] : m_paperButtons) {
        // In an exclusive group Qt ignores unchecking the checked button. The old choice goes off
        // when the loop checks the new one, whichever of them comes first.
        button->setChecked(m_options.paperSize == size);
    }
    for (const auto& [button, orientation] : m_orientationButtons) {
        button->setChecked(m_options.watermarkOrientation == orientation);
    }
    // Setting the text moves the cursor to the end and drops the undo history. As this runs after
    // every keystroke in the field, it must leave a text that already matches alone.
    if (m_header->text() != m_options.pageHeader) {
        m_header->setText(m_options.pageHeader);
    }
    if (m_watermark->text() != m_options.watermark) {
        m_watermark->setText(m_options.watermark);
    }
    m_watermarkDetails->setVisible(!m_options.watermark.isEmpty());
    // A size between two steps is cut down for the slider only: 50 points give step 12, which
    // stands for 48, while the label shows 50 and the option keeps 50, since the handler is muted.
    m_watermarkSize->setValue(int(m_options.watermarkSize / 4));
    m_watermarkSizeValue->setText(QString::number(qRound(m_options.watermarkSize)));
    if (m_tailWords) {
        m_tailWords->setVisible(m_options.cueScriptTailOnly);
        m_tailWords->setValue(int(m_options.cueScriptTailWordCount));
    }
    if (m_performers) {
        m_performers->setVisible(!m_characters.empty());
        m_noPerformers->setVisible(m_characters.empty());
        m_performers->setText(performerMenuTitle());
        // Rebuilding deletes the menu's actions, so syncControls() must not be called from within
        // a signal of one of them; see the deferred call in rebuildPerformerMenu().
        rebuildPerformerMenu();
    }
    if (m_characterPicker) {
        m_characterPicker->clear();
        for (const QString& name : m_characters) {
            m_characterPicker->addItem(name, name);
        }
        // findData() gives -1 when the chosen character is not in the list. The picker then shows
        // no selection, and the option keeps its value.
        const int index = m_characterPicker->findData(m_options.sidesCharacter.value_or(QString()));
        m_characterPicker->setCurrentIndex(index);
    }
    const bool disabled = exportDisabled();
    m_save->setEnabled(!disabled);
    m_print->setEnabled(!disabled);
    const bool hasPreview = m_preview.has_value();
    // The centre spinner stands in while there is no PDF to show. The corner one marks a render in
    // progress, during which an earlier preview stays visible.
    m_centreSpinner->setVisible(!hasPreview);
    m_pdfView->setVisible(hasPreview);
    m_cornerSpinner->setVisible(m_rendering);
    m_syncing = false;
}

// Makes one checkable entry per speaking character. The check marks are set before the signal is
// connected, which matters because this handler does not look at m_syncing.
void PDFExportSheet::rebuildPerformerMenu() {
    QMenu* menu = m_performers->menu();
    menu->clear();
    for (const QString& name : m_characters) {
        QAction* action = menu->addAction(name);
        action->setCheckable(true);
        action->setChecked(m_options.cueScriptCharacters &&
                           m_options.cueScriptCharacters->contains(name));
        connect(action, &QAction::toggled, this, [this, name](bool on) {
            // Works on a copy of the current selection, starting from an empty set when none is
            // stored. Unchecking the last name stores no value instead of an empty set.
            std::set<QString> selection =
                m_options.cueScriptCharacters.value_or(std::set<QString>{});
            if (on) {
                selection.insert(name);
            } else {
                selection.erase(name);
            }
            m_options.cueScriptCharacters =
                selection.empty() ? std::nullopt : std::optional<std::set<QString>>(selection);
            // The menu is rebuilt after the action has finished toggling.
            QTimer::singleShot(0, this, [this] { optionsChanged(); });
        });
    }
}

// Names up to two performers in the set's sorted order and counts them beyond that: a selection of
// three reads "3 performers".
QString PDFExportSheet::performerMenuTitle() const {
    if (!m_options.cueScriptCharacters || m_options.cueScriptCharacters->empty()) {
        return tr("Select performers\u2026");
    }
    const std::set<QString>& names = *m_options.cueScriptCharacters;
    if (names.size() <= 2) {
        return QStringList(names.begin(), names.end()).join(QStringLiteral(", "));
    }
    return tr("%1 performers").arg(names.size());
}

// Every mode needs a finished preview; sides also need a character, and a cue script at least one
// performer. A render in progress does not disable the buttons as long as an earlier preview is
// held.
bool PDFExportSheet::exportDisabled() const {
    if (!m_preview) {
        return true;
    }
    if (m_mode == Mode::sides) {
        return !m_options.sidesCharacter || m_options.sidesCharacter->isEmpty();
    }
    if (m_mode == Mode::cueScript) {
        return !m_options.cueScriptCharacters || m_options.cueScriptCharacters->empty();
    }
    return false;
}

// Qt lets a default button answer Enter only inside a dialog. m_printsByDefault is kept as well so
// that keyPressEvent() can pick the same button in this plain widget.
void PDFExportSheet::setPrintsByDefault(bool print) {
    m_printsByDefault = print;
    (print ? m_save : m_print)->setDefault(false);
    (print ? m_print : m_save)->setDefault(true);
}

// Equal options return early, so passing the same set again costs no export. Options set before
// the sheet is shown survive, because prepareOnAppear() seeds only a character choice that is
// still empty.
void PDFExportSheet::setOptions(const PDFExportOptions& options) {
    if (options == m_options) {
        return;
    }
    m_options = options;
    optionsChanged();
}

void PDFExportSheet::optionsChanged() {
    // Not covered by the sync inside regeneratePreview(), which returns before reaching it when
    // there is no engine; the controls must show the new options even then.
    syncControls();
    regeneratePreview();
}

void PDFExportSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again. The flag keeps later ones from
    // reading the characters and seeding the selection anew.
    if (!m_appeared) {
        m_appeared = true;
        prepareOnAppear();
    }
}

// Gets the keys that the focused control leaves unhandled. Enter is consumed even when its button
// is disabled, so it does not travel on to the parent widget.
void PDFExportSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        m_cancel->click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QPushButton* target = m_printsByDefault ? m_print : m_save;
        if (target->isEnabled()) {
            target->click();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

// Reads the speaking characters for the two modes that need them and preselects the first one, so
// that the sheet opens with a usable preview. A character or set of performers already in the
// options is kept.
void PDFExportSheet::prepareOnAppear() {
    if (m_mode != Mode::printOrExport) {
        EditorEngine* engine = m_controller ? m_controller->engine() : nullptr;
        if (engine) {
            m_characters = TextSidesPlanner::uniqueCharacters(engine->textStorage());
        }
        PDFExportOptions seeded = m_options;
        if (m_mode == Mode::sides && !seeded.sidesCharacter && !m_characters.empty()) {
            seeded.sidesCharacter = m_characters.front();
        }
        if (m_mode == Mode::cueScript && !seeded.cueScriptCharacters && !m_characters.empty()) {
            seeded.cueScriptCharacters = std::set<QString>{m_characters.front()};
        }
        // Brings the names just read into the picker or the menu even if the options turn out to
        // need no seeding.
        syncControls();
        if (seeded != m_options) {
            m_options = seeded;
            syncControls();
            regeneratePreview();
        }
    }
    // Also serves plain printing, which skips the block above. After a seeded selection it is the
    // second request in a row; its newer token makes the first one lapse, so there is still one
    // export.
    regeneratePreview();
}

// Asks for a preview of the options as they will be when the timer fires. Without an engine it
// changes nothing, and a request already waiting keeps its token.
void PDFExportSheet::regeneratePreview() {
    EditorEngine* engine = m_controller ? m_controller->engine() : nullptr;
    if (!engine) {
        return;
    }
    // The newest token wins: if three changes in one turn take tokens 5, 6 and 7, the timers for 5
    // and 6 find 7 in m_renderToken and return without exporting.
    const int token = ++m_renderToken;
    m_rendering = true;
    syncControls();
    // The export blocks the GUI thread, so it is put off to let the caller finish first. With the
    // sheet as context, the timer does nothing once the sheet is destroyed.
    QTimer::singleShot(0, this, [this, token] {
        if (token != m_renderToken) {
            return;
        }
        // Looked up again because the controller may have another engine, or none, by now. With
        // none, the result stays empty and the old preview is cleared.
        EditorEngine* current = m_controller ? m_controller->engine() : nullptr;
        std::optional<QByteArray> pdf;
        if (current) {
            ++m_exportCount;
            pdf = PDFExporter::exportDocument(*current, m_options);
        }
        // Checked a second time in case a new request came in during the export; its own timer
        // then delivers the result, and m_rendering stays set until that happens.
        if (token != m_renderToken) {
            return;
        }
        m_preview = pdf;
        m_rendering = false;
        if (m_preview) {
            // The PDF document reads from the device after load() returns, so the buffer must
            // outlive this function; as a child of the document it does. It holds the bytes
            // itself, so replacing m_preview later does not disturb it.
            auto* buffer = new QBuffer(m_pdfDocument);
            buffer->setData(*m_preview);
            buffer->open(QIODevice::ReadOnly);
            m_pdfDocument->load(buffer);
        } else {
            m_pdfDocument->close();
        }
        // Comes after m_preview and m_rendering are settled and before the signal, so whoever
        // receives previewChanged() finds the buttons and spinners up to date.
        syncControls();
        emit previewChanged();
    });
}

}  // namespace vivevod
