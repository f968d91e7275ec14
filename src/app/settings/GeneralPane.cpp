/*
 * Builds two settings panes from titled toggles, each tied to a key in the user defaults.
 * addToggle makes a toggle with its caption, and paneLayout gives a pane its form. The theme
 * picker of GeneralPane takes another path: a click sets the theme in the ThemeStore, and the
 * store's signal brings the checked segment into line. EditingPane has no such state and is filled
 * from a table.
 */
#include "settings/GeneralPane.h"

#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "settings/SettingsForm.h"
#include "windowing/AccessibleRole.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vivevod {

namespace {

// One toggle as plain literals. The key names the stored setting, so changing it would lose touch
// with values already saved. unsetValue is the state for a key with no stored value, as with the
// title page row, whose false matches its "Off by default".
struct ToggleRow {
    const char* title;
    const char* key;
    bool unsetValue;
    const char* caption;
};

void addToggle(QVBoxLayout* section, const ToggleRow& row, UserDefaults& defaults) {
    section->addWidget(new BoundToggle(QString::fromUtf8(row.title), QString::fromLatin1(row.key),
                                       row.unsetValue, defaults));
    // Captions contain dashes, arrows and other characters beyond ASCII, so they must be decoded
    // as UTF-8; the keys are plain ASCII.
    SettingsForm::addCaption(section, QString::fromUtf8(row.caption));
}

// Hands the form back through the reference, which is why callers declare a null pointer first.
// The pane owns both the layout and the form.
QVBoxLayout* paneLayout(QWidget* pane, SettingsForm*& form) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    form = new SettingsForm(pane);
    layout->addWidget(form);
    return layout;
}

}  // namespace

GeneralPane::GeneralPane(ThemeStore& themes, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_themes(themes) {
    setObjectName(QStringLiteral("GeneralPane"));
    SettingsForm* form = nullptr;
    paneLayout(this, form);

    QVBoxLayout* appearance = form->addSection(tr("Appearance"));
    auto* pickerRow = new QHBoxLayout;
    // The label and the segments are made without a parent; Qt gives them one when their layouts
    // become part of the pane.
    pickerRow->addWidget(new QLabel(tr("Theme")));
    pickerRow->addStretch(1);
    // A segmented control: adjacent checkable buttons, one checked.
    auto* segments = new QWidget;
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    // The group coordinates the buttons but doesn't own them. Being exclusive, it keeps the
    // checked segment checked when it is clicked again.
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    for (const Theme& theme : Theme::all()) {
        auto* segment = new QToolButton;
        // One of several: a screen reader meets radio buttons, not check boxes.
        AccessibleRole::set(segment, QAccessible::RadioButton);
        segment->setText(theme.displayName);
        segment->setCheckable(true);
        segment->setAutoRaise(false);
        segment->setObjectName(QStringLiteral("theme.") + theme.id);
        // The group's signal passes just the button, so the button carries its theme's id. The
        // click handler and themeSegment read this same property name, and all three must agree.
        segment->setProperty("vivevod.themeID", theme.id);
        m_segments->addButton(segment);
        segmentsLayout->addWidget(segment);
    }
    pickerRow->addWidget(segments);
    appearance->addLayout(pickerRow);
    SettingsForm::addCaption(appearance, tr("Switches paper, workspace, and chrome colors."));
    // Checks the current theme's segment at once, since the store's signal comes only with a later
    // change.
    refreshTheme();
    // buttonClicked follows user clicks and not setChecked, so refreshTheme can move the check
    // without setting the theme again.
    connect(m_segments, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* segment) {
        const QString id = segment->property("vivevod.themeID").toString();
        // Clicking the segment of the theme already selected leaves the store untouched.
        if (id != m_themes.selectedID()) {
            m_themes.set(Theme::byID(id));
        }
    });
    // Keeps the picker right when the theme is changed from somewhere else while the pane exists.
    connect(&m_themes, &ThemeStore::selectedIDChanged, this, &GeneralPane::refreshTheme);

    QVBoxLayout* layoutSection = form->addSection(tr("Layout"));
    addToggle(layoutSection,
              {"Outline drawer", "vivevod.outlineDrawerVisible", true,
               "Show the scene navigator sidebar. Toggle anytime with Ctrl+[."},
              defaults);
    addToggle(layoutSection,
              {"Show title page on canvas", "vivevod.titlePageVisible", false,
               "Render the title page block above page 1. Off by default — metadata still ships "
               "to PDF / preview, and you can edit it any time with Ctrl+Alt+T or View ▸ Edit "
               "Title Page…"},
              defaults);

    QVBoxLayout* saving = form->addSection();
    addToggle(saving,
              {"Autosave changes", "vivevod.autosaveEnabled", true,
               "Save edits to disk automatically a couple seconds after you stop typing. When "
               "off, you'll be prompted to save before closing a document with unsaved changes."},
              defaults);
    addToggle(saving,
              {"Warn before quitting", "vivevod.confirmBeforeQuit", false,
               "Ask for confirmation when you press Ctrl+Q or choose Quit from the menu. Useful "
               "if you sometimes hit Ctrl+Q by accident."},
              defaults);
}

// Searches the buttons by their stored id and answers null for an id that has no segment.
QAbstractButton* GeneralPane::themeSegment(const QString& id) const {
    for (QAbstractButton* segment : m_segments->buttons()) {
        if (segment->property("vivevod.themeID").toString() == id) {
            return segment;
        }
    }
    return nullptr;
}

void GeneralPane::refreshTheme() {
    // For an unknown id the check stays where it was. Otherwise the exclusive group unchecks the
    // previous segment by itself.
    if (QAbstractButton* selected = themeSegment(m_themes.selectedID())) {
        selected->setChecked(true);
    }
}

EditingPane::EditingPane(UserDefaults& defaults, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("EditingPane"));
    SettingsForm* form = nullptr;
    paneLayout(this, form);
    // The order here is the order on screen. A new editing setting needs just another row, with a
    // key of its own.
    static const ToggleRow rows[] = {
        {"Tab cycles element types", "vivevod.tabCyclesElementType", true,
         "Tab walks the current paragraph through Action → Scene → Character → Dialog → "
         "Parenthetical → Transition. Shift+Tab cycles backward. When off, Tab inserts a literal "
         "tab."},
        {"Show Fountain markers", "vivevod.showFountainMarkers", true,
         "Render the leading Fountain force marker (.@!>~) on forced paragraphs whose content "
         "wouldn't auto-classify to that type without it. When off, the markers are dimmed."},
        {"Check spelling", "vivevod.spellcheckEnabled", true,
         "Underline misspelled words in Action and Dialog paragraphs. Skips Scene Headings, "
         "Character cues, and Transitions where ALL CAPS / abbreviations are intentional."},
        {"Auto-insert (CONT'D) on repeat cues", "vivevod.continuationCueAutoInsert", true,
         "When the same character speaks again after intervening action in the same scene, "
         "append (CONT'D) to the cue automatically. Standard screenplay convention (Final Draft, "
         "Highland, Beat). Compares the full cue text — MAX and MAX (V.O.) are treated as "
         "distinct."},
        {"Show voice-drift hints", "vivevod.voiceDriftHintsEnabled", false,
         "Underline dialogue lines whose rhythm or tone drifts from the speaking character's "
         "baseline. Hover a flagged line to see why. Turn off if hints feel noisy on a working "
         "draft."},
    };
    for (const ToggleRow& row : rows) {
        // Each row gets its own untitled section, unlike the Layout toggles of GeneralPane, which
        // share one.
        addToggle(form->addSection(), row, defaults);
    }
}

}  // namespace vivevod
