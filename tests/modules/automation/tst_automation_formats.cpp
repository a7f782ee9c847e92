// The rule and workflow objects the editors write and read back, and the wording of the
// workflows page's cards.
#include "modules/automation/automation_formats.h"
#include "modules/automation/workflow_editor_model.h"

#include "test_main.h"


using namespace kestrune;

// QTest keeps each row's cells as QVariants, so a column of RulePrefill needs the type known to
// Qt's meta-type system. The macro specializes a Qt template and therefore stands at global scope,
// with the type's full name.
Q_DECLARE_METATYPE(kestrune::RulePrefill)

class AutomationFormatsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ruleEditorOpensWith_data()
    {
        // The expected list follows the order in which the test gathers the fields: name, event
        // type, condition field, condition value, action resource, action. Empty strings stand for
        // fields the editor opens blank.
        QTest::addColumn<RulePrefill>("prefill");
        QTest::addColumn<QStringList>("fields");
        QTest::addRow("add button")
            << RulePrefill{}
            << QStringList{"", "alert.raised", "severity", "critical", "", "switch.off"};
        QTest::addRow("camera with a trigger")
            << cameraRulePrefill("cam-1", QStringLiteral("camera.person"))
            << QStringList{"When camera.person on camera",
                           "camera.person",
                           "resource_id",
                           "cam-1",
                           "",
                           "switch.off"};
        QTest::addRow("camera without a trigger") << cameraRulePrefill("cam-1", std::nullopt)
                                                  << QStringList{"When camera.motion on camera",
                                                                 "camera.motion",
                                                                 "resource_id",
                                                                 "cam-1",
                                                                 "",
                                                                 "switch.off"};
        // An absent trigger and an empty one are different inputs. With std::nullopt the prefill
        // falls back to camera.motion, while an empty string is kept as given, which leaves two
        // spaces in "When  on camera" and a blank event type.
        QTest::addRow("camera with an empty trigger")
            << cameraRulePrefill("cam-1", QString())
            << QStringList{"When  on camera", "", "resource_id", "cam-1", "", "switch.off"};
        // "critical" only goes with the alert default: a given event type has no value.
        RulePrefill eventOnly;
        eventOnly.eventType = QStringLiteral("door.opened");
        QTest::addRow("event type only")
            << eventOnly << QStringList{"", "door.opened", "severity", "", "", "switch.off"};
    }
    void ruleEditorOpensWith()
    {
        QFETCH(RulePrefill, prefill);
        QFETCH(QStringList, fields);
        const RuleEditorFields f = ruleEditorFields(prefill);
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping: without them the commas in the list would split it into further macro
        // arguments. Comparing one list also shows the whole set of fields when a row fails.
        QCOMPARE((QStringList{f.name, f.eventType, f.conditionField, f.conditionValue,
                              f.actionResourceId, f.action}),
                 fields);
    }

    void ruleDefinitionIsTrimmedAndOrdered()
    {
        // The remaining fields keep their defaults, which is where severity, critical and
        // switch.off in the expected text come from. The name is checked apart because it is not
        // part of the definition. Comparing compact text instead of parsed objects also pins the
        // order of the keys.
        RuleEditorFields fields = ruleEditorFields({});
        fields.name = QStringLiteral("  Night lights ");
        fields.eventType = QStringLiteral(" alert.raised ");
        fields.actionResourceId = QStringLiteral(" light-1\t");
        const RuleEditorFields trimmed = fields.trimmed();
        QCOMPARE(trimmed.name, QStringLiteral("Night lights"));
        QCOMPARE(
            json::compact(ruleDefinition(trimmed)),
            QStringLiteral(R"({"trigger":{"type":"event","event_type":"alert.raised"},)"
                           R"("conditions":[{"field":"severity","op":"eq","value":"critical"}],)"
                           R"("actions":[{"resource_id":"light-1","action":"switch.off"}],)"
                           R"("cooldown_seconds":60})"));
    }

    void cameraRuleLocationEncodesItsValues()
    {
        // A raw "&" would end the from_camera value and start another parameter, so "cam 1&x" has
        // to become "cam%201%26x". Without a trigger the parameter is left out altogether, not
        // written empty, which keeps the two cases apart for whoever reads the address.
        QCOMPARE(
            cameraRuleLocation(QStringLiteral("cam 1&x"), QStringLiteral("camera.motion")),
            QStringLiteral("/workflows?tab=rules&from_camera=cam%201%26x&trigger=camera.motion"));
        QCOMPARE(cameraRuleLocation(QStringLiteral("cam-1"), std::nullopt),
                 QStringLiteral("/workflows?tab=rules&from_camera=cam-1"));
    }

    void automationRulesAreTold_data()
    {
        // Both functions run on every row, so the text is also checked for rules that are not
        // listed. To be listed, a rule here needs a map as its definition, a map as its trigger, a
        // list of actions and no metric_threshold type. What the list holds does not matter: []
        // and [1] both pass.
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("trigger");
        QTest::addRow("event rule")
            << R"({"name":"A","definition":{"trigger":{"type":"event","event_type":"alert.raised"},"actions":[]}})"
            << true << "Trigger: event alert.raised";
        QTest::addRow("cron rule")
            << R"({"definition":{"trigger":{"type":"schedule","cron":"0 1 * * *"},"actions":[1]}})"
            << true << "Trigger: schedule 0 1 * * *";
        QTest::addRow("no trigger type")
            << R"({"definition":{"trigger":{},"actions":[]}})" << true << "Trigger: ? ";
        QTest::addRow("threshold")
            << R"({"definition":{"type":"metric_threshold","trigger":{},"actions":[]}})" << false
            << "Trigger: ? ";
        // The trailing space belongs to the expected text: the trigger's type is followed by a
        // space and then by its detail, which is empty here. A missing type is shown as "?" in the
        // same pattern, giving "Trigger: ? ".
        QTest::addRow("no actions")
            << R"({"definition":{"trigger":{"type":"event"}}})" << false << "Trigger: event ";
        QTest::addRow("null trigger")
            << R"({"definition":{"trigger":null,"actions":[]}})" << false << "Trigger: ? ";
        QTest::addRow("definition not a map") << R"({"definition":[1]})" << false << "Trigger: ? ";
    }
    void automationRulesAreTold()
    {
        QFETCH(QString, rule);
        QFETCH(bool, listed);
        QFETCH(QString, trigger);
        const Json parsed = json::parse(rule);
        QCOMPARE(isAutomationRule(parsed), listed);
        QCOMPARE(ruleTriggerText(parsed), trigger);
    }

    void cardTitlesAndStepCounts()
    {
        QCOMPARE(ruleTitle(json::parse(QStringLiteral("{}"))), QStringLiteral("Rule"));
        QCOMPARE(workflowTitle(json::parse(QStringLiteral("{}"))), QStringLiteral("Workflow"));
        // The count is the plain length of the list, so [1,{}] gives 2 although the first entry is
        // no step object. The editor counts differently: it leaves out entries that are not maps.
        // A missing definition counts as zero.
        QCOMPARE(workflowStepsText(json::parse(QStringLiteral("{}"))), QStringLiteral("0 step(s)"));
        QCOMPARE(
            workflowStepsText(json::parse(QStringLiteral(R"({"definition":{"steps":[1,{}]}})"))),
            QStringLiteral("2 step(s)"));
    }

    void delayParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds");
        // Text that is not a whole number gives 5 seconds. A fraction is not cut down either:
        // "2.5" becomes 5, not 2.
        QTest::addRow("whole") << "30" << 30;
        QTest::addRow("empty") << "" << 5;
        QTest::addRow("word") << "soon" << 5;
        QTest::addRow("fraction") << "2.5" << 5;
    }
    void delayParsing()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        QCOMPARE(parseDelaySeconds(text), seconds);
    }

    void newWorkflowSendsOneDelayStep()
    {
        // The second argument selects the wording for creating or editing. The new draft already
        // holds one delay step of 1 second, so a name is all it needs before it can be saved; a
        // delay picked later in the editor starts at 5 seconds instead.
        WorkflowEditorModel editor(newWorkflowDraft(), false);
        QCOMPARE(editor.title(), QStringLiteral("Create workflow"));
        editor.setName(QStringLiteral("  Lights out "));
        QVERIFY(editor.canSave());
        const WorkflowDraft draft = editor.result();
        QCOMPARE(draft.name, QStringLiteral("Lights out"));
        QVERIFY(!draft.id);
        QCOMPARE(
            json::compact(workflowDefinition(draft)),
            QStringLiteral(
                R"({"trigger":{"type":"manual"},"steps":[{"type":"delay","delay_seconds":1}]})"));
    }

    void editedWorkflowKeepsWhatItDoesNotKnow()
    {
        // The keys zeta, alpha and x mean nothing to the editor, and they sit around the known
        // ones so that a loss or a reordering would show in the final text. The first step has no
        // type, the second entry is no map, and the third has an unfamiliar type.
        const Json workflow = json::parse(QStringLiteral(
            R"({"id":"wf-1","name":"Night","enabled":false,"definition":{"trigger":{"type":"event","event_type":"door.opened","x":1},)"
            R"("steps":[{"zeta":1,"action":"light.off","resource_id":"l1","alpha":[2]},"junk",{"type":"scan","resource_id":"r","action":"a"}]}})"));
        const auto draft = workflowDraftFrom(workflow);
        QVERIFY(draft);
        QCOMPARE(*draft->id, QStringLiteral("wf-1"));
        WorkflowEditorModel editor(*draft, true);
        QCOMPARE(editor.title(), QStringLiteral("Edit workflow"));
        // The entry "junk" gets no row, so three entries become two rows and the "scan" step,
        // third in the source, is row 1.
        QCOMPARE(editor.rowCount(), 2);
        // An unknown type reads as an action with its own fields.
        QCOMPARE(editor.data(editor.index(1), WorkflowEditorModel::KindRole).toInt(), 0);
        QCOMPARE(editor.data(editor.index(1), WorkflowEditorModel::ResourceIdRole).toString(),
                 QStringLiteral("r"));
        editor.setText(0, QStringLiteral("action"), QStringLiteral(" light.on "));
        QCOMPARE(json::compact(workflowDefinition(editor.result())),
                 QStringLiteral(
                     R"({"trigger":{"type":"event","event_type":"door.opened","x":1},)"
                     R"("steps":[{"zeta":1,"action":"light.on","resource_id":"l1","alpha":[2]},)"
                     R"({"type":"scan","resource_id":"r","action":"a"}]})"));
    }

    void pickingAKindPutsItsTemplateInPlace()
    {
        WorkflowEditorModel editor(newWorkflowDraft(), false);
        editor.addStep();
        QCOMPARE(json::compact(editor.steps().at(1)),
                 QStringLiteral(R"({"action":"switch.off","resource_id":""})"));
        // Choosing the kind a step already has still rewrites it: the action template used by
        // setKind carries a delay_seconds of 0, which the step made by addStep lacks.
        editor.setKind(1, int(WorkflowStepKind::action));
        QCOMPARE(json::compact(editor.steps().at(1)),
                 QStringLiteral(R"({"action":"switch.off","resource_id":"","delay_seconds":0})"));
        editor.setKind(0, int(WorkflowStepKind::delay));
        QCOMPARE(json::compact(editor.steps().at(0)),
                 QStringLiteral(R"({"type":"delay","delay_seconds":5})"));
        editor.setDelay(0, QStringLiteral("abc"));
        QCOMPARE(json::compact(editor.steps().at(0)),
                 QStringLiteral(R"({"type":"delay","delay_seconds":5})"));
        editor.setDelay(0, QStringLiteral("30"));
        QCOMPARE(json::compact(editor.steps().at(0)),
                 QStringLiteral(R"({"type":"delay","delay_seconds":30})"));
        // The step is replaced, not merged: the delay_seconds of 30 set just before is gone. The
        // new branch comes with a condition and one default action under "then", and an empty
        // "else".
        editor.setKind(0, int(WorkflowStepKind::branch));
        QCOMPARE(json::compact(editor.steps().at(0)),
                 QStringLiteral(
                     R"({"type":"branch","when":{"field":"severity","op":"eq","value":"critical"},)"
                     R"("then":[{"action":"switch.off","resource_id":""}],"else":[]})"));
    }

    void saveNeedsANameAndAStep()
    {
        WorkflowEditorModel editor(newWorkflowDraft(), false);
        // A name of blanks counts as no name. The step from the draft is still there, so the name
        // alone blocks saving here; below, a valid name leaves the missing step as the one reason.
        editor.setName(QStringLiteral("   "));
        QVERIFY(!editor.canSave());
        editor.setName(QStringLiteral("x"));
        editor.removeStep(0);
        QVERIFY(!editor.canSave());
    }

    void malformedWorkflowsDoNotOpen_data()
    {
        QTest::addColumn<QString>("workflow");
        QTest::addColumn<bool>("opens");
        // A wrongly typed part keeps the workflow from opening, whereas a missing definition is
        // accepted and filled with the defaults of a new workflow.
        QTest::addRow("name not a text") << R"({"name":3})" << false;
        QTest::addRow("definition not a map") << R"({"name":"a","definition":[]})" << false;
        QTest::addRow("steps not a list") << R"({"name":"a","definition":{"steps":{}}})" << false;
        QTest::addRow("no definition") << R"({"name":"a"})" << true;
    }
    void malformedWorkflowsDoNotOpen()
    {
        QFETCH(QString, workflow);
        QFETCH(bool, opens);
        const auto draft = workflowDraftFrom(json::parse(workflow));
        QCOMPARE(draft.has_value(), opens);
        if (draft) {
            // Nothing to keep: the manual trigger and the first delay step.
            QCOMPARE(
                json::compact(workflowDefinition(*draft)),
                QStringLiteral(
                    R"({"trigger":{"type":"manual"},"steps":[{"type":"delay","delay_seconds":1}]})"));
        }
    }
};

KESTRUNE_TEST(AutomationFormatsTest)
#include "tst_automation_formats.moc"
