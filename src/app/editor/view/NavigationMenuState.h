#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vivevod {

class EditorNavigator;

// Whether Go Back and Go Forward are available for the editor of the focused document window,
// as the Go menu's items read it. One process-wide instance; the document window names its editor
// the active host when it is first shown and whenever it becomes the key window, and the editor
// refreshes the state after every change of its history while it is the active host.
//
// GUI thread only.
class NavigationMenuState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY canGoForwardChanged)

  public:
    static NavigationMenuState& shared();

    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    QWidget* activeHost() const { return m_activeHost.data(); }
    void setActiveHost(QWidget* host) { m_activeHost = host; }
    // Publishes the availability of Back and Forward from the history of `navigator`.
    void update(EditorNavigator& navigator);

  signals:
    void canGoBackChanged();
    void canGoForwardChanged();

  private:
    QPointer<QWidget> m_activeHost;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
};

}  // namespace vivevod
