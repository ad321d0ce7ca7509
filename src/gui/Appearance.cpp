/*
 * Switches the whole application between appearances by replacing its style first and its palette
 * second. applyAppearance records the choice, notes the platform's style name, then installs
 * either Fusion or the platform's style inside a FocusStyle and passes the palette through
 * readablePalette. The recorded choice and the remembered style name live in function statics
 * without a lock, so calls belong on the GUI thread. Reading the stored choice applies nothing; a
 * caller has to pass it on.
 */
#include "gui/Appearance.h"

#include "gui/Contrast.h"
#include "gui/FocusStyle.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

namespace korvanta::gui {
namespace {

QPalette darkPalette() {
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(232, 232, 232);
    const QColor disabledText(128, 128, 128);
    const QColor accent(64, 128, 214);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 41));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    // readablePalette later replaces this for the active and inactive groups, so the fixed grey
    // lasts in the disabled group.
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 62));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 99, 99));
    palette.setColor(QPalette::Light, QColor(75, 75, 80));
    palette.setColor(QPalette::Midlight, QColor(62, 62, 66));
    palette.setColor(QPalette::Mid, QColor(40, 40, 43));
    palette.setColor(QPalette::Dark, QColor(22, 22, 24));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(110, 168, 254));
    palette.setColor(QPalette::LinkVisited, QColor(170, 140, 250));
    // setColor without a group fills all three groups, so the disabled shades have to come after
    // it: WindowText is 232 everywhere first, then 128 when disabled.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 84));
    return palette;
}

// The platform's style, remembered before the first change so "System" can bring it back.
const QString& platformStyleName() {
    static const QString name = appliedStyleName();
    return name;
}

QString& applied() {
    static QString appearance = QStringLiteral("System");
    return appearance;
}

} // namespace

QString appliedAppearance() {
    return applied();
}

void applyAppearance(const QString& appearance) {
    applied() = appearance == QLatin1String("Light") || appearance == QLatin1String("Dark")
                    ? appearance
                    : QStringLiteral("System");
    // Has to run before the first setStyle below, even for "Light" or "Dark": the static inside
    // takes its value once, and after the switch it would remember "fusion" as the platform's
    // style.
    const QString& platformStyle = platformStyleName();
    if (appearance == QLatin1String("Light") || appearance == QLatin1String("Dark")) {
        QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        const QPalette palette =
            appearance == QLatin1String("Dark") ? darkPalette() : fusion->standardPalette();
        QApplication::setStyle(new FocusStyle(fusion));
        QApplication::setPalette(readablePalette(palette));
        return;
    }
    // The second test covers the platform's style being in use but not yet wrapped in a
    // FocusStyle.
    if (QApplication::style()->name() != platformStyle ||
        !qobject_cast<FocusStyle*>(QApplication::style())) {
        QApplication::setStyle(new FocusStyle(QStyleFactory::create(platformStyle)));
    }
    // A palette with no role set resolves every role from the platform theme again; only its
    // secondary text and selection are then made readable.
    QApplication::setPalette(QPalette());
    QApplication::setPalette(readablePalette(QApplication::palette()));
}

QString appliedStyleName() {
    const QStyle* style = QApplication::style();
    if (const auto* focus = qobject_cast<const FocusStyle*>(style)) {
        style = focus->baseStyle();
    }
    return style->name();
}

// Returns the stored text unchecked; applyAppearance treats an unknown value as "System".
QString storedAppearance() {
    const QSettings settings(QStringLiteral("Korvanta"), QStringLiteral("Korvanta"));
    return settings.value(QStringLiteral("appearance"), QStringLiteral("System")).toString();
}

} // namespace korvanta::gui
