#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vivevod {

class UserDefaults;

// Finds an older, separately installed edition of the application and offers to remove it: both
// answer "vivevod://" links, and the desktop opens such links with whichever desktop entry
// claims the scheme, so the older one may open instead. On Linux an edition is its desktop entry
// "ziri.roredodaz.Vivevod.desktop" in the applications folders of the data directories; removing
// it moves that entry to the trash, which ends its claim on the links.
//
// The offer comes once per launch that shows the start window, until it was accepted or
// declined three times ("legacyElectron.removed", "legacyElectron.dismissCount"), and on demand
// from Help ▸ Find Old Vivevod Installs….
//
// Main thread only.
class LegacyEditionCheck {
  public:
    static constexpr char identifier[] = "ziri.roredodaz.Vivevod";
    static constexpr char removedKey[] = "legacyElectron.removed";
    static constexpr char dismissCountKey[] = "legacyElectron.dismissCount";

    // Looks in `dataDirectories` (the XDG data directories when empty).
    explicit LegacyEditionCheck(UserDefaults& defaults, QStringList dataDirectories = {});

    // The older edition's desktop entry, or none.
    std::optional<QString> locate() const;
    bool shouldOffer(const std::optional<QString>& path) const;
    void checkAtLaunch();
    void findOldInstalls();
    void offerRemoval(const QString& path);

  private:
    void moveToTrash(const QString& path);
    static void reveal(const QString& path);

    UserDefaults& m_defaults;
    QStringList m_dataDirectories;
};

}  // namespace vivevod
