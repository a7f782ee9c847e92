#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "core/common/date_time.h"
#include "core/common/json.h"

namespace kestrune {

/// One action of a scene.
struct SceneStep
{
    QString resourceId;
    /// Action id, one of the resource's capabilities.
    QString action;
    Json params = Json::object();

    bool operator==(const SceneStep &) const = default;

    /// "resource_id" and "action" take the text form of any value (absent or null gives an
    /// empty text); "params" is kept only when it is an object. Never throws.
    static SceneStep fromJson(const Json &json);
    /// {"resource_id", "action", "params"} in this order.
    Json toJson() const;
};

/// A scene that the user owns: an ordered list of actions run together.
struct SceneModel
{
    QString id;
    QString contextId;
    QString name;
    /// May be empty.
    QString description;
    std::optional<QString> areaId;
    /// In running order.
    QList<SceneStep> steps;
    DateTime createdAt;
    DateTime updatedAt;

    bool operator==(const SceneModel &) const = default;

    /// Compact JSON text of the steps as stored ("[]" for none).
    QString stepsJson() const;
    /// The steps read back from stored text: object items of a JSON list that have both a
    /// resource id and an action. Anything unreadable gives an empty list; never throws.
    static QList<SceneStep> stepsFromJson(const QString &text);
};

} // namespace kestrune
