#include "modules/resources/topology/topology_shader_warm_up.h"

#include "modules/resources/topology/topology_scene_nodes.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTransformNode>

namespace kestrune {

TopologyShaderWarmUp::TopologyShaderWarmUp(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

QSGNode *TopologyShaderWarmUp::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // Drawn in its first frame, gone in the next. The software renderer compiles no shaders,
    // and OpenGL is where the first compile was seen to cost a frame.
    if (m_drawn || window()->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
        delete old;
        return nullptr;
    }
    m_drawn = true;
    QMetaObject::invokeMethod(this, &QQuickItem::update, Qt::QueuedConnection);
    // A point, so nothing shows, under a scaling transform as the tiles are: the renderer
    // then draws it unmerged, with the same shader and state as theirs.
    auto *root = new QSGTransformNode;
    QTransform scaling;
    scaling.scale(2, 2);
    root->setMatrix(scaling);
    QSGImageNode *node = window()->createImageNode();
    node->setTexture(topology_canvas::opaqueTexture(window(), 0));
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Nearest);
    node->setRect(QRectF());
    root->appendChildNode(node);
    return root;
}

} // namespace kestrune
