#pragma once

#include <QString>

#include <optional>

namespace kestrune {

/// A named group of resources that the user owns.
struct AreaModel
{
    QString id;
    QString name;
    std::optional<QString> description;

    bool operator==(const AreaModel &) const = default;
};

} // namespace kestrune
