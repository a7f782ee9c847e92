#pragma once

#include <QObject>

namespace kestrune {

/// Tells that the daemon answered: a request to it succeeded or its event socket opened.
/// The connection state listens, to drop an error that said the daemon could not be reached.
class RuntimeAnswers : public QObject
{
    Q_OBJECT

public:
    static RuntimeAnswers *instance();
    static void note();

Q_SIGNALS:
    void answered();
};

} // namespace kestrune
