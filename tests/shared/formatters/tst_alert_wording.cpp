/*
 * Pins the wording of alerts: the summary text with its optional raw JSON, the sentences, titles
 * and labels for metric alerts, and the lines of an alert's history. Inputs are the texts and
 * payloads an alert carries, many of them incomplete or of the wrong kind, because a formatter
 * must give some text for all of these. Tables in the _data slots feed the slot of the same name,
 * row by row. The history checks replace the clock with a fixed one, and their expected times are
 * local.
 */
#include "core/models/alert_model.h"
#include "shared/formatters/alert_history_format.h"
#include "shared/formatters/alert_summary_format.h"
#include "shared/formatters/metric_alert_messages.h"
#include "test_main.h"

#include <memory>

using namespace kestrune;

class TestAlertWording : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The last column tells whether the summary was taken as a JSON object whose fields could be
    // read. If not, the text is passed through exactly as it came, outer blanks included, and no
    // raw JSON is offered. Only a blank summary is replaced by a fixed sentence.
    void summaryFormat_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasRawJson");

        // Not a JSON object: shown as it came.
        QTest::newRow("blank") << " \n\t "
                               << "No additional details." << false;
        QTest::newRow("plain text keeps its spaces") << "  disk failing"
                                                     << "  disk failing" << false;
        QTest::newRow("array") << "[1, 2]"
                               << "[1, 2]" << false;
        QTest::newRow("json text") << "\"hello\""
                                   << "\"hello\"" << false;
        QTest::newRow("json null") << "null"
                                   << "null" << false;
        QTest::newRow("broken json") << "{\"message\": "
                                     << "{\"message\": " << false;

        // Reads the same as a blank summary, but it is a valid object and therefore still has raw
        // JSON to show.
        QTest::newRow("empty object") << "{}"
                                      << "No additional details." << true;
        QTest::newRow("message trimmed") << "\n{\"message\": \"  Fan stopped \", \"type\": \"x\"}\n"
                                         << "Fan stopped" << true;
        // A blank message is no headline, yet it is not null either, so the search stops there and
        // "Disk" is not promoted. The entry list then shows the message untrimmed, which is why
        // five blanks stand before the dot: one after the colon, three from the value and one from
        // the separator.
        QTest::newRow("blank message falls to the entry list")
            << R"({"message": "   ", "description": "Disk"})"
            << "Message:     · Description: Disk" << true;

        // A key the wording reads holding the wrong kind: untouched, no raw JSON.
        QTest::newRow("numeric type, even with a message")
            << R"( {"type": 5, "message": "hi"} )"
            << R"( {"type": 5, "message": "hi"} )" << false;
        // With this type the reason must be a text or null. Compare the numeric reason without a
        // type further down, which is accepted as an ordinary entry.
        QTest::newRow("numeric health reason")
            << R"({"type": "resource.health", "reason": 7})"
            << R"({"type": "resource.health", "reason": 7})" << false;
        QTest::newRow("numeric comparison")
            << R"({"metric_key": "cpu", "comparison": 3, "threshold": 1, "current_value": 2})"
            << R"({"metric_key": "cpu", "comparison": 3, "threshold": 1, "current_value": 2})"
            << false;
        // No numbers are given, which alone would lead to "Cpu alert triggered." The severity of
        // the wrong kind is met first and rejects the whole summary.
        QTest::newRow("texts are read before the numbers")
            << R"({"metric_key": "cpu", "severity": false})"
            << R"({"metric_key": "cpu", "severity": false})" << false;

        // Health.
        QTest::newRow("reason with state, no type")
            << R"({"reason": "container_stopped", "state": {"running": false}})"
            << "The container is stopped." << true;
        QTest::newRow("offline") << R"({"type": "resource.health", "reason": "offline"})"
                                 << "This device is not responding." << true;
        // A reason without a sentence of its own is turned into words: underscores become blanks
        // and each word gets a capital.
        QTest::newRow("unlisted reason") << R"({"type": "resource.health", "reason": "power_loss"})"
                                         << "Health issue: Power Loss." << true;
        QTest::newRow("no reason") << R"({"type": "resource.health", "reason": null})"
                                   << "Health issue: Unknown." << true;
        // Without the health type, a reason has to be a text to select the health wording. The
        // number 7 therefore ends up in the entry list, where the state key is left out.
        QTest::newRow("numeric reason without type is just an entry")
            << R"({"reason": 7, "state": {}})"
            << "Reason: 7" << true;

        // Metric thresholds.
        QTest::newRow("offline monitor")
            << R"({"metric_key": "online", "comparison": "lt", "threshold": 1, "current_value": 0})"
            << "This device is not responding." << true;
        // For an on/off metric both numbers are spoken as words, 0 as off and 1 as on. "Above"
        // comes from the comparison "gte" alone; the two values are not compared again, so 0
        // against 1 still reads as above.
        QTest::newRow("on/off metric")
            << R"({"metric_key": "on", "comparison": "gte", "severity": "warning", "threshold": 1, "current_value": 0})"
            << "On is off, which is above the warning alert level of on." << true;
        QTest::newRow("critical above")
            << R"({"metric_key": "cpu_percent", "comparison": "gt", "severity": "critical", "threshold": 90, "current_value": 97.24})"
            << "Cpu Percent is 97.2, which is above the critical alert level of 90." << true;
        // A missing comparison reads as above and a missing severity as warning. Whole numbers
        // lose their decimals, so 20.0 gives 20; others are rounded to one decimal and keep it, so
        // 20.04 gives 20.0 and not 20.
        QTest::newRow("defaults and number rule")
            << R"({"metric_key": "cpu_percent", "threshold": 20.0, "current_value": 20.04})"
            << "Cpu Percent is 20.0, which is above the warning alert level of 20." << true;
        // The severity "high" is worded as warning, so the severity is not copied into the
        // sentence as it stands.
        QTest::newRow("below")
            << R"({"metric_key": "battery", "comparison": "lte", "severity": "high", "threshold": 15, "current_value": 7.5})"
            << "Battery is 7.5, which is below the warning alert level of 15." << true;
        // A threshold of the wrong kind counts as missing and only shortens the sentence, whereas
        // a text field of the wrong kind rejects the summary.
        QTest::newRow("no numbers") << R"({"metric_key": "temp_c", "threshold": "30"})"
                                    << "Temp C alert triggered." << true;
        // The key being present is enough to select the metric wording, even with a null value;
        // the label then falls back to "Metric".
        QTest::newRow("null metric key") << R"({"metric_key": null})"
                                         << "Metric alert triggered." << true;

        // Generic.
        QTest::newRow("entries skip type and state")
            << R"({"code": 3, "type": "device", "ok": true, "state": {"a": 1}})"
            << "Code: 3 · Ok: yes" << true;
        // Differs from the empty object: there were keys, but none that the list shows, so the
        // text says that details exist.
        QTest::newRow("only skipped keys") << R"({"type": "x", "state": {}})"
                                           << "Alert details recorded." << true;
        // Shows how single values are written: null as unknown, numbers rounded to one decimal
        // (72.46 gives 72.5), and nested values as compact JSON in which 2.0 keeps its decimal.
        QTest::newRow("values") << R"({"gone": null, "level": 72.46, "tags": {"c": [1, 2.0]}})"
                                << R"(Gone: unknown · Level: 72.5 · Tags: {"c":[1,2.0]})" << true;
        // Null is passed over in the search for a headline, so the next candidate is used,
        // trimmed.
        QTest::newRow("detail after null description")
            << R"({"description": null, "detail": "  Link down "})"
            << "Link down" << true;
        // The first candidate that is not null decides. Being a number, 5 cannot be the headline,
        // and the search does not go on to the detail, so both appear as entries.
        QTest::newRow("first non-null is not text")
            << R"({"description": 5, "detail": "Link down"})"
            << "Description: 5 · Detail: Link down" << true;
    }
    void summaryFormat()
    {
        QFETCH(QString, summary);
        QFETCH(QString, text);
        QFETCH(bool, hasRawJson);
        const AlertSummaryDisplay display = AlertSummaryFormat::format(summary);
        QCOMPARE(display.text, text);
        // Only the presence of raw JSON is compared here; its layout is pinned by the next test.
        QCOMPARE(display.rawJson.has_value(), hasRawJson);
    }

    // Keys must stay in the order they came, here neither sorted nor grouped, and 1.0 must not
    // shrink to 1. Empty lists and objects stay on one line, while filled ones are indented by two
    // blanks per level.
    void summaryRawJsonIsIndentedInOrder()
    {
        const auto display = AlertSummaryFormat::format(QStringLiteral(
            R"({"zone":"b","ratio":1.0,"n":3,"tags":[],"meta":{},"list":[1,{"a":null}]})"));
        QCOMPARE(display.rawJson.value_or(QString()), QStringLiteral(R"({
  "zone": "b",
  "ratio": 1.0,
  "n": 3,
  "tags": [],
  "meta": {},
  "list": [
    1,
    {
      "a": null
    }
  ]
})"));
        // The outer blanks are gone, so the raw JSON is not simply a copy of the input.
        QCOMPARE(AlertSummaryFormat::format(QStringLiteral(" {} ")).rawJson, QStringLiteral("{}"));
    }

    // The messages are already built here, while the table is filled, and metricMessages() only
    // compares two texts. The braces are positional: a summary takes comparison, metric key,
    // severity, threshold and current value, while a title takes comparison, metric key, device
    // name and threshold.
    void metricMessages_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        using M = MetricAlertMessages;

        QTest::newRow("summary offline lte") << M::alertSummary({"lte", "online", "critical", 1, 0})
                                             << "This device is not responding.";
        QTest::newRow("summary online gt is not an offline monitor")
            << M::alertSummary({"gt", "online", "warning", 1, 0})
            << "Online is offline, which is above the warning alert level of online.";
        // The sentence for a device that does not respond needs a threshold of 1, so 0.5 gets the
        // general wording. There 0.5 is spoken as offline and 1 as online.
        QTest::newRow("summary online lt below 1")
            << M::alertSummary({"lt", "online", "warning", 0.5, 1})
            << "Online is online, which is below the warning alert level of offline.";
        // An unknown comparison reads as below, unlike a missing one in a summary, which reads as
        // above. Only underscores split the key into words, so the dot stays.
        QTest::newRow("summary unknown comparison reads below")
            << M::alertSummary({"eq", "disk.used_pct", "critical", 72.46, 5.0})
            << "Disk.used Pct is 5, which is below the critical alert level of 72.5.";

        QTest::newRow("title high")
            << M::alertTitle({"gt", "cpu_percent", "NAS", 90}) << "NAS: Cpu Percent is too high";
        QTest::newRow("title low")
            << M::alertTitle({"lt", "temp_c", "Fridge", 2}) << "Fridge: Temp C is too low";
        QTest::newRow("title offline")
            << M::alertTitle({"lte", "online", "Cam", 1}) << "Cam is offline";
        QTest::newRow("title offline needs threshold 1")
            << M::alertTitle({"lt", "online", "Cam", 0.5}) << "Cam: Online is too low";

        QTest::newRow("label offline") << M::monitorLabel("online", "lte") << "Offline alert";
        QTest::newRow("label online gt") << M::monitorLabel("online", "gt") << "Online";
        QTest::newRow("label key") << M::monitorLabel("disk_used_pct", "gt") << "Disk Used Pct";
        // Runs of underscores and blanks count as a single break and the leading blank is dropped,
        // so no empty words appear in the label.
        QTest::newRow("label spaces collapse") << M::monitorLabel(" a__b  c", "gt") << "A B C";
    }
    void metricMessages()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // A title is rewritten in two steps: the device name is cut out of a known title form, then
    // the metric and direction are taken from the summary. If either step fails, the title comes
    // back unchanged. Titles of the form "online threshold exceeded on" a device are the
    // exception, as they need no usable summary.
    void normalizeTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("expected");
        const QString cpuGt =
            R"({"metric_key": "cpu_percent", "comparison": "gt", "threshold": 90})";

        QTest::newRow("online exceeded, any summary") << "ONLINE threshold exceeded on Garage cam"
                                                      << "not json"
                                                      << "Garage cam is offline";
        // The summary speaks of the processor, but for this title form it is not consulted. Outer
        // white space is dropped before matching.
        QTest::newRow("online exceeded, trimmed") << "  online threshold exceeded on Garage cam \n"
                                                  << cpuGt << "Garage cam is offline";
        QTest::newRow("exceeded with metric summary")
            << "cpu_percent threshold exceeded on NAS" << cpuGt << "NAS: Cpu Percent is too high";
        // The title says "cpu" and the summary "cpu_percent": the label comes from the summary,
        // and the title supplies only the device name.
        QTest::newRow("exceeded ignores case") << "cpu THRESHOLD Exceeded ON NAS"
                                               << "  " + cpuGt << "NAS: Cpu Percent is too high";
        QTest::newRow("comparison defaults to gte") << "cpu threshold exceeded on NAS"
                                                    << R"({"metric_key": "cpu", "threshold": 90})"
                                                    << "NAS: Cpu is too high";
        // Even the direction is replaced: the title said high, but the comparison "lt" makes it
        // low.
        QTest::newRow("too high/low title reworded")
            << "NAS: Cpu Percent is too high"
            << R"({"metric_key": "temp_c", "comparison": "lt", "threshold": 5})"
            << "NAS: Temp C is too low";
        // The name runs up to the last colon, so "Door: a" is kept and only "b" is replaced by the
        // metric.
        QTest::newRow("greedy name")
            << "Door: a: b is too low" << cpuGt << "Door: a: Cpu Percent is too high";
        QTest::newRow("offline title")
            << "Router is offline"
            << R"({"metric_key": "latency_ms", "comparison": "gte", "threshold": 200.5})"
            << "Router: Latency Ms is too high";
        // The result equals the input because the summary describes an offline monitor, not
        // because the title was skipped; the row above shows the same form being reworded.
        QTest::newRow("offline monitor title")
            << "Garage is offline"
            << R"({"metric_key": "online", "comparison": "lt", "threshold": 1})"
            << "Garage is offline";

        // Unchanged, untrimmed.
        QTest::newRow("summary not an object") << " cpu_percent threshold exceeded on NAS "
                                               << "CPU is high"
                                               << " cpu_percent threshold exceeded on NAS ";
        QTest::newRow("summary array") << "x threshold exceeded on NAS"
                                       << "[1]"
                                       << "x threshold exceeded on NAS";
        QTest::newRow("broken json") << "x threshold exceeded on NAS"
                                     << "{\"metric_key\""
                                     << "x threshold exceeded on NAS";
        // Here a threshold in text form blocks the rewrite, because a title is built only from a
        // numeric one.
        QTest::newRow("threshold as text") << "x threshold exceeded on NAS"
                                           << R"({"metric_key": "x", "threshold": "90"})"
                                           << "x threshold exceeded on NAS";
        QTest::newRow("metric key not text") << "x threshold exceeded on NAS"
                                             << R"({"metric_key": 7, "threshold": 90})"
                                             << "x threshold exceeded on NAS";
        QTest::newRow("comparison not text")
            << "x threshold exceeded on NAS"
            << R"({"metric_key": "x", "comparison": 1, "threshold": 90})"
            << "x threshold exceeded on NAS";
        QTest::newRow("no name in title") << "CPU high" << cpuGt << "CPU high";
        // This form is matched with exact case, unlike "threshold exceeded on", which is found in
        // any case.
        QTest::newRow("too high is case-sensitive")
            << "NAS: cpu is too High" << cpuGt << "NAS: cpu is too High";
        // A break inside the title prevents a match, while one at the end is trimmed away, as the
        // trimmed row above shows.
        QTest::newRow("line break never matches") << "x threshold exceeded on NAS\nrack 2" << cpuGt
                                                  << "x threshold exceeded on NAS\nrack 2";
        // This title form needs no summary, so the carriage return alone is what keeps it
        // unchanged.
        QTest::newRow("carriage return never matches") << "online threshold exceeded on A\rB"
                                                       << ""
                                                       << "online threshold exceeded on A\rB";
    }
    void normalizeTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QString, expected);
        QCOMPARE(MetricAlertMessages::normalizeTitle(title, summary), expected);
    }

    // The suite runs in Asia/Kolkata (+05:30); "now" is 2024-06-01 17:30 there.
    void historyLabel_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("label");
        // Times are expected with a narrow no-break space before AM and PM. It looks like an
        // ordinary blank in an editor, so it is kept in a named variable instead of being typed
        // into the rows.
        const QString nnbsp = QString(QChar(0x202F));

        QTest::newRow("raised") << "raised"
                                << "{}"
                                << "Alert raised";
        QTest::newRow("acknowledged") << "acknowledged"
                                      << "{}"
                                      << "Acknowledged";
        QTest::newRow("converted") << "converted"
                                   << "{}"
                                   << "Converted";
        QTest::newRow("resolved") << "resolved"
                                  << "{}"
                                  << "Resolved automatically";
        QTest::newRow("case-sensitive") << "Raised"
                                        << "{}"
                                        << "Raised";
        // Unlisted actions are shown with blanks for underscores but without capitals, unlike
        // metric names.
        QTest::newRow("unlisted") << "assigned_to_user"
                                  << "{}"
                                  << "assigned to user";
        QTest::newRow("empty") << ""
                               << "{}"
                               << "";

        QTest::newRow("indefinitely wins over until")
            << "suppressed"
            << R"({"indefinite": true, "until": "2024-06-01T10:00:00Z"})"
            << "Suppressed indefinitely";
        // 10:00 UTC is 15:30 local time. That is two hours before the fixed "now", and the end is
        // still named although it has passed.
        QTest::newRow("until utc") << "suppressed"
                                   << R"({"indefinite": false, "until": "2024-06-01T10:00:00Z"})"
                                   << "Suppressed until Today at 3:30" + nnbsp + "PM";
        // A date without a time means local midnight. Read as UTC it would come out as 5:30 AM.
        QTest::newRow("until local date") << "suppressed"
                                          << R"({"until": "2024-06-03"})"
                                          << "Suppressed until Jun 3 at 12:00" + nnbsp + "AM";
        QTest::newRow("until not a date") << "suppressed"
                                          << R"({"until": "tomorrow"})"
                                          << "Suppressed";
        // A number is not taken for a timestamp; only a text that can be read as a date adds the
        // end to the label.
        QTest::newRow("until not text") << "suppressed"
                                        << R"({"until": 1717236000})"
                                        << "Suppressed";
        // Only the boolean true means indefinite. This text is ignored, and without an end date
        // the plain word remains.
        QTest::newRow("indefinite as text") << "suppressed"
                                            << R"({"indefinite": "true"})"
                                            << "Suppressed";

        QTest::newRow("priority") << "priority_changed"
                                  << R"({"from": "low", "to": "high"})"
                                  << "Priority changed from low to high";
        // Both ends of the change must be texts, otherwise neither is named.
        QTest::newRow("priority without to") << "priority_changed"
                                             << R"({"from": "low"})"
                                             << "Priority changed";
        QTest::newRow("priority not text") << "priority_changed"
                                           << R"({"from": "low", "to": 2})"
                                           << "Priority changed";
    }
    void historyLabel()
    {
        QFETCH(QString, action);
        QFETCH(QString, payload);
        QFETCH(QString, label);
        // The clock object needs a name: an unnamed temporary would be destroyed at the end of
        // this line, before label() asks for the time.
        const ScopedClock clock(std::make_shared<FixedClock>(DateTime::utc(2024, 6, 1, 12, 0)));
        AlertHistoryEntry entry;
        entry.action = action;
        entry.payload = json::parse(payload);
        QCOMPARE(AlertHistoryFormat::label(entry), label);
    }

    // 04:00 UTC on 31 May is 9:30 local time, and the fixed clock stands at 17:30 on 1 June, so
    // the day reads as yesterday.
    void historySubtitleIsTheTime()
    {
        const ScopedClock clock(std::make_shared<FixedClock>(DateTime::utc(2024, 6, 1, 12, 0)));
        AlertHistoryEntry entry;
        entry.action = QStringLiteral("raised");
        entry.createdAt = DateTime::utc(2024, 5, 31, 4, 0);
        QCOMPARE(AlertHistoryFormat::subtitle(entry),
                 QStringLiteral("Yesterday at 9:30") + QChar(0x202F) + QStringLiteral("AM"));
    }
};

KESTRUNE_TEST(TestAlertWording)
#include "tst_alert_wording.moc"
