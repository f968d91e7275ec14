#pragma once

#include "SyncBindingPrompt.h"

#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace vivevod {

class ContentView;
class ThemeStore;

// The thin bar above a document window's status bar that shows the binding prompt model: the
// offer with "Turn On Sync" and "No Thanks", then the sign-in request, the progress, the success
// note or the failure with "Try Again". No decisions of its own; with nothing to show it takes
// no space.
//
// Its look follows the current theme: the panel colour behind, the chrome text colours, a
// hairline of the divider colour along its top edge and the sync cloud at its leading edge. It
// comes in from its bottom edge while it fades in, and leaves the same way; when the desktop
// asks for reduced motion it appears and goes at once. The bar keeps its place in the layout
// while its content (contentWidget()) moves inside it.
//
// Main thread.
class SyncBindingPromptBar : public QWidget {
    Q_OBJECT
  public:
    // `themes`: the shared theme store when none.
    explicit SyncBindingPromptBar(SyncBindingPromptModel::Services services,
                                  QWidget* parent = nullptr, ThemeStore* themes = nullptr);
    ~SyncBindingPromptBar() override;

    // Puts a bar with the standard services into the window and feeds it the window's document.
    static SyncBindingPromptBar* attach(ContentView& view);

    SyncBindingPromptModel& model() { return *m_model; }
    // The window's document changed (first save, save under another name): the model is told.
    void showDocument(const std::optional<QString>& url, bool isBound);
    void boundDidChange(bool isBound);

    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* secondaryButton() const { return m_secondary; }
    QPushButton* closeButton() const { return m_close; }
    // What moves and fades: the bar's drawing, icon, texts and buttons.
    QWidget* contentWidget() const { return m_content; }
    // How far the bar has come in: 0 below its place and clear, 1 in place.
    double entrance() const { return m_entrance; }
    // The entrance or exit under way (stopped when none).
    QVariantAnimation& motion() const { return *m_motion; }

    // Whether the bar moves at all: the desktop's reduced-motion preference unless set (tests).
    static std::optional<bool>& reduceMotionOverride();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutPresentation();
    void applyTheme();
    // Runs the entrance towards `target` (1: in place, 0: gone), or jumps there.
    void moveTo(double target);
    void setEntrance(double entrance);

    SyncBindingPromptModel* m_model = nullptr;
    ThemeStore* m_themes = nullptr;
    std::optional<std::optional<QString>> m_shownURL;
    bool m_isBound = false;
    QWidget* m_content = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_secondary = nullptr;
    QPushButton* m_close = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QVariantAnimation* m_motion = nullptr;
    double m_entrance = 0;
};

}  // namespace vivevod
