#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace QCoro {
template<typename T> class Task;
}

#include "core/models/resource_model.h"
#include "modules/resources/resource_helpers.h"

namespace kestrune {

/// The health filter of the resources grid.
enum class ResourceListFilter { all, unhealthy, healthy };

QString resourceListFilterName(ResourceListFilter filter);
/// "unhealthy" and "healthy"; anything else is all.
ResourceListFilter resourceListFilterFromName(const QString &name);

/// The resources grid as rows: a section header ("Resources (3)") or up to `columns` cards.
/// Filtering and search run here over keys prepared once per list, so a change of filter,
/// query or width is one linear pass even at 100k resources. In a long list a new filter or
/// query is matched on a pool thread and its rows land by rows when done; until then the
/// rows, counts and empty text are those of the previous one.
class ResourceListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    /// The colour of "Offline" (the theme's muted text colour).
    Q_PROPERTY(
        QColor offlineColor READ offlineColor WRITE setOfflineColor NOTIFY offlineColorChanged)
    /// The card colour of a resource in error state.
    Q_PROPERTY(QColor errorBackgroundColor READ errorBackgroundColor CONSTANT)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY rowsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY rowsChanged)
    /// Only the first screen of the list is held; the whole list follows.
    Q_PROPERTY(bool firstScreen READ firstScreen NOTIFY rowsChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, TitleRole, CardsRole, FirstTopRole };

    explicit ResourceListModel(QObject *parent = nullptr);

    /// Columns for a width: the whole part of width / 300, clamped to 1..4.
    Q_INVOKABLE static int columnsFor(qreal width);

    struct Entry
    {
        // Position in Entries::resources.
        qsizetype resource;
        ResourceListSection section;
        bool inError;
        // The lower-cased search keys (name, type, provider, id) in one text, each after a
        // separator, so a search tests one text per resource; the name sorts the list.
        QString keys;
        qsizetype nameLength;
    };
    /// A list with its search keys, sorted by section, then lower-cased name. The entries point
    /// into the list as read (shared with the reader) instead of copying every resource.
    struct Entries
    {
        QList<ResourceModel> resources;
        std::vector<Entry> sorted;
        bool empty() const { return sorted.empty(); }
        size_t size() const { return sorted.size(); }
        const Entry &operator[](size_t i) const { return sorted[i]; }
        const ResourceModel &resourceOf(const Entry &e) const { return resources.at(e.resource); }
    };

    /// The costly part of taking a list (keys and sort), free of the model: the panel runs it
    /// off the UI thread, so only a linear pass is left for setEntries().
    static Entries prepare(const QList<ResourceModel> &resources);
    void setEntries(Entries entries, bool areaScoped);
    /// The first entries of a list whose sections hold `sectionCounts` resources in all: the
    /// headers count the whole list until setEntries() brings it.
    void setFirstScreen(Entries entries, const std::array<int, 3> &sectionCounts);
    bool firstScreen() const { return m_firstScreenCounts.has_value(); }
    /// The types that rank the sections after the first, in section order (for a store read
    /// in the list's order).
    static QStringList sectionTypes();

    /// The list read for the panel; `areaScoped` when it was restricted to an area.
    void setResources(const QList<ResourceModel> &resources, bool areaScoped);
    void clear();

    QString filter() const { return resourceListFilterName(m_filter); }
    void setFilter(const QString &filter);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int columns() const { return m_columns; }
    void setColumns(int columns);
    QColor offlineColor() const { return m_offlineColor; }
    void setOfflineColor(const QColor &color);

    /// Lists of at least this many resources match a new filter or query off the UI thread.
    void setBackgroundMatchFrom(int entries) { m_backgroundMatchFrom = entries; }

    static QColor errorBackgroundColor() { return resourceErrorBackgroundColor(); }
    int resultCount() const { return int(m_visible.size()); }
    QString emptyText() const;
    /// The filtered resources in display order.
    QList<ResourceModel> visibleResources() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void filterChanged();
    void queryChanged();
    void columnsChanged();
    void offlineColorChanged();
    void rowsChanged();

private:
    struct Row
    {
        bool header;
        ResourceListSection section;
        int first; // index into m_visible
        int count;
        bool firstSection;
    };

    /// The rows for one filter, query and width.
    struct Layout
    {
        std::vector<int> visible;
        std::array<int, 3> counts{};
        std::vector<Row> rows;
        QString query; // trimmed, lower-cased
        ResourceListFilter filter = ResourceListFilter::all;
    };
    /// Free of the model, so that it runs on a pool thread too. `shown` and its query and
    /// filter narrow the pass when the new query only adds to the shown one.
    static Layout layOut(const Entries &entries, ResourceListFilter filter, const QString &query,
                         int columns, const std::vector<int> &shown, const QString &shownQuery,
                         ResourceListFilter shownFilter);
    void rebuild(bool entriesReplaced = false);
    static QCoro::Task<void> matchOffUiThread(QPointer<ResourceListModel> self, quint64 generation,
                                          std::shared_ptr<const Entries> entries, QString query,
                                          std::vector<int> shown);
    void apply(Layout layout, bool entriesReplaced);
    int sectionCount(ResourceListSection section) const;
    bool sameRow(const Row &a, const std::vector<int> &aVisible, const std::array<int, 3> &aCounts,
                 const Row &b) const;
    QVariantMap card(const Entry &entry) const;
    const Entries &entries() const { return *m_entries; }

    // Shared with a pass on a pool thread, which must not see it change.
    std::shared_ptr<const Entries> m_entries = std::make_shared<const Entries>();
    std::vector<int> m_visible;
    std::vector<Row> m_rows;
    std::array<int, 3> m_sectionCounts{};
    // What m_visible was filtered with.
    QString m_visibleQuery;
    ResourceListFilter m_visibleFilter = ResourceListFilter::all;
    bool m_areaScoped = false;
    std::optional<std::array<int, 3>> m_firstScreenCounts;
    ResourceListFilter m_filter = ResourceListFilter::all;
    QString m_query;
    int m_columns = 1;
    int m_backgroundMatchFrom = 2000;
    // Bumped by every rebuild: a pass from the pool lands only when none came after it.
    quint64 m_layoutGeneration = 0;
    QColor m_offlineColor = QColor::fromRgba(0xFF49454F);
};

} // namespace kestrune
