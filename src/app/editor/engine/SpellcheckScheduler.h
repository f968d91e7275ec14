#pragma once

namespace vivevod {

// Spell checking of an editor view's text. The spell-checking layer provides it; a view without
// one checks nothing.
class SpellcheckScheduler {
  public:
    virtual ~SpellcheckScheduler() = default;
    // Schedules a check of the text (coalesced with one that is pending).
    virtual void scheduleSpellcheck() = 0;
};

}  // namespace vivevod
