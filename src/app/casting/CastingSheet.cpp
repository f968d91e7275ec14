/*
 * Shows a modal sheet where the narrator and the characters get voices and, for a rehearsal, the
 * user picks the parts to read. The constructor builds one row per part and keeps its widgets in
 * m_rows; edits go to the casting model, whose changed signal runs refresh() to write the model's
 * state back into those widgets. Voice previews and the current tier belong to the host, and
 * controllerChanged() redraws what depends on them. Done and Cancel both pass through done(),
 * which stops a preview, while m_finished keeps the finishing and cancelling callbacks from both
 * being reported.
 */
#include "casting/CastingSheet.h"

#include "casting/SheetStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vivevod {
namespace {

using namespace sheet_style;
using Narration = LineSegmenter::Narration;

// The narrator shares the row list with the characters under this reserved name, which is also the
// key of its pin.
const QString kNarratorPin = QString::fromLatin1(CastingSheetModel::narratorPin);

// The sheet's small glyphs, drawn in the palette's text colour.
enum class Glyph { play, stop, pin };

// The pixmap has twice the pixels and a device pixel ratio of 2, so it stays sharp on dense
// screens while the painter works in logical units: size 9 gives 18 by 18 pixels, drawn in
// coordinates 0 to 9.
QIcon glyphIcon(Glyph glyph, const QColor& colour, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const qreal s = size;
    switch (glyph) {
        case Glyph::play: {
            QPainterPath path;
            path.moveTo(s * 0.25, s * 0.15);
            path.lineTo(s * 0.85, s * 0.5);
            path.lineTo(s * 0.25, s * 0.85);
            path.closeSubpath();
            painter.drawPath(path);
            break;
        }
        case Glyph::stop:
            painter.drawRoundedRect(QRectF(s * 0.22, s * 0.22, s * 0.56, s * 0.56), 1.5, 1.5);
            break;
        case Glyph::pin: {
            painter.drawEllipse(QRectF(s * 0.3, s * 0.08, s * 0.4, s * 0.4));
            painter.drawRect(QRectF(s * 0.46, s * 0.45, s * 0.08, s * 0.47));
            break;
        }
    }
    return QIcon(pixmap);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The voice menu's face: the voice's name, then its detail in the secondary colour.
class VoiceMenuButton : public QPushButton {
  public:
    // The button has no text of its own: two labels are laid over it, and mouse events must pass
    // through them for a click to open the menu.
    explicit VoiceMenuButton(QWidget* parent) : QPushButton(parent) {
        setFixedWidth(240);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 22, 0);
        row->setSpacing(4);
        m_name = label(QString(), TextStyle::callout, Tone::primary, this, false);
        m_detail = label(QString(), TextStyle::callout, Tone::secondary, this, false);
        for (QLabel* part : {m_name, m_detail}) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(m_name);
        row->addWidget(m_detail, 1);
    }

    // Hides QWidget::show() for this type, so a plain show() on a VoiceMenuButton doesn't compile.
    // The accessible name is set here because the button itself has no text to read out.
    void show(const QString& name, const std::optional<QString>& detail) {
        m_name->setText(name);
        m_detail->setText(detail.value_or(QString()));
        m_detail->setVisible(detail.has_value());
        setAccessibleName(detail ? name + QStringLiteral(", ") + *detail : name);
    }

  private:
    QLabel* m_name;
    QLabel* m_detail;
};

// The parent owns the menu, as setMenu() on a push button doesn't take ownership. The entries are
// filled in once from the model's groups, so voices that appear later aren't added.
QMenu* voiceMenu(const CastingSheetModel& model, QWidget* parent,
                 const std::function<void(const QString&)>& pick) {
    auto* menu = new QMenu(parent);
    for (const CastingSheetModel::VoiceGroup& group : model.voiceGroups()) {
        if (group.title) {
            menu->addSection(*group.title);
        }
        for (const VoiceDescriptor& voice : group.voices) {
            const auto detail = model.voiceDetail(voice.voiceId);
            const QString text = detail ? voice.name + QStringLiteral(" — ") + *detail : voice.name;
            // The action gets copies of the id and of pick, since the caller's function object is
            // gone by the time an entry is chosen.
            const QString id = voice.voiceId;
            menu->addAction(text, parent, [pick, id] { pick(id); });
        }
    }
    return menu;
}

}  // namespace

