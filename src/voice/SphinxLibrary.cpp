#include "SphinxLibrary.h"

#include <dlfcn.h>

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
        struct Library {
            const char* soname;
            void* handle = nullptr;
        };
        Library base{"libsphinxbase.so.3"};
        Library decoder{"libpocketsphinx.so.3"};
        for (Library* library : {&base, &decoder}) {
            library->handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
            if (library->handle == nullptr) {
                state.why = QStringLiteral("PocketSphinx is not available (%1)")
                                .arg(QString::fromLocal8Bit(dlerror()));
                return;
            }
        }
#define VIVEVOD_SPHINX_RESOLVE(library, name)                                                 \
    state.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library.handle, #name)); \
    if (state.functions.name == nullptr) {                                                    \
        state.why = QStringLiteral("PocketSphinx is not available (%1 has no %2)")            \
                        .arg(QLatin1String(library.soname), QLatin1String(#name));            \
        return;                                                                               \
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
