/*
 * Builds the onboarding window's pages as Qt widgets and keeps what they show in line with the
 * shared OOBFlow. Each constructor lays its page out once; afterwards applyTheme() recolours and
 * refresh() rereads the answers, and neither adds or removes widgets. A press on a chip or card
 * calls the flow, and the page shows the result when refresh() runs. The theme and completion
 * pages also run refresh() themselves when the ThemeStore's selection changes. Constructors set no
 * colours, so applyTheme() has to run before a page is shown.
 */
#include "onboarding/OOBSteps.h"

#include "onboarding/OOBFlow.h"
#include "onboarding/OOBSignInCard.h"
#include "onboarding/OOBStyle.h"
#include "platform/UserDefaults.h"
#include "renderkit/ScreenplayLayout.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vivevod {

namespace {

using oob_style::faded;
using oob_style::label;
using oob_style::setColor;

// The heading of a step: a large bold title with a muted explanation under it.
QVBoxLayout* heading(QLabel* title, QLabel* body) {
    // The block has no parent yet: the caller's addLayout() takes ownership, so a result that is
    // never added to a layout would leak.
    auto* block = new QVBoxLayout;
    block->setSpacing(8);
    block->addWidget(title, 0, Qt::AlignHCenter);
    block->addWidget(body, 0, Qt::AlignHCenter);
    return block;
}

OOBChoiceCard::Colors cardColors(const Theme& theme) {
    // The values are passed by position, so their order has to match what Colors expects. Both
    // steps with choice cards use this one mapping and so look alike.
    return {theme.accent, theme.divider, theme.chromeText, theme.panelBackground};
}

// The welcome artwork: a page of script on a tilted second sheet, with a pencil; drawn in the
// window's theme, at most 160 by 180.
class HeroImage : public QWidget {
  public:
    // The size is fixed because paintEvent() draws at absolute coordinates: the page covers x 30
    // to 130 and y 22 to 156, and nothing scales with the widget.
    explicit HeroImage(QWidget* parent) : QWidget(parent) { setFixedSize(160, 180); }
    // Copies the colours it needs, so the theme need not outlive the call, and schedules a repaint
    // with them.
    void setTheme(const Theme& theme) {
        m_paper = theme.paperBackground;
        m_ink = theme.bodyText;
        m_accent = theme.accent;
        m_divider = theme.divider;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF page(30, 22, 100, 134);
        painter.save();
        // Qt rotates about the origin, so the origin is moved to the page's centre, (80, 89), and
        // back again. Without that the sheet would swing around the widget's top left corner. A
        // negative angle turns it anticlockwise.
        painter.translate(page.center());
        painter.rotate(-7);
        painter.translate(-page.center());
        painter.setPen(QPen(m_divider, 1));
        painter.setBrush(faded(m_accent, 0.18));
        painter.drawRoundedRect(page, 6, 6);
        // Drops the rotation, so the front sheet is drawn upright over the tilted one. Pen and
        // brush are restored as well, which is why both are set again below.
        painter.restore();
        painter.setPen(QPen(m_divider, 1));
        painter.setBrush(m_paper);
        painter.drawRoundedRect(page, 6, 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_accent);
        painter.drawRoundedRect(QRectF(page.left() + 12, page.top() + 16, 56, 5), 2, 2);
        painter.setBrush(faded(m_ink, 0.55));
        const double widths[] = {76, 70, 48};
        // The bars are 10 apart: their tops are 32, 42 and 52 below the page's top edge, which is
        // y 54, 64 and 74 in the widget.
        for (int i = 0; i < 3; ++i) {
            painter.drawRoundedRect(
                QRectF(page.left() + 12, page.top() + 32 + i * 10, widths[i], 4), 2, 2);
        }
        // The deeper left offsets, 40 and then 26 against 12 for the other bars, give these the
        // look of a cue with dialogue under it; the last bar returns to 12.
        painter.drawRoundedRect(QRectF(page.left() + 40, page.top() + 72, 24, 4), 2, 2);
        painter.drawRoundedRect(QRectF(page.left() + 26, page.top() + 82, 56, 4), 2, 2);
        painter.drawRoundedRect(QRectF(page.left() + 26, page.top() + 92, 46, 4), 2, 2);
        painter.drawRoundedRect(QRectF(page.left() + 12, page.top() + 110, 66, 4), 2, 2);
        // The pencil, across the lower right corner.
        painter.save();
        // From here the pencil is drawn upright around its own origin, with its point towards
        // positive y. The turn by -45 sends that direction to the lower right: the point at (0,
        // 24) lands near (135, 159), just past the page's corner and still inside the 160 by 180
        // widget.
        painter.translate(118, 142);
        painter.rotate(-45);
        painter.setBrush(m_accent);
        painter.drawRoundedRect(QRectF(-6, -40, 12, 52), 2, 2);
        painter.setBrush(faded(m_ink, 0.8));
        QPainterPath tip;
        // The base of the tip sits at y 12, where the shaft ends (-40 + 52), and has the shaft's
        // width of 12. Change either shape and the other has to follow, or a gap or step appears.
        tip.moveTo(-6, 12);
        tip.lineTo(6, 12);
        tip.lineTo(0, 24);
        tip.closeSubpath();
        painter.drawPath(tip);
        painter.restore();
    }

