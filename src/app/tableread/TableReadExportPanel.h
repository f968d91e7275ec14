#pragma once

#include "Playlist.h"
#include "ReadExporter.h"
#include "analysis/LineSegmenter.h"

#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace vivevod {

// The save panel of "Save Read as Audio": proposes "<export name>.m4a", shows the read's duration
// and narration with the choice of a cue sheet beside the audio (on at every presentation), and
// after the writer confirms exports the read's clips through ReadExporter off the main thread.
// A failure is reported in an alert ("Couldn't save the read"); success shows nothing.
//
// Main thread only.
class TableReadExportPanel : public QObject {
    Q_OBJECT
  public:
    // What the panel needs of the window's table read.
    struct Source {
        QString exportName;
        LineSegmenter::Narration narration = LineSegmenter::Narration::full;
        // The active session's export playlist; none when no read is active (asked when the
        // panel opens and again when the writer confirms).
        std::function<std::optional<Playlist>()> playlist;
    };
    using Outcome = std::expected<ReadExporter::Result, ReadExporter::Failure>;

    // Opens the panel as a sheet of `window`, or modally (returning when it closes) without
    // one. `finished`, when given, hears the export's outcome (not called when cancelled).
    static QFileDialog* present(Source source, QWidget* window,
                                std::function<void(const Outcome&)> finished = {});

    // "m:ss" below an hour, "h:mm:ss" from one hour on, of the rounded seconds.
    static QString durationText(double seconds);
    static QString narrationText(LineSegmenter::Narration narration);
};

}  // namespace vivevod
