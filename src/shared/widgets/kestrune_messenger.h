#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrune {

/// The process-wide channel to the application's snack-bar host (KestruneSnackBarHost).
/// Building blocks and code outside any page show their snack bars through it; with no host
/// mounted nothing is shown.
class KestruneMessenger : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasHost READ hasHost NOTIFY hasHostChanged)
    /// How far above the window's bottom edge snack bars must stay: a page sets it while a
    /// control of its own sits there (the dashboard's Customize/Done button).
    Q_PROPERTY(qreal bottomClearance READ bottomClearance WRITE setBottomClearance NOTIFY
                   bottomClearanceChanged)

public:
    static KestruneMessenger *instance();
    static KestruneMessenger *create(QQmlEngine *, QJSEngine *);

    /// Asks the host to show text for durationMs; false when no host is mounted.
    Q_INVOKABLE bool showSnackBar(const QString &text, int durationMs = 4000);

    bool hasHost() const { return m_hosts > 0; }
    /// Hosts announce themselves while they are mounted.
    Q_INVOKABLE void attachHost();
    Q_INVOKABLE void detachHost();

    qreal bottomClearance() const { return m_bottomClearance; }
    void setBottomClearance(qreal clearance);

Q_SIGNALS:
    void snackBarRequested(const QString &text, int durationMs);
    void hasHostChanged();
    void bottomClearanceChanged();

private:
    KestruneMessenger() = default;
    int m_hosts = 0;
    qreal m_bottomClearance = 0;
};

} // namespace kestrune
