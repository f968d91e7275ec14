#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace vivevod {

class ThemeStore;

// One link row of the About window: its label in the accent colour, underlined while the
// pointer is over it (with the pointing-hand cursor); a click opens its address.
class AboutLink : public QAbstractButton {
    Q_OBJECT
  public:
    AboutLink(const QString& label, QUrl url, QWidget* parent = nullptr);

    const QUrl& url() const { return m_url; }
    bool isHovering() const { return m_hovering; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QUrl m_url;
    QColor m_color;
    bool m_hovering = false;
};

// The About window "vivevod.about", titled "About Vivevod": on a fixed 380 by 360 area in the
// theme's panel colour, the application icon, "Vivevod Editor", the version line (selectable;
// a missing part is "?"), links to the website, the documentation and what is new, and the
// copyright line (a built-in one when the build gives none). It floats in front and takes the
// focus; there is one at a time. It follows the theme while open.
//
// Main thread only.
class AboutView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int fixedWidth = 380;
    static constexpr int fixedHeight = 360;

    struct Info {
        std::optional<QString> shortVersion;
        std::optional<QString> build;
        std::optional<QString> copyright;
        QUrl website;
        QUrl documentation;
    };

    AboutView(ThemeStore& themes, Info info, std::function<void(const QUrl&)> openURL,
              QWidget* parent = nullptr);

    // The application's About window: made when none is open, otherwise brought forward.
    static AboutView* open(ThemeStore& themes, Info info, std::function<void(const QUrl&)> openURL);
    static AboutView* existing();

    static QString versionLine(const std::optional<QString>& shortVersion,
                               const std::optional<QString>& build);
    static QString builtInCopyright();

    QString versionText() const;
    QString copyrightText() const;
    QList<AboutLink*> links() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyTheme();

    ThemeStore& m_themes;
    QLabel* m_title = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_copyright = nullptr;
    QList<AboutLink*> m_links;
};

}  // namespace vivevod
