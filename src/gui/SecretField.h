#pragma once

#include "records/Secret.h"

class QAction;
class QLineEdit;
class QString;

namespace korvanta::gui {

// The field's text as UTF-8 in a wiped buffer. The only other copy made on the way, a UTF-8
// byte array, is overwritten before it is released.
Secret secretText(const QLineEdit& field);

// Empties the field as far as Qt allows: its text and undo history are dropped, and the text's
// storage is overwritten when nothing else still shares it.
void wipeField(QLineEdit& field);

// An eye at the end of a hidden field that shows what was typed and hides it again, named for
// screen readers "Show <what>" or "Hide <what>" as it stands. The field starts hidden.
QAction* addEchoToggle(QLineEdit& field, const QString& what);

} // namespace korvanta::gui
