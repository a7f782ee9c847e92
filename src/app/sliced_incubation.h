#pragma once

#include <QObject>
#include <QQmlIncubationController>

class QQmlEngine;

namespace kestrune {

/// Makes asynchronously created QML (a page, a tile) in short slices, one after another, with
/// the event loop run between them. The window's own controller, while anything animates
/// (a button's ripple), makes a slice only per frame drawn: a page took ten frames to come.
class SlicedIncubation : public QObject, public QQmlIncubationController
{
public:
    /// Long enough that a page is made in a few slices while frames are drawn between them;
    /// short enough that input and frames keep going.
    static constexpr int kSliceMs = 10;

    explicit SlicedIncubation(QObject *parent = nullptr, int sliceMs = kSliceMs);
    /// Sets one on `engine`, before its window is made (a window keeps a controller set).
    static void install(QQmlEngine &engine);

protected:
    /// A slice is posted and not yet run.
    bool slicePending() const { return m_scheduled; }
    void incubatingObjectCountChanged(int count) override;
    bool event(QEvent *event) override;

private:
    void schedule();
    int m_sliceMs;
    bool m_scheduled = false;
};

} // namespace kestrune
