#pragma once

namespace vivevod {

// What the PDF import carries from one typed line to the next over the whole document (not reset
// at page breaks); the line classifier reads it, the import pipeline updates it after every
// typed line. A plain value.
struct DialogueContext {
    // A character cue has been typed and no scene heading, action, transition or lyric since.
    bool inDialogue = false;
    // y of the row of the most recent character cue.
    double cueY = 0;
    // No character cue has been typed yet in the document.
    bool beforeFirstCue = true;
    // Since the most recent cue a dialogue row has been typed at the dialogue column or inside a
    // dual-dialogue group.
    bool sawColumnDialogue = false;

    friend bool operator==(const DialogueContext&, const DialogueContext&) = default;
};

}  // namespace vivevod
