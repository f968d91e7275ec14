#pragma once

#include "editor/engine/TextRange.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

class AttributedText;

// The record of which characters of copied or dragged text carry the authorship "ai". It travels
// beside the plain text on the clipboard and in drags, under its own MIME type, as one compact
// JSON document with the keys in this order:
//   {"length":12,"runs":[{"loc":0,"len":5,"source":"ai"}]}
// "length" is the UTF-16 length of the plain text it describes; each run gives its UTF-16 start
// and length within that text and its source. A record is written even when no run is marked.
// Reading requires all five keys with their JSON types; anything else reads as no record.
//
// A plain value; any thread.
struct AuthorshipClipboardPayload {
    static constexpr char mimeType[] = "application/x-com.vivevod.editor.authorship";

    struct Run {
        qsizetype loc = 0;
        qsizetype len = 0;
        QString source;
        friend bool operator==(const Run&, const Run&) = default;
    };

    qsizetype length = 0;
    std::vector<Run> runs;

    // The "ai" runs of `selection` in `text`, relative to the selection's start.
    static AuthorshipClipboardPayload collect(const AttributedText& text, TextRange selection);
    QByteArray encode() const;
    static std::optional<AuthorshipClipboardPayload> decode(const QByteArray& data);
    // Whether a run's source counts as marked ("ai", or the older "pasted").
    static bool isMarkedSource(const QString& source);

    friend bool operator==(const AuthorshipClipboardPayload&,
                           const AuthorshipClipboardPayload&) = default;
};

}  // namespace vivevod
