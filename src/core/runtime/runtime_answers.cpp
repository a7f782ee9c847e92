/*
 * Emits the answered signal from one process-wide object, created on first use.
 */
#include "core/runtime/runtime_answers.h"

namespace kestrune {

RuntimeAnswers *RuntimeAnswers::instance()
{
    static RuntimeAnswers answers;
    return &answers;
}

void RuntimeAnswers::note()
{
    Q_EMIT instance()->answered();
}

} // namespace kestrune
