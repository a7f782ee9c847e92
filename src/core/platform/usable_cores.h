#pragma once

#include <QByteArrayView>

#include <optional>

namespace kestrune {

/// The cores this process may run on: the CPUs of its affinity mask, capped by its cgroup's
/// CPU quota (cgroup v2 `cpu.max`, or v1 `cpu.cfs_quota_us` over `cpu.cfs_period_us`). At least
/// one. A pool sized by the machine's cores instead runs threads that only wait for each other.
int usableCores();

/// The whole cores a cgroup v2 `cpu.max` line ("quota period", or "max period") allows, rounded
/// up; none without a quota or for a line it cannot read.
std::optional<int> coresOfCpuMax(QByteArrayView line);

} // namespace kestrune
