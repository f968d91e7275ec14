/*
 * Checks the About window in two ways: built directly for its texts and size, and through
 * AboutView::open(), which keeps a single window that existing() reports until it is gone. The
 * caller passes in the facts to show and the function that opens links, so a click ends in a list
 * instead of a browser. A test that opens the window waits for existing() to turn null before it
 * ends; otherwise the next open() would hand back the old window.
 */
#include "SettingsTestSupport.h"
#include "renderkit/Theme.h"
#include "settings/AboutView.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QDir>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// Pass nullopt for a fact that is not known. The "What's New" address expected further down is the
// second address here with whats-new/overview added.
AboutView::Info info(std::optional<QString> shortVersion, std::optional<QString> build,
                     std::optional<QString> copyright) {
    return {std::move(shortVersion), std::move(build), std::move(copyright),
            QUrl(QStringLiteral("https://vivevod.app/")),
            QUrl(QStringLiteral("https://vivevod.app/docs/"))};
}

}  // namespace

class AboutViewTest : public QObject {
    Q_OBJECT

  private slots:
    void versionAndCopyright_data() {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("copyright");
        QTest::addColumn<QString>("versionLine");
        QTest::addColumn<QString>("copyrightLine");
        QTest::newRow("all given") << "2.1"
                                   << "340"
                                   << "© 2026 Someone"
                                   << "Version 2.1 (340)"
                                   << "© 2026 Someone";
        QTest::newRow("nothing given") << QString() << QString() << QString() << "Version ? (?)"
                                       << AboutView::builtInCopyright();
    }
    void versionAndCopyright() {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, copyright);
        QFETCH(QString, versionLine);
        QFETCH(QString, copyrightLine);
        // Tests for null, not for empty: QString() in a row means "not given", while an empty text
        // would be passed on as a value.
        const auto given = [](const QString& text) {
            return text.isNull() ? std::nullopt : std::optional<QString>(text);
        };
        SettingsFixture f;
        AboutView view(f.themes, info(given(shortVersion), given(build), given(copyright)), {});
        QCOMPARE(view.versionText(), versionLine);
        QCOMPARE(view.copyrightText(), copyrightLine);
        QCOMPARE(view.size(), QSize(380, 360));
    }

    // Escape or Ctrl+W closes the window from anywhere in it, as they close Settings and the
    // desktop's dialogs.
    void closesFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0;
        QTest::newRow("ctrl+w") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }
    void closesFromTheKeyboard() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        SettingsFixture f;
        AboutView* view = AboutView::open(f.themes, info(QStringLiteral("1.0"), {}, {}), {});
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));
        // The key goes to the focused widget, as from a real keyboard, and to the window when
        // nothing has focus. Sent to a child, it still has to take effect on the window.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : view;
        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Only existing() is asked from here on, since the view may already be deleted.
        QTRY_VERIFY(AboutView::existing() == nullptr);
    }

    // The links open their addresses; the window follows the theme; one window at a time.
    void linksThemeAndSingleWindow() {
        SettingsFixture f;
        QList<QUrl> opened;
        AboutView* view = AboutView::open(f.themes, info(QStringLiteral("1.0"), {}, {}),
                                          [&opened](const QUrl& url) { opened << url; });
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QStringList labels;
        // Labels and opened addresses are collected in the same order, so the two comparisons
        // below also show which link leads where.
        for (AboutLink* link : view->links()) {
            labels << link->text();
            QTest::mouseClick(link, Qt::LeftButton);
        }
        QCOMPARE(labels, (QStringList{"vivevod.app", "vivevod.app/docs", "What's New"}));
        QCOMPARE(opened,
                 (QList<QUrl>{QUrl("https://vivevod.app/"), QUrl("https://vivevod.app/docs/"),
                              QUrl("https://vivevod.app/docs/whats-new/overview")}));
        AboutLink* first = view->links().first();
        QTest::mouseMove(first);
        QTRY_VERIFY(first->isHovering());

        // Images are saved only when this variable is set; the colour checks run either way.
        const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
        // This point has to stay clear of any content, because its colour is compared with the
        // bare panel background.
        const QPoint corner(2, 2);
        f.themes.set(Theme::light());
        // The change of theme may arrive in a later turn, and a picture taken before it would
        // still show the old colours.
        QTRY_COMPARE(f.themes.current().id, QStringLiteral("light"));
        const QColor light = view->grab().toImage().pixelColor(corner);
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            view->grab().save(QDir(folder).filePath(QStringLiteral("about-light.png")));
        }
        f.themes.set(Theme::midnight());
        QTRY_COMPARE(f.themes.current().id, QStringLiteral("midnight"));
        const QColor dark = view->grab().toImage().pixelColor(corner);
        QCOMPARE(dark, QColor(Theme::midnight().panelBackground));
        QVERIFY(light != dark);
        if (!folder.isEmpty()) {
            view->grab().save(QDir(folder).filePath(QStringLiteral("about-midnight.png")));
        }

        // Different facts and no link function are passed, yet the window already open comes back.
        QCOMPARE(AboutView::open(f.themes, info({}, {}, {}), {}), view);
        view->close();
        QTRY_VERIFY(AboutView::existing() == nullptr);
    }
};

VIVEVOD_REGISTER_TEST(AboutViewTest);
#include "AboutViewTest.moc"
