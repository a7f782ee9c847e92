/*
 * Loads device pictures once per scheme and draws them through textures shared by all items of a
 * window. A change of path or scheme runs reload, which fetches the image from a static cache and
 * asks for a repaint; updatePaintNode then gets the matching texture from the window's
 * IllustrationTextures and places it. Images belong to the process-wide cache, textures to the
 * window's object, and the nodes only borrow them.
 */
#include "shared/widgets/device_illustration_images.h"

#include "shared/widgets/device_type_illustration.h"

#include <QHash>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

namespace kestrune {

namespace {

// Where Kestrune.Shared keeps its resources.
constexpr const char *resourceRoot = ":/qt/qml/Kestrune/Shared/";

// The scheme is part of the key because one path yields two different images. The image cache and
// the texture cache both use this key, so an entry in one matches the same picture in the other.
QString textureKey(const QString &assetPath, bool dark)
{
    return (dark ? QStringLiteral("dark:") : QStringLiteral("light:")) + assetPath;
}

} // namespace

/// The pictures' textures of one window, made on first use and dropped with its scene graph.
/// Made on the window's thread; its textures are made and dropped where the scene graph lives.
class IllustrationTextures : public QObject
{
public:
    static IllustrationTextures *of(QQuickWindow *window)
    {
        // By name: without a meta-object of its own, findChild<> would take any child.
        auto *found = dynamic_cast<IllustrationTextures *>(
            window->findChild<QObject *>(objectNameOf(), Qt::FindDirectChildrenOnly));
        // A new object becomes a child of the window, which finds it again on the next call and
        // deletes it in the end.
        return found ? found : new IllustrationTextures(window);
    }

    // The image is used only the first time a key is seen. A failed creation is not stored, so the
    // next paint tries again.
    QSGTexture *texture(const QString &key, const QImage &image)
    {
        const auto found = m_textures.constFind(key);
        if (found != m_textures.constEnd())
            return *found;
        QSGTexture *texture = m_window->createTextureFromImage(image);
        if (texture)
            m_textures.insert(key, texture);
        return texture;
    }

    ~IllustrationTextures() override { drop(); }

private:
    explicit IllustrationTextures(QQuickWindow *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(objectNameOf());
        // With a threaded render loop the signal comes from the render thread. A queued call would
        // run later on this object's thread, when the graphics resources are already gone, so the
        // connection is direct.
        connect(window, &QQuickWindow::sceneGraphInvalidated, this, [this] { drop(); },
                Qt::DirectConnection);
    }

    static QString objectNameOf() { return QStringLiteral("kestruneIllustrationTextures"); }

    void drop()
    {
        qDeleteAll(m_textures);
        // Emptied at once so that the destructor, which drops again, does not delete the same
        // textures twice.
        m_textures.clear();
    }

    QQuickWindow *m_window;
    QHash<QString, QSGTexture *> m_textures;
};

DeviceIllustration::DeviceIllustration(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents);
}

QImage DeviceIllustration::picture(const QString &assetPath, bool dark)
{
    // Only the illustrations themselves: no other resource, no way out of their folder.
    const QString folder =
        QLatin1String(DeviceTypeIllustrations::assetDirectory) + QLatin1Char('/');
    // The folder ends in a slash, so a sibling folder whose name merely begins the same way does
    // not match.
    if (!assetPath.startsWith(folder) || assetPath.contains(QLatin1String("..")))
        return {};
    // There is no lock, so picture must be called from one thread only.
    static QHash<QString, QImage> cache;
    const QString key = textureKey(assetPath, dark);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QImage image(QLatin1String(resourceRoot) + assetPath);
    if (!image.isNull() && !dark)
        image = DeviceTypeIllustrations::brightenedForLightScheme(image);
    // Null images are kept as well, so a missing file is tried only once per scheme.
    cache.insert(key, image);
    return image;
}

void DeviceIllustration::setAssetPath(const QString &path)
{
    if (path == m_assetPath)
        return;
    m_assetPath = path;
    emit assetPathChanged();
    reload();
}

void DeviceIllustration::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
    reload();
}

QString DeviceIllustration::areaAsset() const
{
    return DeviceTypeIllustrations::areaAsset();
}

QString DeviceIllustration::monitorAsset() const
{
    return DeviceTypeIllustrations::monitorAsset();
}

void DeviceIllustration::reload()
{
    const bool was = loaded();
    m_image = picture(m_assetPath, m_dark);
    // Going from one loaded picture to another emits nothing here; only the repaint below shows
    // the change.
    if (was != loaded())
        emit loadedChanged();
    update();
}

QRectF DeviceIllustration::coverSourceRect(const QSizeF &pictureSize, const QSizeF &itemSize)
{
    // Also keeps the divisions below from dividing by zero.
    if (pictureSize.isEmpty() || itemSize.isEmpty())
        return {};
    // The larger ratio fills both directions. A 400 by 200 picture in a 100 by 100 item has ratios
    // 0.25 and 0.5, so 0.5 wins, 200 by 200 of the picture shows, and the rectangle starts at x =
    // 200, y = 0.
    const qreal scale = std::max(itemSize.width() / pictureSize.width(),
                                 itemSize.height() / pictureSize.height());
    const QSizeF shown(itemSize.width() / scale, itemSize.height() / scale);
    return {pictureSize.width() - shown.width(), (pictureSize.height() - shown.height()) / 2,
            shown.width(), shown.height()};
}

void DeviceIllustration::itemChange(ItemChange change, const ItemChangeData &value)
{
    // The window's texture cache is a child of the window, so it is made on the window's thread.
    if (change == ItemSceneChange)
        m_textures = value.window ? IllustrationTextures::of(value.window) : nullptr;
    QQuickItem::itemChange(change, value);
}

void DeviceIllustration::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone needs no repaint, because the source rectangle depends only on the size.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

// The scene graph calls this while the GUI thread is blocked, so it may read the item's members
// without a lock.
QSGNode *DeviceIllustration::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QSGTexture *texture = nullptr;
    if (!m_image.isNull() && width() > 0 && height() > 0 && m_textures)
        texture = m_textures->texture(textureKey(m_assetPath, m_dark), m_image);
    if (!texture) {
        // Returning null after deleting the node takes an earlier picture off the screen.
        delete old;
        return nullptr;
    }
    // old is either null or the node returned by an earlier call, so the type is known.
    auto *node = static_cast<QSGImageNode *>(old);
    if (!node) {
        node = window()->createImageNode();
        // Other items sample the same texture, and IllustrationTextures deletes it; an owning node
        // would free it under them.
        node->setOwnsTexture(false);
        node->setFiltering(QSGTexture::Linear);
    }
    if (node->texture() != texture)
        node->setTexture(texture);
    node->setSourceRect(coverSourceRect(m_image.size(), size()));
    node->setRect(boundingRect());
    return node;
}

} // namespace kestrune
