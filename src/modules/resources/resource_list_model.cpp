/*
 * Lays out resources as rows for a list view, each row being a section header or a line of up to
 * four cards. prepare() sorts the entries and joins their lower-case search keys, layOut() filters
 * them and cuts them into rows, and apply() swaps the result in and tells the view which rows
 * changed. Changes of entries, filter, query or columns go through rebuild(), which lays out at
 * once or on a pool thread. Rows hold positions in m_visible, which in turn holds indices into the
 * entries, so the three must always fit together.
 */
#include "modules/resources/resource_list_model.h"

#include "core/common/async.h"
#include "core/common/json.h"
#include "shared/pages/off_ui_thread.h"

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
    // An unknown name means no filter rather than an error.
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
    // Converting NaN or infinity to int is undefined, so the finite test comes first. Each full
    // 300 of width gives a column: 299 gives 1, 899 gives 2, and 1500 would give 5 but is held at
    // 4.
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
    // An entry refers to its resource by the position at, so the resource list must keep its order
    // while the entries are sorted.
    for (qsizetype at = 0; at < resources.size(); ++at) {
        const ResourceModel &r = resources.at(at);
        const Json provider = json::member(r.metadata, "provider");
        const QString name = r.name.toLower();
        // A lamp named "Lamp" of type "light" with the id "a1" and no provider gives
        // "lamp|light||a1", with | standing for the separator, and a name length of 4.
        QString keys;
        // The 24 leave room for the three separators and a short provider; a longer one just makes
        // the text grow.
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
    // Sorting by section first makes each section one unbroken run, which layOut() counts on.
    // Within a section the names are compared through the lower-case start of the keys, and equal
    // names keep their list order.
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
    m_entries = std::make_shared<const Entries>(std::move(entries));
    m_areaScoped = false;
    // Stored before rebuild(), because its signals can make the view ask sectionCount() for the
    // header titles at once.
    m_firstScreenCounts = sectionCounts;
    rebuild(true);
}

void ResourceListModel::setEntries(Entries entries, bool areaScoped)
{
    m_firstScreenCounts.reset();
    // The list is shared and const, so a match still running on a pool thread keeps the old one
    // alive while the model moves on to the new one.
    m_entries = std::make_shared<const Entries>(std::move(entries));
    m_areaScoped = areaScoped;
    rebuild(true);
}

void ResourceListModel::setResources(const QList<ResourceModel> &resources, bool areaScoped)
{
    setEntries(prepare(resources), areaScoped);
}

void ResourceListModel::clear()
{
    // Keeps the area flag, so emptyText() still words its message for the area after clearing.
    setResources({}, m_areaScoped);
}

void ResourceListModel::setFilter(const QString &filter)
{
    const ResourceListFilter f = resourceListFilterFromName(filter);
    // The parsed values are compared, so two unknown names in a row count as the same filter and
    // cause no rebuild.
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
    // The colour is part of the card maps that data() builds, so the rows stay and just their
    // cards are announced as changed. Without rows there is no valid range to announce.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CardsRole});
}

namespace {

bool resourceEntryMatches(const ResourceListModel::Entry &e, ResourceListFilter filter,
                          const QString &q)
{
    if (filter == ResourceListFilter::unhealthy && !e.inError)
        return false;
    if (filter == ResourceListFilter::healthy && e.inError)
        return false;
    if (q.isEmpty())
        return true;
    // A query without the separator cannot run across two keys, so one search over the joined text
    // is enough. One that holds it could match across a boundary, which is why the keys are then
    // taken apart.
    if (!q.contains(kKeySeparator))
        return e.keys.contains(q);
    for (const QStringView key : QStringView(e.keys).split(kKeySeparator)) {
        if (key.contains(q))
            return true;
    }
    return false;
}

} // namespace

