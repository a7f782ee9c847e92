/*
 * Connects the scenes page to its backend. Watches deliver scenes and areas; the scenes are
 * filtered by the active context and handed to the list model, and the page status follows from
 * what remains. Activating, editing, saving and deleting run as detached coroutines, and those
 * that touch the page after a wait first check that it still exists. Saving and deleting do not
 * alter the list themselves: the change shows when the watch reports it.
 */
#include "modules/automation/scenes_page_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/services/active_context.h"
#include "shared/widgets/kestrune_messenger.h"

namespace kestrune {

namespace {

void showSnackBar(const QString &text)
{
    KestruneMessenger::instance()->showSnackBar(text, 4000);
}

} // namespace

// The page takes its own copy of the shared backend, so a later setScenesPageBackend() does not
// reach a page that already exists.
ScenesPageController::ScenesPageController(QObject *parent)
    : ScenesPageController(scenesPageBackend(), parent)
{}

ScenesPageController::ScenesPageController(ScenesPageBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_model(new SceneListModel(this))
    , m_load(this, [this] { startWatches(); })
{
    if (m_backend.listen) {
        QPointer<ScenesPageController> self(this);
        // Another context filters anew; another user's store needs new watches.
        m_subscription = m_backend.listen([self] {
            if (self)
                self->m_load.restart();
        });
    }
    m_load.complete();
}

ScenesPageController::~ScenesPageController() = default;

void ScenesPageController::startWatches()
{
    // Only the newest watches reach the page.
    const PageLoad::Ticket ticket = m_load.begin();
    QPointer<ScenesPageController> self(this);
    try {
        if (m_backend.watchScenes) {
            // Assigning the new watch also gives up this page's hold on the previous one.
            m_scenesWatch = m_backend.watchScenes();
            m_scenesWatch->listen(
                [self, ticket](const QList<SceneModel> &scenes) {
                    if (!ticket)
                        return;
                    self->m_allScenes = scenes;
                    self->applyScenes();
                    // The first answer ends the load; the watch goes on.
                    self->m_load.finish(ticket, self->m_load.status(), self->m_load.errorText());
                },
                [self, ticket](std::exception_ptr error) {
                    if (!ticket)
                        return;
                    // The namespace is spelled out because the member errorText() hides the free
                    // function of that name.
                    self->setStatus(PageLoad::Status::error, kestrune::errorText(error));
                    self->m_load.finish(ticket, PageLoad::Status::error, self->m_load.errorText());
                });
        }
        // Areas have no part in the page status: a scene whose area name has not arrived shows the
        // area's id, and setAreas() replaces it later.
        if (m_backend.watchAreas) {
            m_areasWatch = m_backend.watchAreas();
            m_areasWatch->listen([self, ticket](const QList<AreaModel> &areas) {
                if (ticket)
                    self->m_model->setAreas(areas);
            });
        }
    } catch (...) {
        setStatus(PageLoad::Status::error, kestrune::errorText(std::current_exception()));
    }
}

void ScenesPageController::applyScenes()
{
    // No value means that no answer has come yet. An empty list is an answer, and goes on to give
    // the empty status.
    if (!m_allScenes)
        return;
    const QString context =
        m_backend.activeContext ? m_backend.activeContext() : QStringLiteral("all");
    QList<SceneModel> shown;
    for (const SceneModel &scene : *m_allScenes) {
        if (matchesContext(context, scene.contextId))
            shown << scene;
    }
    m_model->setScenes(std::move(shown));
    // The filtered rows count, not the stored scenes: a store whose scenes all belong to other
    // contexts shows as empty too.
    setStatus(m_model->rowCount() == 0 ? PageLoad::Status::empty : PageLoad::Status::data);
}

void ScenesPageController::setStatus(PageLoad::Status status, const QString &error)
{
    if (m_load.setStatus(status, error))
        emit statusChanged();
}

void ScenesPageController::setActivatingId(const QString &id)
{
    if (m_activatingId == id)
        return;
    // The id is held twice, here for the page's property and in the model for its rows. Both are
    // set together so that they cannot differ.
    m_activatingId = id;
    m_model->setActivatingId(id);
    emit activatingIdChanged();
}

std::optional<SceneModel> ScenesPageController::sceneById(const QString &id) const
{
    // Only the listed scenes are searched, so activate() and editScene() do nothing for a scene
    // that the context filter has taken out.
    for (const SceneModel &scene : m_model->scenes()) {
        if (scene.id == id)
            return scene;
    }
    return std::nullopt;
}

void ScenesPageController::retry()
{
    setStatus(PageLoad::Status::loading);
    m_load.retry();
}

// ---- activation ------------------------------------------------------------------------

void ScenesPageController::activate(const QString &sceneId)
{
    // The coroutine works on its own copy of the scene, so an update of the list during activation
    // does not change the steps being run.
    if (const auto scene = sceneById(sceneId))
        detach(activateNow(*scene));
}

QCoro::Task<> ScenesPageController::activateNow(SceneModel scene)
{
    if (scene.steps.isEmpty()) {
        showSnackBar(QStringLiteral("Scene has no steps"));
        co_return;
    }
    QPointer<ScenesPageController> self(this);
    // A local copy, because the member goes away with the page while a step may still be awaited.
    auto execute = m_backend.executeAction;
    setActivatingId(scene.id);
    // Each step reaches the connection through the page: once it is gone no step starts.
    std::function<QCoro::Task<Json>(SceneStep)> runStep =
        [execute](SceneStep step) -> QCoro::Task<Json> {
        co_return co_await execute(step.resourceId, step.action, step.params);
    };
    std::function<bool()> stillShown = [self] { return !self.isNull(); };
    const QList<SceneStep> steps = scene.steps;
    const SceneActivationOutcome outcome = co_await runSceneSteps(steps, runStep, stillShown);
    // Once the page is gone there is neither a message to show nor a mark to clear, and self must
    // not be used.
    if (!self || outcome.abandoned)
        co_return;
    showSnackBar(sceneActivationMessage(scene.name, outcome));
    // A failed step gets here as well, since runSceneSteps() returns the failure in its outcome,
    // so the row does not stay marked after an error.
    self->setActivatingId(QString());
}

// ---- delete and edit -------------------------------------------------------------------

void ScenesPageController::deleteScene(const QString &sceneId)
{
    auto remove = m_backend.deleteScene;
    if (!remove)
        return;
    // A failed delete leaves the scene listed and shows nothing.
    detach(remove(sceneId), [](std::exception_ptr) {});
}

void ScenesPageController::editScene(const QString &sceneId)
{
    std::optional<SceneModel> existing;
    // Only an empty id means a new scene. An id that is not listed opens nothing, rather than an
    // empty editor that would store a second scene.
    if (!sceneId.isEmpty()) {
        existing = sceneById(sceneId);
        if (!existing)
            return;
    }
    // A failed read opens nothing and shows nothing.
    detach(openEditorNow(existing), [](std::exception_ptr) {});
}

QCoro::Task<> ScenesPageController::openEditorNow(std::optional<SceneModel> existing)
{
    QPointer<ScenesPageController> self(this);
    // The copy keeps the callbacks alive in this coroutine's frame. Their lambdas may be
    // coroutines themselves, which reach their captures through the lambda object, and the page
    // can go away during a wait.
    ScenesPageBackend backend = m_backend;
    const QList<ResourceModel> resources = co_await backend.loadResources();
    const QList<AreaModel> areas = co_await backend.loadAreas();
    // One check serves both waits, because nothing between them touches the page.
    if (!self)
        co_return;
    // The context is asked for after the reads, so a switch made while they ran counts for a new
    // scene.
    const QString context =
        createContextId(backend.activeContext ? backend.activeContext() : QStringLiteral("all"));
    // One editor is kept at a time. deleteLater() leaves the old one in place until control is
    // back in the event loop, so code still using it in this call is not cut off.
    if (self->m_editor)
        self->m_editor->deleteLater();
    // The page is the parent, so an editor still open is destroyed with it.
    self->m_editor = new SceneEditorModel(existing, resources, areas, context, self);
    emit self->sceneEditorRequested(self->m_editor);
}

void ScenesPageController::saveScene()
{
    // A failed write loses the edits without a message.
    detach(saveSceneNow(), [](std::exception_ptr) {});
}

QCoro::Task<> ScenesPageController::saveSceneNow()
{
    // A new scene gets a new id at each save: a second save of one opening stores a copy.
    if (!m_editor || m_editor == m_saved)
        co_return;
    const std::optional<SceneModel> scene = m_editor->result(DateTime::nowUtc());
    if (!scene)
        co_return;
    // Marked before the wait, so that a second press during the write already finds it. A blank
    // name has returned above without marking, so that editor can still be saved once it has a
    // name. Both pointers are QPointers and turn null with their object, so a later editor at the
    // same address is not taken for the saved one.
    m_saved = m_editor;
    ScenesPageBackend backend = m_backend;
    const SceneModel stored = *scene;
    co_await backend.upsertScene(stored);
}

} // namespace kestrune
