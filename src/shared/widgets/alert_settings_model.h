#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestrune {

class Container;

/// What the alert settings flyout uses of the two context sets. The product fills it from the
/// state container; tests pass fakes.
struct AlertSettingsBackend
{
    std::function<QStringList()> visibility;
    std::function<QStringList()> notifications;
    std::function<QCoro::Task<>(QString context)> toggleVisibility;
    std::function<QCoro::Task<>(QString context)> toggleNotification;
    /// Calls back after each change of either set, until the returned object is released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listen;

    static AlertSettingsBackend fromContainer(Container &container);
};

/// The backend the flyouts use; set once by the application root (or a test).
void setAlertSettingsBackend(AlertSettingsBackend backend);
const AlertSettingsBackend &alertSettingsBackend();

/// The flyout's chips: which contexts are visible and which notify. A tap asks the set to
/// toggle; the chips follow the set, never their own state.
class AlertSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool personalVisible READ personalVisible NOTIFY changed)
    Q_PROPERTY(bool workVisible READ workVisible NOTIFY changed)
    Q_PROPERTY(bool personalNotified READ personalNotified NOTIFY changed)
    Q_PROPERTY(bool workNotified READ workNotified NOTIFY changed)

public:
    explicit AlertSettingsModel(QObject *parent = nullptr);

    bool personalVisible() const { return m_visibility.contains(personal()); }
    bool workVisible() const { return m_visibility.contains(work()); }
    bool personalNotified() const { return m_notifications.contains(personal()); }
    bool workNotified() const { return m_notifications.contains(work()); }

    Q_INVOKABLE void toggleVisibility(const QString &context);
    Q_INVOKABLE void toggleNotification(const QString &context);

Q_SIGNALS:
    void changed();

private:
    static QString personal() { return QStringLiteral("personal"); }
    static QString work() { return QStringLiteral("work"); }
    void reload();
    void run(const std::function<QCoro::Task<>(QString)> &toggle, const QString &context);

    QStringList m_visibility;
    QStringList m_notifications;
    std::shared_ptr<void> m_subscription;
};

} // namespace kestrune
