#include "SphinxLibrary.h"

#include "system/DynamicLibrary.h"

#include <mutex>

namespace vivevod {

namespace {

struct Loaded {
    SphinxLibrary functions;
    bool ok = false;
    QString why;
};

const Loaded& loaded() {
    static Loaded state;
    static std::once_flag once;
    std::call_once(once, [] {
        // The base library before the decoder, which needs it.
        DynamicLibrary base{"libsphinxbase.so.3"};
        DynamicLibrary decoder{"libpocketsphinx.so.3"};
        if (!DynamicLibrary::openAll({&base, &decoder}, "PocketSphinx", state.why)) {
            return;
        }
#define VIVEVOD_SPHINX_RESOLVE(library, name)                                                    \
    state.functions.name =                                                                       \
        reinterpret_cast<decltype(&::name)>(library.function(#name, "PocketSphinx", state.why)); \
    if (state.functions.name == nullptr) {                                                       \
        return;                                                                                  \
    }
        VIVEVOD_SPHINX_FUNCTIONS(VIVEVOD_SPHINX_RESOLVE)
#undef VIVEVOD_SPHINX_RESOLVE
        state.functions.err_set_logfp(nullptr);
        state.ok = true;
    });
    return state;
}

}  // namespace

const SphinxLibrary* SphinxLibrary::load(QString* why) {
    const Loaded& state = loaded();
    if (!state.ok && why != nullptr) {
        *why = state.why;
    }
    return state.ok ? &state.functions : nullptr;
}

}  // namespace vivevod
