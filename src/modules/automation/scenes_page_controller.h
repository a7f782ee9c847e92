#pragma once

#include "modules/automation/scene_activation.h"
#include "modules/automation/scene_editor_model.h"
#include "modules/automation/scene_list_model.h"
#include "modules/automation/scenes_page_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

/// The scenes page's state and operations: the scenes of the active context as the store
/// reports them, their activation step by step, deletion and the scene editor with its save.
class ScenesPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SceneListModel *scenes READ scenes CONSTANT)
    /// "loading", "error", "empty" or "data".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(QString activatingId READ activatingId NOTIFY activatingIdChanged)

public:
    /// Over the backend the application root set.
    explicit ScenesPageController(QObject *parent = nullptr);
    explicit ScenesPageController(ScenesPageBackend backend, QObject *parent = nullptr);
    ~ScenesPageController() override;

    SceneListModel *scenes() const { return m_model; }
    QString status() const { return m_load.statusName(); }
    QString errorText() const { return m_load.errorText(); }
    QString activatingId() const { return m_activatingId; }
    SceneEditorModel *sceneEditor() const { return m_editor; }

    Q_INVOKABLE void activate(const QString &sceneId);
    Q_INVOKABLE void deleteScene(const QString &sceneId);
    /// Opens the editor on this scene, or on a new one for an empty id.
    Q_INVOKABLE void editScene(const QString &sceneId);
    /// The editor answered "Save": once per opening of the editor.
    Q_INVOKABLE void saveScene();
    /// Reads the store again (after a failed read).
    Q_INVOKABLE void retry();

    QCoro::Task<> activateNow(SceneModel scene);
    QCoro::Task<> openEditorNow(std::optional<SceneModel> existing);
    QCoro::Task<> saveSceneNow();

Q_SIGNALS:
    void statusChanged();
    void activatingIdChanged();
    /// The page opens the scene editor over sceneEditor().
    void sceneEditorRequested(SceneEditorModel *editor);

private:
    void startWatches();
    void applyScenes();
    void setStatus(PageLoad::Status status, const QString &error = {});
    void setActivatingId(const QString &id);
    std::optional<SceneModel> sceneById(const QString &id) const;

    ScenesPageBackend m_backend;
    SceneListModel *m_model;
    QPointer<SceneEditorModel> m_editor;
    WatchPtr<QList<SceneModel>> m_scenesWatch;
    WatchPtr<QList<AreaModel>> m_areasWatch;
    std::optional<QList<SceneModel>> m_allScenes;
    QString m_activatingId;
    /// The editor whose save was sent: a second press on its closing dialog sends nothing.
    QPointer<SceneEditorModel> m_saved;
    PageLoad m_load;
    std::shared_ptr<void> m_subscription;
};

} // namespace kestrune
