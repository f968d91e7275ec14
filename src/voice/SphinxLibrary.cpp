/*
 * Opens the recogniser's two shared libraries, fills a table of function pointers from them and
 * hands out that table, or the reason why it could not be filled.
 */
#include "SphinxLibrary.h"

#include "system/DynamicLibrary.h"

namespace vivevod {

namespace {

using Loaded = OpenedFunctions<SphinxLibrary>;

const Loaded& loaded() {
    return openOnce<SphinxLibrary>([](SphinxLibrary& functions, QString& why) {
        // The base library before the decoder, which needs it.
        DynamicLibrary base{"libsphinxbase.so.3"};
        DynamicLibrary decoder{"libpocketsphinx.so.3"};
        if (!DynamicLibrary::openAll({&base, &decoder}, "PocketSphinx", why)) {
            return false;
        }
#define VIVEVOD_SPHINX_RESOLVE(library, name) \
    &&library.resolve(functions.name, #name, "PocketSphinx", why)
        // Expands to one chain of `&&`, so resolving stops at the first function that is missing.
        if (!(true VIVEVOD_SPHINX_FUNCTIONS(VIVEVOD_SPHINX_RESOLVE))) {
            return false;
        }
#undef VIVEVOD_SPHINX_RESOLVE
        // Possible only now that the pointer is resolved.
        functions.err_set_logfp(nullptr);
        return true;
    });
}

}  // namespace

const SphinxLibrary* SphinxLibrary::load(QString* why) {
    return loaded().get(why);
}

}  // namespace vivevod