  private:
    QColor m_paper;
    QColor m_ink;
    QColor m_accent;
    QColor m_divider;
};

}  // namespace

// -- Welcome --

OOBWelcomeStep::OOBWelcomeStep(QWidget* parent) : OOBStepView(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // This stretch and the equal one at the end share the spare height, which keeps the greeting
    // centred vertically.
    column->addStretch(1);
    m_hero = new HeroImage(this);
    column->addWidget(m_hero, 0, Qt::AlignHCenter);
    column->addSpacing(4 - 0);
    m_title = label(tr("Welcome to Vivevod"), oob_style::font(32, QFont::Bold), this, 0, false);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_subtitle =
        label(tr("Your creative writing companion for screenplays, stage plays, and more."),
              oob_style::font(17), this, 480);
    column->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    m_body = label(tr("Let's take a moment to set up Vivevod to work best for you."),
                   oob_style::font(13), this, 460);
    column->addWidget(m_body, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void OOBWelcomeStep::applyTheme(const Theme& theme) {
    // The cast holds because the constructor stores nothing but a HeroImage in m_hero. The member
    // is a plain QWidget pointer because HeroImage is local to this source file and the header
    // can't name it.
    static_cast<HeroImage*>(m_hero)->setTheme(theme);
    setColor(m_title, theme.chromeText);
    setColor(m_subtitle, faded(theme.chromeText, 0.65));
    setColor(m_body, faded(theme.chromeText, 0.65));
}

// -- Script preview --

OOBScriptPreviewCard::OOBScriptPreviewCard(double indentScale, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    struct Line {
        const char* text;
        bool bold;
        double indent;  // < 0: at the trailing edge
    };
    // The sample is not passed through tr(), so it stays in English in every interface language.
    const Line lines[] = {
        {"INT. WRITER'S ROOM - NIGHT", true, 0},
        {"A blank page glows on the laptop screen. A CURSOR blinks... waiting.", false, 0},
        {"WRITER", false, 144},
        {"(to self)", false, 108},
        {"Alright, scene one...", false, 72},
        {"They crack their knuckles. Inspiration strikes.", false, 0},
        {"CUT TO:", false, -1},
    };
    for (const Line& line : lines) {
        auto* text = new QLabel(QString::fromUtf8(line.text), this);
        // Plain text stops QLabel from guessing the format and treating a line as rich text.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(line.bold ? ScreenplayLayout::boldBodyFont() : ScreenplayLayout::bodyFont());
        // The sign is tested before any division, so the -1 of the transition serves only as a
        // marker and never becomes a margin.
        if (line.indent < 0) {
            text->setAlignment(Qt::AlignRight);
        } else {
            // The indent is a left margin rather than leading spaces, so wrapped lines of the same
            // paragraph keep it too. With a scale of 3 the indents 144, 108 and 72 become 48, 36
            // and 24 pixels. The scale is a divisor and must be above zero.
            text->setContentsMargins(int(std::lround(line.indent / indentScale)), 0, 0, 0);
        }
        column->addWidget(text);
        m_lines.push_back(text);
    }
    // Takes up the spare height, so on a tall card the lines stay together at the top like text on
    // a page.
    column->addStretch(1);
    setMaximumWidth(560);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void OOBScriptPreviewCard::applyTheme(const Theme& theme) {
    // Paper and border are kept for paintEvent(), which draws them itself; the labels take their
    // colour directly. Hence the update() at the end, without which the old paper could stay on
    // screen.
    m_paper = theme.paperBackground;
    m_border = theme.divider;
    for (QLabel* line : m_lines) {
        setColor(line, theme.bodyText);
    }
    update();
}

void OOBScriptPreviewCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(m_paper);
    // The outline is moved in by half a pixel because a pen of width 1 is centred on it. On a card
    // 560 wide it runs from 0.5 to 559.5, so the stroke fills the outermost pixel columns instead
    // of being cut off at the edge. The labels are child widgets and are painted afterwards, on
    // top of the paper.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// -- Theme --

QString OOBThemeStep::description(const QString& themeID) {
    // Ids are compared exactly, including case. A theme added to Theme::all() gets its chip
    // without further work, but it needs a branch here as well, or the line under the chips stays
    // empty when it is selected.
    if (themeID == QLatin1String("system")) {
        return tr(
            "Follows your desktop's appearance — Light during the day, Focus when the "
            "desktop's Dark Mode is on.");
    }
    if (themeID == QLatin1String("light")) {
        return tr(
            "Crisp white page, deep green ink. Bright and editorial — works well in "
            "daylight.");
    }
    if (themeID == QLatin1String("sepia")) {
        return tr(
            "Warm cream paper with dark brown ink. Easy on the eyes for long writing "
            "sessions.");
    }
    if (themeID == QLatin1String("focus")) {
        return tr(
            "Soft tan ink on near-black paper. Lower contrast cuts visual noise so the words "
            "lead.");
    }
    if (themeID == QLatin1String("midnight")) {
        return tr("Bright ink on deep dark paper. Highest contrast for night writing.");
    }
    return {};
}

OOBThemeStep::OOBThemeStep(OOBFlow& flow, QWidget* parent) : OOBStepView(parent), m_flow(flow) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_title = label(tr("Choose Your Theme"), oob_style::font(26, QFont::Bold), this, 0, false);
    m_subtitle = label(tr("Select a theme that suits your writing style. You can change this "
                          "anytime in settings."),
                       oob_style::font(13), this, 540);
    column->addLayout(heading(m_title, m_subtitle));

    m_chipRow = new OOBPanel(10, this);
    auto* chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(4, 4, 4, 4);
    chips->setSpacing(4);
    for (const Theme& theme : Theme::all()) {
        auto* chip = new OOBButton(OOBButton::Style::chip, theme.displayName, m_chipRow);
        // One theme of several: a screen reader hears a radio button and whether it is chosen.
        chip->setCheckable(true);
        // Qt groups auto-exclusive buttons by their parent, so the chips have to stay direct
        // children of m_chipRow, with no other auto-exclusive buttons beside them.
        chip->setAutoExclusive(true);
        // refresh() reads this property back to find the chip that belongs to the store's
        // selection.
        chip->setProperty("themeID", theme.id);
        // The chip's state is the store's selection; a press only asks the store.
        connect(chip, &QAbstractButton::clicked, this, [this, chip, id = theme.id] {
            chip->setChecked(id == m_flow.environment().themes.selectedID());
            // The lambda holds its own copy of the id, not the loop's reference, and looks the
            // theme up again on each press.
            m_flow.selectTheme(Theme::byID(id));
        });
        chips->addWidget(chip);
        m_chips.push_back(chip);
    }
    column->addWidget(m_chipRow, 0, Qt::AlignHCenter);

    m_description = label({}, oob_style::font(13), this, 520);
    // With a fixed height the preview below does not jump when the selection changes between a
    // short description, one that wraps and an empty one.
    m_description->setFixedHeight(32);
    m_description->setAlignment(Qt::AlignCenter);
    column->addWidget(m_description, 0, Qt::AlignHCenter);

    m_preview = new OOBScriptPreviewCard(3, this);
    // The stretch of 1 gives the preview the height that the other rows leave over.
    column->addWidget(m_preview, 1, Qt::AlignHCenter);
    // Together with the card's own maximum of 560 this pins its width to exactly 560; changing one
    // limit means changing the other.
    m_preview->setMinimumWidth(560);

    // The store is watched directly, so a selection made somewhere other than the chips shows here
    // too. With this step as the receiver, the connection ends when the step is destroyed.
    connect(&flow.environment().themes, &ThemeStore::selectedIDChanged, this,
            &OOBThemeStep::refresh);
    refresh();
}

void OOBThemeStep::refresh() {
    const QString& selected = m_flow.environment().themes.selectedID();
    for (OOBButton* chip : m_chips) {
        // Since the chips are auto-exclusive, checking the matching one also unchecks the one
        // selected before, whichever comes first in the row.
        chip->setChecked(chip->property("themeID").toString() == selected);
    }
    m_description->setText(description(selected));
}

void OOBThemeStep::applyTheme(const Theme& theme) {
    setColor(m_title, theme.chromeText);
    setColor(m_subtitle, faded(theme.chromeText, 0.65));
    setColor(m_description, faded(theme.chromeText, 0.7));
    m_chipRow->setColors(theme.panelBackground);
    // Each chip gets the same pair of colours whether it is checked or not, so refresh() can move
    // the selection without recolouring anything.
    for (OOBButton* chip : m_chips) {
        chip->setColors(faded(theme.chromeText, 0.85), theme.accent);
    }
    m_preview->applyTheme(theme);
}

// -- Analytics --

OOBAnalyticsStep::OOBAnalyticsStep(OOBFlow& flow, QWidget* parent)
    : OOBStepView(parent), m_flow(flow) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    QLabel* title =
        label(tr("Help Improve Vivevod"), oob_style::font(26, QFont::Bold), this, 0, false);
    // The explanation and the subtitle of "Not now" come from the environment's disclosure, so
    // their wording is changed there and not in this step.
    const PrivacyDisclosure& privacy = flow.environment().privacy;
    QLabel* body = label(privacy.onboardingText(), oob_style::font(13), this, 540);
    // No member points to this label, so the object name is the means to find it, for example with
    // findChild().
    body->setObjectName(QStringLiteral("analyticsExplanation"));
    m_strong.push_back(title);
    m_muted.push_back(body);
    column->addLayout(heading(title, body));

    m_panel = new OOBPanel(10, this);
    m_panel->setMaximumWidth(560);
    auto* columns = new QHBoxLayout(m_panel);
    columns->setContentsMargins(16, 16, 16, 16);
    columns->setSpacing(24);
    const auto addList = [this, columns](const QString& heading, const QStringList& items) {
        auto* list = new QVBoxLayout;
        list->setSpacing(4);
        QLabel* head =
            label(heading, oob_style::font(14, QFont::DemiBold), m_panel, 0, false, Qt::AlignLeft);
        // The step has no member for each label; these two lists are how applyTheme() reaches
        // them. A label left out of both would never get a theme colour.
        m_strong.push_back(head);
        list->addWidget(head);
        list->addSpacing(2);
        for (const QString& item : items) {
            // The bullet is added outside tr(), so translators see only the item's text.
            QLabel* line = label(QStringLiteral("\u2022 ") + item, oob_style::font(13), m_panel, 0,
                                 false, Qt::AlignLeft);
            m_muted.push_back(line);
            list->addWidget(line);
        }
        list->addStretch(1);
        // Equal stretch factors let the two lists share the panel's spare width evenly.
        columns->addLayout(list, 1);
    };
    addList(tr("What usage data holds:"),
            {tr("Feature usage patterns"), tr("Performance metrics"), tr("Error reports")});
    addList(tr("What it never holds:"),
            {tr("Your script content"), tr("File names or project details"),
             tr("Your name or e-mail address")});
    column->addWidget(m_panel);

    auto* cards = new QVBoxLayout;
    cards->setSpacing(8);
    m_share = new OOBChoiceCard(tr("Share usage data"),
                                tr("Help us prioritize the features you care about"), true, this);
    m_notNow = new OOBChoiceCard(tr("Not now"), privacy.notNowSubtitle(), false, this);
    cards->addWidget(m_share, 0, Qt::AlignHCenter);
    cards->addWidget(m_notNow, 0, Qt::AlignHCenter);
    column->addLayout(cards);
    // The press only records the answer in the flow. The highlight is set in refresh(), so the
    // cards show what the flow holds and not merely what was pressed.
    connect(m_share, &QAbstractButton::clicked, this, [this] { m_flow.setAnalyticsChoice(true); });
    connect(m_notNow, &QAbstractButton::clicked, this,
            [this] { m_flow.setAnalyticsChoice(false); });

    m_footnote = label(tr("You can change this preference anytime in Settings → Privacy"),
                       oob_style::font(11), this, 0, false);
    column->addWidget(m_footnote, 0, Qt::AlignHCenter);
    column->addStretch(1);
    refresh();
}

void OOBAnalyticsStep::refresh() {
    const std::optional<bool> choice = m_flow.analyticsChoice();
    // The answer has three states, and an empty optional equals neither true nor false, so before
    // the writer answers no card is selected. Replacing the second comparison with a plain
    // negation would show "Not now" as picked from the start.
    m_share->setSelected(choice == true);
    m_notNow->setSelected(choice == false);
}

void OOBAnalyticsStep::applyTheme(const Theme& theme) {
    for (QLabel* strong : m_strong) {
        setColor(strong, theme.chromeText);
    }
    for (QLabel* muted : m_muted) {
        setColor(muted, faded(theme.chromeText, 0.65));
    }
    setColor(m_footnote, faded(theme.chromeText, 0.55));
    m_panel->setColors(theme.panelBackground);
    m_share->setColors(cardColors(theme));
    m_notNow->setColors(cardColors(theme));
}

// -- Sync --

OOBSyncStep::OOBSyncStep(OOBFlow& flow, QWidget* parent) : OOBStepView(parent), m_flow(flow) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* head = new QVBoxLayout;
    head->setSpacing(8);
    m_cloud = new OOBSymbolView(OOBSymbol::cloud, 34, this);
    m_title = label(tr("Your scripts, everywhere you write"), oob_style::font(26, QFont::Bold),
                    this, 0, false);
    m_body = label(tr("Keep your scripts on all your devices — and safely backed up if your "
                      "computer is ever lost or stolen. Draft here, pick them up on your iPhone."),
                   oob_style::font(13), this, 540);
    head->addWidget(m_cloud, 0, Qt::AlignHCenter);
    head->addWidget(m_title, 0, Qt::AlignHCenter);
    head->addWidget(m_body, 0, Qt::AlignHCenter);
    column->addLayout(head);

    m_notePanel = new OOBPanel(10, this);
    m_notePanel->setFixedWidth(520);
    auto* note = new QHBoxLayout(m_notePanel);
    note->setContentsMargins(14, 14, 14, 14);
    note->setSpacing(10);
    m_lock = new OOBSymbolView(OOBSymbol::lockShield, 16, m_notePanel);
    // The text width is what the panel leaves: 520 less two margins of 14, the lock's 16 and the
    // gap of 10 gives 466. The figures repeat the settings above, so change them together.
    m_note = label(tr("End-to-end encrypted: your work leaves your computer only as ciphertext "
                      "we can't read — only you hold the key."),
                   oob_style::font(13), m_notePanel, 520 - 2 * 14 - 16 - 10, true, Qt::AlignLeft);
    note->addWidget(m_lock, 0, Qt::AlignTop);
    note->addWidget(m_note, 1);
    column->addWidget(m_notePanel, 0, Qt::AlignHCenter);

    auto* cards = new QVBoxLayout;
    cards->setSpacing(8);
    m_turnOn = new OOBChoiceCard(
        tr("Turn on sync"), tr("Keep your synced scripts on all your devices, safely backed up"),
        false, this);
    m_notNow = new OOBChoiceCard(tr("Not now"),
                                 tr("Nothing syncs. You can turn it on anytime in Settings → Sync"),
                                 false, this);
    cards->addWidget(m_turnOn, 0, Qt::AlignHCenter);
    cards->addWidget(m_notNow, 0, Qt::AlignHCenter);
    column->addLayout(cards);
    // As on the analytics page, a press goes to the flow alone; refresh() then sets the highlight
    // and decides whether the sign-in card shows.
    connect(m_turnOn, &QAbstractButton::clicked, this, [this] { m_flow.setSyncChoice(true); });
    connect(m_notNow, &QAbstractButton::clicked, this, [this] { m_flow.setSyncChoice(false); });

    const OOBFlow::Environment& env = flow.environment();
    // Built up front even though it may never be needed, so refresh() only has to show or hide it.
    m_signIn = new OOBSignInCard(env.auth, env.defaults,
                                 tr("Sign in to finish turning on encrypted sync — your scripts, "
                                    "on all your devices."),
                                 this);
    m_signIn->setFixedWidth(460);
    column->addWidget(m_signIn, 0, Qt::AlignHCenter);

    m_footnote = label(tr("You can change this anytime in Settings → Sync"), oob_style::font(11),
                       this, 0, false);
    column->addWidget(m_footnote, 0, Qt::AlignHCenter);
    column->addStretch(1);
    refresh();
}

