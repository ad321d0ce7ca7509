#pragma once

#include <QString>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable texts in failure messages instead of UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
