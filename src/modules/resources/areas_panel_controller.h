#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "modules/resources/areas_logic.h"
#include "modules/resources/resources_backend.h"
#include "shared/pages/page_load.h"

namespace kestrune {

/// The area cards: each area with its roll-up (zero until the roll-ups are read).
class AreaListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by AreasPanelController")
    /// The colour of "Empty" (the theme's muted text colour).
    Q_PROPERTY(QColor mutedColor READ mutedColor WRITE setMutedColor NOTIFY mutedColorChanged)

public:
    enum Role {
        AreaIdRole = Qt::UserRole + 1,
        NameRole,
        DescriptionRole,
        SubtitleRole,
        StatusLabelRole,
        StatusColorRole
    };

    using QAbstractListModel::QAbstractListModel;

    void setAreas(const QList<AreaModel> &areas);
    void setRollups(const QList<AreaRollup> &rollups);
    const QList<AreaModel> &areas() const { return m_areas; }
    AreaRollup rollupAt(int row) const { return m_rollups.value(row); }

    QColor mutedColor() const { return m_mutedColor; }
    void setMutedColor(const QColor &color);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void mutedColorChanged();

private:
    QList<AreaModel> m_areas;
    QList<AreaRollup> m_rollups;
    QColor m_mutedColor = QColor::fromRgba(0xFF49454F);
};

/// The areas tab: follows the stored areas, rolls up their resources, and creates, edits and
/// deletes areas. Deleting removes the area's assignments, never the resources.
class AreasPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AreaListModel *model READ model CONSTANT)
    /// "loading" until the first list, then "empty" or "data"; "error" when the first read
    /// failed.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)

public:
    explicit AreasPanelController(QObject *parent = nullptr);
    AreasPanelController(ResourcesBackend backend, QObject *parent = nullptr);
    ~AreasPanelController() override;

    AreaListModel *model() { return &m_model; }
    QString status() const { return m_load.statusName(); }
    QString errorText() const { return m_load.errorText(); }

    /// Starts (or, after a failure, restarts) following the stored areas.
    Q_INVOKABLE void start();
    /// The editor's Save: false, and nothing stored, when the trimmed name is empty. An empty
    /// id creates a new area.
    Q_INVOKABLE bool saveArea(const QString &areaId, const QString &name,
                              const QString &description);
    Q_INVOKABLE void deleteArea(const QString &areaId);
    /// "Delete \"Home\"?"
    Q_INVOKABLE QString deleteMessage(const QString &areaId) const;
    /// The hub location that lists the area's resources.
    Q_INVOKABLE static QString resourcesLocation(const QString &areaId);

Q_SIGNALS:
    void statusChanged();

private:
    void onAreas(const QList<AreaModel> &areas);
    void setStatus(PageLoad::Status status, const QString &error = {});
    QCoro::Task<> loadRollups(QStringList ids);
    std::optional<AreaModel> areaById(const QString &id) const;

    ResourcesBackend m_backend;
    AreaListModel m_model;
    WatchPtr<QList<AreaModel>> m_watch;
    std::shared_ptr<void> m_listening;
    PageLoad m_load;
};

} // namespace kestrune
