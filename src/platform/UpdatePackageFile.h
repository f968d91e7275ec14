#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <optional>

namespace vivevod {

// A downloaded update package on its way into a folder (AppUpdater). It is written into a new
// file under a hidden name of its own, created exclusively (nothing already there is opened, a
// link neither), and takes its final name only when place() is asked to, never replacing
// anything. Until then the hidden name is removed with this object, so a failed or abandoned
// download leaves nothing behind.
//
// Used by one thread at a time.
class UpdatePackageFile {
  public:
    UpdatePackageFile() = default;
    ~UpdatePackageFile();
    UpdatePackageFile(const UpdatePackageFile&) = delete;
    UpdatePackageFile& operator=(const UpdatePackageFile&) = delete;

    // Creates the file in `folder`, open for reading and writing; false when it cannot.
    bool create(const QString& folder);
    QFile& file() { return m_file; }

    // Gives the file its name in `folder`: name(1), else name(2), name(3)... up to name(1000),
    // the first that nothing holds. Each name is taken in one step that fails when anything is
    // there (a file, a folder, a link, even one to nothing, which is never followed), so nothing
    // is replaced, whatever else writes the folder meanwhile. The path it took; none when it
    // could take none (errno says why).
    std::optional<QString> place(const QString& folder, const std::function<QString(int)>& name);

  private:
    QString m_path;  // the hidden name, while it names the file
    QFile m_file;
};

}  // namespace vivevod
