#include "window/CloseQuitRules.h"

namespace vivevod::CloseQuitRules {

namespace {

// Closing and the start of the quit review: a clean document goes at once; edits of a file with
// autosave on are saved silently; otherwise the writer is asked.
Plan silentFirst(const Facts& facts) {
    Plan p;
    p.ifSaved = Outcome::proceed;
    p.ifUnsaved = Outcome::askUser;
    if (facts.dirty && facts.autosaveEnabled && facts.hasFile) {
        p.save = Save::silently;
    }
    return p;
}

Plan answered(Moment moment, Answer answer) {
    Plan p;
    switch (answer) {
        case Answer::save:
            p.save = Save::fromAlert;
            p.ifSaved = Outcome::proceed;
            p.ifUnsaved = Outcome::cancel;
            break;
        case Answer::dontSave:
            if (moment == Moment::closeAnswer) {
                p.markSaved = true;
            } else {
                p.discardAtQuit = true;
            }
            p.ifSaved = Outcome::proceed;
            p.ifUnsaved = Outcome::proceed;
            break;
        case Answer::cancel:
            p.ifSaved = Outcome::cancel;
            p.ifUnsaved = Outcome::cancel;
            break;
    }
    return p;
}

// The quit's last save: edits of a file are written unless the writer chose not to save them.
Plan terminating(const Facts& facts) {
    Plan p;
    p.ifSaved = Outcome::proceed;
    p.ifUnsaved = Outcome::proceed;
    if (facts.dirty && facts.hasFile && !facts.discardAtQuit) {
        p.save = Save::silently;
    }
    p.reportDiscarded = facts.dirty && facts.discardAtQuit;
    return p;
}

}  // namespace

Plan plan(Moment moment, const Facts& facts, std::optional<Answer> answer) {
    switch (moment) {
        case Moment::close:
        case Moment::quitReview:
            return silentFirst(facts);
        case Moment::closeAnswer:
        case Moment::reviewAnswer:
            return answered(moment, answer.value_or(Answer::cancel));
        case Moment::willTerminate:
            return terminating(facts);
    }
    return {};
}

}  // namespace vivevod::CloseQuitRules
