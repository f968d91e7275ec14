#pragma once

#include <QString>

#include <optional>

namespace vivevod {

// The application's own files that ship beside it: the sample scripts, tutorials and templates
// (Fountain files). In a build they lie in "samples" beside the executable; installed, in
// "share/vivevod/samples" beside the executable's folder. Files there are the application's:
// opening one never adds it to the recent documents. Stateless; any thread.
struct BundledResources {
    BundledResources() = delete;

    // The samples folder found beside the running executable (the build's when both exist);
    // the build location when neither exists.
    static QString directory();
    // The file `name`.`extension` in `directory`; none when it is missing.
    static std::optional<QString> url(const QString& name, const QString& extension,
                                      const QString& directory = BundledResources::directory());
    // Whether `path` lies inside `directory`.
    static bool contains(const QString& path,
                         const QString& directory = BundledResources::directory());
};

}  // namespace vivevod
