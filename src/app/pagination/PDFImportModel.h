#pragma once

#include "pagination/PDFImportProgress.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace vivevod {

// The observable state of one import of a screenplay PDF, as the document
// window drives it: the file name, the importer's latest progress, whether the
// outcome has arrived, and the action that cancels the import. GUI thread only:
// the importer reaches it through queued calls.
class PDFImportModel : public QObject {
    Q_OBJECT

  public:
    explicit PDFImportModel(QString filename, QObject* parent = nullptr);

    QUuid id() const { return m_id; }
    const QString& filename() const { return m_filename; }

    const std::optional<PDFImportProgress>& progress() const { return m_progress; }
    void setProgress(const std::optional<PDFImportProgress>& progress);

    bool isDone() const { return m_isDone; }
    void setIsDone(bool done) { m_isDone = done; }

    // Does nothing until the window installs the cancellation of the import.
    std::function<void()> cancelWork = [] {};

  signals:
    void progressChanged();

  private:
    QUuid m_id;
    QString m_filename;
    std::optional<PDFImportProgress> m_progress;
    bool m_isDone = false;
};

}  // namespace vivevod
