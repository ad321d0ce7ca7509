#pragma once

#include "records/Secret.h"

class QLineEdit;

namespace korvanta::gui {

// The field's text as UTF-8 in a wiped buffer. The only other copy made on the way, a UTF-8
// byte array, is overwritten before it is released.
Secret secretText(const QLineEdit& field);

// Empties the field as far as Qt allows: its text and undo history are dropped, and the text's
// storage is overwritten when nothing else still shares it.
void wipeField(QLineEdit& field);

} // namespace korvanta::gui
