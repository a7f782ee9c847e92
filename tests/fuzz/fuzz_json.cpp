// Daemon replies and event-socket messages: the one entry point for outside JSON, then
// everything the console does with a parsed value.
#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/common/json_list_reader.h"
#include "fuzz_support.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    (void)json::exceedsNesting(input);
    const std::optional<Json> value = json::tryParse(input);
    fuzz::expectingRefusals([&] { (void)json::parse(fuzz::text(data, size)); });

    // The item-by-item reader of large listings refuses what the whole parse refuses and gives
    // the items that parse holds.
    Json items = Json::array();
    bool refused = false;
    bool isObject = true;
    try {
        JsonListReader reader(input, "data");
        isObject = reader.isObject();
        Json item;
        while (reader.next(item))
            items.push_back(std::move(item));
    } catch (const FormatException &) {
        refused = true;
    }
    if (refused != !value || (value && isObject != value->is_object()))
        __builtin_trap();
    if (value && value->is_object()) {
        const auto list = value->find("data");
        if (items != (list != value->end() && list->is_array() ? *list : Json::array()))
            __builtin_trap();
    }

    // The same read as the text arrives, in pieces of a size the input picks: the same outcome
    // (a blank text, which the whole parse refuses, is no document to it) and the items of the
    // list that stands last.
    {
        const qsizetype pieceSize = input.isEmpty() ? 1 : 1 + std::uint8_t(input.front()) % 17;
        qsizetype at = 0;
        JsonListStream stream(
            [&](QByteArray &into) {
                if (at >= input.size())
                    return false;
                into += input.mid(at, pieceSize);
                at += pieceSize;
                return true;
            },
            "data");
        Json streamed = Json::array();
        bool streamRefused = false;
        try {
            QByteArrayView text;
            Json item;
            while (true) {
                try {
                    if (!stream.nextText(text))
                        break;
                    JsonListReader::parseItem(text, item);
                    streamed.push_back(std::move(item));
                } catch (const JsonListStream::ListStartsAgain &) {
                    streamed = Json::array();
                }
            }
        } catch (const FormatException &) {
            streamRefused = true;
        }
        if (!streamRefused && stream.isBlank()) {
            if (value)
                __builtin_trap();
        } else if (streamRefused != !value || (value && stream.isObject() != value->is_object())) {
            __builtin_trap();
        } else if (value && value->is_object() && streamed != items) {
            __builtin_trap();
        }
    }

    if (!value)
        return 0;
    const QByteArray written = json::compactBytes(*value);
    // What the console writes back must read again.
    if (!json::tryParse(written))
        __builtin_trap();
    (void)json::textForm(*value);
    (void)json::indented(*value);
    (void)json::kindName(*value);
    (void)json::numberRule(*value);
    (void)json::fromVariant(json::toVariant(*value));
    if (value->is_object()) {
        (void)json::member(*value, "data");
        // The typed reads refuse a member of another kind with the console's type error.
        fuzz::expectingRefusals([&] { (void)json::optionalString(*value, "type"); });
        fuzz::expectingRefusals([&] { (void)json::optionalBool(*value, "ok"); });
        fuzz::expectingRefusals([&] { (void)json::objectOrEmpty(*value, "data"); });
        fuzz::expectingRefusals([&] { (void)json::requiredString(*value, "id"); });
    }
    return 0;
}
