#pragma once

#include "casting/CastingSheetModel.h"
#include "casting/VoiceTier.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QLabel;

namespace vivevod {

class SegmentedPicker;

// What the casting sheet needs of the window's table-read controller: the voice tier, whether a
// cloud catalog is loaded, the voice whose preview plays, and previews. The presenter calls
// CastingSheet::controllerChanged() whenever one of the first three changes.
class CastingSheetHost {
  public:
    virtual ~CastingSheetHost() = default;
    virtual VoiceTier tier() const = 0;
    virtual bool hasCloudCatalog() const = 0;
    virtual std::optional<QString> previewingVoiceId() const = 0;
    virtual void previewVoice(const VoiceAssignment& assignment, const QString& text) = 0;
    virtual void stopVoicePreview() = 0;
};

// The sheet in which the writer casts a read: a voice for the narrator and each speaking
// character, the narration scope, the pace and each character's delivery, with spoken
// previews; opened for a rehearsal it also lets the writer tick the parts they read. It edits
// only its model; Done (Return), Cancel (Escape) and a change of tier are handed back to the
// presenter, which applies or drops the model, or replaces the sheet with one holding the new
// tier's voices. Leaving the sheet by any path stops a preview.
class CastingSheet : public QDialog {
    Q_OBJECT
  public:
    static const QString& previewSample();
    static constexpr int leadingSlotWidth = 22;

    struct Actions {
        std::function<void()> onDone;
        std::function<void()> onCancel;
        std::function<void(VoiceTier)> onTierChange;
    };

    CastingSheet(CastingSheetModel& model, CastingSheetHost& host, Actions actions,
                 QWidget* parent = nullptr);
    ~CastingSheet() override;

    // The host's tier, catalog or preview changed.
    void controllerChanged();

    CastingSheetModel& model() const { return m_model; }
    bool bitPartsExpanded() const { return m_bitPartsExpanded; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* cancelButton() const { return m_cancel; }
    QScrollArea* castList() const { return m_scroll; }
    // The row of a character (or "#narrator"), for tests and scrolling.
    QWidget* rowWidget(const QString& name) const;

    // The presenter replaces the sheet with one for the tier just picked: until then its
    // casting, made of the other tier's voices, cannot be applied (Done and the tier picker
    // wait; Cancel still leaves).
    void awaitReplacement();
    bool isAwaitingReplacement() const { return m_awaitingReplacement; }
    // Closes the sheet without answering it (neither action runs); a preview stops.
    void withdraw();

    void reject() override;
    void done(int result) override;

    // Snaps a slider pace: within 0.03 of 1 gives 1, else hundredths (halves away from zero),
    // kept within 0.8...1.5.
    static double snappedPace(double value);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct RowParts;
    void buildHeader(QVBoxLayout* root);
    void buildList(QVBoxLayout* root);
    void buildFooter(QVBoxLayout* root);
    QWidget* buildNarratorRow();
    QWidget* buildCharacterRow(const CastingSheetModel::Row& row);
    void setBitPartsExpanded(bool expanded);
    void refresh();
    void scrollToFocus();

    CastingSheetModel& m_model;
    CastingSheetHost& m_host;
    Actions m_actions;
    bool m_bitPartsExpanded = false;
    bool m_scrolledToFocus = false;
    bool m_finished = false;
    bool m_previewStopped = false;
    bool m_awaitingReplacement = false;

    QLabel* m_subtitle = nullptr;
    SegmentedPicker* m_tier = nullptr;
    QLabel* m_tierNote = nullptr;
    QScrollArea* m_scroll = nullptr;
    QToolButton* m_bitPartsToggle = nullptr;
    QWidget* m_bitPartsBox = nullptr;
    QLabel* m_footerNote = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_cancel = nullptr;
    std::vector<std::unique_ptr<RowParts>> m_rows;
};

// A row of exclusive buttons standing for one choice.
class SegmentedPicker : public QWidget {
    Q_OBJECT
  public:
    SegmentedPicker(const QStringList& titles, int width, QWidget* parent = nullptr);
    int current() const { return m_current; }
    // Shows `index` without reporting it.
    void setCurrent(int index);
    QAbstractButton* segment(int index) const;

  signals:
    // The writer picked `index`.
    void picked(int index);

  private:
    std::vector<QAbstractButton*> m_segments;
    int m_current = -1;
};

}  // namespace vivevod
