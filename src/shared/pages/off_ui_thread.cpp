/*
 * Creates the page-work thread pool on first use and hands the same one to every caller.
 */
#include "shared/pages/off_ui_thread.h"

#include <QThread>
#include <QThreadPool>

namespace kestrune {

QThreadPool *pageWorkPool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("kestrune-page-work"));
        // At least two threads, so one long job cannot block the others.
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return pool;
}

} // namespace kestrune
