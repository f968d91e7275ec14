#pragma once

namespace vivevod {

class TextStorage;
struct Theme;

// The theme's colours on the editor's text: body text, synopses and sections in their colours,
// notes in the note colour, force-marker characters dimmed (and fainter still while the markers
// are hidden). One editing transaction over the whole text.
struct ThemeTextColors {
    ThemeTextColors() = delete;

    static void apply(TextStorage& storage, const Theme& theme, bool showFountainMarkers);
};

}  // namespace vivevod
