/*
 * Builds the router, shell model and search model from the services handed in, then puts the QML
 * window over them. A router change reaches the shell as its new path, and the shell's navigation
 * goes back out through the router. Start-up work hangs on the window: arming the gate comes
 * first, then the first swap opens it, announces the frame and detaches the bootstrap.
 */
#include "app/kestrune_app.h"

#include "app/sliced_incubation.h"

#include "core/common/async.h"
#include "core/common/first_frame_gate.h"
#include "core/container/container.h"
#include "core/logging/kestrune_logger.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace kestrune {

KestruneApp::KestruneApp(Services services, CrashReporter *crashReporter, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // The closures hold their own copies of the functions, so they do not reach back into
    // m_services.
    auto stateSource = m_services.redirectState;
    m_router = std::make_unique<AppRouter>(
        [stateSource]() { return stateSource ? stateSource() : RedirectState{}; });
    if (crashReporter) {
        m_router->addObserver([crashReporter](const QString &from, const QString &to) {
            crashReporter->addNavigationBreadcrumb(from, to);
        });
    }

    auto search = m_services.search;
    m_search = std::make_unique<GlobalSearchModel>(
        [search](QString query,
                 std::shared_ptr<SearchTicket> ticket) -> QCoro::Task<QList<SearchHit>> {
            if (!search)
                co_return QList<SearchHit>{};
            co_return co_await search(std::move(query), std::move(ticket));
        });

    m_shell = std::make_unique<AppShellModel>();
    m_shell->setKioskPreview = m_services.setKioskPreview;
    m_shell->signOutSession = m_services.signOut;
    // The shell's closures may keep this raw pointer: m_router is declared before m_shell, so it
    // is destroyed after it.
    AppRouter *router = m_router.get();
    m_shell->navigate = [router](const QString &location) { router->go(location); };
    m_shell->openOver = [router](const QString &location) { router->push(location); };
    connect(m_router.get(), &AppRouter::changed, m_shell.get(),
            [this] { m_shell->setPath(m_router->path()); });
}

KestruneApp::~KestruneApp()
{
    // A window gone before its first frame must not hold the waiting work back for good.
    if (m_gateArmed)
        FirstFrameGate::instance().open();
}

std::unique_ptr<QObject> KestruneApp::makeWindow(QQmlEngine &engine, const QVariantMap &extra,
                                                 QString *error) const
{
    SlicedIncubation::install(engine);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QVariantMap properties = extra;
    // Inserted after `extra` is copied, so an entry there named router, shell or search is
    // replaced.
    properties.insert(QStringLiteral("router"), QVariant::fromValue(router()));
    properties.insert(QStringLiteral("shell"), QVariant::fromValue(shell()));
    properties.insert(QStringLiteral("search"), QVariant::fromValue(search()));
    QQmlComponent main(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/App/qml/Main.qml")));
    std::unique_ptr<QObject> window;
    if (main.isReady())
        window.reset(main.createWithInitialProperties(properties));
    if (!window && error)
        *error = main.errorString();
    return window;
}

void KestruneApp::start()
{
    m_router->start(QStringLiteral("/"));
}

void KestruneApp::bootstrapAfterFirstFrame(QQuickWindow *window)
{
    // connect() returns the handle only after the lambda is made, so both share it through a
    // pointer filled in later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // The render thread may queue several swaps before the disconnect lands: act on the first.
    auto seen = std::make_shared<bool>(false);
    FirstFrameGate::instance().arm();
    m_gateArmed = true;
    *connection = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, connection, seen] {
            disconnect(*connection);
            if (*seen)
                return;
            *seen = true;
            kestruneLogger().info(QStringLiteral("First frame shown"));
            // Cleared before opening, so the destructor does not open the gate a second time.
            m_gateArmed = false;
            FirstFrameGate::instance().open();
            Q_EMIT firstFrameShown();
            detach(bootstrap());
        },
        Qt::QueuedConnection);
}

QCoro::Task<> KestruneApp::bootstrap()
{
    // The flag is set before the first suspension, so a call made during the run returns at once
    // and emits nothing. Without steps it stays false. If run() throws, bootstrapFinished() is not
    // emitted and no later call retries.
    if (m_bootstrapStarted || !m_services.bootstrap)
        co_return;
    m_bootstrapStarted = true;
    AppBootstrap runner(*m_services.bootstrap);
    co_await runner.run();
    Q_EMIT bootstrapFinished();
}

} // namespace kestrune
