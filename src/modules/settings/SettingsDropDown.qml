import QtQuick
import Kestrune.Shared

// The settings pages' drop-down field (see KestruneDropDownField).
KestruneDropDownField {
}
