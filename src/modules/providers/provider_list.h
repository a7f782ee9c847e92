#pragma once

#include "core/models/provider_model.h"
#include "core/services/tuya_auth_service.h"
#include "modules/providers/provider_catalog.h"
#include "shared/pages/keyed_list_model.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

/// One row of the providers panel: a catalog kind not yet set up, a stored provider of a
/// catalog kind, or a stored provider of another kind.
struct ProviderListItem
{
    std::optional<ProviderCatalogEntry> entry;
    std::optional<ProviderModel> provider;

    bool operator==(const ProviderListItem &) const = default;

    QString displayName() const { return provider ? provider->name : entry->name; }
};

enum class ProviderListFilter { all, enabled, disabled };

/// The plugin a stored provider runs on: its own id, else its kind's built-in one.
std::optional<QString> resolvedPluginId(const ProviderModel &provider);

/// The catalog in its order, each kind's stored providers at its place (or one catalog-only
/// row), then stored providers of other kinds. Unconfigured providers and providers whose
/// plugin is disabled are left out.
QList<ProviderListItem> buildProviderListItems(const QList<ProviderModel> &providers,
                                               const QSet<QString> &disabledPluginIds);

QList<ProviderListItem> filterProviderListItems(const QList<ProviderListItem> &items,
                                                ProviderListFilter filter);

QString emptyProviderListText(ProviderListFilter filter);

/// The rows of the providers panel.
class ProviderListModel : public KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the providers panel")

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        DescriptionRole,
        ConfiguredRole,
        TypeRole,
        ProviderIdRole,
        StatusLabelRole,
        StatusColorRole,
    };

    explicit ProviderListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Replaces the rows, changing the model by rows (a row is a stored provider or a catalog
    /// kind); the Tuya status colours the "tuya.smart" rows.
    void setItems(QList<ProviderListItem> items, std::optional<TuyaAuthStatus> tuyaStatus,
                  QColor errorColor);
    const QList<ProviderListItem> &items() const { return m_items; }
    ProviderStatusPresentation presentation(int row) const;

private:
    QList<ProviderListItem> m_items;
    std::optional<TuyaAuthStatus> m_tuyaStatus;
    QColor m_errorColor;
};

} // namespace kestrune
