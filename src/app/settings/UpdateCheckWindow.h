#pragma once

#include "settings/UpdaterViewState.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace vivevod {

class AppUpdater;
class ThemeStore;

// The update window "vivevod.update-check", titled "Updates": 380 by 320, floating, one at a
// time. It draws the update state, one layout per phase (the application icon above the phase's
// block), in the theme's colours, and turns clicks into calls on the state, on the offer's reply
// and the pending installation's retry, and on the updater's user-initiated check. It never
// closes itself from a button: the updater ends each cycle, which stops wanting the window, and
// the window then closes on the next turn of the event loop. Closing it by hand settles the
// state (UpdaterViewState::windowDidClose()).
//
// Main thread only.
class UpdateCheckWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int fixedWidth = 380;
    static constexpr int fixedHeight = 320;

    UpdateCheckWindow(UpdaterViewState& state, AppUpdater& updater, ThemeStore& themes,
                      QWidget* parent = nullptr);
    ~UpdateCheckWindow() override;

    // The application's update window over `state`: made when none is open, otherwise
    // brought forward.
    static UpdateCheckWindow* open(UpdaterViewState& state, AppUpdater& updater,
                                   ThemeStore& themes);
    static UpdateCheckWindow* existing();

    // "12.4 MB", "512 KB": decimal units, kilobytes and megabytes only.
    static QString formattedBytes(quint64 bytes);

    // The button titled `title` in the phase shown, or null (tests).
    QPushButton* button(const QString& title) const;
    // The texts shown, top to bottom (tests).
    QStringList texts() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();
    QLabel* addText(const QString& text, int points, bool semibold, const QColor& color);
    QPushButton* addButton(const QString& title, bool prominent, std::function<void()> action);
    void addSymbol(const QString& glyph, const QColor& color);
    void addSpacer(int points);
    void userInitiatedCheck();

    UpdaterViewState& m_state;
    AppUpdater& m_updater;
    ThemeStore& m_themes;
    QVBoxLayout* m_block = nullptr;
    QWidget* m_blockHost = nullptr;
    QPointer<QPushButton> m_defaultButton;
    QShortcut* m_return = nullptr;
    QShortcut* m_enter = nullptr;
    bool m_closing = false;
};

}  // namespace vivevod
