#pragma once

#include "core/models/event_model.h"
#include "core/models/resource_model.h"

#include "shared/pages/keyed_list_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The events of the events panel, one row per event in list order; each row finds its
/// resource by the event's resource id. Rows are worded when drawn.
class EventListModel : public KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the events panel")

public:
    enum Role {
        EventIdRole = Qt::UserRole + 1,
        /// The alert severity the row's badge shows.
        BadgeRole,
        TitleRole,
        SubtitleRole,
        TimeRole,
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEvents(QList<EventModel> events, QHash<QString, ResourceModel> resources);
    const QList<EventModel> &events() const { return m_events; }

private:
    QList<EventModel> m_events;
    QHash<QString, ResourceModel> m_resources;
};

} // namespace kestrune
