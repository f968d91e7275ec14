#include "outline/CharactersTab.h"

#include "NotificationCenter.h"
#include "Theme.h"
#include "ThemeStore.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/CharacterStatistics.h"
#include "editor/view/SymbolPainter.h"
#include "outline/FormParts.h"
#include "outline/HighlightPalette.h"
#include "outline/NavigatorSupport.h"
#include "text/ScreenplayText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace vivevod {

namespace {

const Theme& tabTheme() {
    return ThemeStore::shared().current();
}

QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

// The share bar: the divider track with the swatch colour (accent while clear) over it.
class ShareBar final : public QWidget {
  public:
    explicit ShareBar(QWidget* parent) : QWidget(parent) { setFixedHeight(4); }
    void set(double share, QColor color) {
        m_share = share;
        m_color = color;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(NavigatorSupport::faded(tabTheme().divider, 0.5));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
        painter.setBrush(m_color.alpha() == 0 ? QColor(tabTheme().accent) : m_color);
        const double w = std::max(2.0, double(width()) * m_share / 100.0);
        painter.drawRoundedRect(QRectF(0, 0, w, height()), 3, 3);
    }

  private:
    double m_share = 0;
    QColor m_color;
};

// A button drawing one of the chrome symbols.
class SymbolButton final : public QToolButton {
  public:
    SymbolButton(QString symbol, QWidget* parent)
        : QToolButton(parent), m_symbol(std::move(symbol)) {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme& t = tabTheme();
        painter.setPen(QPen(QColor(t.divider), 0.5));
        painter.setBrush(NavigatorSupport::faded(t.chromeText, 0.06));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        SymbolPainter::draw(painter, m_symbol, QRectF(6, 6, 10, 10), t.chromeMutedText);
    }

  private:
    QString m_symbol;
};

// The swatch circle of the header, or a palette cell.
class SwatchButton final : public QToolButton {
  public:
    SwatchButton(QWidget* parent, int size, bool cell) : QToolButton(parent), m_cell(cell) {
        setFixedSize(size, size);
        setCursor(Qt::PointingHandCursor);
    }
    void set(QColor color, bool none, bool selected) {
        m_color = color;
        m_none = none;
        m_selected = selected;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme& t = tabTheme();
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (!m_cell) {
            painter.setPen(QPen(QColor(t.divider), 1));
            painter.setBrush(m_color.alpha() == 0 ? NavigatorSupport::faded(t.divider, 0.5)
                                                  : m_color);
            painter.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        if (m_none) {
            painter.setPen(QPen(QColor(t.divider), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r, 5, 5);
            SymbolPainter::draw(painter, QStringLiteral("xmark"), r.adjusted(6, 6, -6, -6),
                                t.chromeMutedText);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_color);
            painter.drawRoundedRect(r, 5, 5);
        }
        if (m_selected) {
            painter.setPen(QPen(QColor(t.chromeText), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r, 5, 5);
        }
    }

  private:
    bool m_cell;
    QColor m_color;
    bool m_none = false;
    bool m_selected = false;
};

// The age key: a whole base-10 number with at most one leading sign, else 0.
std::int64_t ageKey(const std::optional<QString>& age) {
    if (!age || age->isEmpty()) {
        return 0;
    }
    QStringView digits(*age);
    bool negative = false;
    if (digits.front() == u'+' || digits.front() == u'-') {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) {
        return 0;
    }
    std::int64_t value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
        if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
            return 0;  // does not read as a number of this size
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? -value : value;
}

}  // namespace

// ---------------------------------------------------------------- row

CharacterRow::CharacterRow(EditorController* controller, NotificationCenter& center,
                           QWidget* parent)
    : QWidget(parent), m_controller(controller), m_center(center) {
    setObjectName(QStringLiteral("characterRow"));
    setAttribute(Qt::WA_StyledBackground);
    auto* rowLayout = new QVBoxLayout(this);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 8, 14, 8);
    header->setSpacing(8);
    m_name = new QPushButton(this);
    m_name->setObjectName(QStringLiteral("characterName"));
    m_name->setFlat(true);
    m_name->setCursor(Qt::PointingHandCursor);
    m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* nameStack = new QVBoxLayout(m_name);
    nameStack->setContentsMargins(0, 0, 0, 0);
    nameStack->setSpacing(2);
    auto* nameLabel = new QLabel(m_name);
    nameLabel->setObjectName(QStringLiteral("cue"));
    nameLabel->setFont(NavigatorSupport::font(14, QFont::Bold));
    nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_lines = FormParts::caption(QString(), 10, false, m_name);
    m_lines->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameStack->addWidget(nameLabel);
    nameStack->addWidget(m_lines);
    m_name->setMinimumHeight(38);
    connect(m_name, &QPushButton::clicked, this, &CharacterRow::toggled);
    header->addWidget(m_name, 1);
    m_next = new SymbolButton(QStringLiteral("chevron.down"), this);
    m_previous = new SymbolButton(QStringLiteral("chevron.up"), this);
    connect(m_next, &QToolButton::clicked, this, [this] { jumpToCue(true); });
    connect(m_previous, &QToolButton::clicked, this, [this] { jumpToCue(false); });
    header->addWidget(m_next);
    header->addWidget(m_previous);
    m_swatch = new SwatchButton(this, 16, false);
    m_swatch->setObjectName(QStringLiteral("swatch"));
    m_swatch->setToolTip(QStringLiteral("Change highlight color"));
    m_swatch->setAccessibleName(QStringLiteral("Change highlight color"));
    connect(m_swatch, &QToolButton::clicked, this, [this] {
        if (m_picker) {
            m_picker->close();
        } else {
            openColorPicker();
        }
    });
    header->addWidget(m_swatch);
    rowLayout->addLayout(header);

