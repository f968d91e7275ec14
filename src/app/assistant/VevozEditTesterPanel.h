#pragma once

#include "assistant/ScriptEditValues.h"

#include <QMarginsF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;
class QToolButton;

namespace vivevod {

class DocumentAssistant;
class UserDefaults;

// A developer's panel over a document window's editor area that stages fixed sample edits
// into the window's document the way the assistant's edit tool does, so that matching,
// staging, the proposals' colours and their Accept and Reject buttons can be tried without a
// model. A staged sample becomes a pending proposal with the reason "Dev tester"; a refused one
// beeps and prints "[VevozEditTester] stage failed: " and the refusal on standard output.
//
// It shows only while developer mode ("VivevodDevModeEnabled", off when unset) and its own
// switch ("VivevodShowVevozEditTester", on when unset) are both on, following both at once; the
// application creates it only in a development build. It sits 16 points in from the bottom
// right corner of the area it is placed in: a card 220 points wide with a header ("Vevoz Edit
// Tester" and a button that folds the list away) over the samples in four sections.
//
// Main thread.
class VevozEditTesterPanel : public QWidget {
    Q_OBJECT
  public:
    struct Scenario {
        QString section;  // "Replace", "Insert", "Delete"
        QString label;
        ScriptEditAction action;
        QString oldContent;
        QString newContent;
    };
    // The seven samples, section by section; the batch stages four of them.
    static const std::vector<Scenario>& scenarios();
    static const QStringList& batchLabels();
    static constexpr const char* devModeKey = "VivevodDevModeEnabled";
    static constexpr const char* showTesterKey = "VivevodShowVevozEditTester";
    static constexpr double cardWidth = 220;
    static constexpr double inset = 16;

    // `area`: the editor area it floats over (its parent).
    VevozEditTesterPanel(DocumentAssistant& assistant, UserDefaults& defaults, QWidget* area);

    // Whether both switches are on.
    bool switchedOn() const;
    bool collapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);

    // Stages one sample chunk in the window's document; nothing at all without a document.
    void stage(ScriptEditAction action, const QString& oldContent, const QString& newContent);

    // What a refused sample does (a beep and the line on standard output unless replaced).
    using FailureReport = std::function<void(const QString& line)>;
    void setFailureReport(FailureReport report) { m_reportFailure = std::move(report); }

    QToolButton* collapseButton() const { return m_collapse; }
    // The button of a sample or of the batch ("All four kinds at once"); none for another label.
    QPushButton* button(const QString& label) const;
    // Where the card lies inside the widget (the rest is room for its shadow).
    QRectF cardRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();
    void place();
    void applyTheme();
    void stageNamed(const QString& label);

    QPointer<DocumentAssistant> m_assistant;
    UserDefaults& m_defaults;
    QMarginsF m_shadowRoom;
    bool m_collapsed = false;
    QWidget* m_header = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_list = nullptr;
    QToolButton* m_collapse = nullptr;
    std::vector<QPushButton*> m_buttons;
    FailureReport m_reportFailure;
};

}  // namespace vivevod
