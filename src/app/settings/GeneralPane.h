#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace vivevod {

class ThemeStore;
class UserDefaults;

// The General pane: the theme (one segment per built-in theme, in menu order; choosing one asks
// the theme store for it), the document windows' layout defaults and the save and quit
// behaviour. Every switch is bound to its preference ("vivevod.outlineDrawerVisible",
// "vivevod.titlePageVisible", "vivevod.autosaveEnabled", "vivevod.confirmBeforeQuit"); the open
// document windows follow the preferences themselves.
//
// Main thread.
class GeneralPane : public QWidget {
    Q_OBJECT
  public:
    GeneralPane(ThemeStore& themes, UserDefaults& defaults, QWidget* parent = nullptr);

    // The theme segment with the theme's id, or null (tests).
    QAbstractButton* themeSegment(const QString& id) const;

  private:
    void refreshTheme();

    ThemeStore& m_themes;
    QButtonGroup* m_segments = nullptr;
};

// The Editing pane: the screenplay editor's five switches, each bound to its preference
// ("vivevod.tabCyclesElementType", "vivevod.showFountainMarkers", "vivevod.spellcheckEnabled",
// "vivevod.continuationCueAutoInsert", "vivevod.voiceDriftHintsEnabled").
//
// Main thread.
class EditingPane : public QWidget {
    Q_OBJECT
  public:
    explicit EditingPane(UserDefaults& defaults, QWidget* parent = nullptr);
};

}  // namespace vivevod