    m_details = new QWidget(this);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(14, 0, 14, 12);
    details->setSpacing(10);
    auto* shareBox = new QVBoxLayout;
    shareBox->setSpacing(4);
    auto* shareLine = new QHBoxLayout;
    shareLine->addWidget(FormParts::caption(QStringLiteral("Dialogue Share"), 10, true, m_details));
    shareLine->addStretch();
    m_share = FormParts::caption(QString(), 10, false, m_details);
    m_share->setWordWrap(false);
    shareLine->addWidget(m_share);
    shareBox->addLayout(shareLine);
    m_bar = new ShareBar(m_details);
    shareBox->addWidget(m_bar);
    details->addLayout(shareBox);

    const auto fieldBox = [&](const QString& caption, QWidget* control) {
        auto* box = new QVBoxLayout;
        box->setSpacing(3);
        box->addWidget(FormParts::caption(caption, 10, true, m_details));
        box->addWidget(control);
        details->addLayout(box);
    };
    m_age = FormParts::lineEdit(11, QStringLiteral("Character age"), m_details);
    m_age->setObjectName(QStringLiteral("age"));
    connect(m_age, &QLineEdit::textEdited, this,
            [this](const QString& text) { setField(TextField::age, text); });
    fieldBox(QStringLiteral("Age"), m_age);
    m_gender = new QComboBox(m_details);
    m_gender->setObjectName(QStringLiteral("gender"));
    m_gender->setFont(NavigatorSupport::font(11));
    m_gender->addItem(QStringLiteral("Select\u2026"), QString());
    for (const char* g : {"Male", "Female", "Non-binary", "Other", "Prefer not to specify"}) {
        m_gender->addItem(QString::fromLatin1(g), QString::fromLatin1(g));
    }
    connect(m_gender, &QComboBox::activated, this, [this](int index) {
        setField(TextField::gender, m_gender->itemData(index).toString());
    });
    fieldBox(QStringLiteral("Gender"), m_gender);
    m_bio = FormParts::textEditor(11, 60, 5, m_details);
    m_bio->setObjectName(QStringLiteral("bio"));
    connect(m_bio, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating) {
            setField(TextField::bio, m_bio->toPlainText());
        }
    });
    fieldBox(QStringLiteral("Bio"), m_bio);
    auto* scenesBox = new QVBoxLayout;
    scenesBox->setSpacing(3);
    m_scenesCaption = FormParts::caption(QString(), 10, true, m_details);
    scenesBox->addWidget(m_scenesCaption);
    m_scenes = new QVBoxLayout;
    m_scenes->setSpacing(0);
    scenesBox->addLayout(m_scenes);
    m_more = FormParts::caption(QString(), 10, false, m_details);
    scenesBox->addWidget(m_more);
    details->addLayout(scenesBox);
    auto* firstSeen = new QHBoxLayout;
    firstSeen->setSpacing(4);
    firstSeen->addWidget(FormParts::caption(QStringLiteral("First seen:"), 10, true, m_details));
    m_firstSeen = new QPushButton(m_details);
    m_firstSeen->setObjectName(QStringLiteral("firstSeen"));
    m_firstSeen->setFlat(true);
    m_firstSeen->setCursor(Qt::PointingHandCursor);
    QFont underlined = NavigatorSupport::font(10);
    underlined.setUnderline(true);
    m_firstSeen->setFont(underlined);
    connect(m_firstSeen, &QPushButton::clicked, this, [this] { jump(m_stat.firstCueLocation); });
    firstSeen->addWidget(m_firstSeen);
    firstSeen->addStretch();
    details->addLayout(firstSeen);
    rowLayout->addWidget(m_details);
    m_details->hide();
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, &CharacterRow::applyTheme);
    applyTheme();
}

