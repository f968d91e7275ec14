#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vivevod {

class PDFImportModel;

// The small sheet shown while a screenplay PDF is imported: "Importing <file>",
// the importer's current phase on one line (elided in the middle), a progress
// bar and a Cancel button (also Escape) that calls onCancel. It follows the
// model's progress and never closes itself: the window removes it when the
// import's outcome has arrived. GUI thread only.
class PDFImportProgressSheet : public QWidget {
    Q_OBJECT

  public:
    explicit PDFImportProgressSheet(PDFImportModel* model, QWidget* parent = nullptr);

    std::function<void()> onCancel;

    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The full status text (the label shows it elided).
    const QString& statusText() const { return m_statusText; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void update();
    void elideStatus();

    QPointer<PDFImportModel> m_model;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_statusText;
};

}  // namespace vivevod
