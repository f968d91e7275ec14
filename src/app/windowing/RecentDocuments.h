#pragma once

#include <QList>
#include <QUrl>

namespace vivevod {

class UserDefaults;

// The recently opened documents, most recent first, kept in the preferences under
// "vivevod.recentDocuments" as absolute paths (at most `maximumCount`). Those who change the list
// emit RecentsSignals' recentsChanged() afterwards.
//
// Main thread only.
class RecentDocuments {
  public:
    static constexpr int maximumCount = 10;
    static constexpr char key[] = "vivevod.recentDocuments";

    explicit RecentDocuments(UserDefaults& defaults);
    // Over the standard preferences.
    static RecentDocuments standard();

    QList<QUrl> urls() const;
    // Puts `url` (a local file) first, dropping an older entry of the same file.
    void noteNewRecentDocument(const QUrl& url);
    void clear();

  private:
    UserDefaults* m_defaults;
};

}  // namespace vivevod