void CharacterRow::display(const CharacterStats& stat, std::int64_t totalDialogueCount,
                           bool expanded) {
    m_stat = stat;
    m_total = totalDialogueCount;
    m_expanded = expanded;
    m_name->findChild<QLabel*>(QStringLiteral("cue"))->setText(stat.cue);
    m_lines->setText(linesText() + QStringLiteral("  \u00B7  ") + shareText());
    m_next->setToolTip(QStringLiteral("Jump to next ") + stat.cue);
    m_previous->setToolTip(QStringLiteral("Jump to previous ") + stat.cue);
    m_next->setAccessibleName(m_next->toolTip());
    m_previous->setAccessibleName(m_previous->toolTip());
    const CharacterInfo record = info();
    const QString current = record.highlightColor.value_or(QStringLiteral("None"));
    static_cast<SwatchButton*>(m_swatch)->set(HighlightPalette::display(record.highlightColor),
                                              false, false);
    m_details->setVisible(expanded);
    setStyleSheet(expanded ? QStringLiteral("#characterRow { background: %1; }")
                                 .arg(css(NavigatorSupport::faded(tabTheme().chromeText, 0.04)))
                           : QString());
    if (expanded) {
        refreshDetails();
    }
    Q_UNUSED(current);
}

QString CharacterRow::linesText() const {
    return m_stat.dialogueCount == 1
               ? QStringLiteral("1 line")
               : QString::number(m_stat.dialogueCount) + QStringLiteral(" lines");
}

QString CharacterRow::shareText() const {
    const double share = m_total > 0 ? double(m_stat.dialogueCount) / double(m_total) * 100.0 : 0.0;
    return QString::asprintf("%.1f%%", share);
}

void CharacterRow::refreshDetails() {
    const CharacterInfo record = info();
    m_updating = true;
    m_share->setText(shareText());
    const double share = m_total > 0 ? double(m_stat.dialogueCount) / double(m_total) * 100.0 : 0.0;
    static_cast<ShareBar*>(m_bar)->set(share, HighlightPalette::display(record.highlightColor));
    const QString age = record.age.value_or(QString());
    if (m_age->text() != age) {
        m_age->setText(age);
    }
    const int gender = m_gender->findData(record.gender.value_or(QString()));
    m_gender->setCurrentIndex(gender >= 0 ? gender : -1);
    const QString bio = record.bio.value_or(QString());
    if (m_bio->toPlainText() != bio) {
        m_bio->setPlainText(bio);
    }
    for (QPushButton* button : m_sceneButtons) {
        button->deleteLater();
    }
    m_sceneButtons.clear();
    const std::size_t count = m_stat.sceneAppearances.size();
    m_scenesCaption->setVisible(count > 0);
    m_scenesCaption->setText(QStringLiteral("Scenes (%1)").arg(count));
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 8); ++i) {
        const std::int64_t location = m_stat.sceneAppearances[i];
        auto* button = new QPushButton(sceneLabel(location), m_details);
        button->setObjectName(QStringLiteral("sceneButton"));
        button->setFlat(true);
        button->setFont(NavigatorSupport::font(11));
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(
            SymbolPainter::icon(QStringLiteral("arrow.right.square"), tabTheme().chromeText, 9));
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 0; color: %1;")
                                  .arg(css(tabTheme().chromeText)));
        connect(button, &QPushButton::clicked, this, [this, location] { jump(location); });
        m_scenes->addWidget(button);
        m_sceneButtons.push_back(button);
    }
    m_more->setVisible(count > 8);
    m_more->setText(QStringLiteral("+%1 more").arg(qsizetype(count) - 8));
    m_firstSeen->setText(firstSeenLabel());
    m_updating = false;
}

