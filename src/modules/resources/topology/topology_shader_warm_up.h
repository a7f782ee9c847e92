#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// Has llvmpipe compile the canvas's shaders before a frame that shows a drawing (about 30 ms
/// the first time on a machine, 1 ms once its shader cache has them): the shell makes one once
/// it has settled, the page one as it opens. Draws nothing.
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
