#include "kestrune_making.h"

#include <QQuickItem>

namespace kestrune {

namespace {
// Loader.Loading (the Loader type is not public C++ API).
constexpr int kLoading = 2;

bool stillLoading(const QQuickItem *item)
{
    return item->inherits("QQuickLoader") && item->property("status").toInt() == kLoading;
}
} // namespace

int KestruneMaking::stop(QQuickItem *root)
{
    if (!root)
        return 0;
    int stopped = 0;
    if (stillLoading(root)) {
        root->setProperty("active", false);
        ++stopped;
    }
    for (QQuickItem *child : root->childItems())
        stopped += stop(child);
    return stopped;
}

} // namespace kestrune
