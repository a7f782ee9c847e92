/*
 * Tests reading one list member of a JSON object item by item, with a parse of the whole text as
 * the yardstick. JsonListReader gets the complete text and JsonListStream gets it in pieces;
 * readAll and readStreamed drain them into a Reading that records items and outcome. One table of
 * texts feeds both, but they differ in when a fault appears: the reader refuses many faults before
 * its first item, while the stream meets them where it reads them. The remaining tests cover a
 * very long list, items taken as raw text, and the lookup of a single member.
 */
#include "test_main.h"

#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/common/json_list_reader.h"

using namespace kestrune;

namespace {

/// What reading a whole list gave.
struct Reading
{
    // Stays at its default when reading fails, so it means something only if failure is empty.
    bool isObject = true;
    bool hasList = false;
    /// A streamed text that held no document.
    bool isBlank = false;
    // Starts as an array because a default Json is null, and a list without items would then not
    // equal [].
    Json items = Json::array();
    /// "", "malformed" or "too deep".
    QString failure;
    /// Whether the failure came before the first item.
    bool failedAtStart = false;
};

// Reads until the end or the first fault. Items read before a fault stay in the result, which lets
// the test check how far the reader got.
Reading readAll(const QByteArray &text, const QByteArray &key)
{
    Reading reading;
    bool started = false;
    try {
        JsonListReader reader(text, key.toStdString());
        // Reached only if the constructor accepted the text; this separates a refusal at the start
        // from one at an item.
        started = true;
        reading.isObject = reader.isObject();
        reading.hasList = reader.hasList();
        Json item;
        while (reader.next(item))
            reading.items.push_back(item);
    } catch (const FormatException &error) {
        // Both faults arrive as FormatException, so the reader itself has to tell excessive
        // nesting from bad syntax.
        reading.failure =
            JsonListReader::isNestingFailure(error) ? u"too deep"_qs : u"malformed"_qs;
        reading.failedAtStart = !started;
    }
    return reading;
}

/// What reading a whole list as its text arrives in pieces of `pieceSize` bytes gave; a
/// repeated list starts the items again.
Reading readStreamed(const QByteArray &text, const QByteArray &key, qsizetype pieceSize)
{
    Reading reading;
    qsizetype at = 0;
    JsonListStream reader(
        [&](QByteArray &into) {
            // Returning false tells the stream that the text is over. For an empty text that
            // happens on the first call.
            if (at >= text.size())
                return false;
            // mid() gives a shorter piece at the end of the text, so the size needs no clamping.
            into += text.mid(at, pieceSize);
            at += pieceSize;
            return true;
        },
        key.toStdString());
    try {
        QByteArrayView itemText;
        Json item;
        while (true) {
            // The inner try sits inside the loop so that reading goes on with the same stream
            // after a restart. For {"r":[1],"a":0,"r":[2,3]} the 1 is dropped and 2 and 3 are
            // collected.
            try {
                if (!reader.nextText(itemText))
                    break;
                // The text is only a view, so it is parsed before the stream is asked for more.
                JsonListReader::parseItem(itemText, item);
                reading.items.push_back(item);
            } catch (const JsonListStream::ListStartsAgain &) {
                reading.items = Json::array();
            }
        }
        // Asked only after the loop, when the stream has seen the whole text.
        reading.isObject = reader.isObject();
        reading.isBlank = reader.isBlank();
    } catch (const FormatException &error) {
        reading.failure =
            JsonListReader::isNestingFailure(error) ? u"too deep"_qs : u"malformed"_qs;
    }
    return reading;
}

/// Json values compared with both texts in the failure message.
#define COMPARE_JSON(actual, expected)                                                             \
    QVERIFY2((actual) == (expected),                                                               \
             qPrintable(json::compact(actual) + u" != "_qs + json::compact(expected)))

// Gives depth lists inside one another: nested(2) is [[]].
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

/// The reader of one list member, item by item, against a parse of the whole text.
class TestJsonListReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAsAWholeParseWould_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("items");
        // "", "start" (refused before any item), or the number of items given before the
        // refusal; "deep" and "not object" for those outcomes.
        QTest::addColumn<QString>("failure");

