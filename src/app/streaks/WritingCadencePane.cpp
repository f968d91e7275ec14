/*
 * Shows the writer's weekday choice and lets it be edited and saved, with the StreakStateStore as
 * the one source of saved data. A stateChanged signal discards the content widget and builds a new
 * one for the store's current kind, while savingChanged and the writer's clicks only repaint the
 * existing chips, summary, button and note. Clicks go through toggle() into m_edited, which
 * overrides the saved schedule until a save succeeds. m_edited and m_justSaved live outside the
 * content widget, so they survive a rebuild in the middle of an edit or a save.
 */
#include "streaks/WritingCadencePane.h"

#include "account/BusyIndicator.h"
#include "streaks/StreakStateStore.h"

#include <QDate>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vivevod {
namespace {

// Builds secondary text: nine tenths of the inherited size (10 pt becomes 9 pt) in the palette's
// placeholder colour, so it follows the theme instead of fixing a grey.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

// The small spinning indicator of a load or a save.
BusyIndicator* spinner(const char* name, QWidget* parent) {
    auto* indicator = new BusyIndicator(16, parent);
    indicator->setObjectName(QString::fromLatin1(name));
    indicator->setAccessibleName(QObject::tr("In progress"));
    return indicator;
}

// Takes its argument by value, so the caller's vector keeps its order. Duplicates are kept.
std::vector<int> sorted(std::vector<int> days) {
    std::sort(days.begin(), days.end());
    return days;
}

}  // namespace

// The position is the day number used throughout the pane and in scheduleDays: 0 is Sunday and 6
// is Saturday. This differs from QDate::dayOfWeek(), where Monday is 1 and Sunday 7, so convert
// before mixing the two. The list is built once and the returned reference stays valid.
const QStringList& WritingCadencePane::dayLabels() {
    static const QStringList labels{
        QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
        QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
    return labels;
}

// Keeps a reference to the store, which must therefore outlive the pane.
WritingCadencePane::WritingCadencePane(StreakStateStore& store, QWidget* parent)
    : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("writingCadencePane"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 20, 20, 20);
    connect(&store, &StreakStateStore::stateChanged, this, &WritingCadencePane::rebuild);
    connect(&store, &StreakStateStore::savingChanged, this, &WritingCadencePane::refreshChoice);
    // Draws whatever state the store already holds; the signals connected above only tell of later
    // changes.
    rebuild();
}

// Ends the runs in the destructor's body, while the other members still exist, because save()
// touches the edit and the widgets once its wait is over.
WritingCadencePane::~WritingCadencePane() {
    m_runs.end();
}

void WritingCadencePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_store.load();
}

// Falls through three sources in order. The last one also answers while the store is idle, loading
// or failed, so callers get a list in every state and must not read seven days as proof of a saved
// schedule.
std::vector<int> WritingCadencePane::selectedDays() const {
    if (m_edited) {
        return *m_edited;
    }
    const StreakStateStore::LoadState& state = m_store.state();
    if (state.kind == StreakStateStore::Kind::loaded && state.state.scheduleDays) {
        return *state.state.scheduleDays;
    }
    return {0, 1, 2, 3, 4, 5, 6};
}

bool WritingCadencePane::hasUnsavedChoice() const {
    const StreakStateStore::LoadState& state = m_store.state();
    // Without a saved schedule even the untouched default of seven days counts as unsaved. That
    // keeps the button enabled, so a writer can accept every day as a first choice.
    if (state.kind != StreakStateStore::Kind::loaded || !state.state.scheduleDays) {
        return true;
    }
    // Compares contents, not whether m_edited is set: switching Wednesday off and on again leaves
    // an edit in place but nothing to save. Both sides are sorted because the stored order is not
    // relied on.
    return sorted(selectedDays()) != sorted(*state.state.scheduleDays);
}

