// The start-up benchmark's yardstick: a Material window built the way the console is built (a
// compiled QML module linked in, the Material style, a QQmlApplicationEngine), which logs the
// same line as the console when its first frame is on screen.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/StartupMinimal/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    bool seen = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&seen] {
            if (seen)
                return;
            seen = true;
            std::fprintf(stderr, "First frame shown\n");
            std::fflush(stderr);
        },
        Qt::QueuedConnection);
    return app.exec();
}