// ---- SegmentedPicker

SegmentedPicker::SegmentedPicker(const QStringList& titles, int width, QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(width);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(titles[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button, i);
        row->addWidget(button);
        m_segments.push_back(button);
    }
    // idClicked comes from user clicks, not from setChecked(), so setCurrent() can run during a
    // refresh without sending picked() back to the model. A click on the segment already chosen is
    // swallowed. m_current is updated before the signal, so a listener that calls setCurrent() has
    // the last word.
    connect(group, &QButtonGroup::idClicked, this, [this](int index) {
        if (index == m_current) {
            return;
        }
        m_current = index;
        emit picked(index);
    });
}

// Qt ignores an attempt to uncheck the checked button of an exclusive group; the old segment is
// released when the new one gets checked. The loop can therefore run in plain order whichever way
// the choice moves.
void SegmentedPicker::setCurrent(int index) {
    m_current = index;
    for (int i = 0; i < int(m_segments.size()); ++i) {
        QAbstractButton* segment = m_segments[std::size_t(i)];
        segment->setChecked(i == index);
        // The chosen segment also reads as chosen where the style shades it faintly.
        QFont font = segment->font();
        font.setWeight(i == index ? QFont::DemiBold : QFont::Normal);
        segment->setFont(font);
    }
}

QAbstractButton* SegmentedPicker::segment(int index) const {
    return index >= 0 && index < int(m_segments.size()) ? m_segments[std::size_t(index)] : nullptr;
}

// ---- CastingSheet

struct CastingSheet::RowParts {
    QString name;  // kNarratorPin for the narrator
    QWidget* widget = nullptr;
    QCheckBox* readsIt = nullptr;
    QToolButton* pin = nullptr;
    // Like readByYou, hearAs and delivery, this is null in the narrator's row; narration, pace and
    // paceLabel are null in character rows, and readsIt is null unless the user can pick parts to
    // read. Code that walks m_rows has to tell the two kinds apart first.
    QWidget* voiceControls = nullptr;
    QLabel* readByYou = nullptr;
    VoiceMenuButton* voice = nullptr;
    QToolButton* preview = nullptr;
    QPushButton* hearAs = nullptr;
    QLabel* note = nullptr;
    SegmentedPicker* delivery = nullptr;
    SegmentedPicker* narration = nullptr;
    QSlider* pace = nullptr;
    QLabel* paceLabel = nullptr;
};

const QString& CastingSheet::previewSample() {
    static const QString sample = QStringLiteral(
        "The train leaves at nine, and the platform is already empty. Look, I never said it was "
        "your fault. I said it was mine.");
    return sample;
}

// Values closer than 0.03 to normal speed snap to it, the rest round to hundredths, and the result
// is held between 0.8 and 1.5: 1.02 gives 1.0, 1.237 gives 1.24 and 1.6 gives 1.5.
double CastingSheet::snappedPace(double value) {
    double snapped = std::abs(value - 1.0) < 0.03 ? 1.0 : std::round(value * 100.0) / 100.0;
    return std::clamp(snapped, 0.8, 1.5);
}

