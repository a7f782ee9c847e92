#pragma once

#include "app/app_bootstrap.h"
#include "app/app_shell_model.h"
#include "app/crash_reporter.h"
#include "app/global_search_model.h"
#include "app/router.h"

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWindow;

namespace kestrune {

class Container;

/// The application root: owns the router, the shell's and the search overlay's models and the
/// crash-report client, feeds them from the state container, and runs the start-up bootstrap
/// once after the first frame.
class KestruneApp : public QObject
{
    Q_OBJECT

public:
    /// What the root reads of the rest of the console. Each is optional; a missing one keeps
    /// its neutral value (no session yet, no search service, nothing to bootstrap).
    struct Services
    {
        std::function<RedirectState()> redirectState;
        GlobalSearchModel::Search search;
        std::function<void(bool)> setKioskPreview;
        std::function<QCoro::Task<>()> signOut;
        std::optional<AppBootstrap::Steps> bootstrap;
    };

    KestruneApp(Services services, CrashReporter *crashReporter, QObject *parent = nullptr);
    ~KestruneApp() override;

    AppRouter *router() const { return m_router.get(); }
    AppShellModel *shell() const { return m_shell.get(); }
    GlobalSearchModel *search() const { return m_search.get(); }

    /// Makes the console's window (Main.qml) over this root in `engine`, which then makes what
    /// it makes asynchronously in slices and finds the modules in the resources; `extra` adds
    /// initial properties. Null, with the reason in `error`, when it cannot be made.
    std::unique_ptr<QObject> makeWindow(QQmlEngine &engine, const QVariantMap &extra = {},
                                        QString *error = nullptr) const;
    /// Shows the initial location "/".
    void start();
    /// Runs the bootstrap after the window's first frame, once.
    void bootstrapAfterFirstFrame(QQuickWindow *window);
    /// Runs the bootstrap now (once per root); the task ends with it.
    QCoro::Task<> bootstrap();
    bool bootstrapStarted() const { return m_bootstrapStarted; }

Q_SIGNALS:
    /// The window's first frame is on screen (once; just before the bootstrap starts).
    void firstFrameShown();
    void bootstrapFinished();

private:
    Services m_services;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<AppShellModel> m_shell;
    std::unique_ptr<GlobalSearchModel> m_search;
    bool m_bootstrapStarted = false;
    bool m_gateArmed = false;
};

} // namespace kestrune
