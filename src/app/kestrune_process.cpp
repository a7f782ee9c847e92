#include "app/kestrune_process.h"

#include "app/auth_page_backend.h"
#include "app/camera_ptz_model.h"
#include "app/container_services.h"
#include "app/frame_hand_over.h"
#include "app/shell_arrival_trim.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/common/first_frame_gate.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/logging/kestrune_logger.h"
#include "core/services/desktop_notification_service.h"
#include "modules/alerts/alerts_page_backend.h"
#include "modules/assistant/assistant_backend.h"
#include "modules/automation/scenes_page_backend.h"
#include "modules/automation/workflows_page_backend.h"
#include "modules/dashboard/dashboard_page_backend.h"
#include "modules/events/events_panel_backend.h"
#include "modules/providers/providers_backend.h"
#include "modules/resources/detail/resource_detail_backend.h"
#include "modules/resources/resources_backend.h"
#include "modules/resources/topology/topology_page_backend.h"
#include "modules/settings/settings_backend.h"
#include "shared/widgets/alert_settings_model.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>

namespace kestrune {

KestruneProcess::KestruneProcess()
    : m_crashReporter(defaultCrashReportOptions())
    , m_crashHooks(m_crashReporter.attachHooks())
{
    kestruneLogger().info(QStringLiteral("Kestrune starting"));
    // Qt Quick sizes its texture atlas to the window (2048 by 1024 at 1280 by 800, 8 MiB),
    // and the first small image, the product mark, makes it. The console shows few images
    // (its icons are a font), so a 512 by 512 atlas holds them in 1 MiB.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
    m_theme.start();
    setAuthPageBackend(AuthPageBackend::fromContainer(m_container));
    setAlertSettingsBackend(AlertSettingsBackend::fromContainer(m_container));
    setCameraPtzServices(cameraPtzServicesFromContainer(m_container));
    setAlertsPageBackend(AlertsPageBackend::fromContainer(m_container));
    setEventsPanelBackend(EventsPanelBackend::fromContainer(m_container));
    setResourcesBackend(ResourcesBackend::fromContainer(m_container));
    setDashboardPageBackend(DashboardPageBackend::fromContainer(m_container));
    setAssistantBackend(AssistantBackend::fromContainer(m_container));
    setWorkflowsPageBackend(WorkflowsPageBackend::fromContainer(m_container));
    setScenesPageBackend(ScenesPageBackend::fromContainer(m_container));
    setTopologyPageBackend(TopologyPageBackend::fromContainer(m_container));
    setResourceDetailBackend(ResourceDetailBackend::fromContainer(m_container));
    setSettingsBackend(SettingsBackend::fromContainer(m_container));
    setProvidersBackend(ProvidersBackend::fromContainer(m_container));
    m_root = std::make_unique<KestruneApp>(containerServices(m_container), &m_crashReporter);
    m_root->start();
    m_binding = bindContainer(m_container, *m_root, &m_theme);
}

KestruneProcess::~KestruneProcess()
{
    m_window.reset();
    m_engine.reset();
    m_binding.reset();
    setAuthPageBackend({});
    setAlertSettingsBackend({});
    setCameraPtzServices({});
    setAlertsPageBackend({});
    setEventsPanelBackend({});
    setResourcesBackend({});
    setDashboardPageBackend({});
    setAssistantBackend({});
    setWorkflowsPageBackend({});
    setScenesPageBackend({});
    setTopologyPageBackend({});
    setResourceDetailBackend({});
    setSettingsBackend({});
    setProvidersBackend({});
    m_notifications.cancel();
    stopHostedDaemon();
}

void KestruneProcess::keepDesktopNotifications()
{
    // Listening keeps the entry built: a change of the notifying contexts replaces the
    // service at once rather than on some later read.
    m_notifications = m_container.listenChanges(desktopNotificationServiceProvider, [] {});
    try {
        m_container.read(desktopNotificationServiceProvider);
    } catch (...) {
        kestruneLogger().warning(QStringLiteral("Desktop notifications unavailable: ") +
                                 errorText(std::current_exception()));
    }
}

void KestruneProcess::stopHostedDaemon()
{
    // The event loop has ended by now, so the launcher's own stop would never finish and the
    // daemon would outlive the console: run it to its end here (terminate, then kill).
    std::shared_ptr<EmbeddedRuntimeLauncher> launcher;
    try {
        launcher = m_container.read(embeddedRuntimeLauncherProvider);
    } catch (...) {
        return;
    }
    QEventLoop loop;
    bool done = false;
    detach([](std::shared_ptr<EmbeddedRuntimeLauncher> l, bool *finished,
              QEventLoop *events) -> QCoro::Task<> {
        co_await l->stop();
        *finished = true;
        events->quit();
    }(launcher, &done, &loop));
    if (!done) {
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool KestruneProcess::load()
{
    // A plain engine: QQmlApplicationEngine passes every file and import it loads through a
    // file selector and looks for translations beside Main.qml. The console has neither
    // "+selector" folders nor translations, and each of those lookups walks every resource of
    // the executable: about a dozen per QML file, 13 million instructions before the first frame.
    m_engine = std::make_unique<QQmlEngine>();
    QObject::connect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(m_engine.get(), &QQmlEngine::exit, QCoreApplication::instance(),
                     &QCoreApplication::exit, Qt::QueuedConnection);
    // The first screen's own objects already start work that waits for the first frame.
    FirstFrameGate::instance().arm();
    QString error;
    m_window = m_root->makeWindow(*m_engine, {}, &error);
    if (!m_window) {
        qWarning().noquote() << "The console's window could not be made:" << error;
        FirstFrameGate::instance().open();
        return false;
    }
    if (auto *w = window()) {
        // Alerts arrive only once the bootstrap has connected, and the first screen shows
        // none: their desktop notifications (a session-bus call) wait for the first frame.
        QObject::connect(m_root.get(), &KestruneApp::firstFrameShown, m_root.get(), [this] {
            keepDesktopNotifications();
            // Reports of earlier crashes go out once the window is up, in the background.
            m_crashReporter.sendPendingReports();
        });
        m_root->bootstrapAfterFirstFrame(w);
        new FrameHandOver(w);
        new ShellArrivalTrim(m_root->router(), w, m_engine.get());
    } else {
        FirstFrameGate::instance().open();
    }
    return true;
}

QQuickWindow *KestruneProcess::window() const
{
    return qobject_cast<QQuickWindow *>(m_window.get());
}

} // namespace kestrune