// Names the days left out, in Sunday to Saturday order. With {1, 2, 3, 4, 5} chosen it gives
// "Writing 5 days a week. Sun, Sat are yours."; with only Sunday left out the verb becomes "is".
QString WritingCadencePane::summaryText() const {
    const std::vector<int> chosen = selectedDays();
    QStringList free;
    for (int day = 0; day < 7; ++day) {
        if (std::find(chosen.begin(), chosen.end(), day) == chosen.end()) {
            free << dayLabels().at(day);
        }
    }
    if (free.isEmpty()) {
        return tr("Every day counts. Miss one and you'll need a freeze to keep the run alive.");
    }
    const qsizetype count = qsizetype(chosen.size());
    return QStringLiteral("Writing %1 %2 a week. %3 %4 yours.")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("day") : QStringLiteral("days"))
        .arg(free.join(QStringLiteral(", ")))
        .arg(free.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

QString WritingCadencePane::formattedDay(const QString& text) {
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // Formatting the date back must give the same text, so only an exact ISO day is restyled and
    // anything else is shown as it came.
    if (!date.isValid() || date.toString(QStringLiteral("yyyy-MM-dd")) != text) {
        return text;
    }
    // The locale's long date without its weekday and with a short month: its medium style.
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    // The longer patterns go first so that the separator leaves with the weekday. "dddd, MMMM d,
    // yyyy" becomes "MMMM d, yyyy" and then "MMM d, yyyy"; removing the bare "dddd" first would
    // leave a leading comma. The last pattern serves formats that end in the weekday, and
    // trimmed() below drops a space left at either end.
    format.remove(QStringLiteral("dddd, "))
        .remove(QStringLiteral("dddd "))
        .remove(QStringLiteral("dddd"));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return QLocale().toString(date, format.trimmed());
}

// Flips one day on top of whatever is shown, so the first click turns the saved or default days
// into an edit. From all seven, toggling 3 gives {0, 1, 2, 4, 5, 6}.
void WritingCadencePane::toggle(int day) {
    // Cleared even when the click is refused below, so "Saved." does not come back when the writer
    // later returns to the saved days.
    m_justSaved = false;
    std::vector<int> days = selectedDays();
    const auto it = std::find(days.begin(), days.end(), day);
    if (it != days.end()) {
        // The last remaining day cannot be removed, so an edit made here never becomes empty. The
        // checkable button has already unchecked itself by the time clicked arrives, and
        // refreshChoice() checks it again.
        if (days.size() == 1) {
            refreshChoice();
            return;
        }
        days.erase(it);
    } else {
        days.push_back(day);
    }
    m_edited = sorted(std::move(days));
    refreshChoice();
}

void WritingCadencePane::saveChoice() {
    save(selectedDays());
}

// Takes the days by value so that they live in the coroutine's own frame, independent of m_edited.
QCoro::Task<> WritingCadencePane::save(std::vector<int> days) {
    const std::optional<bool> saved = co_await m_runs.settle(m_store.save(std::move(days)));
    // An empty result means the wait ended without an answer, and then no member may be touched.
    // On false the edit stays, so the writer's choice is still shown and can be saved again.
    if (saved && *saved) {
        // With the edit gone, selectedDays() reads the store's schedule again, and the note shows
        // "Saved." only if nothing differs from it.
        m_edited.reset();
        m_justSaved = true;
        refreshChoice();
    }
}

QPushButton* WritingCadencePane::chip(int day) const {
    // The sign is tested before the cast, since a negative day would turn into a huge index. Null
    // is also the answer for every day while no loaded content is built, as m_chips is empty then.
    return day >= 0 && std::size_t(day) < m_chips.size() ? m_chips[std::size_t(day)] : nullptr;
}

QString WritingCadencePane::noteText() const {
    return m_note ? m_note->text() : QString();
}

// Replaces the whole content for the store's current kind. Only the loaded kind has chips, a
// summary and a save row; the other kinds show a single box.
void WritingCadencePane::rebuild() {
    // Deleting the content deletes its child widgets too, so every pointer into it is cleared
    // before anything else runs. The empty m_chips also tells refreshChoice() that there is
    // nothing to paint.
    delete m_content;
    m_chips.clear();
    m_summary = nullptr;
    m_save = nullptr;
    m_note = nullptr;
    m_savingSpinner = nullptr;
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    const StreakStateStore::LoadState& state = m_store.state();
    switch (state.kind) {
        case StreakStateStore::Kind::idle: {
            auto* box = new QGroupBox(m_content);
            auto* inner = new QVBoxLayout(box);
            inner->addWidget(caption(tr("Sign in to choose your writing days."), box));
            column->addWidget(box);
            break;
        }
        case StreakStateStore::Kind::loading: {
            auto* box = new QGroupBox(m_content);
            auto* inner = new QVBoxLayout(box);
            inner->addWidget(spinner("loadingSpinner", box), 0, Qt::AlignLeft);
            column->addWidget(box);
            break;
        }
        case StreakStateStore::Kind::error: {
            auto* box = new QGroupBox(m_content);
            auto* inner = new QVBoxLayout(box);
            inner->addWidget(new QLabel(tr("Couldn't load your writing days."), box));
            inner->addWidget(caption(state.error, box));
            auto* retry = new QPushButton(tr("Try again"), box);
            retry->setObjectName(QStringLiteral("tryAgain"));
            connect(retry, &QPushButton::clicked, this, [this] { m_store.load(); });
            inner->addWidget(retry, 0, Qt::AlignLeft);
            column->addWidget(box);
            break;
        }
        // Returns early because buildLoaded() adds its own boxes and the closing stretch to the
        // column. refreshChoice() must come after it, as the chips and labels are created without
        // their state or text.
        case StreakStateStore::Kind::loaded:
            m_layout->addWidget(m_content);
            buildLoaded();
            refreshChoice();
            return;
    }
    column->addStretch();
    m_layout->addWidget(m_content);
}

void WritingCadencePane::buildLoaded() {
    // The cast relies on rebuild() having just given m_content a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    const StreakStateStore::State& state = m_store.state().state;

    auto* days = new QGroupBox(tr("Your writing days"), m_content);
    auto* daysColumn = new QVBoxLayout(days);
    daysColumn->addWidget(caption(
        tr("Days you leave out don't count against your streak — they neither add to it nor "
           "break it."),
        days));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 2, 0, 2);
    for (int day = 0; day < 7; ++day) {
        auto* chip = new QPushButton(dayLabels().at(day), days);
        chip->setObjectName(QStringLiteral("dayChip%1").arg(day));
        chip->setFlat(true);
        chip->setCheckable(true);
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font = chip->font();
        font.setWeight(QFont::DemiBold);
        font.setPointSizeF(font.pointSizeF() * 0.9);
        chip->setFont(font);
        // Uses clicked, not toggled: refreshChoice() calls setChecked(), which would emit toggled
        // and lead back into toggle().
        connect(chip, &QPushButton::clicked, this, [this, day] { toggle(day); });
        row->addWidget(chip, 1);
        // Appended in day order, so the index in m_chips is the day number that chip() and
        // refreshChoice() rely on.
        m_chips.push_back(chip);
    }
    daysColumn->addLayout(row);
    m_summary = caption(QString(), days);
    m_summary->setObjectName(QStringLiteral("summary"));
    daysColumn->addWidget(m_summary);
    auto* saveRow = new QHBoxLayout;
    // The wording is settled here and refreshChoice() does not change it, so going from "Set my
    // days" to "Save" takes a rebuild.
    m_save = new QPushButton(state.scheduleDays ? tr("Save") : tr("Set my days"), days);
    m_save->setObjectName(QStringLiteral("saveDays"));
    connect(m_save, &QPushButton::clicked, this, &WritingCadencePane::saveChoice);
    saveRow->addWidget(m_save);
    m_savingSpinner = spinner("savingSpinner", days);
    saveRow->addWidget(m_savingSpinner);
    m_note = caption(QString(), days);
    m_note->setObjectName(QStringLiteral("saveNote"));
    saveRow->addWidget(m_note, 1);
    daysColumn->addLayout(saveRow);
    column->addWidget(days);

    auto* forgiveness = new QGroupBox(tr("Forgiveness"), m_content);
    auto* form = new QFormLayout(forgiveness);
    // Lets the value labels fill the field column, so their right alignment reaches the edge of
    // the box.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto value = [forgiveness](const QString& text, const char* name) {
        auto* label = new QLabel(text, forgiveness);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    // A streak of 0 reads "Begin today", 1 reads "1 day" and 5 reads "5 days".
    form->addRow(
        tr("Current streak"),
        value(state.currentStreak == 0 ? tr("Begin today")
                                       : QString::number(state.currentStreak) +
                                             (state.currentStreak == 1 ? QStringLiteral(" day")
                                                                       : QStringLiteral(" days")),
              "currentStreak"));
    form->addRow(tr("Freezes available"),
                 value(state.freezeCredits == 0 ? tr("None right now")
                                                : QString::number(state.freezeCredits),
                       "freezes"));
    if (state.perfectStreakSince) {
        form->addRow(tr("Unbroken, no freezes, since"),
                     value(formattedDay(*state.perfectStreakSince), "perfectSince"));
    }
    if (state.earnbackEligibleUntil) {
        auto* earnback = new QLabel(tr("Your streak is waiting on you — write by ") +
                                        formattedDay(*state.earnbackEligibleUntil) +
                                        tr(" and it picks up where it left off."),
                                    forgiveness);
        earnback->setObjectName(QStringLiteral("earnback"));
        earnback->setWordWrap(true);
        // Added without a label, so the sentence spans both columns of the form.
        form->addRow(earnback);
    }
    column->addWidget(forgiveness);
    column->addStretch();
}

