#pragma once

#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace vivevod {

class OOBButton;
class OOBChoiceCard;
class OOBFlow;
class OOBPanel;
class OOBSignInCard;
class OOBSymbolView;
struct Theme;

// One step of the onboarding window. The window keeps the five for as long as it is open and
// shows the current one; a step draws with the theme the window uses (applyTheme()) and shows the
// flow's answers (refresh(), after every change of the flow).
class OOBStepView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    virtual void applyTheme(const Theme& theme) = 0;
    virtual void refresh() {}
};

// The greeting: the hero image, "Welcome to Vivevod" and two lines. No controls.
class OOBWelcomeStep : public OOBStepView {
    Q_OBJECT
  public:
    explicit OOBWelcomeStep(QWidget* parent = nullptr);
    void applyTheme(const Theme& theme) override;

  private:
    QWidget* m_hero = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_body = nullptr;
};

// A few lines of screenplay drawn in a theme, on its paper: heading, action, cue, parenthetical,
// dialogue, action and a transition at the trailing edge. The indents of the cue, parenthetical
// and dialogue are 144, 108 and 72 divided by `indentScale`.
class OOBScriptPreviewCard : public QWidget {
    Q_OBJECT
  public:
    explicit OOBScriptPreviewCard(double indentScale, QWidget* parent = nullptr);
    void applyTheme(const Theme& theme);
    // The lines, top to bottom.
    const std::vector<QLabel*>& lines() const { return m_lines; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<QLabel*> m_lines;
    QColor m_paper;
    QColor m_border;
};

// The theme picker: one chip per built-in theme, the selected theme's one-line description in a
// band of fixed height, and a sample page in the theme the window uses. A chip selects its theme
// at once.
class OOBThemeStep : public OOBStepView {
    Q_OBJECT
  public:
    OOBThemeStep(OOBFlow& flow, QWidget* parent = nullptr);
    void applyTheme(const Theme& theme) override;
    void refresh() override;

    // The line under the chips for a theme id; empty for an id that is not built in.
    static QString description(const QString& themeID);

    const std::vector<OOBButton*>& chips() const { return m_chips; }
    QLabel* descriptionLabel() const { return m_description; }
    OOBScriptPreviewCard* previewCard() const { return m_preview; }

  private:
    OOBFlow& m_flow;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    OOBPanel* m_chipRow = nullptr;
    std::vector<OOBButton*> m_chips;
    QLabel* m_description = nullptr;
    OOBScriptPreviewCard* m_preview = nullptr;
    QColor m_accent;
};

// Whether the writer shares anonymous usage data: what is and is not collected, and the two
// answers. Writes nothing itself; the flow applies the answer at the end.
class OOBAnalyticsStep : public OOBStepView {
    Q_OBJECT
  public:
    OOBAnalyticsStep(OOBFlow& flow, QWidget* parent = nullptr);
    void applyTheme(const Theme& theme) override;
    void refresh() override;

    OOBChoiceCard* shareCard() const { return m_share; }
    OOBChoiceCard* notNowCard() const { return m_notNow; }

  private:
    OOBFlow& m_flow;
    std::vector<QLabel*> m_strong;
    std::vector<QLabel*> m_muted;
    QLabel* m_footnote = nullptr;
    OOBPanel* m_panel = nullptr;
    OOBChoiceCard* m_share = nullptr;
    OOBChoiceCard* m_notNow = nullptr;
};

// Whether the writer's scripts sync: the offer, the encryption note and the two answers; with
// "Turn on sync" picked while signed out, the sign-in card below them. Once the flow has turned
// sync on after that sign-in, the answers are fixed.
class OOBSyncStep : public OOBStepView {
    Q_OBJECT
  public:
    OOBSyncStep(OOBFlow& flow, QWidget* parent = nullptr);
    void applyTheme(const Theme& theme) override;
    void refresh() override;

    OOBChoiceCard* turnOnCard() const { return m_turnOn; }
    OOBChoiceCard* notNowCard() const { return m_notNow; }
    OOBSignInCard* signInCard() const { return m_signIn; }

  private:
    OOBFlow& m_flow;
    OOBSymbolView* m_cloud = nullptr;
    OOBSymbolView* m_lock = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_footnote = nullptr;
    OOBPanel* m_notePanel = nullptr;
    OOBChoiceCard* m_turnOn = nullptr;
    OOBChoiceCard* m_notNow = nullptr;
    OOBSignInCard* m_signIn = nullptr;
};

// The last step: "You're All Set!" with a summary of the theme and the analytics answer.
class OOBCompletionStep : public OOBStepView {
    Q_OBJECT
  public:
    OOBCompletionStep(OOBFlow& flow, QWidget* parent = nullptr);
    void applyTheme(const Theme& theme) override;
    void refresh() override;

    // "Enabled" for the writer's answer to share usage data, else "Disabled" (what "Start
    // Writing" stores).
    QString analyticsStatusText() const;
    QString themeText() const;

  private:
    OOBFlow& m_flow;
    OOBPanel* m_card = nullptr;
    OOBPanel* m_summary = nullptr;
    OOBSymbolView* m_seal = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_summaryTitle = nullptr;
    std::vector<QLabel*> m_rowLabels;
    QLabel* m_themeValue = nullptr;
    QLabel* m_analyticsValue = nullptr;
};

}  // namespace vivevod
