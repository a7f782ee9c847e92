#include "app/kestrune_process.h"

#include "app/auth_page_backend.h"
#include "app/container_services.h"
#include "core/logging/kestrune_logger.h"

#include <QQuickWindow>

namespace kestrune {

KestruneProcess::KestruneProcess()
    : m_crashReporter(defaultCrashReportOptions())
{
    kestruneLogger().info(QStringLiteral("Kestrune starting"));
    m_theme.start();
    setAuthPageBackend(AuthPageBackend::fromContainer(m_container));
    m_root = std::make_unique<KestruneApp>(containerServices(m_container), &m_crashReporter);
    m_root->start();
    m_binding = bindContainer(m_container, *m_root, &m_theme);
}

KestruneProcess::~KestruneProcess()
{
    m_engine.reset();
    m_binding.reset();
    setAuthPageBackend({});
}

bool KestruneProcess::load()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->setInitialProperties(
        {{QStringLiteral("router"), QVariant::fromValue(m_root->router())},
         {QStringLiteral("shell"), QVariant::fromValue(m_root->shell())},
         {QStringLiteral("search"), QVariant::fromValue(m_root->search())}});
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/App/qml/Main.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    if (auto *w = window())
        m_root->bootstrapAfterFirstFrame(w);
    return true;
}

QQuickWindow *KestruneProcess::window() const
{
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
}

} // namespace kestrune
