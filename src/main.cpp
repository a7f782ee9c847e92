#include "app/auth_page_backend.h"
#include "app/container_services.h"
#include "app/crash_reporter.h"
#include "app/kestrune_app.h"
#include "app/system_theme.h"
#include "core/database/app_database_provider.h"
#include "core/container/container.h"
#include "core/logging/kestrune_logger.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Kestrune_AppPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kestrune"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QGuiApplication::setApplicationVersion(kestrune::clientVersion());
    QQuickStyle::setStyle(QStringLiteral("Material"));

    kestrune::CrashReporter crashReporter(kestrune::defaultCrashReportOptions());
    kestrune::kestruneLogger().info(QStringLiteral("Kestrune starting"));

    kestrune::Container container;
    kestrune::SystemTheme theme;
    theme.start();
    kestrune::setAuthPageBackend(kestrune::AuthPageBackend::fromContainer(container));
    kestrune::KestruneApp root(kestrune::containerServices(container), &crashReporter);
    root.start();
    const auto binding = kestrune::bindContainer(container, root, &theme);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(root.router())},
                                 {QStringLiteral("shell"), QVariant::fromValue(root.shell())},
                                 {QStringLiteral("search"), QVariant::fromValue(root.search())}});
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/App/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first()))
        root.bootstrapAfterFirstFrame(window);
    return app.exec();
}