void OOBSyncStep::refresh() {
    const std::optional<bool> choice = m_flow.syncChoice();
    // An unanswered question selects neither card, because an empty optional equals neither value.
    m_turnOn->setSelected(choice == true);
    m_notNow->setSelected(choice == false);
    // Both cards are locked or opened together. The test is repeated on each refresh, so they open
    // again if the flow stops reporting sync as enabled inline.
    const bool open = !m_flow.syncEnabledInline();
    m_turnOn->setEnabled(open);
    m_notNow->setEnabled(open);
    // The flow alone decides whether sign-in is needed; this step does not look at the account
    // state. A hidden widget takes no space in a Qt layout, so the footnote moves up when the card
    // goes.
    m_signIn->setVisible(m_flow.syncNeedsInlineSignIn());
}

void OOBSyncStep::applyTheme(const Theme& theme) {
    m_cloud->setColor(theme.accent);
    m_lock->setColor(theme.accent);
    setColor(m_title, theme.chromeText);
    setColor(m_body, faded(theme.chromeText, 0.65));
    setColor(m_note, faded(theme.chromeText, 0.8));
    setColor(m_footnote, faded(theme.chromeText, 0.55));
    m_notePanel->setColors(theme.panelBackground);
    m_turnOn->setColors(cardColors(theme));
    m_notNow->setColors(cardColors(theme));
    // Done even while the card is hidden, so it already has the right colours when refresh() shows
    // it.
    m_signIn->applyTheme(theme);
}

