#pragma once

#include "app/crash_reporter.h"
#include "app/kestrune_app.h"
#include "app/system_theme.h"
#include "core/container/container.h"

#include <QQmlEngine>

#include <memory>

class QQuickWindow;

namespace kestrune {

/// Everything the running console is made of: the state container, the root with its
/// router and shell, and the QML engine showing them. `main` makes one; so does the
/// end-to-end test, which then drives its window like a person would.
class KestruneProcess
{
public:
    KestruneProcess();
    ~KestruneProcess();
    KestruneProcess(const KestruneProcess &) = delete;
    KestruneProcess &operator=(const KestruneProcess &) = delete;

    /// Loads the window and schedules the bootstrap after its first frame; false when the
    /// QML could not be created.
    bool load();

    QQuickWindow *window() const;
    Container &container() { return m_container; }
    KestruneApp &root() { return *m_root; }
    CrashReporter &crashReporter() { return m_crashReporter; }

private:
    void stopHostedDaemon();
    /// Creates the desktop notification service and keeps it for the life of the process.
    void keepDesktopNotifications();

    CrashReporter m_crashReporter;
    // Unhandled failures and server errors reach the reporter while the process runs.
    std::shared_ptr<void> m_crashHooks;
    Container m_container;
    SystemTheme m_theme;
    std::unique_ptr<KestruneApp> m_root;
    std::shared_ptr<void> m_binding;
    Subscription m_notifications;
    // Declared last so that they go first: the QML still points at the root; the window
    // goes before its engine.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;
};

} // namespace kestrune
