#pragma once

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>

#include <QString>

namespace vivevod {

// The PocketSphinx functions the speech follower uses, each with the library that holds it. The
// recogniser and the numeric libraries it pulls in (BLAS, LAPACK, gfortran) are loaded on first
// use, not at the start of the process: only a rehearsal that listens needs them, and loading them
// before main() delays every launch.
#define VIVEVOD_SPHINX_FUNCTIONS(X) \
    X(base, cmd_ln_free_r)          \
    X(base, cmd_ln_init)            \
    X(base, err_set_logfp)          \
    X(base, logmath_exp)            \
    X(decoder, ps_args)             \
    X(decoder, ps_end_utt)          \
    X(decoder, ps_free)             \
    X(decoder, ps_get_hyp)          \
    X(decoder, ps_get_logmath)      \
    X(decoder, ps_get_prob)         \
    X(decoder, ps_init)             \
    X(decoder, ps_process_raw)      \
    X(decoder, ps_seg_frames)       \
    X(decoder, ps_seg_iter)         \
    X(decoder, ps_seg_next)         \
    X(decoder, ps_seg_word)         \
    X(decoder, ps_start_utt)

struct SphinxLibrary {
#define VIVEVOD_SPHINX_MEMBER(library, name) decltype(&::name) name = nullptr;
    VIVEVOD_SPHINX_FUNCTIONS(VIVEVOD_SPHINX_MEMBER)
#undef VIVEVOD_SPHINX_MEMBER

    // Loads the libraries and their functions once per process (any thread; the first caller
    // loads, the others wait) with the recogniser's own log turned off (it would carry what it
    // heard). Nothing, with the reason in `why`, when a library or a function is missing; the
    // answer is the same on every call.
    static const SphinxLibrary* load(QString* why = nullptr);
};

}  // namespace vivevod