// The model and the host are kept as references and must outlive the sheet. showsMeColumn()
// settles the title, the check boxes and the primary button's caption once, so it has to stay the
// same while the sheet is open.
CastingSheet::CastingSheet(CastingSheetModel& model, CastingSheetHost& host, Actions actions,
                           QWidget* parent)
    : QDialog(parent), m_model(model), m_host(host), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("castingSheet"));
    setWindowTitle(m_model.showsMeColumn() ? QStringLiteral("Rehearse") : QStringLiteral("Cast"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(620, 520);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildHeader(root);
    root->addWidget(divider(this));
    buildList(root);
    root->addWidget(divider(this));
    buildFooter(root);
    // Connected and first run after the three build steps, because refresh() writes to widgets of
    // the header, list and footer without null checks.
    connect(&m_model, &CastingSheetModel::changed, this, &CastingSheet::refresh);
    refresh();
    controllerChanged();
}

// Defined where RowParts is complete, which destroying the row pointers requires. The widgets
// themselves belong to their Qt parents.
CastingSheet::~CastingSheet() = default;

void CastingSheet::buildHeader(QVBoxLayout* root) {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 18, 20, 12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    const QString title =
        m_model.showsMeColumn() ? QStringLiteral("Rehearse ") + m_model.title() : m_model.title();
    titles->addWidget(label(title, TextStyle::headline, Tone::primary, this, false));
    m_subtitle = label(QString(), TextStyle::caption, Tone::secondary, this, false);
    m_subtitle->setObjectName(QStringLiteral("castingSubtitle"));
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    auto* tierColumn = new QVBoxLayout;
    tierColumn->setSpacing(2);
    m_tier = new SegmentedPicker({QStringLiteral("On this computer"), QStringLiteral("Cloud")}, 200,
                                 this);
    m_tier->setObjectName(QStringLiteral("castingTier"));
    m_tier->setAccessibleName(QStringLiteral("Voices"));
    tierColumn->addWidget(m_tier, 0, Qt::AlignRight);
    m_tierNote = label(QString(), TextStyle::smallCaption, Tone::tertiary, this, false);
    tierColumn->addWidget(m_tierNote, 0, Qt::AlignRight);
    header->addLayout(tierColumn);
    root->addLayout(header);
    connect(m_tier, &SegmentedPicker::picked, this, [this](int index) {
        // The host's tier stays shown until the presenter switches it.
        const VoiceTier picked = allVoiceTiers[std::size_t(index)];
        // The click has already moved the highlight, so it is put back first; nothing here touches
        // the sheet after the callback, which receives the tier saved above.
        m_tier->setCurrent(m_host.tier() == VoiceTier::cloud ? 1 : 0);
        if (m_actions.onTierChange) {
            m_actions.onTierChange(picked);
        }
    });
}

// Runs once, from the constructor: rows aren't added or removed later, so a different set of parts
// needs a new sheet. The content widget is created without a parent and handed to the scroll area,
// which takes ownership.
void CastingSheet::buildList(QVBoxLayout* root) {
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("castList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 10, 20, 10);
    column->setSpacing(0);
    column->addWidget(buildNarratorRow());
    column->addSpacing(6);
    column->addWidget(divider(content));
    column->addSpacing(6);
    for (const CastingSheetModel::Row& row : m_model.mainRows()) {
        column->addWidget(buildCharacterRow(row));
        auto* rule = new QHBoxLayout;
        rule->setContentsMargins(leadingSlotWidth + 12, 0, 0, 0);
        rule->addWidget(divider(content));
        column->addLayout(rule);
    }
    const auto bitParts = m_model.bitPartRows();
    // Without bit parts the toggle and its box aren't created, which setBitPartsExpanded() checks
    // for. The group starts folded, but its rows are already in m_rows and get refreshed like the
    // others.
    if (!bitParts.empty()) {
        column->addSpacing(8);
        auto* group = new QWidget(content);
        auto* groupColumn = new QVBoxLayout(group);
        groupColumn->setContentsMargins(leadingSlotWidth + 12, 0, 0, 0);
        groupColumn->setSpacing(0);
        m_bitPartsToggle = new QToolButton(group);
        m_bitPartsToggle->setObjectName(QStringLiteral("bitPartsToggle"));
        m_bitPartsToggle->setText(m_model.bitPartsLabel());
        m_bitPartsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_bitPartsToggle->setAutoRaise(true);
        m_bitPartsToggle->setCheckable(true);
        m_bitPartsToggle->setArrowType(Qt::RightArrow);
        QFont font = m_bitPartsToggle->font();
        font.setWeight(QFont::Medium);
        m_bitPartsToggle->setFont(font);
        groupColumn->addWidget(m_bitPartsToggle, 0, Qt::AlignLeft);
        m_bitPartsBox = new QWidget(group);
        auto* boxColumn = new QVBoxLayout(m_bitPartsBox);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(0);
        for (const CastingSheetModel::Row& row : bitParts) {
            boxColumn->addWidget(buildCharacterRow(row));
        }
        m_bitPartsBox->setVisible(false);
        groupColumn->addWidget(m_bitPartsBox);
        column->addWidget(group);
        connect(m_bitPartsToggle, &QToolButton::toggled, this,
                [this](bool on) { setBitPartsExpanded(on); });
    }
    column->addStretch(1);
    m_scroll->setWidget(content);
    root->addWidget(m_scroll, 1);
}

void CastingSheet::buildFooter(QVBoxLayout* root) {
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    auto* recast = new QPushButton(QStringLiteral("Re-cast automatically"), this);
    recast->setObjectName(QStringLiteral("recastAutomatically"));
    // A push button in a dialog becomes the default while focused unless autoDefault is off;
    // turning it off keeps Enter from starting a re-cast.
    recast->setAutoDefault(false);
    recast->setToolTip(QStringLiteral("Re-run the auto-caster; pinned parts keep their voices"));
    connect(recast, &QPushButton::clicked, this, [this] { m_model.recastAutomatically(); });
    footer->addWidget(recast);
    m_footerNote = label(QString(), TextStyle::caption, Tone::secondary, this, false);
    m_footerNote->setObjectName(QStringLiteral("castingFooterNote"));
    footer->addWidget(m_footerNote);
    footer->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_primary = new QPushButton(
        m_model.showsMeColumn() ? QStringLiteral("Start rehearsal") : QStringLiteral("Done"), this);
    m_primary->setDefault(true);
    footer->addWidget(m_cancel);
    footer->addWidget(m_primary);
    root->addLayout(footer);
    connect(m_cancel, &QPushButton::clicked, this, &CastingSheet::reject);
    connect(m_primary, &QPushButton::clicked, this, [this] {
        // m_finished blocks a second finish, such as a click after withdraw(), and makes a later
        // reject() silent. accept() reaches done(), so the preview is stopped and the sheet closed
        // before onDone runs; nothing touches the sheet after that callback.
        if (m_finished || !m_primary->isEnabled()) {
            return;
        }
        m_finished = true;
        accept();
        if (m_actions.onDone) {
            m_actions.onDone();
        }
    });
}

// The returned widget has no parent until buildList() adds it to the column's layout. Its RowParts
// goes into m_rows, where refresh() recognizes it by kNarratorPin.
QWidget* CastingSheet::buildNarratorRow() {
    auto parts = std::make_unique<RowParts>();
    parts->name = kNarratorPin;
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("row.") + kNarratorPin);
    parts->widget = widget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addSpacing(leadingSlotWidth);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    nameRow->addWidget(
        label(QStringLiteral("Narrator"), TextStyle::bodySemibold, Tone::primary, widget, false));
    parts->pin = new QToolButton(widget);
    nameRow->addWidget(parts->pin);
    nameRow->addStretch(1);
    names->addLayout(nameRow);
    names->addWidget(label(QStringLiteral("Headings, action, transitions"), TextStyle::caption,
                           Tone::secondary, widget));
    names->addStretch(1);
    auto* nameBox = new QWidget(widget);
    nameBox->setFixedWidth(150);
    nameBox->setLayout(names);
    names->setContentsMargins(0, 0, 0, 0);
    row->addWidget(nameBox, 0, Qt::AlignTop);

    auto* voices = new QVBoxLayout;
    voices->setSpacing(6);
    auto* voiceRow = new QHBoxLayout;
    voiceRow->setSpacing(6);
    parts->voice = new VoiceMenuButton(widget);
    parts->voice->setMenu(
        voiceMenu(m_model, parts->voice, [this](const QString& id) { m_model.setNarrator(id); }));
    voiceRow->addWidget(parts->voice);
    parts->preview = new QToolButton(widget);
    voiceRow->addWidget(parts->preview);
    voiceRow->addStretch(1);
    voices->addLayout(voiceRow);
    parts->note = label(QString(), TextStyle::caption, Tone::secondary, widget, false);
    voices->addWidget(parts->note);
    // The titles follow the order of LineSegmenter::allNarrations, which turns a click into a
    // value, and of the enum's numbers, which refresh() casts back to an index. These have to
    // change together.
    parts->narration = new SegmentedPicker(
        {QStringLiteral("Full"), QStringLiteral("Headings only"), QStringLiteral("Dialogue only")},
        260, widget);
    parts->narration->setAccessibleName(QStringLiteral("Narration"));
    parts->narration->setToolTip(
        QStringLiteral("Narration is most of the words: the biggest length and cost lever"));
    voices->addWidget(parts->narration);
    auto* paceRow = new QHBoxLayout;
    paceRow->setSpacing(8);
    paceRow->addWidget(
        label(QStringLiteral("Pace"), TextStyle::caption, Tone::secondary, widget, false));
    parts->pace = new QSlider(Qt::Horizontal, widget);
    parts->pace->setObjectName(QStringLiteral("castingPace"));
    // Whole hundredths of the pace: 80 to 150 stand for 0.80 to 1.50, the same bounds
    // snappedPace() enforces.
    parts->pace->setRange(80, 150);
    parts->pace->setFixedWidth(180);
    paceRow->addWidget(parts->pace);
    parts->paceLabel = label(QString(), TextStyle::caption, Tone::secondary, widget, false);
    parts->paceLabel->setFixedWidth(40);
    paceRow->addWidget(parts->paceLabel);
    paceRow->addStretch(1);
    voices->addLayout(paceRow);
    row->addLayout(voices);
    row->addStretch(1);

    RowParts* p = parts.get();
    connect(p->pin, &QToolButton::clicked, this, [this] { m_model.unpin(kNarratorPin); });
    connect(p->preview, &QToolButton::clicked, this, [this] {
        // Read at click time, so the preview follows the latest casting. The comparison is by
        // voice id: if another row started the same voice, this button stops it.
        const auto narrator = m_model.casting().narrator;
        if (!narrator) {
            return;
        }
        if (m_host.previewingVoiceId() == narrator->voiceId) {
            m_host.stopVoicePreview();
        } else {
            m_host.previewVoice(*narrator, previewSample());
        }
    });
    connect(p->narration, &SegmentedPicker::picked, this, [this](int index) {
        m_model.setEffectiveNarration(LineSegmenter::allNarrations[std::size_t(index)]);
    });
    // Slider value 102 becomes 1.02 and snaps to 1.0; when the model reports the change, refresh()
    // moves the handle back to 100.
    connect(p->pace, &QSlider::valueChanged, this,
            [this](int value) { m_model.setPace(snappedPace(value / 100.0)); });
    m_rows.push_back(std::move(parts));
    return widget;
}

QWidget* CastingSheet::buildCharacterRow(const CastingSheetModel::Row& source) {
    auto parts = std::make_unique<RowParts>();
    parts->name = source.name;
    const QString shown = CastingSheetModel::capitalized(source.name);
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("row.") + source.name);
    parts->widget = widget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    if (m_model.showsMeColumn()) {
        parts->readsIt = new QCheckBox(widget);
        parts->readsIt->setFixedWidth(leadingSlotWidth);
        parts->readsIt->setToolTip(QStringLiteral("I read ") + shown);
        parts->readsIt->setAccessibleName(QStringLiteral("I read ") + shown);
        row->addWidget(parts->readsIt, 0, Qt::AlignTop);
    } else {
        row->addSpacing(leadingSlotWidth);
    }

    auto* nameBox = new QWidget(widget);
    nameBox->setFixedWidth(150);
    auto* names = new QVBoxLayout(nameBox);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    nameRow->addWidget(label(shown, TextStyle::bodySemibold, Tone::primary, nameBox, false));
    parts->pin = new QToolButton(nameBox);
    nameRow->addWidget(parts->pin);
    nameRow->addStretch(1);
    names->addLayout(nameRow);
    names->addWidget(label(source.lineCount == 1 ? QStringLiteral("1 line")
                                                 : QStringLiteral("%1 lines").arg(source.lineCount),
                           TextStyle::caption, Tone::secondary, nameBox, false));
    if (source.hint) {
        names->addWidget(label(*source.hint, TextStyle::caption, Tone::tertiary, nameBox, false));
    }
    names->addStretch(1);
    row->addWidget(nameBox, 0, Qt::AlignTop);

    auto* voiceColumn = new QVBoxLayout;
    voiceColumn->setSpacing(6);
    // This label and voiceControls share one place in the column; refresh() shows one or the
    // other, depending on whether the user reads the part.
    parts->readByYou =
        label(QStringLiteral("read by you"), TextStyle::callout, Tone::secondary, widget, false);
    parts->readByYou->setFixedWidth(240);
    parts->readByYou->setAccessibleName(shown + QStringLiteral(" is read by you"));
    voiceColumn->addWidget(parts->readByYou);
    parts->voiceControls = new QWidget(widget);
    auto* controls = new QVBoxLayout(parts->voiceControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(6);
    auto* voiceRow = new QHBoxLayout;
    voiceRow->setSpacing(6);
    // The connections below outlive this call, so they capture a copy of the name rather than the
    // row reference.
    const QString name = source.name;
    parts->voice = new VoiceMenuButton(parts->voiceControls);
    parts->voice->setMenu(voiceMenu(m_model, parts->voice,
                                    [this, name](const QString& id) { m_model.assign(id, name); }));
    voiceRow->addWidget(parts->voice);
    parts->preview = new QToolButton(parts->voiceControls);
    voiceRow->addWidget(parts->preview);
    parts->hearAs = new QPushButton(QStringLiteral("Hear as ") + shown, parts->voiceControls);
    parts->hearAs->setFlat(true);
    parts->hearAs->setAutoDefault(false);
    parts->hearAs->setCursor(Qt::PointingHandCursor);
    QPalette link = parts->hearAs->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    parts->hearAs->setPalette(link);
    voiceRow->addWidget(parts->hearAs);
    voiceRow->addStretch(1);
    controls->addLayout(voiceRow);
    parts->note =
        label(QString(), TextStyle::caption, Tone::secondary, parts->voiceControls, false);
    controls->addWidget(parts->note);
    // As with narration, the titles must keep the order of delivery::allCases and of the values
    // refresh() casts to an index.
    parts->delivery = new SegmentedPicker(
        {QStringLiteral("Expressive"), QStringLiteral("Natural"), QStringLiteral("Steady")}, 260,
        parts->voiceControls);
    parts->delivery->setAccessibleName(QStringLiteral("Delivery"));
    controls->addWidget(parts->delivery);
    voiceColumn->addWidget(parts->voiceControls);
    row->addLayout(voiceColumn);
    row->addStretch(1);

    RowParts* p = parts.get();
    if (p->readsIt != nullptr) {
        // Uses clicked rather than toggled: refresh() calls setChecked(), and reacting to that
        // would toggle the part in the model again.
        connect(p->readsIt, &QCheckBox::clicked, this, [this, name] { m_model.toggleMe(name); });
    }
    connect(p->pin, &QToolButton::clicked, this, [this, name] { m_model.unpin(name); });
    // Looks the part up anew at each click and returns a copy, so no connection holds on to a
    // casting entry that may have been replaced; empty while the part has no voice.
    const auto assignment = [this, name]() -> std::optional<VoiceAssignment> {
        const auto& characters = m_model.casting().characters;
        const auto found = characters.find(name);
        return found == characters.end() ? std::nullopt
                                         : std::optional<VoiceAssignment>(found->second);
    };
    connect(p->preview, &QToolButton::clicked, this, [this, assignment] {
        const auto current = assignment();
        if (!current) {
            return;
        }
        if (m_host.previewingVoiceId() == current->voiceId) {
            m_host.stopVoicePreview();
        } else {
            m_host.previewVoice(*current, previewSample());
        }
    });
    // Speaks the part's sample line in its voice. Unlike the preview button, it doesn't turn into
    // a stop button: a second click asks the host for the preview again.
    connect(p->hearAs, &QPushButton::clicked, this, [this, assignment, name] {
        const auto current = assignment();
        const auto sample = m_model.sampleLine(name);
        if (current && sample) {
            m_host.previewVoice(*current, *sample);
        }
    });
    connect(p->delivery, &SegmentedPicker::picked, this, [this, name](int index) {
        m_model.setDelivery(delivery::allCases[std::size_t(index)], name);
    });
    m_rows.push_back(std::move(parts));
    return widget;
}

QWidget* CastingSheet::rowWidget(const QString& name) const {
    for (const auto& parts : m_rows) {
        if (parts->name == name) {
            return parts->widget;
        }
    }
    return nullptr;
}

void CastingSheet::setBitPartsExpanded(bool expanded) {
    if (m_bitPartsToggle == nullptr) {
        return;
    }
    m_bitPartsExpanded = expanded;
    // setChecked() emits toggled, which calls this method once more when the state really changes.
    // The inner call finds the button already set, so no further signal is sent and the recursion
    // ends there.
    m_bitPartsToggle->setChecked(expanded);
    m_bitPartsToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_bitPartsBox->setVisible(expanded);
}

// Writes the model's state into the widgets without feeding it back: pickers and check boxes react
// to clicks alone, and the slider is written with its signals blocked. A new control has to keep
// to this, or a refresh would edit the model.
void CastingSheet::refresh() {
    m_subtitle->setText(m_model.showsMeColumn() ? m_model.partsSummary()
                                                : m_model.speakingSummary());
    const QColor muted = palette().color(QPalette::WindowText);
    const QIcon pin = glyphIcon(Glyph::pin, muted, 9);
    const std::optional<double> price = m_model.creditsPerLine();
    for (const auto& parts : m_rows) {
        const bool narrator = parts->name == kNarratorPin;
        // Stays empty for a part with no voice yet; the row then offers "Choose a voice…" with its
        // preview button disabled.
        std::optional<VoiceAssignment> assignment;
        if (narrator) {
            assignment = m_model.casting().narrator;
        } else if (const auto found = m_model.casting().characters.find(parts->name);
                   found != m_model.casting().characters.end()) {
            assignment = found->second;
        }
        parts->pin->setVisible(m_model.pinned().contains(parts->name));
        parts->pin->setIcon(pin);
        parts->pin->setAutoRaise(true);
        parts->pin->setToolTip(
            QStringLiteral("Cast by hand — kept by Re-cast automatically. Click to unpin."));
        parts->pin->setAccessibleName(QStringLiteral("Pinned; unpin"));
        parts->voice->show(
            assignment ? m_model.voiceName(assignment->voiceId) : QStringLiteral("Choose a voice…"),
            assignment ? m_model.voiceDetail(assignment->voiceId) : std::nullopt);
        parts->preview->setEnabled(assignment.has_value());
        std::optional<QString> note;
        if (narrator) {
            note = CastingSheetModel::regenerationNote(m_model.narrationRegeneratingLines(), price);
            parts->narration->setCurrent(int(m_model.effectiveNarration()));
            // Rounded rather than cut, since 1.15 times 100 comes out slightly below 115 in
            // floating point and would land on 114.
            const int pace = int(std::lround(m_model.casting().pace * 100));
            if (parts->pace->value() != pace) {
                // Without the blocker, setValue() would emit valueChanged and call setPace() in
                // the middle of a refresh.
                const QSignalBlocker block(parts->pace);
                parts->pace->setValue(pace);
            }
            parts->paceLabel->setText(CastingSheetModel::paceText(m_model.casting().pace));
        } else {
            const bool mine = m_model.me().contains(parts->name);
            if (parts->readsIt != nullptr) {
                parts->readsIt->setChecked(mine);
            }
            parts->readByYou->setVisible(mine);
            parts->voiceControls->setVisible(!mine);
            qsizetype lines = m_model.regeneratingLines(parts->name);
            // The focused character's session line count stands in when nothing is due to
            // regenerate: with 0 regenerating and 12 session lines, the note is made for 12.
            if (lines == 0 && m_model.focusCharacter() == parts->name) {
                lines = m_model.sessionLineCount(parts->name);
            }
            note = CastingSheetModel::regenerationNote(lines, price);
            const auto sample = m_model.sampleLine(parts->name);
            // Needs a provider other than the cloud one, a line to speak and a voice to speak it;
            // the click handler checks the last two again.
            parts->hearAs->setVisible(m_model.providerId() != QLatin1String("cloud") && sample &&
                                      assignment);
            parts->hearAs->setToolTip(sample.value_or(QString()));
            parts->delivery->setCurrent(int(m_model.delivery(parts->name)));
            parts->delivery->setEnabled(assignment.has_value());
        }
        parts->note->setText(note.value_or(QString()));
        parts->note->setAccessibleName(note.value_or(QString()));
        parts->note->setVisible(note.has_value());
    }
    const auto total = CastingSheetModel::regenerationNote(m_model.totalRegeneratingLines(), price);
    m_footerNote->setText(total.value_or(QString()));
    m_footerNote->setVisible(total.has_value());
    // Blocked while a replacement is awaited. A rehearsal also needs at least one part read by the
    // user; plain casting has no such condition.
    m_primary->setEnabled(!m_awaitingReplacement &&
                          (!m_model.showsMeColumn() || !m_model.me().empty()));
    controllerChanged();
}

// Nothing here listens to the host, so this has to be called when its tier, catalog or preview
// changes. refresh() ends with it as well, because the preview icons also depend on which voice
// each row has.
void CastingSheet::controllerChanged() {
    const bool cloud = m_host.hasCloudCatalog();
    m_tier->setCurrent(m_host.tier() == VoiceTier::cloud ? 1 : 0);
    m_tier->setEnabled(cloud && !m_awaitingReplacement);
    m_tierNote->setText(cloud ? QStringLiteral("Cloud voices use credits")
                              : QStringLiteral("Cloud voices · Coming later"));
    const std::optional<QString> previewing = m_host.previewingVoiceId();
    const QColor text = palette().color(QPalette::ButtonText);
    for (const auto& parts : m_rows) {
        std::optional<VoiceAssignment> assignment;
        if (parts->name == kNarratorPin) {
            assignment = m_model.casting().narrator;
        } else if (const auto found = m_model.casting().characters.find(parts->name);
                   found != m_model.casting().characters.end()) {
            assignment = found->second;
        }
        // Compared by voice id, so rows that share the playing voice all show the stop icon. With
        // no preview running the optional is empty and matches nothing.
        const bool playing = assignment && previewing == assignment->voiceId;
        parts->preview->setIcon(glyphIcon(playing ? Glyph::stop : Glyph::play, text, 16));
        parts->preview->setIconSize(QSize(16, 16));
        parts->preview->setToolTip(playing ? QStringLiteral("Stop")
                                           : QStringLiteral("Preview this voice"));
        parts->preview->setAccessibleName(playing ? QStringLiteral("Stop preview")
                                                  : QStringLiteral("Preview voice"));
    }
}

void CastingSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_scrolledToFocus) {
        return;
    }
    // Set even when there is no focus character, so hiding the sheet and showing it again leaves
    // the user's scroll position alone.
    m_scrolledToFocus = true;
    const std::optional<QString> focus = m_model.focusCharacter();
    if (!focus) {
        return;
    }
    // A focused bit part sits in the folded box, which must be opened before scrolling so that its
    // row takes part in the layout.
    for (const CastingSheetModel::Row& row : m_model.bitPartRows()) {
        if (row.name == *focus) {
            setBitPartsExpanded(true);
        }
    }
    // Waits for the event loop, as row positions may not be final during the show event; the call
    // is dropped if the sheet is destroyed first.
    QTimer::singleShot(0, this, &CastingSheet::scrollToFocus);
}