// -- Completion --

OOBCompletionStep::OOBCompletionStep(OOBFlow& flow, QWidget* parent)
    : OOBStepView(parent), m_flow(flow) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new OOBPanel(12, this);
    m_card->setMinimumHeight(360);
    outer->addWidget(m_card);
    // Spare height goes below the card, so it stays at the top and does not stretch with the
    // window.
    outer->addStretch(1);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addSpacing(24);
    m_seal = new OOBSymbolView(OOBSymbol::sealCheck, 56, m_card);
    column->addWidget(m_seal, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    m_title = label(tr("You're All Set!"), oob_style::font(24, QFont::Bold), m_card, 0, false);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_body = label(tr("Vivevod is ready to help you create something amazing."),
                   oob_style::font(13), m_card);
    m_body->setContentsMargins(8, 0, 8, 0);
    column->addWidget(m_body);

    m_summary = new OOBPanel(8, m_card);
    auto* summary = new QVBoxLayout(m_summary);
    summary->setContentsMargins(16, 16, 16, 16);
    summary->setSpacing(10);
    m_summaryTitle = label(tr("Your Settings:"), oob_style::font(14, QFont::DemiBold), m_summary, 0,
                           false, Qt::AlignLeft);
    summary->addWidget(m_summaryTitle);
    summary->addSpacing(4 - 0);
    // Adds one line to the summary and returns its value label, still empty, for refresh() to
    // fill. The name label goes into m_rowLabels for recolouring; the value label does not, so a
    // new row needs its result kept in a member and coloured in applyTheme().
    const auto row = [this, summary](const QString& name) {
        auto* line = new QHBoxLayout;
        QLabel* key = label(name, oob_style::font(13), m_summary, 0, false, Qt::AlignLeft);
        QLabel* value =
            label({}, oob_style::font(13, QFont::Medium), m_summary, 0, false, Qt::AlignRight);
        m_rowLabels.push_back(key);
        line->addWidget(key);
        line->addStretch(1);
        line->addWidget(value);
        summary->addLayout(line);
        return value;
    };
    m_themeValue = row(tr("Theme"));
    m_analyticsValue = row(tr("Analytics"));
    // A widget has no outer margin of its own in a layout, so this wrapper adds 6 on each side;
    // with the column's 20 the summary starts 26 from the card's edge.
    auto* inset = new QHBoxLayout;
    inset->setContentsMargins(6, 0, 6, 0);
    inset->addWidget(m_summary);
    column->addLayout(inset);
    column->addStretch(1);
    column->addSpacing(12);

    // Covers theme changes only. The analytics row depends on refresh() being called from outside
    // after the flow's answer changes.
    connect(&flow.environment().themes, &ThemeStore::selectedIDChanged, this,
            &OOBCompletionStep::refresh);
    refresh();
}

