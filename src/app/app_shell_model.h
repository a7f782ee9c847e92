#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include "shared/widgets/alert_suppress.h"
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestrune {

/// What the navigation shell shows, derived from plain inputs: the current path and the
/// session-related flags the root feeds in. QML only binds to it.
class AppShellModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(bool kioskSession READ kioskSession WRITE setKioskSession NOTIFY changed)
    Q_PROPERTY(bool configurationHidden READ configurationHidden WRITE setConfigurationHidden
                   NOTIFY changed)
    Q_PROPERTY(bool configurationReadOnly READ configurationReadOnly WRITE
                   setConfigurationReadOnly NOTIFY changed)
    Q_PROPERTY(QString titleOverride READ titleOverride WRITE setTitleOverride NOTIFY changed)
    /// The open alert count; negative while it loads or when it failed.
    Q_PROPERTY(int openAlertCount READ openAlertCount WRITE setOpenAlertCount NOTIFY changed)

    Q_PROPERTY(int railSelectedIndex READ railSelectedIndex NOTIFY changed)
    Q_PROPERTY(int compactSelectedIndex READ compactSelectedIndex NOTIFY changed)
    Q_PROPERTY(bool settingsSelected READ settingsSelected NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool showBell READ showBell NOTIFY changed)
    /// The bell's badge: the count up to 99, "99+" from 100, empty below 1.
    Q_PROPERTY(QString bellBadge READ bellBadge NOTIFY changed)
    Q_PROPERTY(bool showSettingsAction READ showSettingsAction NOTIFY changed)
    Q_PROPERTY(bool showProfileMenu READ showProfileMenu NOTIFY changed)
    Q_PROPERTY(QString profileLabel READ profileLabel NOTIFY changed)
    Q_PROPERTY(QString settingsTooltip READ settingsTooltip NOTIFY changed)
    Q_PROPERTY(QString profileDisplayName READ profileDisplayName WRITE setProfileDisplayName
                   NOTIFY changed)
    /// Empty when nobody is signed in with an account.
    Q_PROPERTY(QString profileUsername READ profileUsername WRITE setProfileUsername NOTIFY changed)
    Q_PROPERTY(QString profileImagePath READ profileImagePath WRITE setProfileImagePath NOTIFY
                   changed)
    Q_PROPERTY(QString profileName READ profileName NOTIFY changed)
    Q_PROPERTY(QString profileSubtitle READ profileSubtitle NOTIFY changed)
    Q_PROPERTY(QString profileTooltip READ profileTooltip NOTIFY changed)
    Q_PROPERTY(QVariantList railDestinations READ railDestinations CONSTANT)
    Q_PROPERTY(QVariantList compactDestinations READ compactDestinations NOTIFY changed)

public:
    using QObject::QObject;
    ~AppShellModel() override { *m_alive = false; }

    struct Destination
    {
        QString label;
        QString icon;
        QString route;
    };
    static const QList<Destination> &railTable();
    static QList<Destination> compactTable(bool configurationHidden);

    /// "/" matches only itself; any other route matches itself or itself + "/...".
    static bool pathMatchesRoute(const QString &path, const QString &route);
    /// Index of the first matching destination, or -1.
    static int selectedIndex(const QString &path, const QList<Destination> &routes);
    static QString pageTitle(const QString &titleOverride, const QString &path);

    /// The first user-perceived character of the trimmed name, upper-cased; "?" for none.
    Q_INVOKABLE static QString letterFor(const QString &name);
    /// The local image file of an avatar path, or an empty URL (a web address is returned as
    /// it is; a file that does not exist now gives none).
    Q_INVOKABLE static QUrl avatarSource(const QString &imagePath);

    /// Runs a line of the kiosk command line (only in a kiosk session) and shows its message
    /// for 2 seconds; returns the message, empty for none.
    Q_INVOKABLE QString submitKioskCommand(const QString &line);
    Q_INVOKABLE void goTo(const QString &location)
    {
        if (navigate)
            navigate(location);
    }
    /// Lays the location's page over the current one, which Back returns to.
    Q_INVOKABLE void open(const QString &location)
    {
        if (openOver)
            openOver(location);
    }
    /// Signs out, then goes to "/login" while this model still exists.
    Q_INVOKABLE void signOut();

    /// Turns the kiosk configuration preview on or off.
    std::function<void(bool)> setKioskPreview;
    std::function<QCoro::Task<>()> signOutSession;
    std::function<void(const QString &location)> navigate;
    std::function<void(const QString &location)> openOver;

    QString path() const { return m_path; }
    void setPath(const QString &path);
    bool kioskSession() const { return m_kioskSession; }
    void setKioskSession(bool value);
    bool configurationHidden() const { return m_configurationHidden; }
    void setConfigurationHidden(bool value);
    bool configurationReadOnly() const { return m_configurationReadOnly; }
    void setConfigurationReadOnly(bool value);
    QString titleOverride() const { return m_titleOverride; }
    void setTitleOverride(const QString &value);
    int openAlertCount() const { return m_openAlertCount; }
    QString profileDisplayName() const { return m_profileDisplayName; }
    void setProfileDisplayName(const QString &value);
    QString profileUsername() const { return m_profileUsername; }
    void setProfileUsername(const QString &value);
    QString profileImagePath() const { return m_profileImagePath; }
    void setProfileImagePath(const QString &value);
    QString profileName() const;
    QString profileSubtitle() const;
    QString profileTooltip() const;
    void setOpenAlertCount(int value);

    int railSelectedIndex() const { return selectedIndex(m_path, railTable()); }
    int compactSelectedIndex() const;
    bool settingsSelected() const;
    QString title() const { return pageTitle(m_titleOverride, m_path); }
    bool showBell() const { return m_openAlertCount > 0; }
    QString bellBadge() const { return alertBadgeText(m_openAlertCount); }
    bool showSettingsAction() const { return !m_configurationHidden; }
    bool showProfileMenu() const { return !m_configurationHidden; }
    QString profileLabel() const;
    QString settingsTooltip() const;
    QVariantList railDestinations() const;
    QVariantList compactDestinations() const;

Q_SIGNALS:
    void changed();

private:
    template<typename T> void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    QString m_path = QStringLiteral("/");
    bool m_kioskSession = false;
    bool m_configurationHidden = false;
    bool m_configurationReadOnly = false;
    QString m_titleOverride;
    int m_openAlertCount = -1;
    QString m_profileDisplayName;
    QString m_profileUsername;
    QString m_profileImagePath;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kestrune
