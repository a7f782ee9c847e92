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

namespace {

// Stands before each key; a query holding it is tested key by key.
constexpr QChar kKeySeparator = QChar(0x1F);

} // namespace

ResourceListModel::Entries ResourceListModel::prepare(const QList<ResourceModel> &resources)
{
    Entries prepared{resources, {}};
    std::vector<Entry> &entries = prepared.sorted;
    entries.reserve(size_t(resources.size()));
    for (qsizetype at = 0; at < resources.size(); ++at) {
        const ResourceModel &r = resources.at(at);
        const Json provider = json::member(r.metadata, "provider");
        const QString name = r.name.toLower();
        QString keys;
        keys.reserve(name.size() + r.type.size() + r.id.size() + 24);
        keys += name;
        keys += kKeySeparator;
        keys += r.type.toLower();
        keys += kKeySeparator;
        if (!provider.is_null())
            keys += json::textForm(provider).toLower();
        keys += kKeySeparator;
        keys += r.id.toLower();
        entries.push_back(
            {at, resourceListSection(r), resourceInErrorState(r), std::move(keys), name.size()});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.section != b.section)
            return a.section < b.section;
        return QStringView(a.keys).left(a.nameLength) < QStringView(b.keys).left(b.nameLength);
    });
    return prepared;
}

QStringList ResourceListModel::sectionTypes()
{
    // As resourceListSection() tells them apart.
    return {QStringLiteral("network.service"), QStringLiteral("network.application")};
}

void ResourceListModel::setFirstScreen(Entries entries, const std::array<int, 3> &sectionCounts)
{
    m_entries = std::move(entries);
    m_areaScoped = false;
    m_firstScreenCounts = sectionCounts;
    rebuild(true);
}

void ResourceListModel::setEntries(Entries entries, bool areaScoped)
{
    m_firstScreenCounts.reset();
    m_entries = std::move(entries);
    m_areaScoped = areaScoped;
    rebuild(true);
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
    if (q.isEmpty())
        return true;
    if (!q.contains(kKeySeparator))
        return e.keys.contains(q);
    for (const QStringView key : QStringView(e.keys).split(kKeySeparator)) {
        if (key.contains(q))
            return true;
    }
    return false;
}

bool ResourceListModel::sameRow(const Row &a, const std::vector<int> &aVisible,
                                const std::array<int, 3> &aCounts, const Row &b) const
{
    if (a.header != b.header || a.section != b.section)
        return false;
    if (a.header) {
        return a.firstSection == b.firstSection &&
               aCounts[int(a.section)] == m_sectionCounts[int(b.section)];
    }
    if (a.count != b.count)
        return false;
    for (int k = 0; k < a.count; ++k) {
        if (aVisible[size_t(a.first + k)] != m_visible[size_t(b.first + k)])
            return false;
    }
    return true;
}

void ResourceListModel::rebuild(bool entriesReplaced)
{
    const QString q = m_query.trimmed().toLower();
    std::vector<int> visible;
    // A longer query finds only resources the shorter one found: look at those alone.
    if (!entriesReplaced && m_filter == m_visibleFilter && !m_visibleQuery.isEmpty() &&
        q.contains(m_visibleQuery)) {
        for (const int i : m_visible) {
            if (matches(m_entries[size_t(i)], q))
                visible.push_back(i);
        }
    } else {
        for (int i = 0; i < int(m_entries.size()); ++i) {
            if (matches(m_entries[size_t(i)], q))
                visible.push_back(i);
        }
    }
    std::array<int, 3> counts{};
    for (const int i : visible)
        ++counts[int(m_entries[size_t(i)].section)];
    std::vector<Row> rows;
    bool firstSection = true;
    for (int v = 0; v < int(visible.size());) {
        const ResourceListSection section = m_entries[size_t(visible[size_t(v)])].section;
        rows.push_back({true, section, v, 0, firstSection});
        firstSection = false;
        const int end = v + counts[int(section)];
        for (int row = v; row < end; row += m_columns)
            rows.push_back({false, section, row, std::min(m_columns, end - row), false});
        v = end;
    }

    // The old rows and the new: the same ones at both ends stay as they are, those between
    // change in place, and the difference in number is inserted or removed after them.
    std::vector<int> oldVisible = std::exchange(m_visible, std::move(visible));
    const std::array<int, 3> oldCounts = std::exchange(m_sectionCounts, counts);
    const int oldSize = int(m_rows.size());
    const int newSize = int(rows.size());
    int prefix = 0;
    int suffix = 0;
    if (!entriesReplaced) {
        while (prefix < oldSize && prefix < newSize &&
               sameRow(m_rows[size_t(prefix)], oldVisible, oldCounts, rows[size_t(prefix)]))
            ++prefix;
        while (suffix < oldSize - prefix && suffix < newSize - prefix &&
               sameRow(m_rows[size_t(oldSize - 1 - suffix)], oldVisible, oldCounts,
                       rows[size_t(newSize - 1 - suffix)]))
            ++suffix;
    }
    const int oldMiddle = oldSize - prefix - suffix;
    const int newMiddle = newSize - prefix - suffix;
    const int changed = std::min(oldMiddle, newMiddle);
    if (newMiddle < oldMiddle) {
        beginRemoveRows({}, prefix + changed, prefix + oldMiddle - 1);
        m_rows = std::move(rows);
        endRemoveRows();
    } else if (newMiddle > oldMiddle) {
        beginInsertRows({}, prefix + changed, prefix + newMiddle - 1);
        m_rows = std::move(rows);
        endInsertRows();
    } else {
        m_rows = std::move(rows);
    }
    if (changed > 0)
        emit dataChanged(index(prefix), index(prefix + changed - 1));
    m_visibleQuery = q;
    m_visibleFilter = m_filter;
    emit rowsChanged();
}

int ResourceListModel::sectionCount(ResourceListSection section) const
{
    // A first screen shown unfiltered counts what the whole list holds.
    if (m_firstScreenCounts && m_filter == ResourceListFilter::all && m_query.trimmed().isEmpty())
        return std::max((*m_firstScreenCounts)[int(section)], m_sectionCounts[int(section)]);
    return m_sectionCounts[int(section)];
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
        list.append(m_entries.resourceOf(m_entries[size_t(i)]));
    return list;
}

int ResourceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariantMap ResourceListModel::card(const Entry &e) const
{
    const ResourceModel &r = m_entries.resourceOf(e);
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
               QString::number(sectionCount(row.section)) + QLatin1Char(')');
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
