#pragma once

#include <QString>

#include <initializer_list>
#include <mutex>

namespace vivevod {

// A shared library opened on first use rather than linked, and its functions looked up by name.
// `product` names what the library belongs to in the reasons given ("FFmpeg is not available
// (...)").
struct DynamicLibrary {
    const char* soname;
    void* handle = nullptr;

    // Opens `libraries` in order (each before those that need it); false, with the reason in
    // `why`, at the first that does not open.
    static bool openAll(std::initializer_list<DynamicLibrary*> libraries, const char* product,
                        QString& why);
    // The address of the function `name`; null, with the reason in `why`, when the library has
    // none.
    void* function(const char* name, const char* product, QString& why) const;
    // Sets `slot` to the function `name`, typed as the slot; false, with the reason in `why`, when
    // the library has none. A list of functions resolves as one condition:
    // `(true && a.resolve(...) && b.resolve(...))` stops at the first that is missing.
    template <typename Function>
    bool resolve(Function& slot, const char* name, const char* product, QString& why) const {
        slot = reinterpret_cast<Function>(function(name, product, why));
        return slot != nullptr;
    }
};

// A set of library functions opened once per process: whether all were found, and why not.
template <typename Functions>
struct OpenedFunctions {
    Functions functions;
    bool ok = false;
    QString why;

    // The functions when all were found; otherwise null, with the reason in `reason` when given.
    const Functions* get(QString* reason = nullptr) const {
        if (!ok && reason != nullptr) {
            *reason = why;
        }
        return ok ? &functions : nullptr;
    }
};

// The one set of `Functions` of the process, and whether it was opened.
template <typename Functions>
struct OpenedOnce {
    static inline OpenedFunctions<Functions> state;
    static inline std::once_flag flag;
};

// `Functions`, opened by `open(functions, why)` (true when all were found) on the first call from
// any thread; later callers wait for that one and share its answer.
template <typename Functions, typename Open>
const OpenedFunctions<Functions>& openOnce(Open open) {
    using Once = OpenedOnce<Functions>;
    std::call_once(Once::flag,
                   [&] { Once::state.ok = open(Once::state.functions, Once::state.why); });
    return Once::state;
}

}  // namespace vivevod
