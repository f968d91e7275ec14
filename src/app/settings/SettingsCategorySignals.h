#pragma once

#include "settings/SettingsCategory.h"

#include <QObject>

namespace vivevod {

// Asks the open settings window to show a category: selectCategory() for one that must be
// offered (Voice only while voice is enabled), selectSyncCategory() for Sync, which is always
// shown. SettingsView's openAt() and openAtSync() emit them; a window that is not open yet reads
// SettingsView::pendingCategory() instead.
//
// Main thread only: emitted and observed on the GUI thread, delivered directly.
class SettingsCategorySignals : public QObject {
    Q_OBJECT
  public:
    // The process-wide object, made on first use.
    static SettingsCategorySignals& shared();

  signals:
    void selectCategory(SettingsCategory category);
    void selectSyncCategory();

  private:
    SettingsCategorySignals() = default;
};

}  // namespace vivevod
