// A program that dies on purpose, for the crash-report tests:
//   crash_child <mode> <reports directory>
// Modes: segv, bus, ill, fpe, abort, throw (die of a fault or an uncaught exception with the
// crash handler installed), event-loop (an event handler throws; the process must go on).

#include "app/kestrune_application.h"
#include "app/native_crash_handler.h"
#include "core/common/errors.h"
#include "core/common/unhandled_error_hook.h"

#include <QTemporaryFile>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/mman.h>
#include <sys/resource.h>

namespace {

volatile int g_zero = 0;
volatile int g_seven = 7;
volatile int g_sink = 0;

[[gnu::noinline]] void crashChildSegfault()
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

[[gnu::noinline]] void crashChildBusError()
{
    // Reading a mapped page past the end of an empty file.
    QTemporaryFile file;
    if (!file.open())
        std::abort();
    void *page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file.handle(), 0);
    if (page == MAP_FAILED)
        std::abort();
    g_sink = *static_cast<volatile char *>(page);
}

[[gnu::noinline]] void crashChildIllegalInstruction()
{
    asm volatile("ud2");
}

[[gnu::noinline]] void crashChildDivision()
{
    // Not 1 / x: GCC computes that one without dividing.
    g_sink = g_seven / g_zero;
}

[[gnu::noinline]] void crashChildAbort()
{
    std::abort();
}

[[gnu::noinline]] void crashChildThrow()
{
    throw std::runtime_error("boom with password=hunter2");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    // No core file: the test wants the signal, not a dump.
    struct rlimit none
    {
        0, 0
    };
    ::setrlimit(RLIMIT_CORE, &none);

    if (mode == "event-loop") {
        kestrune::KestruneApplication app(argc, argv);
        kestrune::setUnhandledErrorHook([](std::exception_ptr error, const char *origin) {
            std::printf("%s: %s\n", origin, qPrintable(kestrune::errorText(error)));
            std::fflush(stdout);
        });
        QTimer::singleShot(0,
                           [] { throw kestrune::StateError(QStringLiteral("thrown in a timer")); });
        QTimer::singleShot(50, [&app] { app.exit(7); });
        return app.exec();
    }

    if (!kestrune::installNativeCrashHandler(QString::fromLocal8Bit(argv[2]),
                                             QStringLiteral("kestrune@crash-test")))
        return 3;
    if (mode == "segv")
        crashChildSegfault();
    else if (mode == "bus")
        crashChildBusError();
    else if (mode == "ill")
        crashChildIllegalInstruction();
    else if (mode == "fpe")
        crashChildDivision();
    else if (mode == "abort")
        crashChildAbort();
    else if (mode == "throw")
        crashChildThrow();
    return 4;
}