CharacterInfo CharacterRow::info() const {
    if (!m_controller) {
        return {};
    }
    const CharacterDataMap& characters = m_controller->characterData();
    const auto found = characters.find(m_stat.cue);
    return found == characters.end() ? CharacterInfo{} : found->second;
}

void CharacterRow::store(const CharacterInfo& record) {
    if (!m_controller) {
        return;
    }
    CharacterDataMap characters = m_controller->characterData();
    characters[m_stat.cue] = record;
    m_controller->setCharacterData(characters);
    m_controller->markDirty();
}

void CharacterRow::setField(TextField field, const QString& text) {
    CharacterInfo record = info();
    const std::optional<QString> value =
        text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    switch (field) {
        case TextField::age:
            record.age = value;
            break;
        case TextField::gender:
            record.gender = value;
            break;
        case TextField::bio:
            record.bio = value;
            break;
    }
    store(record);
}

void CharacterRow::setHighlightColor(const QString& swatchId) {
    CharacterInfo record = info();
    const std::optional<QString> before = record.highlightColor;
    record.highlightColor =
        swatchId == QLatin1String("None") ? std::nullopt : std::optional<QString>(swatchId);
    const bool changed = before != record.highlightColor;
    store(record);
    if (changed) {
        m_center.post(QStringLiteral("vivevod.characterColorsDidChange"));
    }
}

