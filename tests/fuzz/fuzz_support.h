#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "await.h"
#include "core/common/errors.h"
#include "temp_data_dir.h"

namespace kestrune::fuzz {

/// The input as bytes, without copying.
inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

/// The input as text the way the console reads files and replies: UTF-8, invalid sequences
/// replaced.
inline QString text(const std::uint8_t *data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

/// One application and one throwaway home for the whole run: stores resolve their files
/// through the application's data paths.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "kestrune-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = [] {
        auto *created = new QCoreApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
        return created;
    }();
    static test::TempDataDir *home = new test::TempDataDir();
    (void)app;
    (void)home;
}

/// Runs a task that reads outside input. The project's own errors are the declared way to
/// refuse bad input; anything else escapes and is reported by the fuzzer.
template<typename Task> void expectingRefusals(Task &&task)
{
    try {
        task();
    } catch (const KestruneException &) {
    }
}

} // namespace kestrune::fuzz

// Builds the application before the first input, so that its one-time allocations are not
// taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kestrune::fuzz::ensureApplication();
    return 0;
}
