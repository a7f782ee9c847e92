// JSON columns of the user's database read back into models: a damaged or hand-edited file
// must give an error or an empty value, never a crash. Pieces of the input separated by NUL
// bytes fill the columns in turn.
#include "core/connectors/stored_json.h"
#include "core/database/model_mappers.h"
#include "core/models/scene_model.h"
#include "fuzz_support.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> pieces = fuzz::bytes(data, size).split('\0');
    auto piece = [&](int i) { return QString::fromUtf8(pieces.value(i % pieces.size())); };

    db::Resource resource;
    resource.id = QStringLiteral("r1");
    resource.metadataJson = piece(0);
    resource.stateJson = piece(1);
    resource.healthSummaryJson = piece(2);
    fuzz::expectingRefusals([&] { (void)ModelMappers::toResource(resource, {}); });

    db::Event event;
    event.id = QStringLiteral("e1");
    event.payloadJson = piece(0);
    fuzz::expectingRefusals([&] { (void)ModelMappers::toEvent(event); });

    db::Alert alert;
    alert.id = QStringLiteral("a1");
    alert.historyJson = piece(1);
    fuzz::expectingRefusals([&] {
        const AlertModel model = ModelMappers::toAlert(alert);
        (void)ModelMappers::historyToJson(model.history);
    });

    db::Scene scene;
    scene.id = QStringLiteral("s1");
    scene.stepsJson = piece(2);
    fuzz::expectingRefusals([&] { (void)ModelMappers::toScene(scene); });
    fuzz::expectingRefusals([&] { (void)SceneModel::stepsFromJson(piece(0)); });
    fuzz::expectingRefusals([&] { (void)ModelMappers::decodeMetadata(piece(0)); });

    const std::optional<Json> stored = connectors::storedObject(piece(0));
    if (stored)
        (void)connectors::memberText(*stored, "token");
    return 0;
}
