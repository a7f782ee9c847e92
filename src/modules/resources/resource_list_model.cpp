#include "modules/resources/resource_list_model.h"

#include "core/common/json.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

QString resourceListFilterName(ResourceListFilter filter)
{
    switch (filter) {
    case ResourceListFilter::unhealthy:
        return QStringLiteral("unhealthy");
    case ResourceListFilter::healthy:
        return QStringLiteral("healthy");
    case ResourceListFilter::all:
        break;
    }
    return QStringLiteral("all");
}

ResourceListFilter resourceListFilterFromName(const QString &name)
{
    if (name == QLatin1String("unhealthy"))
        return ResourceListFilter::unhealthy;
    if (name == QLatin1String("healthy"))
        return ResourceListFilter::healthy;
    return ResourceListFilter::all;
}

ResourceListModel::ResourceListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

int ResourceListModel::columnsFor(qreal width)
{
    if (!std::isfinite(width) || width < 300)
        return 1;
    return std::clamp(int(std::floor(width / 300)), 1, 4);
}

ResourceListModel::Entries ResourceListModel::prepare(const QList<ResourceModel> &resources)
{
    Entries entries;
    entries.reserve(resources.size());
    for (const ResourceModel &r : resources) {
        const Json provider = json::member(r.metadata, "provider");
        entries.push_back(
            {r, resourceListSection(r), resourceInErrorState(r), r.name.toLower(), r.type.toLower(),
             provider.is_null() ? QString() : json::textForm(provider).toLower(), r.id.toLower()});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.section != b.section)
            return a.section < b.section;
        return a.name < b.name;
    });
    return entries;
}

void ResourceListModel::setEntries(Entries entries, bool areaScoped)
{
    m_entries = std::move(entries);
    m_areaScoped = areaScoped;
    rebuild();
}

void ResourceListModel::setResources(const QList<ResourceModel> &resources, bool areaScoped)
{
    setEntries(prepare(resources), areaScoped);
}

void ResourceListModel::clear()
{
    setResources({}, m_areaScoped);
}

void ResourceListModel::setFilter(const QString &filter)
{
    const ResourceListFilter f = resourceListFilterFromName(filter);
    if (f == m_filter)
        return;
    m_filter = f;
    emit filterChanged();
    rebuild();
}

void ResourceListModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    rebuild();
}

void ResourceListModel::setColumns(int columns)
{
    columns = std::clamp(columns, 1, 4);
    if (columns == m_columns)
        return;
    m_columns = columns;
    emit columnsChanged();
    rebuild();
}

void ResourceListModel::setOfflineColor(const QColor &color)
{
    if (color == m_offlineColor)
        return;
    m_offlineColor = color;
    emit offlineColorChanged();
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CardsRole});
}

bool ResourceListModel::matches(const Entry &e, const QString &q) const
{
    if (m_filter == ResourceListFilter::unhealthy && !e.inError)
        return false;
    if (m_filter == ResourceListFilter::healthy && e.inError)
        return false;
    return q.isEmpty() || e.name.contains(q) || e.type.contains(q) || e.provider.contains(q) ||
           e.id.contains(q);
}

void ResourceListModel::rebuild()
{
    beginResetModel();
    const QString q = m_query.trimmed().toLower();
    m_visible.clear();
    m_rows.clear();
    m_sectionCounts = {};
    for (int i = 0; i < int(m_entries.size()); ++i) {
        if (matches(m_entries[i], q)) {
            m_visible.push_back(i);
            ++m_sectionCounts[int(m_entries[i].section)];
        }
    }
    bool firstSection = true;
    for (int v = 0; v < int(m_visible.size());) {
        const ResourceListSection section = m_entries[m_visible[v]].section;
        m_rows.push_back({true, section, v, 0, firstSection});
        firstSection = false;
        const int end = v + m_sectionCounts[int(section)];
        for (int row = v; row < end; row += m_columns)
            m_rows.push_back({false, section, row, std::min(m_columns, end - row), false});
        v = end;
    }
    endResetModel();
    emit rowsChanged();
}

QString ResourceListModel::emptyText() const
{
    if (!m_visible.empty())
        return {};
    if (m_entries.empty())
        return m_areaScoped ? QStringLiteral("No resources in this area.")
                            : QStringLiteral("No resources discovered yet.");
    if (!m_query.trimmed().isEmpty())
        return QStringLiteral("No resources match your search.");
    switch (m_filter) {
    case ResourceListFilter::healthy:
        return QStringLiteral("No healthy resources.");
    case ResourceListFilter::unhealthy:
        return QStringLiteral("No unhealthy resources.");
    case ResourceListFilter::all:
        break;
    }
    return QStringLiteral("No resources discovered yet.");
}

QList<ResourceModel> ResourceListModel::visibleResources() const
{
    QList<ResourceModel> list;
    list.reserve(qsizetype(m_visible.size()));
    for (const int i : m_visible)
        list.append(m_entries[i].resource);
    return list;
}

int ResourceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariantMap ResourceListModel::card(const Entry &e) const
{
    const ResourceModel &r = e.resource;
    QStringList subtitle{r.type};
    const Json provider = json::member(r.metadata, "provider");
    if (!provider.is_null())
        subtitle << json::textForm(provider);
    const qsizetype functions = executableActions(r).size();
    if (functions > 0)
        subtitle << QString::number(functions) + QStringLiteral(" functions");
    KestruneColorScheme scheme;
    scheme.onSurfaceVariant = m_offlineColor;
    scheme.outline = m_offlineColor;
    const ResourceStatusDescriptor status = resourceStatusDescriptor(scheme, r);
    const DeviceCardBackground background = DeviceCardBackground::forResourceType(r.type);
    return {{QStringLiteral("id"), r.id},
            {QStringLiteral("name"), r.name},
            {QStringLiteral("subtitle"), subtitle.join(QStringLiteral(" · "))},
            {QStringLiteral("statusLabel"), status.label},
            {QStringLiteral("statusColor"), status.color},
            {QStringLiteral("inError"), e.inError},
            {QStringLiteral("assetPath"), background.assetPath},
            {QStringLiteral("fallbackIcon"), background.fallbackIcon.name},
            {QStringLiteral("fallbackIconOutlined"), background.fallbackIcon.outlined}};
}

QVariant ResourceListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case KindRole:
        return row.header ? QStringLiteral("header") : QStringLiteral("cards");
    case TitleRole:
        if (!row.header)
            return QString();
        return resourceListSectionTitle(row.section) + QStringLiteral(" (") +
               QString::number(m_sectionCounts[int(row.section)]) + QLatin1Char(')');
    case FirstTopRole:
        return row.firstSection;
    case CardsRole: {
        QVariantList cards;
        if (!row.header) {
            for (int v = row.first; v < row.first + row.count; ++v)
                cards.append(card(m_entries[size_t(m_visible[size_t(v)])]));
        }
        return cards;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ResourceListModel::roleNames() const
{
    return {{KindRole, "kind"},
            {TitleRole, "title"},
            {CardsRole, "cards"},
            {FirstTopRole, "firstSection"}};
}

} // namespace kestrune
