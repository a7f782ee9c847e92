// A program that dies on purpose, for the crash-report tests:
//   crash_child <mode> <reports directory>
// Modes: segv, bus, ill, fpe, abort, throw (die of a fault or an uncaught exception with the
// crash handler installed), segv-on-input (says "ready", dies once a line arrives on stdin),
// event-loop (an event handler throws; the process must go on).

#include "app/crash_report_envelope.h"
#include "app/kestrune_application.h"
#include "app/native_crash_handler.h"
#include "core/common/errors.h"
#include "core/common/unhandled_error_hook.h"

#include <QTemporaryFile>
#include <QTimer>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/mman.h>
#include <sys/resource.h>

namespace {

// Each way of dying lives in a function of its own with a body unlike the others, and every
// value that leads to the fault comes through a volatile, so that no optimiser can see the
// fault coming, remove it or fold two of these functions into one.
volatile int g_zero = 0;
volatile int g_seven = 7;
volatile int g_sink = 0;
// A pointer into the unmapped first page that the compiler cannot prove to be null.
volatile std::uintptr_t g_unmapped = 16;
// abort() through a pointer: the compiler cannot turn the call into a jump, so the caller's
// frame stays on the stack.
void (*volatile g_abort)() = &std::abort;

[[gnu::noinline]] void crashChildSegfault()
{
    *reinterpret_cast<volatile int *>(g_unmapped) = 0x5e6f;
    g_sink = 1;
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
    g_sink = 2;
}

// The sanitizer build would stop at the check before the division traps.
[[gnu::noinline]] __attribute__((no_sanitize("integer-divide-by-zero"))) void crashChildDivision()
{
    // Not 1 / x: GCC computes that one without dividing.
    g_sink = g_seven / g_zero;
    g_sink = 3;
}

[[gnu::noinline]] void crashChildAbort()
{
    g_abort();
    g_sink = 4;
}

[[gnu::noinline]] void crashChildThrow()
{
    if (g_seven == 7)
        throw std::runtime_error("boom with password=hunter2");
    g_sink = 5;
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
                                             QStringLiteral("kestrune@crash-test"),
                                             &kestrune::scrubCrashReportText))
        return 3;
    if (mode == "segv-on-input") {
        // Waits until the test has prepared the folder for this process.
        std::puts("ready");
        std::fflush(stdout);
        char line[8];
        if (!std::fgets(line, sizeof line, stdin))
            return 5;
        crashChildSegfault();
    } else if (mode == "segv")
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