void CharacterRow::openColorPicker() {
    auto* picker = new QFrame(this, Qt::Popup);
    picker->setObjectName(QStringLiteral("colorPicker"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFixedWidth(180);
    picker->setStyleSheet(QStringLiteral("#colorPicker { background: %1; border: 1px solid %2; }")
                              .arg(css(tabTheme().panelBackground), css(tabTheme().divider)));
    auto* stack = new QVBoxLayout(picker);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    QLabel* title = FormParts::caption(QStringLiteral("Highlight Color"), 10, false, picker);
    QFont titleFont = NavigatorSupport::font(10, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(css(tabTheme().chromeMutedText)));
    stack->addWidget(title);
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    const std::vector<HighlightSwatch>& palette = HighlightPalette::swatches();
    const QString current = info().highlightColor.value_or(QStringLiteral("None"));
    const int rows = int((palette.size() + 4) / 5);
    for (int i = 0; i < rows * 5; ++i) {
        if (std::size_t(i) >= palette.size()) {
            auto* space = new QWidget(picker);
            space->setFixedSize(22, 22);
            grid->addWidget(space, i / 5, i % 5);
            continue;
        }
        const HighlightSwatch& swatch = palette[std::size_t(i)];
        auto* cell = new SwatchButton(picker, 22, true);
        cell->setObjectName(QStringLiteral("swatch.") + swatch.id);
        cell->setToolTip(swatch.id);
        cell->setAccessibleName(swatch.id);
        cell->set(swatch.display, swatch.id == QLatin1String("None"), swatch.id == current);
        const QString id = swatch.id;
        connect(cell, &QToolButton::clicked, this, [this, id, picker] {
            setHighlightColor(id);
            picker->close();
        });
        grid->addWidget(cell, i / 5, i % 5);
    }
    stack->addLayout(grid);
    m_picker = picker;
    picker->adjustSize();
    const QPoint below = m_swatch->mapToGlobal(QPoint(m_swatch->width() / 2, m_swatch->height()));
    picker->move(below.x() - picker->width() / 2, below.y() + 4);
    picker->show();
}

void CharacterRow::jumpToCue(bool forward) {
    if (m_controller) {
        m_controller->requestCueReveal(m_stat.cue, forward);
    }
}

void CharacterRow::jump(std::int64_t location) {
    NavigatorSupport::jumpRecorded(m_controller, qsizetype(location));
}

QString CharacterRow::sceneLabel(std::int64_t location) const {
    if (m_controller) {
        for (const OutlineEntry& entry : m_controller->outline()) {
            if (entry.kind == OutlineEntry::Kind::sceneHeading &&
                entry.paragraphLocation == location) {
                return entry.text;
            }
        }
    }
    return QStringLiteral("Scene at offset ") + QString::number(location);
}

QString CharacterRow::firstSeenLabel() const {
    const OutlineEntry* remembered = nullptr;
    if (m_controller) {
        for (const OutlineEntry& entry : m_controller->outline()) {
            if (entry.paragraphLocation > m_stat.firstCueLocation) {
                break;
            }
            if (entry.kind == OutlineEntry::Kind::sceneHeading) {
                remembered = &entry;
            }
        }
    }
    return remembered ? remembered->text : QStringLiteral("(top of script)");
}

void CharacterRow::applyTheme() {
    FormParts::applyTheme(this, tabTheme());
    m_firstSeen->setStyleSheet(
        QStringLiteral("color: %1; text-align: left;").arg(css(tabTheme().chromeText)));
    m_name->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    if (QLabel* cue = m_name->findChild<QLabel*>(QStringLiteral("cue"))) {
        cue->setStyleSheet(QStringLiteral("color: %1;").arg(css(tabTheme().chromeText)));
    }
}

// ---------------------------------------------------------------- tab

CharactersTab::CharactersTab(EditorController* controller, QWidget* parent,
                             NotificationCenter* center)
    : QWidget(parent),
      m_controller(controller),
      m_center(center ? *center : NotificationCenter::defaultCenter()) {
    setObjectName(QStringLiteral("charactersTab"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 8, 14, 8);
    QLabel* sort = FormParts::caption(QStringLiteral("Sort"), 9, true, this);
    QFont sortFont = sort->font();
    sortFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    sort->setFont(sortFont);
    header->addWidget(sort);
    header->addStretch();
    m_sortButton = new QToolButton(this);
    m_sortButton->setObjectName(QStringLiteral("sortMenu"));
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    m_sortButton->setAutoRaise(true);
    m_sortButton->setFont(NavigatorSupport::font(11));
    auto* menu = new QMenu(m_sortButton);
    for (const CharacterSortOption option :
         {CharacterSortOption::appearance, CharacterSortOption::lines, CharacterSortOption::gender,
          CharacterSortOption::age}) {
        QAction* action = menu->addAction(title(option));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, option] { setSortBy(option); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const QList<QAction*> actions = menu->actions();
        for (int i = 0; i < actions.size(); ++i) {
            actions[i]->setChecked(i == int(m_sortBy));
        }
    });
    m_sortButton->setMenu(menu);
    header->addWidget(m_sortButton);
    stack->addLayout(header);
    auto* rule = new QWidget(this);
    rule->setObjectName(QStringLiteral("rule"));
    rule->setFixedHeight(1);
    stack->addWidget(rule);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_list = new QWidget(m_scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listLayout->addStretch();
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    stack->addWidget(m_scroll, 1);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(16, 32, 16, 32);
    empty->setSpacing(10);
    empty->addStretch();
    auto* symbol = new QLabel(m_empty);
    symbol->setPixmap(
        SymbolPainter::icon(QStringLiteral("person.crop.circle"), tabTheme().chromeMutedText, 28)
            .pixmap(28, 28));
    symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbol);
    auto* none = new QLabel(QStringLiteral("No Characters Yet"), m_empty);
    none->setFont(NavigatorSupport::font(13, QFont::DemiBold));
    none->setAlignment(Qt::AlignCenter);
    empty->addWidget(none);
    QLabel* hint = FormParts::caption(
        QStringLiteral("Characters appear here automatically as you write dialogue."), 11, false,
        m_empty);
    hint->setAlignment(Qt::AlignCenter);
    empty->addWidget(hint);
    empty->addStretch();
    stack->addWidget(m_empty, 1);

    if (controller) {
        for (auto signal :
             {&EditorController::dirtyTickChanged, &EditorController::characterDataChanged,
              &EditorController::outlineChanged}) {
            connect(controller, signal, this, &CharactersTab::scheduleRefresh);
        }
    }
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] {
        FormParts::applyTheme(this, tabTheme());
        update();
    });
    FormParts::applyTheme(this, tabTheme());
    refresh();
}

QString CharactersTab::title(CharacterSortOption option) {
    switch (option) {
        case CharacterSortOption::appearance:
            return QStringLiteral("Order of Appearance");
        case CharacterSortOption::lines:
            return QStringLiteral("Number of Lines");
        case CharacterSortOption::gender:
            return QStringLiteral("Gender");
        case CharacterSortOption::age:
            return QStringLiteral("Age");
    }
    return QString();
}

