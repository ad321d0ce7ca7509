/*
 * Measures contrast from relative luminance and moves colours in small steps until they reach a
 * wanted ratio. Colours are judged against the palette's backgrounds through lowestContrast, and
 * the search functions differ in where they start and which way they move. Each search has a fixed
 * number of steps, so a result can still miss its ratio when the palette leaves no room.
 * AccentKeeper repeats the search for one widget whenever its palette changes.
 */
#include "gui/Contrast.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace korvanta::gui {
namespace {

// White on black gives (1 + 0.05) / (0 + 0.05) = 21, the highest ratio there is, so a search for
// the minimum can start here.
constexpr double kMaxContrast = 21.0;

double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white 1. Alpha is ignored; a translucent colour
// has to be blended first, as lowestContrast does.
double luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// Share 0 gives `from` and 1 gives `to`; the result is opaque whatever the alpha of either.
QColor mix(const QColor& from, const QColor& to, double share) {
    const auto part = [share](double a, double b) {
        return a + (b - a) * share;
    };
    return QColor::fromRgbF(static_cast<float>(part(from.redF(), to.redF())),
                            static_cast<float>(part(from.greenF(), to.greenF())),
                            static_cast<float>(part(from.blueF(), to.blueF())));
}

// From the window colour towards the text colour, the first step that reaches `ratio`.
QColor quietest(const QPalette& palette, double ratio) {
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    for (int step = 0; step <= 100; ++step) {
        const QColor candidate = mix(window, text, step / 100.0);
        if (lowestContrast(candidate, palette) >= ratio) {
            return candidate;
        }
    }
    // Step 100 was the text colour itself, so even that misses the ratio here.
    return text;
}

// The dark palette's window (45, 45, 48) has a luminance of about 0.03 and counts as dark; a mid
// grey of 128 has about 0.22 and counts as light.
bool isDark(const QPalette& palette) {
    return luminance(palette.color(QPalette::Window)) < 0.2;
}

// Applies the accent colour again whenever the widget's palette changes.
class AccentKeeper : public QObject {
public:
    AccentKeeper(QWidget* widget, const QColor& colour) : QObject(widget), colour_(colour) {
        widget->installEventFilter(this);
        apply(widget);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            apply(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    void apply(QWidget* widget) const {
        const QColor wanted = readableAccent(colour_, widget->palette());
        // Setting the palette sends another PaletteChange to the filter above. The backgrounds are
        // untouched, so `wanted` comes out the same and this test ends the recursion.
        if (widget->palette().color(QPalette::WindowText) != wanted) {
            QPalette palette = widget->palette();
            palette.setColor(QPalette::WindowText, wanted);
            palette.setColor(QPalette::Text, wanted);
            widget->setPalette(palette);
        }
    }

    // The colour as given, never the adjusted one, so repeated appearance switches do not drift
    // away from it.
    QColor colour_;
};

} // namespace

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A translucent colour is measured as it shows: blended over each background.
double lowestContrast(const QColor& colour, const QPalette& palette) {
    double lowest = kMaxContrast;
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) {
        const QColor background = palette.color(role);
        lowest =
            std::min(lowest, contrastRatio(mix(background, colour, colour.alphaF()), background));
    }
    return lowest;
}

QColor secondaryTextColour(const QPalette& palette) {
    return quietest(palette, kTextContrast);
}

QColor tertiaryColour(const QPalette& palette) {
    return quietest(palette, kSymbolContrast);
}

QColor readableAccent(const QColor& colour, const QPalette& palette) {
    QColor adjusted = colour.toHsl();
    const bool dark = isDark(palette);
    // The limit also ends the loop for a colour that cannot move: lighter() multiplies the
    // brightness, so black stays black.
    for (int step = 0; step < 40 && lowestContrast(adjusted, palette) < kTextContrast; ++step) {
        adjusted = dark ? adjusted.lighter(106) : adjusted.darker(106);
    }
    return adjusted.toRgb();
}

QColor focusColour(const QPalette& palette) {
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor text = palette.color(QPalette::WindowText);
    const auto lowest = [&palette, &highlight](const QColor& colour) {
        return std::min({lowestContrast(colour, palette),
                         contrastRatio(colour, palette.color(QPalette::Button)),
                         contrastRatio(colour, highlight)});
    };
    // Step 0 is the highlight itself, at 1:1 against the selected row, so the ring always moves at
    // least one step of 5%.
    for (int step = 0; step <= 20; ++step) {
        const QColor candidate = mix(highlight, text, step / 20.0);
        if (lowest(candidate) >= kSymbolContrast) {
            return candidate;
        }
    }
    return text;
}

QPalette readablePalette(QPalette palette) {
    const QColor secondary = secondaryTextColour(palette);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::PlaceholderText, secondary);
    }
    QColor highlight = palette.color(QPalette::Highlight);
    const QColor selectedText = palette.color(QPalette::HighlightedText);
    // With the dark palette's accent (64, 128, 214) under white text the ratio starts near 4.0, is
    // about 4.4 after one step and 4.9 after two, where the loop stops.
    for (int step = 0; step < 40 && contrastRatio(highlight, selectedText) < kTextContrast;
         ++step) {
        highlight = luminance(selectedText) > 0.5 ? highlight.darker(106) : highlight.lighter(106);
    }
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, highlight);
    }
    return palette;
}

// The keeper is a child of the widget and is deleted with it. A second call for the same widget
// adds another keeper beside the first.
void useAccentText(QWidget* widget, const QColor& colour) {
    new AccentKeeper(widget, colour);
}

} // namespace korvanta::gui
