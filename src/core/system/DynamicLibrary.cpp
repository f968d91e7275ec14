/*
 * Opens shared libraries at run time with dlopen and looks up their functions with dlsym, turning
 * a failure into a readable reason.
 */
#include "system/DynamicLibrary.h"

#include <dlfcn.h>

namespace vivevod {

bool DynamicLibrary::openAll(std::initializer_list<DynamicLibrary*> libraries, const char* product,
                             QString& why) {
    for (DynamicLibrary* library : libraries) {
        // RTLD_NOW binds the library's functions here, so an unresolved one fails the open instead
        // of a later call.
        library->handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
        if (library->handle == nullptr) {
            why = QStringLiteral("%1 is not available (%2)")
                      .arg(QLatin1String(product), QString::fromLocal8Bit(dlerror()));
            return false;
        }
    }
    return true;
}

// Needs a library that openAll() has opened; `why` is left alone on success.
void* DynamicLibrary::function(const char* name, const char* product, QString& why) const {
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        why = QStringLiteral("%1 is not available (%2 has no %3)")
                  .arg(QLatin1String(product), QLatin1String(soname), QLatin1String(name));
    }
    return address;
}

}  // namespace vivevod
