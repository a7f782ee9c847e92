#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <compare>
#include <memory>
#include <optional>

namespace kestrune {

using Micros = std::chrono::microseconds;

/// A point in time with microsecond precision that remembers whether it is UTC or local.
/// Equality (==) needs the same instant and the same zone flag; ordering compares instants.
class DateTime
{
public:
    DateTime() = default;

    static DateTime fromMicrosecondsSinceEpoch(qint64 micros, bool isUtc = false);
    static DateTime fromMillisecondsSinceEpoch(qint64 millis, bool isUtc = false);
    static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                        int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                          int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime fromQDateTime(const QDateTime &value);

    /// The current time from the process clock (local, or UTC).
    static DateTime now();
    static DateTime nowUtc();

    /// ISO-8601 as the daemon writes it: a text without zone is local time, a text with "Z" or
    /// an offset gives UTC. Date only, "T" or a blank, 1 to 6 fraction digits (more are cut).
    static std::optional<DateTime> tryParse(const QString &text);
    /// As tryParse; malformed text throws FormatException.
    static DateTime parse(const QString &text);
    /// As tryParse, but a text without zone is read as UTC.
    static std::optional<DateTime> tryParseAsUtc(const QString &text);

    qint64 microsecondsSinceEpoch() const { return m_micros; }
    qint64 millisecondsSinceEpoch() const;
    bool isUtc() const { return m_utc; }

    DateTime toUtc() const { return {m_micros, true}; }
    DateTime toLocal() const { return {m_micros, false}; }
    DateTime add(Micros d) const { return {m_micros + d.count(), m_utc}; }
    DateTime subtract(Micros d) const { return {m_micros - d.count(), m_utc}; }
    /// this - other.
    Micros difference(const DateTime &other) const { return Micros(m_micros - other.m_micros); }

    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int millisecond() const;
    int microsecond() const;
    /// 1 = Monday ... 7 = Sunday.
    int weekday() const;
    /// Offset from UTC of this value's zone, in seconds (0 for UTC).
    int timeZoneOffsetSeconds() const;

    /// "2024-01-02T03:04:05.123Z" (UTC) or without "Z" (local); microsecond digits follow the
    /// milliseconds only when not zero.
    QString toIso8601String() const;
    /// As toIso8601String with a blank in place of "T".
    QString toString() const;
    QDateTime toQDateTime() const;

    bool isBefore(const DateTime &o) const { return m_micros < o.m_micros; }
    bool isAfter(const DateTime &o) const { return m_micros > o.m_micros; }
    bool isAtSameMomentAs(const DateTime &o) const { return m_micros == o.m_micros; }
    int compareTo(const DateTime &o) const
    {
        return m_micros < o.m_micros ? -1 : (m_micros > o.m_micros ? 1 : 0);
    }

    bool operator==(const DateTime &o) const = default;

    struct Fields
    {
        int year, month, day, hour, minute, second, millisecond, microsecond, weekday;
    };
    /// Calendar fields in this value's zone.
    Fields fields() const;

private:
    DateTime(qint64 micros, bool utc)
        : m_micros(micros)
        , m_utc(utc)
    {}

    qint64 m_micros = 0;
    bool m_utc = true;
};

/// Source of the current time; tests install a fixed one.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 nowMicros() const = 0;

    static const Clock &current();
    /// Installs a clock for the process; null restores the system clock.
    static void setCurrent(std::shared_ptr<const Clock> clock);
};

/// A clock that stands still until moved; for tests.
class FixedClock : public Clock
{
public:
    explicit FixedClock(DateTime at)
        : m_micros(at.microsecondsSinceEpoch())
    {}
    qint64 nowMicros() const override { return m_micros; }
    void set(DateTime at) { m_micros = at.microsecondsSinceEpoch(); }
    void advance(Micros d) { m_micros += d.count(); }

private:
    qint64 m_micros;
};

/// Installs a clock for the current scope.
class ScopedClock
{
public:
    explicit ScopedClock(std::shared_ptr<const Clock> clock)
    {
        Clock::setCurrent(std::move(clock));
    }
    ~ScopedClock() { Clock::setCurrent(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};

} // namespace kestrune
