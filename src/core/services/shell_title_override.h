#pragma once

#include "core/container/container.h"
#include "core/container/state_notifier.h"

#include <QString>

#include <optional>

namespace kestrune {

/// A title the top bar shows instead of the page's own (the resource detail page sets it to
/// the resource's name). Not stored.
class ShellTitleOverrideNotifier : public StateNotifier<std::optional<QString>>
{
public:
    ShellTitleOverrideNotifier()
        : StateNotifier(std::nullopt)
    {}

    void set(std::optional<QString> title) { setState(std::move(title)); }
};

inline const NotifierProvider<ShellTitleOverrideNotifier> shellTitleOverrideProvider{
    "shellTitleOverrideProvider",
    [](Ref &) { return std::make_shared<ShellTitleOverrideNotifier>(); }};

} // namespace kestrune
