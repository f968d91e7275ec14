#pragma once

#include "RecoveryKitModel.h"
#include "RecoveryKitPresentation.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace vivevod {

// The kit card: draws one presentation and hands every chosen action back.
class RecoveryKitView : public QWidget {
    Q_OBJECT
  public:
    RecoveryKitView(const RecoveryKitPresentation& presentation, const QString& entry,
                    QWidget* parent = nullptr);
    static QString title(RecoveryKitAction action);
    // The typed-back field, in the confirm stage only.
    QLineEdit* entryField() const { return m_entry; }
    void setEntry(const QString& entry);

  signals:
    void perform(RecoveryKitAction action);
    void entryEdited(const QString& entry);

  private:
    QLineEdit* m_entry = nullptr;
};

// The kit card of a model while it holds a flow; empty otherwise.
class RecoveryKitSection : public QWidget {
    Q_OBJECT
  public:
    explicit RecoveryKitSection(RecoveryKitModel* model, QWidget* parent = nullptr);
    RecoveryKitView* view() const { return m_view; }

  private:
    void rebuild();

    QPointer<RecoveryKitModel> m_model;
    QVBoxLayout* m_layout = nullptr;
    RecoveryKitView* m_view = nullptr;
    std::optional<RecoveryKitPresentation> m_shown;
};

}  // namespace vivevod