// Row a belongs to the old layout and comes with its own lists, while b is looked up in the
// members, so apply() must have installed the new m_visible and m_sectionCounts before calling
// this. Equal indices mean equal resources only as long as the entries were not replaced.
bool ResourceListModel::sameRow(const Row &a, const std::vector<int> &aVisible,
                                const std::array<int, 3> &aCounts, const Row &b) const
{
    if (a.header != b.header || a.section != b.section)
        return false;
    if (a.header) {
        // The count belongs to the comparison because the header title shows it.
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

ResourceListModel::Layout ResourceListModel::layOut(const Entries &entries,
                                                    ResourceListFilter filter,
                                                    const QString &query, int columns,
                                                    const std::vector<int> &shown,
                                                    const QString &shownQuery,
                                                    ResourceListFilter shownFilter)
{
    Layout layout;
    layout.query = query;
    layout.filter = filter;
    std::vector<int> &visible = layout.visible;
    // A longer query finds only resources the shorter one found: look at those alone.
    if (filter == shownFilter && !shownQuery.isEmpty() && query.contains(shownQuery)) {
        // Going from "la" to "lam" tests just the entries shown for "la"; going back tests them
        // all. The filter must be unchanged, since another one may admit entries that are not
        // among those shown. An empty shownQuery, which rebuild() passes for replaced entries,
        // also leads to the full pass.
        for (const int i : shown) {
            if (resourceEntryMatches(entries[size_t(i)], filter, query))
                visible.push_back(i);
        }
    } else {
        for (int i = 0; i < int(entries.size()); ++i) {
            if (resourceEntryMatches(entries[size_t(i)], filter, query))
                visible.push_back(i);
        }
    }
    std::array<int, 3> &counts = layout.counts;
    for (const int i : visible)
        ++counts[int(entries[size_t(i)].section)];
    bool firstSection = true;
    // Each turn handles one section and jumps to its end, relying on the entries being sorted by
    // section. With 3 columns and 7 matches in one section it adds a header, then card rows
    // starting at 0, 3 and 6 with 3, 3 and 1 cards. The count includes the entry at v, so the loop
    // always advances.
    for (int v = 0; v < int(visible.size());) {
        const ResourceListSection section = entries[size_t(visible[size_t(v)])].section;
        layout.rows.push_back({true, section, v, 0, firstSection});
        firstSection = false;
        const int end = v + counts[int(section)];
        for (int row = v; row < end; row += columns)
            layout.rows.push_back({false, section, row, std::min(columns, end - row), false});
        v = end;
    }
    return layout;
}

void ResourceListModel::rebuild(bool entriesReplaced)
{
    // Raised on every rebuild, also on those laid out at once, so a background result still on its
    // way is recognised as outdated.
    const quint64 generation = ++m_layoutGeneration;
    // Trimmed and lower-cased like the keys. Typing a space after a word changes m_query but not
    // this text.
    const QString q = m_query.trimmed().toLower();
    // What the user changes (filter, query) in a long list: the pass over every entry runs on
    // a pool thread. A new list or width is laid out at once, so what shows never lags it.
    const bool userChange = !entriesReplaced && (q != m_visibleQuery || m_filter != m_visibleFilter);
    if (!userChange || int(entries().size()) < m_backgroundMatchFrom) {
        // A new list is matched whole; the shown rows point into the old one.
        static const std::vector<int> none;
        apply(layOut(entries(), m_filter, q, m_columns, entriesReplaced ? none : m_visible,
                     entriesReplaced ? QString() : m_visibleQuery, m_visibleFilter),
              entriesReplaced);
        return;
    }
    detach(matchOffUiThread(this, generation, m_entries, q, m_visible));
}

QCoro::Task<void> ResourceListModel::matchOffUiThread(QPointer<ResourceListModel> self,
                                                  quint64 generation,
                                                  std::shared_ptr<const Entries> entries,
                                                  QString query, std::vector<int> shown)
{
    // The model's members are read here, before the first suspension, and copied into the lambda.
    // The pool thread then works on its own copies and the shared entries without touching the
    // model.
    auto matching = offUiThread([entries, filter = self->m_filter, query,
                                 columns = self->m_columns, shown = std::move(shown),
                                 shownQuery = self->m_visibleQuery,
                                 shownFilter = self->m_visibleFilter] {
        return layOut(*entries, filter, query, columns, shown, shownQuery, shownFilter);
    });
    Layout layout = co_await std::move(matching);
    // The pointer covers a model destroyed during the match, the generation one that was rebuilt
    // since. Replaced entries also raise the generation, so false is right for entriesReplaced.
    if (self && self->m_layoutGeneration == generation)
        self->apply(std::move(layout), false);
}

void ResourceListModel::apply(Layout layout, bool entriesReplaced)
{
    // The old rows and the new: the same ones at both ends stay as they are, those between
    // change in place, and the difference in number is inserted or removed after them.
    std::vector<Row> rows = std::move(layout.rows);
    // The new lists go in before the comparison because sameRow() reads them from the members; the
    // old ones are kept here for the old rows.
    std::vector<int> oldVisible = std::exchange(m_visible, std::move(layout.visible));
    const std::array<int, 3> oldCounts = std::exchange(m_sectionCounts, layout.counts);
    const int oldSize = int(m_rows.size());
    const int newSize = int(rows.size());
    int prefix = 0;
    int suffix = 0;
    // After a replacement the same index may mean another resource, so no row counts as unchanged
    // and the kept ones are all announced.
    if (!entriesReplaced) {
        while (prefix < oldSize && prefix < newSize &&
               sameRow(m_rows[size_t(prefix)], oldVisible, oldCounts, rows[size_t(prefix)]))
            ++prefix;
        // Subtracting the prefix from both limits keeps a row from being counted at both ends.
        while (suffix < oldSize - prefix && suffix < newSize - prefix &&
               sameRow(m_rows[size_t(oldSize - 1 - suffix)], oldVisible, oldCounts,
                       rows[size_t(newSize - 1 - suffix)]))
            ++suffix;
    }
    // With 6 old rows, 4 new ones, a prefix of 2 and a suffix of 1, the middles are 3 and 1. One
    // row changes in place, so rows 3 to 4 are removed and row 2 is announced as changed.
    const int oldMiddle = oldSize - prefix - suffix;
    const int newMiddle = newSize - prefix - suffix;
    const int changed = std::min(oldMiddle, newMiddle);
    if (newMiddle < oldMiddle) {
        beginRemoveRows({}, prefix + changed, prefix + oldMiddle - 1);
        // Qt requires the rows to change between the begin and end calls, so that rowCount()
        // agrees with what the view was told.
        m_rows = std::move(rows);
        endRemoveRows();
    } else if (newMiddle > oldMiddle) {
        beginInsertRows({}, prefix + changed, prefix + newMiddle - 1);
        m_rows = std::move(rows);
        endInsertRows();
    } else {
        m_rows = std::move(rows);
    }
    // Sent after the insertion or removal, so the indices refer to the new rows.
    if (changed > 0)
        emit dataChanged(index(prefix), index(prefix + changed - 1));
    // Records what the rows were made with. rebuild() compares against it, and the next layOut()
    // may narrow down from it.
    m_visibleQuery = std::move(layout.query);
    m_visibleFilter = layout.filter;
    emit rowsChanged();
}

// With 40 services announced and 8 in the first screen, the unfiltered title shows 40. Once a
// filter or query is applied, the matched entries are counted instead.
int ResourceListModel::sectionCount(ResourceListSection section) const
{
    // A first screen shown unfiltered counts what the whole list holds.
    if (m_firstScreenCounts && m_visibleFilter == ResourceListFilter::all &&
        m_visibleQuery.isEmpty())
        return std::max((*m_firstScreenCounts)[int(section)], m_sectionCounts[int(section)]);
    return m_sectionCounts[int(section)];
}

QString ResourceListModel::emptyText() const
{
    if (!m_visible.empty())
        return {};
    // Told by what the rows were made with: a query still being matched has no rows yet.
    if (entries().empty())
        return m_areaScoped ? QStringLiteral("No resources in this area.")
                            : QStringLiteral("No resources discovered yet.");
    if (!m_visibleQuery.isEmpty())
        return QStringLiteral("No resources match your search.");
    switch (m_visibleFilter) {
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
        list.append(entries().resourceOf(entries()[size_t(i)]));
    return list;
}

int ResourceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariantMap ResourceListModel::card(const Entry &e) const
{
    const ResourceModel &r = entries().resourceOf(e);
    QStringList subtitle{r.type};
    const Json provider = json::member(r.metadata, "provider");
    if (!provider.is_null())
        subtitle << json::textForm(provider);
    // Counted through executableActions(), so functions with a control of their own are not
    // included.
    const qsizetype functions = executableActions(r).size();
    if (functions > 0)
        subtitle << QString::number(functions) + QStringLiteral(" functions");
    // resourceStatusDescriptor() reads just these two colours of the scheme, so a default one with
    // both filled in is enough. A further scheme colour used there would have to be set here as
    // well.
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
    // The list is flat, so besides rows out of range an index with a parent is turned away too.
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
            // first and count are positions in m_visible, not in the entries, hence the double
            // lookup. The cards are built anew on each request.
            for (int v = row.first; v < row.first + row.count; ++v)
                cards.append(card(entries()[size_t(m_visible[size_t(v)])]));
        }
        return cards;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ResourceListModel::roleNames() const
{
    // These are the names QML delegates bind to, so renaming one breaks them without a compile
    // error.
    return {{KindRole, "kind"},
            {TitleRole, "title"},
            {CardsRole, "cards"},
            {FirstTopRole, "firstSection"}};
}

} // namespace kestrune
