#pragma once

#include "embeddings/VoiceDriftFlag.h"

#include <QFrame>

#include <functional>

class QPushButton;

namespace vivevod {

// What a voice-drift dot explains, in a popup 280 wide: the severity's pill with "Scene <n> ·
// <speaker>", the four axes ("Rhythm vs. baseline", "Tone vs. baseline", "Rhythm vs.
// surrounding", "Tone vs. surrounding") as bars filled to a third of the value each, "Sounds
// more like <speaker>" when another speaker is named, and "Ignore this line", which dismisses
// the flag in the voice-drift store and runs `onDismissed`. It closes when the writer clicks
// elsewhere. It does not show the line's text.
//
// GUI thread only.
class VoiceDriftPopoverView : public QFrame {
    Q_OBJECT
  public:
    static constexpr int popoverWidth = 280;

    VoiceDriftPopoverView(VoiceDriftFlag flag, std::function<void()> ignore,
                          QWidget* parent = nullptr);

    const VoiceDriftFlag& flag() const { return m_flag; }
    QPushButton* ignoreButton() const { return m_ignore; }

    // A bar's fill for an axis value: its colour and the filled fraction of the bar.
    static QColor axisColor(double value);
    static double axisFraction(double value);
    static QString severityText(VoiceDriftSeverity severity);

  private:
    VoiceDriftFlag m_flag;
    QPushButton* m_ignore = nullptr;
};

}  // namespace vivevod
