#pragma once

#include <QString>

#include <initializer_list>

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
};

}  // namespace vivevod