std::vector<CharacterStats> CharactersTab::sorted(std::vector<CharacterStats> stats,
                                                  CharacterSortOption option,
                                                  const std::map<QString, CharacterInfo>& data) {
    const auto field = [&](const CharacterStats& s, std::optional<QString> CharacterInfo::*f) {
        const auto found = data.find(s.cue);
        return found == data.end() ? std::optional<QString>() : found->second.*f;
    };
    switch (option) {
        case CharacterSortOption::appearance:
            std::stable_sort(stats.begin(), stats.end(), [](const auto& a, const auto& b) {
                return a.firstCueLocation < b.firstCueLocation;
            });
            break;
        case CharacterSortOption::lines:
            std::stable_sort(stats.begin(), stats.end(), [](const auto& a, const auto& b) {
                return a.dialogueCount > b.dialogueCount;
            });
            break;
        case CharacterSortOption::gender:
            std::stable_sort(stats.begin(), stats.end(), [&](const auto& a, const auto& b) {
                const QString ga = field(a, &CharacterInfo::gender).value_or(QString());
                const QString gb = field(b, &CharacterInfo::gender).value_or(QString());
                if (ga != gb) {
                    return text::composedLess(ga, gb);
                }
                return text::composedLess(a.cue, b.cue);
            });
            break;
        case CharacterSortOption::age:
            std::stable_sort(stats.begin(), stats.end(), [&](const auto& a, const auto& b) {
                const std::int64_t ka = ageKey(field(a, &CharacterInfo::age));
                const std::int64_t kb = ageKey(field(b, &CharacterInfo::age));
                if (ka != kb) {
                    return ka < kb;
                }
                return text::composedLess(a.cue, b.cue);
            });
            break;
    }
    return stats;
}

std::vector<CharacterStats> CharactersTab::sortedStats() const {
    const EditorEngine* document = m_controller ? m_controller->engine() : nullptr;
    if (!document) {
        return {};
    }
    return sorted(CharacterStatistics::compute(document->textStorage()), m_sortBy,
                  m_controller->characterData());
}

void CharactersTab::setSortBy(CharacterSortOption option) {
    if (option == m_sortBy) {
        return;
    }
    m_sortBy = option;
    refresh();
}

void CharactersTab::toggle(const QString& cue) {
    if (m_expandedCue == cue) {
        m_expandedCue.reset();
    } else {
        m_expandedCue = cue;
    }
    refresh();
}

std::vector<CharacterRow*> CharactersTab::rows() const {
    return m_order;
}

void CharactersTab::scheduleRefresh() {
    if (m_refreshPending) {
        return;
    }
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending) {
            refresh();
        }
    });
}

void CharactersTab::refresh() {
    m_refreshPending = false;
    m_sortButton->setText(title(m_sortBy));
    const std::vector<CharacterStats> stats = sortedStats();
    std::int64_t total = 0;
    for (const CharacterStats& s : stats) {
        total += s.dialogueCount;
    }
    // Rows are kept per character, so that an edit in a codex field keeps its editor.
    std::map<QString, CharacterRow*> kept;
    std::vector<CharacterRow*> order;
    for (const CharacterStats& s : stats) {
        CharacterRow* row = nullptr;
        if (const auto found = m_rows.find(s.cue); found != m_rows.end()) {
            row = found->second;
            m_rows.erase(found);
        } else {
            row = new CharacterRow(m_controller, m_center, m_list);
            const QString cue = s.cue;
            connect(row, &CharacterRow::toggled, this, [this, cue] { toggle(cue); });
        }
        row->display(s, total, m_expandedCue == s.cue);
        kept.emplace(s.cue, row);
        order.push_back(row);
    }
    for (auto& [cue, row] : m_rows) {
        row->deleteLater();
    }
    m_rows = std::move(kept);
    if (order != m_order) {
        for (CharacterRow* row : order) {
            m_listLayout->removeWidget(row);
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
            m_listLayout->insertWidget(int(i), order[i]);
        }
        m_order = std::move(order);
    }
    for (CharacterRow* row : m_order) {
        row->setVisible(true);
    }
    m_scroll->setVisible(!m_order.empty());
    m_empty->setVisible(m_order.empty());
    update();
}

void CharactersTab::paintEvent(QPaintEvent*) {
    // The dividers: under the header and under every row.
    QPainter painter(this);
    const QColor divider = tabTheme().divider;
    if (QWidget* rule = findChild<QWidget*>(QStringLiteral("rule"))) {
        painter.fillRect(rule->geometry(), divider);
    }
}

}  // namespace vivevod
