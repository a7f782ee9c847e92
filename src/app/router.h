#pragma once

#include "app/route_table.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace kestrune {

/// The one router of the process: a stack of pages over the route table, with the redirect
/// applied on every navigation and again on refresh().
///
/// `go` replaces the stack (a child route lies on its parent's page), `push` lays a page on
/// top, `pop` returns to the page below. Covered pages stay in the stack so their state
/// survives. A location that matches nothing shows the not-found page; a redirect chain
/// longer than kMaxRedirects shows the error page.
class AppRouter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the router")
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString routeName READ routeName NOTIFY changed)
    Q_PROPERTY(bool shellActive READ shellActive NOTIFY changed)
    Q_PROPERTY(bool signInShown READ signInShown NOTIFY changed)
    Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
    Q_PROPERTY(QVariantList pages READ pages NOTIFY changed)

public:
    using StateSource = std::function<RedirectState()>;
    /// Told the location left and the location shown after each change of the top page.
    using Observer = std::function<void(const QString &from, const QString &to)>;

    explicit AppRouter(StateSource state, QObject *parent = nullptr);

    struct Page
    {
        int key = 0;
        QString name;
        QString page;
        bool shell = false;
        QString location;
        QVariantMap arguments;
    };

    void addObserver(Observer observer) { m_observers.push_back(std::move(observer)); }

    /// Starts at the initial location "/".
    void start(const QString &initialLocation = QStringLiteral("/"));

    Q_INVOKABLE void go(const QString &location);
    Q_INVOKABLE void push(const QString &location);
    Q_INVOKABLE void pop();
    Q_INVOKABLE void goNamed(const QString &name, const QVariantMap &pathParams = {},
                             const QVariantMap &queryParams = {});
    Q_INVOKABLE void pushNamed(const QString &name, const QVariantMap &pathParams = {},
                               const QVariantMap &queryParams = {});
    /// Applies the redirect to the current location again (a session or preview change).
    Q_INVOKABLE void refresh();

    const std::vector<Page> &stack() const { return m_stack; }
    QString location() const;
    QString path() const;
    QString routeName() const;
    bool shellActive() const;
    /// The welcome and sign-in or create-account screens are on top: signed out, or on the way in.
    bool signInShown() const;
    bool canPop() const { return m_stack.size() > 1; }
    QVariantList pages() const;

Q_SIGNALS:
    void changed();

private:
    enum class Mode { Replace, Push };
    void navigate(const QString &location, Mode mode);
    Page pageFor(const RouteMatch &match);
    void showError(const QString &message, Mode mode);
    void publish(const QString &from);

    StateSource m_state;
    std::vector<Observer> m_observers;
    std::vector<Page> m_stack;
    int m_nextKey = 0;
};

} // namespace kestrune
