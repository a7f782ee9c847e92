#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace kestrune::test {

/// Switches the process time zone for one test and puts back the one it found.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *zone)
        : m_saved(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    QByteArray m_saved;
    bool m_had;
};

} // namespace kestrune::test
