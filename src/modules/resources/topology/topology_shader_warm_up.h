#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// Has an OpenGL driver compile the canvas's shaders as the page opens, before the frame that
/// shows its first drawing (llvmpipe: about 30 ms the first time on a machine, 1 ms once its
/// shader cache has them). Draws nothing; under other renderers it does nothing.
class TopologyShaderWarmUp : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit TopologyShaderWarmUp(QQuickItem *parent = nullptr);

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    bool m_drawn = false;
};

} // namespace kestrune