// Brings the chips, summary, button, spinner and note in line with the selection and the saving
// flag. It holds no state of its own, so it can be called after any change.
void WritingCadencePane::refreshChoice() {
    // savingChanged can arrive while no loaded content exists; m_summary, m_save, m_note and
    // m_savingSpinner are null then.
    if (m_chips.empty()) {
        return;
    }
    const std::vector<int> chosen = selectedDays();
    const bool saving = m_store.saving();
    for (int day = 0; day < 7; ++day) {
        QPushButton* chip = m_chips[std::size_t(day)];
        const bool on = std::find(chosen.begin(), chosen.end(), day) != chosen.end();
        chip->setChecked(on);
        // Locked during a save, so no click can change the edit that save() drops on success.
        chip->setEnabled(!saving);
        const QColor accent = palette().color(QPalette::Highlight);
        const QColor off = palette().color(QPalette::PlaceholderText);
        // An unselected chip gets the placeholder colour at alpha 31 of 255, about 12 percent, as
        // a faint fill. The colours are written into the style sheet as text, so a palette change
        // shows only at the next refresh.
        chip->setStyleSheet(
            on ? QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px;"
                                " padding: 6px 0; }")
                     .arg(accent.name())
               : QStringLiteral("QPushButton { background: rgba(%1,%2,%3,31); color: %4;"
                                " border-radius: 6px; padding: 6px 0; }")
                     .arg(off.red())
                     .arg(off.green())
                     .arg(off.blue())
                     .arg(palette().color(QPalette::WindowText).name()));
        chip->setAccessibleName(dayLabels().at(day) + QStringLiteral(", ") +
                                (on ? tr("a writing day") : tr("not a writing day")));
    }
    m_summary->setText(summaryText());
    const bool unsaved = hasUnsavedChoice();
    m_save->setEnabled(!saving && unsaved);
    const bool hasSchedule = m_store.state().state.scheduleDays.has_value();
    m_savingSpinner->setVisible(saving);
    // The order decides the note: a running save blanks it, a finished one shows "Saved." while
    // the choice still matches, and a difference is announced only against an existing schedule. A
    // first-time writer therefore sees no "Unsaved changes" beside "Set my days".
    if (saving) {
        m_note->clear();
    } else if (m_justSaved && !unsaved) {
        m_note->setText(tr("Saved."));
    } else if (unsaved && hasSchedule) {
        m_note->setText(tr("Unsaved changes"));
    } else {
        m_note->clear();
    }
}

}  // namespace vivevod
