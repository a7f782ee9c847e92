#include "test_main.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <ctime>

namespace kestrune::test {

std::vector<std::pair<const char *, Registry::Factory>> &Registry::entries()
{
    static std::vector<std::pair<const char *, Factory>> list;
    return list;
}

int Registry::add(const char *name, Factory factory)
{
    entries().emplace_back(name, std::move(factory));
    return int(entries().size());
}

} // namespace kestrune::test

// Runs every registered class; "-class Name" picks one, other arguments go to QtTest.
int main(int argc, char **argv)
{
    // What every suite expects, set here so that a suite run by hand behaves as under ctest:
    // local time at +05:30 (never hidden by UTC), and no display needed unless one is there.
    qputenv("TZ", "Asia/Kolkata");
    ::tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    QString only;
    const int at = args.indexOf(QStringLiteral("-class"));
    if (at >= 0 && at + 1 < args.size()) {
        only = args.at(at + 1);
        args.remove(at, 2);
    }
    int failures = 0;
    for (const auto &[name, factory] : kestrune::test::Registry::entries()) {
        if (!only.isEmpty() && only != QLatin1String(name))
            continue;
        QObject *object = factory();
        failures += QTest::qExec(object, args);
        delete object;
    }
    return failures == 0 ? 0 : 1;
}
