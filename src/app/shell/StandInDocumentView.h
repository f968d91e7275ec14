#pragma once

#include "CommandTarget.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;

namespace vivevod {

class EditorController;
class EditorHost;

// A plain document view used as the document window's root until the full document window is
// built: when first shown it takes the next document from the pending-open list, reads it
// (project, Fountain or Final Draft file) into an editor and titles its window with the file's
// name. It cannot save: closing or quitting over edits asks whether to discard them. It answers
// the editing actions the editor offers (undo, clipboard, insert note, section, page break) and
// opens recent documents sent to it.
//
// Main thread only.
class StandInDocumentView : public QWidget, public CommandTarget {
    Q_OBJECT
  public:
    explicit StandInDocumentView(QWidget* parent = nullptr);
    ~StandInDocumentView() override;

    const std::optional<QUrl>& loadedURL() const { return m_url; }
    EditorHost* host() const { return m_host; }

    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, const QVariant& sender) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void attach(QWidget* window);
    void load(const QUrl& url);
    bool askToDiscard();
    void handleOpenRecent(const QUrl& url);

    EditorController* m_controller;
    EditorHost* m_host = nullptr;
    QLabel* m_message;
    std::optional<QUrl> m_url;
    bool m_shown = false;
    QPointer<QWidget> m_window;
    std::uint64_t m_openRecentToken = 0;
};

}  // namespace vivevod