QString OOBCompletionStep::analyticsStatusText() const {
    // An unanswered question reads the same as "Not now" here: only an explicit yes gives
    // "Enabled", and the other wording comes from the privacy disclosure.
    return m_flow.analyticsChoice() == true ? tr("Enabled")
                                            : m_flow.environment().privacy.notSharedSummary();
}

QString OOBCompletionStep::themeText() const {
    // Read from the store on each call, so the row names the current selection and not the theme
    // last handed to applyTheme().
    return Theme::byID(m_flow.environment().themes.selectedID()).displayName;
}

void OOBCompletionStep::refresh() {
    // Both rows are rewritten on each call, whichever answer changed, so repeated calls do no
    // harm.
    m_themeValue->setText(themeText());
    m_analyticsValue->setText(analyticsStatusText());
}

void OOBCompletionStep::applyTheme(const Theme& theme) {
    m_card->setColors(theme.panelBackground);
    // A different background from the card's sets the summary apart as a panel within a panel.
    m_summary->setColors(theme.workspaceBackground);
    m_seal->setColor(theme.accent);
    setColor(m_title, theme.chromeText);
    setColor(m_body, faded(theme.chromeText, 0.65));
    setColor(m_summaryTitle, theme.chromeText);
    for (QLabel* key : m_rowLabels) {
        setColor(key, faded(theme.chromeText, 0.65));
    }
    setColor(m_themeValue, theme.chromeText);
    setColor(m_analyticsValue, theme.chromeText);
}

}  // namespace vivevod