void CastingSheet::scrollToFocus() {
    const std::optional<QString> focus = m_model.focusCharacter();
    QWidget* target = focus ? rowWidget(*focus) : nullptr;
    if (target == nullptr || m_scroll->widget() == nullptr) {
        return;
    }
    m_scroll->widget()->adjustSize();
    const QPoint inContent = target->mapTo(m_scroll->widget(), QPoint(0, 0));
    // Puts the middle of the row at the middle of the viewport: a row at 600 with height 80 in a
    // viewport of 400 gives 600 + 40 - 200 = 440. A row near the top gives a negative number,
    // which the scroll bar clamps to its minimum.
    const int centre = inContent.y() + target->height() / 2 - m_scroll->viewport()->height() / 2;
    m_scroll->verticalScrollBar()->setValue(centre);
}

// Freezes the tier picker and the primary button through refresh(), while Cancel keeps working.
// Nothing here clears the flag, so they stay disabled for the rest of the sheet's life.
void CastingSheet::awaitReplacement() {
    if (!m_awaitingReplacement) {
        m_awaitingReplacement = true;
        refresh();
    }
}

// Closes the sheet without reporting a cancel: close() on a visible dialog ends in reject(), which
// finds m_finished already set and skips onCancel.
void CastingSheet::withdraw() {
    m_finished = true;
    close();
}

void CastingSheet::reject() {
    // The old flag is saved before it is set, so a cancel is reported once, and not after Done or
    // withdraw(). The callback comes last, when the dialog has already closed.
    const bool finished = m_finished;
    m_finished = true;
    QDialog::reject();
    if (!finished && m_actions.onCancel) {
        m_actions.onCancel();
    }
}

void CastingSheet::done(int result) {
    // Every way out (Done, Cancel, Escape, closing the window) ends a playing preview.
    if (!m_previewStopped) {
        // Set before the host is called, so a repeated or nested pass through done() doesn't ask
        // it to stop again.
        m_previewStopped = true;
        m_host.stopVoicePreview();
    }
    QDialog::done(result);
}

}  // namespace vivevod
