/*
 * Takes the smaller of two limits: the CPUs the scheduler lets this process use and the cores its
 * cgroup's quota pays for. The quota comes from small kernel text files, by the v2 layout when
 * that is mounted, else by v1. A file that is absent or unreadable reads as empty and sets no
 * limit, so a system without cgroups falls back to the affinity count.
 */
#include "core/platform/usable_cores.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>
#include <thread>

#include <sched.h>

namespace kestrune {

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

std::optional<int> coresOfQuota(double quota, double period)
{
    // Written as negated comparisons so that NaN is refused too; the -1 that v1 uses for "no
    // quota" also ends here.
    if (!(quota > 0) || !(period > 0))
        return std::nullopt;
    // A quota of 150000 over a period of 100000 is 1.5 and gives 2 cores; 50000 over 100000 gives
    // 1.
    return std::max(1, int(std::ceil(quota / period)));
}

/// The cgroup this process is in, from /proc/self/cgroup: the v2 line ("0::/path") or the v1
/// line of the cpu controller.
QByteArray cgroupPath(bool v2)
{
    const QList<QByteArray> lines = readSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() < 3)
            continue;
        if (v2 && parts[0] == "0" && parts[1].isEmpty())
            return parts[2];
        if (!v2 && parts[1].split(',').contains("cpu"))
            return parts[2];
    }
    return {};
}

/// The tightest CPU quota on the way from the process's cgroup up to the root.
std::optional<int> cgroupCores()
{
    std::optional<int> cores;
    const auto tighten = [&](std::optional<int> limit) {
        if (limit && (!cores || *limit < *cores))
            cores = limit;
    };
    const QByteArray v2 = cgroupPath(true);
    // On a mixed setup the process has a v2 line while the v2 tree is mounted elsewhere; without
    // the file check the v1 quota would be missed.
    if (!v2.isNull() && QFile::exists(QStringLiteral("/sys/fs/cgroup/cgroup.controllers"))) {
        QByteArray path = v2;
        while (true) {
            tighten(coresOfCpuMax(readSmallFile(
                QStringLiteral("/sys/fs/cgroup%1/cpu.max").arg(QString::fromUtf8(path)))));
            // Tested after the read, so the root level is looked at as well.
            if (path.isEmpty() || path == "/")
                break;
            // "/a/b" becomes "/a", then the empty path, which is the last one read.
            path.truncate(path.lastIndexOf('/'));
        }
        return cores;
    }
    const QByteArray v1 = cgroupPath(false);
    if (v1.isNull())
        return cores;
    // The controller's mount goes by either name; the first one with a quota file ends the search.
    for (const QString &root : {QStringLiteral("/sys/fs/cgroup/cpu"),
                                QStringLiteral("/sys/fs/cgroup/cpu,cpuacct")}) {
        const QString dir = root + QString::fromUtf8(v1);
        const QByteArray quota = readSmallFile(dir + QStringLiteral("/cpu.cfs_quota_us"));
        if (quota.isEmpty())
            continue;
        tighten(coresOfQuota(quota.toDouble(),
                             readSmallFile(dir + QStringLiteral("/cpu.cfs_period_us")).toDouble()));
        break;
    }
    return cores;
}

} // namespace

std::optional<int> coresOfCpuMax(QByteArrayView line)
{
    const QList<QByteArray> parts = line.toByteArray().simplified().split(' ');
    if (parts.size() != 2 || parts[0] == "max")
        return std::nullopt;
    bool quotaOk = false;
    bool periodOk = false;
    const double quota = parts[0].toDouble(&quotaOk);
    const double period = parts[1].toDouble(&periodOk);
    if (!quotaOk || !periodOk)
        return std::nullopt;
    return coresOfQuota(quota, period);
}

int usableCores()
{
    int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the call fails, the hardware count from above stays.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = std::max(1, CPU_COUNT(&set));
    if (const std::optional<int> limit = cgroupCores())
        cores = std::min(cores, *limit);
    return cores;
}

} // namespace kestrune
