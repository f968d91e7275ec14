#pragma once

#include "pagemodel/PDFExportOptions.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace vivevod {

class EditorController;

// The print and export sheet: the export options on the left, on the right the
// PDF that the exporter makes from the editor's current text with those
// options, made again after every change. One sheet serves printing or
// exporting the script, sides and cue scripts. The sheet hands the previewed
// PDF to its owner through onSave and onPrint and never dismisses itself,
// writes no file and keeps no setting. Renders run on the GUI thread in a later
// turn of the event loop; of several option changes made before the render
// runs, only the newest exports. GUI thread only.
class PDFExportSheet : public QWidget {
    Q_OBJECT

  public:
    enum class Mode { printOrExport, sides, cueScript };

    PDFExportSheet(EditorController* controller, Mode mode, QWidget* parent = nullptr);
    ~PDFExportSheet() override;

    // The name the sheet's document goes by ("Pilot — Sides"): the owner names a print of it
    // so, and a print to a file proposes it as the file's name.
    const QString& baseFilename() const { return m_baseFilename; }
    void setBaseFilename(const QString& name) { m_baseFilename = name; }

    // The button Return presses (the default button): Save… unless the sheet was asked for to
    // print, then Print…. Set it once the sheet is in its dialog, whose default it becomes (else
    // the dialog takes its first button, Cancel, for its default).
    void setPrintsByDefault(bool print);
    bool printsByDefault() const { return m_printsByDefault; }

    std::function<void(const QByteArray& pdf)> onSave;
    std::function<void(const QByteArray& pdf)> onPrint;
    std::function<void()> onCancel;

    const PDFExportOptions& options() const { return m_options; }
    // Replaces the options; a change schedules a render.
    void setOptions(const PDFExportOptions& options);
    const std::optional<QByteArray>& preview() const { return m_preview; }
    bool isRendering() const { return m_rendering; }
    const std::vector<QString>& characters() const { return m_characters; }
    // Save and Print are disabled: no preview, or sides or a cue script without a
    // character.
    bool exportDisabled() const;
    // "Select performers…", the names joined with ", " for one or two, else "N
    // performers".
    QString performerMenuTitle() const;
    // Number of exports run so far (superseded renders do not export).
    int exportCount() const { return m_exportCount; }

    // The controls, for the owner's keyboard focus and for tests.
    QPushButton* saveButton() const { return m_save; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* cancelButton() const { return m_cancel; }
    QToolButton* performerMenuButton() const { return m_performers; }
    QComboBox* characterPicker() const { return m_characterPicker; }
    QPdfView* previewView() const { return m_pdfView; }

  signals:
    void previewChanged();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildContent();
    void prepareOnAppear();
    void regeneratePreview();
    void optionsChanged();
    void syncControls();
    QCheckBox* addCheckBox(QVBoxLayout* section, const QString& label,
                           bool PDFExportOptions::*field);
    QVBoxLayout* addSection(QBoxLayout* column, const QString& name);
    void rebuildPerformerMenu();

    QPointer<EditorController> m_controller;
    Mode m_mode;
    QString m_baseFilename;
    PDFExportOptions m_options;
    std::optional<QByteArray> m_preview;
    bool m_rendering = false;
    int m_renderToken = 0;
    int m_exportCount = 0;
    std::vector<QString> m_characters;
    bool m_appeared = false;
    bool m_syncing = false;
    bool m_printsByDefault = false;

    QPdfDocument* m_pdfDocument = nullptr;
    QPdfView* m_pdfView = nullptr;
    QLabel* m_centreSpinner = nullptr;
    QLabel* m_cornerSpinner = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_cancel = nullptr;
    QToolButton* m_performers = nullptr;
    QLabel* m_noPerformers = nullptr;
    QSpinBox* m_tailWords = nullptr;
    QComboBox* m_characterPicker = nullptr;
    QLineEdit* m_header = nullptr;
    QLineEdit* m_watermark = nullptr;
    QWidget* m_watermarkDetails = nullptr;
    QSlider* m_watermarkSize = nullptr;
    QLabel* m_watermarkSizeValue = nullptr;
    std::vector<std::pair<QCheckBox*, bool PDFExportOptions::*>> m_checkBoxes;
    std::vector<std::pair<QAbstractButton*, PDFPaperSize>> m_paperButtons;
    std::vector<std::pair<QAbstractButton*, WatermarkOrientation>> m_orientationButtons;
};

}  // namespace vivevod