        QTest::newRow("empty list") << QByteArray(R"({"r":[]})") << QByteArray("[]") << u""_qs;
        QTest::newRow("blanks everywhere")
            << QByteArray(" \n{ \"r\" :\t[ 1 ,\r\n2 ] } \n") << QByteArray("[1,2]") << u""_qs;
        // A missing member is no fault: the list is empty and hasList is false. The same goes for
        // a member that is not a list, in the next row.
        QTest::newRow("no such member") << QByteArray(R"({"a":[1]})") << QByteArray("[]") << u""_qs;
        QTest::newRow("member not a list")
            << QByteArray(R"({"r":{"x":[1]},"a":2})") << QByteArray("[]") << u""_qs;
        QTest::newRow("empty object") << QByteArray("{}") << QByteArray("[]") << u""_qs;
        // The "r" inside "a" must not be taken for the wanted member, so 9 is absent from the
        // items.
        QTest::newRow("nested items")
            << QByteArray(R"({"a":{"r":[9]},"r":[{"id":"a","n":[1,{"b":[]}]},[[]],{}],"z":null})")
            << QByteArray(R"([{"id":"a","n":[1,{"b":[]}]},[[]],{}])") << u""_qs;
        // Brackets and commas inside strings are plain text. A quote after one backslash does not
        // end the string, but after an escaped backslash it does.
        QTest::newRow("brackets and quotes in strings")
            << QByteArray("{\"r\":[{\"t\":\"]}[{,\\\"\"},\"\\\"]\",\"\\\\\",\"\\\\\\\"\"]}")
            << QByteArray("[{\"t\":\"]}[{,\\\"\"},\"\\\"]\",\"\\\\\",\"\\\\\\\"\"]") << u""_qs;
        QTest::newRow("escapes") << QByteArray("{\"r\":[\"\\/\\b\\f\\n\\r\\t\",\"a\\\\\\\\b\"]}")
                                 << QByteArray("[\"/\\b\\f\\n\\r\\t\",\"a\\\\\\\\b\"]") << u""_qs;
        // An escaped NUL is ordinary string content, unlike the raw NUL byte further down, which
        // ends the text.
        QTest::newRow("unicode escapes and text")
            << QByteArray("{\"r\":[\"\\u00e9\\u00E9\",\"\\ud83d\\ude00\",\"é😀\",\"\\u0000\"]}")
            << QByteArray("[\"éé\",\"😀\",\"é😀\",\"\\u0000\"]") << u""_qs;
        QTest::newRow("escaped member name")
            << QByteArray("{\"\\u0072\":[1]}") << QByteArray("[1]") << u""_qs;
        // The last two values are the largest unsigned and the smallest signed 64-bit integers.
        QTest::newRow("numbers")
            << QByteArray(R"({"r":[0,-0,12,-3.5,1e3,1E-2,2.5e+10,18446744073709551615,)"
                          R"(-9223372036854775808]})")
            << QByteArray(R"([0,-0,12,-3.5,1e3,1E-2,2.5e+10,18446744073709551615,)"
                          R"(-9223372036854775808])")
            << u""_qs;
        QTest::newRow("literals and other kinds")
            << QByteArray(R"({"r":[true,false,null,"x",[2]]})")
            << QByteArray(R"([true,false,null,"x",[2]])") << u""_qs;
        QTest::newRow("repeated member: the last one")
            << QByteArray(R"({"r":[1],"a":0,"r":[2,3]})") << QByteArray("[2,3]") << u""_qs;
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBF{\"r\":[1]}") << QByteArray("[1]") << u""_qs;
        // The length is passed because the string constructor would stop at the NUL. What follows
        // the NUL is ignored, even an open brace.
        QTest::newRow("NUL ends the text")
            << QByteArray("{\"r\":[1]}\0{", 11) << QByteArray("[1]") << u""_qs;
        // The object and its list take two levels, so these items reach the limit exactly.
        QTest::newRow("deep within the limit")
            << QByteArray("{\"r\":[" + nested(json::maxNestingDepth - 2) + "]}")
            << QByteArray("[" + nested(json::maxNestingDepth - 2) + "]") << u""_qs;

