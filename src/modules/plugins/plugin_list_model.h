#pragma once

#include "core/plugins/plugin_discovery.h"

#include <QAbstractListModel>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The plugin tiles of the plugins panel, each with its presentation worked out once.
class PluginListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by PluginsPanelController")

public:
    enum Role {
        PluginIdRole = Qt::UserRole + 1,
        NameRole,
        SubtitleRole,
        MetadataLineRole,
        IconNameRole,
        StatusLabelRole,
        StatusColorRole,
        IssueRole,
        ValidRole,
        PluginEnabledRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setPlugins(QList<DiscoveredPlugin> plugins);
    const QList<DiscoveredPlugin> &plugins() const { return m_plugins; }

    /// What a header shows of a plugin: name, subtitle, metadataLine, iconName.
    static QVariantMap headerOf(const DiscoveredPlugin &plugin);

private:
    QList<DiscoveredPlugin> m_plugins;
};

} // namespace kestrune
