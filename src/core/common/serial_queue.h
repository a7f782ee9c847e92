#pragma once

#include "core/common/async.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace kestrune {

/// Runs operations one at a time, in the order they were asked for: each starts when the one
/// before has ended, whatever its outcome. A failure goes to that operation's caller only.
class SerialQueue
{
public:
    QCoro::Task<> run(std::function<QCoro::Task<>()> operation);

private:
    SharedTask<void> m_last;
};

} // namespace kestrune
