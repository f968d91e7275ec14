#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vivevod {

class EmbeddingIndexer;
class ThemeStore;

// The status bar's capsule that tells how the background embedding work stands, over the scene
// and the dialogue stores together (every project they hold in memory):
// - Indexing, while either store has queued units: a spinner and "Indexing — <n> left";
// - Failed, else while either holds a failure (the scene store's first): a warning triangle and
//   "Indexing failed", the failure in the help text;
// - Not indexed, else while both hold no vector: a dotted circle and "Not indexed";
// - Up to date otherwise: a check mark and "<scenes> scenes · <lines> lines".
// It has no action; the help text is its tool tip. It follows the stores' changes and the theme.
//
// GUI thread only.
class BackgroundTaskStatusPill : public QWidget {
    Q_OBJECT
  public:
    enum class State { indexing, failed, notIndexed, upToDate };

    // The shared stores and theme store when none are given.
    explicit BackgroundTaskStatusPill(QWidget* parent = nullptr);
    BackgroundTaskStatusPill(EmbeddingIndexer& scenes, EmbeddingIndexer& dialogue,
                             ThemeStore& theme, QWidget* parent = nullptr);

    State state() const;
    QString label() const;
    QString helpText() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();
    void storesChanged();

    QPointer<EmbeddingIndexer> m_scenes;
    QPointer<EmbeddingIndexer> m_dialogue;
    ThemeStore& m_theme;
    QTimer m_spin;
    int m_spinStep = 0;
};

}  // namespace vivevod
