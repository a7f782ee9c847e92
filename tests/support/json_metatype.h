#pragma once

#include "core/common/json.h"

#include <QMetaType>

// Declared once here: a unity batch may hold several tests that put JSON in data rows.
Q_DECLARE_METATYPE(kestrune::Json)