        // The first half of a surrogate pair without its second half is not a character. The 1
        // before it is still handed out, as the fault shows only at its own item.
        QTest::newRow("lone surrogate")
            << QByteArray("{\"r\":[1,\"\\ud800\"]}") << QByteArray("[1]") << u"1"_qs;
        QTest::newRow("number too large")
            << QByteArray(R"({"r":[1,1e400,2]})") << QByteArray("[1]") << u"1"_qs;
        QTest::newRow("leading zero") << QByteArray(R"({"r":[01]})") << QByteArray("[]") << u"0"_qs;
        QTest::newRow("bad literal")
            << QByteArray(R"({"r":[true,nul]})") << QByteArray("[true]") << u"1"_qs;
        QTest::newRow("bad escape")
            << QByteArray("{\"r\":[\"\\x\"]}") << QByteArray("[]") << u"0"_qs;
        QTest::newRow("control character in a string")
            << QByteArray("{\"r\":[\"a\x01\"]}") << QByteArray("[]") << u"0"_qs;
        // Only the document's start may have one; a parse of the item alone would skip it.
        QTest::newRow("byte order mark before an item")
            << QByteArray("{\"r\":[1,\xEF\xBB\xBF" "2]}") << QByteArray("[1]") << u"1"_qs;
        // Here the NUL cuts the text inside the list, which leaves it unfinished: refused like the
        // truncated texts below.
        QTest::newRow("NUL after a number")
            << QByteArray("{\"r\":[1,2\0,3]}", 14) << QByteArray("[]") << u"start"_qs;
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"r\":[\"\xff\"]}") << QByteArray("[]") << u"0"_qs;
        QTest::newRow("missing comma")
            << QByteArray(R"({"r":[1 2]})") << QByteArray("[1]") << u"1"_qs;
        QTest::newRow("trailing comma")
            << QByteArray(R"({"r":[1,]})") << QByteArray("[1]") << u"1"_qs;
        // No item comes before the fault, so the count is 0; yet the constructor has accepted the
        // text, which is what sets "0" apart from "start".
        QTest::newRow("leading comma")
            << QByteArray(R"({"r":[,1]})") << QByteArray("[]") << u"0"_qs;
        // Opening and closing brackets match in number but not in kind, and the refusal comes only
        // when the item is taken.
        QTest::newRow("mismatched bracket in an item")
            << QByteArray(R"({"r":[{"a":[1}],2]})") << QByteArray("[]") << u"0"_qs;

        QTest::newRow("list closed by a brace")
            << QByteArray(R"({"r":[{"id":"a"}}})") << QByteArray("[]") << u"start"_qs;
        // The first item is complete, but it is not handed out, because the list never closes.
        QTest::newRow("truncated in an item")
            << QByteArray("{\"r\":[{\"id\":\"a\"},{\"id\":\"b") << QByteArray("[]") << u"start"_qs;
        QTest::newRow("truncated after the list")
            << QByteArray(R"({"r":[1,2])") << QByteArray("[]") << u"start"_qs;
        QTest::newRow("truncated in an escape")
            << QByteArray("{\"r\":[\"a\\") << QByteArray("[]") << u"start"_qs;
        QTest::newRow("empty text") << QByteArray() << QByteArray("[]") << u"start"_qs;
        QTest::newRow("malformed member before")
            << QByteArray(R"({"a":tru,"r":[1]})") << QByteArray("[]") << u"start"_qs;
        // A fault after the list also refuses the text before any item, so a caller never works on
        // items from a broken document.
        QTest::newRow("malformed member after")
            << QByteArray(R"({"r":[1],"a":[1,]})") << QByteArray("[]") << u"start"_qs;
        // The second "r" would replace the first, but the first must still be well formed.
        QTest::newRow("malformed repeated member")
            << QByteArray(R"({"r":[1,],"r":[2]})") << QByteArray("[]") << u"start"_qs;
        QTest::newRow("member name not text")
            << QByteArray(R"({r:[1]})") << QByteArray("[]") << u"start"_qs;
        QTest::newRow("trailing text")
            << QByteArray(R"({"r":[1]} x)") << QByteArray("[]") << u"start"_qs;
        QTest::newRow("two documents")
            << QByteArray(R"({"r":[1]}{})") << QByteArray("[]") << u"start"_qs;
        // With the two outer levels this is one more than the limit. The 1 in front is not handed
        // out.
        QTest::newRow("too deep in an item")
            << QByteArray("{\"r\":[1," + nested(json::maxNestingDepth - 1) + "]}")
            << QByteArray("[]") << u"deep"_qs;
        // Well formed but not an object: isObject is false and there is no failure.
        QTest::newRow("top level is a list")
            << QByteArray("[1,2]") << QByteArray("[]") << u"not object"_qs;
        QTest::newRow("top level is malformed")
            << QByteArray("[1,") << QByteArray("[]") << u"start"_qs;
    }
    void readsAsAWholeParseWould()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, items);
        QFETCH(QString, failure);
        const Reading reading = readAll(text, "r");
        COMPARE_JSON(reading.items, json::parse(items));

        // A parse of the whole text is the second witness, so a wrong row in the table is noticed
        // too.
        const std::optional<Json> whole = json::tryParse(text);
        if (failure.isEmpty() || failure == u"not object") {
            QCOMPARE(reading.failure, QString());
            QVERIFY(whole);
            QCOMPARE(reading.isObject, failure.isEmpty());
            if (failure.isEmpty()) {
                // A repeated member is settled by the parser as well, which keeps the last one.
                const auto member = whole->find("r");
                QCOMPARE(reading.hasList, member != whole->end() && member->is_array());
                if (reading.hasList)
                    COMPARE_JSON(reading.items, *member);
            }
        } else if (failure == u"deep") {
            QCOMPARE(reading.failure, u"too deep"_qs);
            QVERIFY(reading.failedAtStart);
            QVERIFY(json::exceedsNesting(text));
        } else {
            QCOMPARE(reading.failure, u"malformed"_qs);
            QVERIFY(!whole);
            QCOMPARE(reading.failedAtStart, failure == u"start");
            // In these rows the column holds the number of items read before the fault, compared
            // here as text.
            if (failure != u"start")
                QCOMPARE(QString::number(reading.items.size()), failure);
        }
    }

    // The same texts read as they arrive, a byte at a time, in pieces that end anywhere and
    // whole: a fault shows where it is read, after the items before it, so only the outcome
    // is compared.
    void streamReadsAsAWholeParseWould_data() { readsAsAWholeParseWould_data(); }
    void streamReadsAsAWholeParseWould()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, failure);
        const std::optional<Json> whole = json::tryParse(text);
        // One byte at a time splits every token and character, five ends at varying places, and
        // size + 1 delivers everything at once, even for an empty text, where a size of 0 would be
        // useless.
        for (const qsizetype pieceSize : {qsizetype(1), qsizetype(5), text.size() + 1}) {
            const Reading reading = readStreamed(text, "r", pieceSize);
            const QByteArray where = "pieces of " + QByteArray::number(pieceSize);
            if (failure.isEmpty() || failure == u"not object") {
                QVERIFY2(reading.failure.isEmpty(), where);
                QCOMPARE(reading.isObject, failure.isEmpty());
                // On a value that is not an object, find() returns end(), so the top-level list
                // row gets through here.
                const auto member = whole->find("r");
                if (whole->is_object() && member != whole->end() && member->is_array())
                    COMPARE_JSON(reading.items, *member);
                else
                    COMPARE_JSON(reading.items, Json::array());
            } else if (text.isEmpty()) {
                // No document at all: the caller decides what that means.
                QCOMPARE(reading.failure, QString());
                // The whole-text reader refuses an empty text, whereas the stream reports it as
                // blank without a failure.
                QVERIFY(reading.isBlank);
            } else {
                QCOMPARE(reading.failure, failure == u"deep" ? u"too deep"_qs : u"malformed"_qs);
            }
        }
    }

    void readsAHugeList()
    {
        constexpr int count = 200000;
        QByteArray text = R"({"total":200000,"r":[)";
        for (int i = 0; i < count; ++i) {
            if (i)
                text += ',';
            // Each item carries an escaped quote followed by a bracket, to catch a scan that loses
            // track of strings. QByteArray::number keeps six significant digits, and the largest
            // n, 99999.5, just fits; a longer list would round and break the comparison below.
            text += "{\"id\":\"res-" + QByteArray::number(i) +
                    "\",\"tags\":[\"a\\\"]\",\"b\"],\"n\":" + QByteArray::number(i * 0.5) + '}';
        }
        text += "]}";
        JsonListReader reader(text, "r");
        Json item;
        int read = 0;
        while (reader.next(item)) {
            // Samples five items: 0, 49999, 99998, 149997 and 199996.
            if (read % 49999 == 0) {
                COMPARE_JSON(item.at("id"), Json("res-" + std::to_string(read)));
                COMPARE_JSON(item.at("tags").at(0), Json("a\"]"));
                QCOMPARE(item.at("n").get<double>(), read * 0.5);
            }
            ++read;
        }
        QCOMPARE(read, count);
        // The final call, which returns false, leaves the last item in place.
        COMPARE_JSON(item.at("id"), Json("res-199999"));
    }

    // Items taken as text and parsed later are the items next() gives, each text exactly the
    // item's bytes (what a digest of it is taken over).
    void itemTextsParseToTheItems()
    {
        // Blanks and line breaks between items belong to no item, while the blank inside [1,
        // {"b":[]}] is part of its text.
        const QByteArray text = "{\"r\": [ {\"a\":\"x\\\"]\"} ,[1, {\"b\":[]}],\"s\",\n 7 ]}";
        JsonListReader reader(text, "r");
        JsonListReader texts(text, "r");
        QByteArrayView itemText;
        QByteArrayList seen;
        Json item;
        Json parsed;
        while (reader.next(item)) {
            // Both readers go through the same text in step, so each pair must describe the same
            // item.
            QVERIFY(texts.nextText(itemText));
            seen.append(itemText.toByteArray());
            JsonListReader::parseItem(itemText, parsed);
            COMPARE_JSON(parsed, item);
        }
        // The second reader has to end after the same number of items.
        QVERIFY(!texts.nextText(itemText));
        QCOMPARE(seen, (QByteArrayList{"{\"a\":\"x\\\"]\"}", "[1, {\"b\":[]}]", "\"s\"", "7"}));
        // parseItem checks the syntax itself, so a broken text is refused even without a reader
        // around it.
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 JsonListReader::parseItem(QByteArrayView("{\"a\":}"), parsed));
    }

    // A member read from an object's text without parsing it is the member a parse keeps.
    void memberTextIsWhatAParseKeeps_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::newRow("plain") << QByteArray("{\"id\":\"r1\",\"t\":\"x\"}");
        QTest::newRow("blanks") << QByteArray(" {\n \"t\" :\t[1, {\"t\":2}] , \"u\":1 }");
        QTest::newRow("repeated: the last")
            << QByteArray("{\"t\":\"first\",\"a\":{},\"t\":\"last\"}");
        QTest::newRow("escaped name") << QByteArray("{\"t\":\"plain\",\"\\u0074\":\"escaped\"}");
        // Neither the "t" one level down nor the string "t" in the list is a member of this
        // object, so nothing is found.
        QTest::newRow("only nested") << QByteArray("{\"a\":{\"t\":\"inner\"},\"b\":[\"t\"]}");
        // The string holds text that looks like a member "t". The real one is null, which must
        // count as present and not as absent.
        QTest::newRow("in a string before")
            << QByteArray("{\"a\":\"\\\",\\\"t\\\":1\",\"t\":null}");
        QTest::newRow("absent") << QByteArray("{\"a\":1}");
        QTest::newRow("empty") << QByteArray("{}");
    }
    void memberTextIsWhatAParseKeeps()
    {
        QFETCH(QByteArray, object);
        const Json parsed = json::parse(object);
        const auto found = parsed.find("t");
        // The result is a view, so the object's bytes must outlive it; an empty optional means
        // that there is no such member.
        const std::optional<QByteArrayView> text = JsonListReader::memberText(object, "t");
        QCOMPARE(text.has_value(), found != parsed.end());
        if (text)
            COMPARE_JSON(json::parse(text->toByteArray()), *found);
    }
};

KESTRUNE_TEST(TestJsonListReader)
#include "tst_json_list_reader.moc"
