// Scene activation step by step and the scene editor's defaults and save rules.
#include "core/common/errors.h"
#include "modules/automation/scene_activation.h"
#include "modules/automation/scene_editor_model.h"

#include "await.h"
#include "test_main.h"


using namespace kestrune;

namespace {

ResourceModel resource(const QString &id, const QString &type, QStringList capabilities)
{
    ResourceModel r;
    r.id = id;
    r.name = id;
    r.type = type;
    r.capabilities = std::move(capabilities);
    return r;
}

SceneStep step(const QString &resourceId, const QString &action)
{
    SceneStep s;
    s.resourceId = resourceId;
    s.action = action;
    return s;
}

} // namespace

// These tests need no window: scene steps run against an executor written in the test, and the
// editor model is called directly and asked for its result.
class SceneLogicTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a resource type, its capabilities and the expected action. The capabilities
    // are listed in an order that would give the wrong answer if the first one were simply taken,
    // as with "light.on" before "switch.on".
    void defaultAction_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("action");
        QTest::addRow("switch wins over light")
            << "switch" << QStringList{"light.on", "switch.on"} << "switch.on";
        QTest::addRow("light before scene")
            << "x" << QStringList{"scene.activate", "light.on"} << "light.on";
        QTest::addRow("scene") << "x" << QStringList{"scene.activate", "a.b"} << "scene.activate";
        // Neither capability is a switch, light or scene action, so sorting decides: "cover.open"
        // comes before "media.play" although it is listed second.
        QTest::addRow("first sorted")
            << "x" << QStringList{"media.play", "cover.open"} << "cover.open";
        // "status" is not usable as an action, so the choice falls through to the type, where
        // "scene" is found inside "HomeScene" whatever its case.
        QTest::addRow("scene type any case")
            << "HomeScene" << QStringList{"status"} << "scene.activate";
        QTest::addRow("light type any case") << "LIGHT_strip" << QStringList{} << "light.on";
        QTest::addRow("anything else") << "sensor" << QStringList{} << "switch.on";
    }
    void defaultAction()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, capabilities);
        QFETCH(QString, action);
        QCOMPARE(defaultSceneActionFor(resource("r", type, capabilities)), action);
    }

    // Steps run in list order and an exception from one ends the run. The message counts completed
    // steps only.
    void activationStopsAtTheFirstFailure()
    {
        QStringList sent;
        // The captures live in the closure and not in the coroutine frame, so execute has to stay
        // alive until the awaited run ends. The step is taken by value, which gives the coroutine
        // its own copy.
        std::function<QCoro::Task<Json>(SceneStep)> execute =
            [&sent](SceneStep s) -> QCoro::Task<Json> {
            sent << s.resourceId;
            // The id is recorded before the throw, so a failed step still shows up in sent while a
            // step that was never started does not.
            if (s.resourceId == QLatin1String("kettle"))
                throw RuntimeApiException(QStringLiteral("Device offline"));
            co_return Json::object();
        };
        const QList<SceneStep> steps{step("lamp", "light.on"), step("kettle", "switch.on"),
                                     step("tv", "switch.off")};
        const auto outcome = test::await(runSceneSteps(steps, execute, [] { return true; }));
        QCOMPARE(sent, (QStringList{"lamp", "kettle"}));
        // The lamp finished and the kettle failed, which gives 1 of 3; the exception's own text
        // becomes the reason.
        QCOMPARE(sceneActivationMessage(QStringLiteral("Evening"), outcome),
                 QStringLiteral("Activate stopped after 1/3 steps: Device offline"));

        // The same executor is used again and keeps appending to this list, so the first run's two
        // entries must go before the size is checked.
        sent.clear();
        const QList<SceneStep> two{step("lamp", "light.on"), step("tv", "switch.off")};
        const auto done = test::await(runSceneSteps(two, execute, [] { return true; }));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sceneActivationMessage(QStringLiteral("Evening"), done),
                 QString::fromUtf8("Activated \u201CEvening\u201D (2 steps)"));
    }

    // The predicate passed to runSceneSteps is asked again before a later step. A step already
    // running is left to finish, so the lamp is sent and the tv is not.
    void aClosedPageStartsNoFurtherStep()
    {
        QStringList sent;
        bool shown = true;
        std::function<QCoro::Task<Json>(SceneStep)> execute =
            [&](SceneStep s) -> QCoro::Task<Json> {
            sent << s.resourceId;
            shown = false; // the page closes while the first step runs
            co_return Json::object();
        };
        const QList<SceneStep> steps{step("lamp", "light.on"), step("tv", "switch.off")};
        const auto outcome = test::await(runSceneSteps(steps, execute, [&] { return shown; }));
        QCOMPARE(sent, QStringList{"lamp"});
        // No step threw here, so the outcome needs its own flag to tell a closed page from a
        // failure or a full run.
        QVERIFY(outcome.abandoned);
    }

    // With no resources, addStep still adds a row, with an empty resource id and the fallback
    // action "switch.on". The row stays visible in the editor and is left out of the result.
    void addStepWithAnEmptyStoreIsDroppedAtSaving()
    {
        SceneEditorModel editor(std::nullopt, {}, {}, QStringLiteral("personal"));
        QCOMPARE(editor.title(), QStringLiteral("New scene"));
        editor.addStep();
        QCOMPARE(editor.steps().at(0).resourceId, QString());
        QCOMPARE(editor.steps().at(0).action, QStringLiteral("switch.on"));
        editor.setName(QStringLiteral("  Movie "));
        const auto scene = editor.result(DateTime::nowUtc());
        QVERIFY(scene);
        QCOMPARE(scene->name, QStringLiteral("Movie"));
        QCOMPARE(scene->contextId, QStringLiteral("personal"));
        QVERIFY(scene->steps.isEmpty());
        // No existing scene was passed in, so result() supplies the id itself.
        QCOMPARE(scene->id.size(), 36);
        // The name is trimmed before it is checked, so a single space counts as empty and there is
        // no scene to save.
        editor.setName(QStringLiteral(" "));
        QVERIFY(!editor.result(DateTime::nowUtc()));
    }

    // An action that is already there survives a change of resource, even one the new resource
    // does not list: the plug keeps "light.on" until the action is blanked.
    void pickingAResourceFillsOnlyAnEmptyAction()
    {
        const QList<ResourceModel> resources{resource("lamp", "light", {"light.on", "light.off"}),
                                             resource("plug", "switch", {"switch.on"})};
        SceneEditorModel editor(std::nullopt, resources, {}, QStringLiteral("work"));
        editor.addStep();
        QCOMPARE(editor.steps().at(0).action, QStringLiteral("light.on"));
        editor.setResource(0, 1);
        QCOMPARE(editor.steps().at(0).resourceId, QStringLiteral("plug"));
        QCOMPARE(editor.steps().at(0).action, QStringLiteral("light.on"));
        // The key joins the row and the resource id, so it changes when another resource is picked
        // for the same row.
        QCOMPARE(editor.data(editor.index(0), SceneEditorModel::FieldKeyRole).toString(),
                 QStringLiteral("scene-action-0-plug"));
        // Spaces alone count as an empty action. Picking the resource that is already selected
        // still fills it, so setResource must not return early on an unchanged index.
        editor.setAction(0, QStringLiteral("  "));
        editor.setResource(0, 1);
        QCOMPARE(editor.steps().at(0).action, QStringLiteral("switch.on"));
        // Cleared again and saved: the step is dropped.
        editor.setAction(0, QString());
        editor.setName(QStringLiteral("x"));
        QVERIFY(editor.result(DateTime::nowUtc())->steps.isEmpty());
    }

    void editingKeepsIdentityContextAndCreation()
    {
        SceneModel existing;
        existing.id = QStringLiteral("scene-1");
        existing.contextId = QStringLiteral("work");
        existing.name = QStringLiteral("Old");
        existing.areaId = QStringLiteral("gone-area");
        existing.steps = {step("lamp", "light.on")};
        // Two days back, so a creation time that was wrongly replaced with the current one cannot
        // match by chance.
        existing.createdAt = DateTime::nowUtc().subtract(std::chrono::hours(48));
        const QList<AreaModel> areas{
            {QStringLiteral("a1"), QStringLiteral("Kitchen"), std::nullopt}};
        // The resource list is empty and the context differs from the scene's own. The result must
        // still keep the lamp step and "work", since both come from the existing scene.
        SceneEditorModel editor(existing, {}, areas, QStringLiteral("personal"));
        QCOMPARE(editor.title(), QStringLiteral("Edit scene"));
        // An area that is gone shows "None" but is kept.
        QCOMPARE(editor.areaIndex(), 0);
        QCOMPARE(editor.areaNames(), (QStringList{"None", "Kitchen"}));
        editor.setName(QStringLiteral("New"));
        const DateTime now = DateTime::nowUtc();
        const auto scene = editor.result(now);
        QCOMPARE(scene->id, existing.id);
        QCOMPARE(scene->contextId, QStringLiteral("work"));
        QCOMPARE(scene->createdAt, existing.createdAt);
        QCOMPARE(scene->updatedAt, now);
        QCOMPARE(scene->areaId, existing.areaId);
        QCOMPARE(scene->steps, existing.steps);
        // Index 0 is "None", so area positions are shifted by one and index 1 selects the first
        // area, "a1".
        editor.setAreaIndex(1);
        QCOMPARE(editor.result(now)->areaId, std::optional<QString>(QStringLiteral("a1")));
        // Choosing "None" clears the area, unlike the untouched index 0 above, which kept the id
        // of the missing area.
        editor.setAreaIndex(0);
        QVERIFY(!editor.result(now)->areaId);
    }
};

KESTRUNE_TEST(SceneLogicTest)
#include "tst_scene_logic.moc"
