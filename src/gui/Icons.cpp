/*
 * Turns symbol names into icons: a fixed table gives the theme name and the shipped file, and the
 * first picture available is used. Symbolic pictures, from the theme or shipped, go through an
 * icon engine that uses them as a mask and fills them from the application palette at each
 * request. A full-colour theme icon is returned as it is. SymbolLabel holds a finished pixmap
 * rather than a live icon, so it has to redraw itself when the palette or its enabled state
 * changes.
 */
#include "gui/Icons.h"

#include "gui/Contrast.h"

#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <array>
#include <memory>

// The shipped icons live in this library's resources, which a static library registers by hand;
// the macro cannot stand inside a namespace.
static void registerShippedIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace korvanta::gui {
namespace {

struct SymbolName {
    std::string_view symbol;
    // The freedesktop icon name; the theme is asked for "<name>-symbolic" first.
    const char* themeName;
    // The shipped icon, under :/korvanta/icons/.
    const char* shipped;
};

// `find` returns the first match, so a symbol listed twice would use its first entry. The shipped
// name is completed with ".svg" by shippedRenderer, so a new entry needs a resource of that name.
constexpr std::array kSymbols{
    SymbolName{"magnifyingglass", "edit-find", "edit-find-symbolic"},
    SymbolName{"lock.shield", "security-high", "security-high-symbolic"},
    SymbolName{"clock.arrow.circlepath", "document-open-recent", "document-open-recent-symbolic"},
    SymbolName{"folder", "folder", "folder-symbolic"},
    SymbolName{"folder.badge.plus", "folder-new", "folder-new-symbolic"},
    SymbolName{"key", "dialog-password", "dialog-password-symbolic"},
    SymbolName{"slider.horizontal.3", "configure", "sliders-symbolic"},
    SymbolName{"exclamationmark.triangle", "dialog-warning", "dialog-warning-symbolic"},
    SymbolName{"arrow.clockwise", "view-refresh", "view-refresh-symbolic"},
    SymbolName{"play", "media-playback-start", "media-playback-start-symbolic"},
    SymbolName{"plus", "list-add", "list-add-symbolic"},
    SymbolName{"square.and.arrow.up", "send-to", "send-to-symbolic"},
    SymbolName{"trash", "user-trash", "user-trash-symbolic"},
    SymbolName{"pencil", "document-edit", "document-edit-symbolic"},
    SymbolName{"eye", "view-reveal", "view-reveal-symbolic"},
    SymbolName{"eye.slash", "view-conceal", "view-conceal-symbolic"},
    SymbolName{"sidebar.right", "sidebar-show-right", "sidebar-show-right-symbolic"},
    SymbolName{"chevron.right", "go-next", "go-next-symbolic"},
    SymbolName{"doc.text.magnifyingglass", "document-search", "document-search-symbolic"},
    SymbolName{"gearshape", "emblem-system", "emblem-system-symbolic"},
    SymbolName{"info.circle", "help-about", "help-about-symbolic"},
};

const SymbolName* find(std::string_view symbol) {
    for (const SymbolName& entry : kSymbols) {
        if (entry.symbol == symbol) {
            return &entry;
        }
    }
    return nullptr;
}

QColor symbolColour(QIcon::Mode mode, SymbolTone tone) {
    const QPalette palette = QApplication::palette();
    // The mode is settled before the tone: a disabled or selected symbol ignores its tone. An
    // accent symbol on a selected row would otherwise be painted in the highlight colour of the
    // row itself.
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    switch (tone) {
    case SymbolTone::secondary:
        return secondaryTextColour(palette);
    case SymbolTone::accent:
        return palette.color(QPalette::Highlight);
    case SymbolTone::primary:
        break;
    }
    return palette.color(QPalette::WindowText);
}

// Draws a single-colour picture (a shipped SVG or a theme's symbolic icon) in the colour of the
// current palette: the picture gives the shape, the palette the colour.
class SymbolicEngine final : public QIconEngine {
public:
    SymbolicEngine(std::shared_ptr<QSvgRenderer> svg, QIcon theme, SymbolTone tone)
        : svg_(std::move(svg)), theme_(std::move(theme)), tone_(tone) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // The shape is made in device pixels and drawn back into the logical rectangle: a 16 by 16
        // rectangle at ratio 2 gets a 32 by 32 image, which keeps its edges sharp. A painter
        // without a device counts as ratio 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawImage(rect, shape(rect.size() * ratio, mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return QPixmap::fromImage(shape(size, mode, state));
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // The pixel size grows by the scale and the ratio is set to match, so the logical size
        // stays as asked: 16 at scale 2 is a 32-pixel pixmap marked with ratio 2.
        QPixmap drawn = pixmap(size * scale, mode, state);
        drawn.setDevicePixelRatio(scale);
        return drawn;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SymbolicEngine(*this); }
    QString key() const override { return QStringLiteral("korvanta-symbolic"); }

private:
    QImage shape(const QSize& size, QIcon::Mode mode, QIcon::State state) const {
        // At least one pixel each way, because a painter cannot begin on the null image that an
        // empty size would give.
        QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        if (svg_) {
            svg_->render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
        } else {
            // The theme is asked for its normal picture whatever the mode, since the mode's colour
            // is applied below and a dimmed picture would be faded twice.
            painter.drawPixmap(0, 0, theme_.pixmap(image.size(), QIcon::Normal, state));
        }
        // SourceIn keeps the alpha already drawn and replaces the colour, so a half-transparent
        // edge pixel stays half transparent in the new colour. It must be set after the picture is
        // drawn and before the fill.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), symbolColour(mode, tone_));
        return image;
    }

    // Null means that `theme_` supplies the shape. Clones of the engine share the renderer.
    std::shared_ptr<QSvgRenderer> svg_;
    QIcon theme_;
    SymbolTone tone_;
};

std::shared_ptr<QSvgRenderer> shippedRenderer(const char* name) {
    return std::make_shared<QSvgRenderer>(QStringLiteral(":/korvanta/icons/") +
                                          QLatin1String(name) + QStringLiteral(".svg"));
}

} // namespace

bool usesShippedIcon(std::string_view symbol) {
    const SymbolName* entry = find(symbol);
    // An unknown symbol has no shipped icon either, so the answer is false. The two theme checks
    // below mirror those in symbolIcon and must change together with them.
    if (entry == nullptr) {
        return false;
    }
    const QString name = QLatin1String(entry->themeName);
    return !QIcon::hasThemeIcon(name + QStringLiteral("-symbolic")) && !QIcon::hasThemeIcon(name);
}

QIcon symbolIcon(std::string_view symbol, SymbolTone tone) {
    // The static's initialiser runs once, on the first call, and has to come before
    // shippedRenderer reads from the resource path.
    static const bool registered = [] {
        registerShippedIcons();
        return true;
    }();
    static_cast<void>(registered);
    const SymbolName* entry = find(symbol);
    if (entry == nullptr) {
        return {};
    }
    const QString name = QLatin1String(entry->themeName);
    const QString symbolicName = name + QStringLiteral("-symbolic");
    if (QIcon::hasThemeIcon(symbolicName)) {
        return QIcon(new SymbolicEngine(nullptr, QIcon::fromTheme(symbolicName), tone));
    }
    // The tone has no effect on this icon: filling a full-colour picture with one colour would
    // leave a silhouette.
    if (QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    return QIcon(new SymbolicEngine(shippedRenderer(entry->shipped), {}, tone));
}

SymbolLabel::SymbolLabel(std::string_view symbol, int size, SymbolTone tone, QWidget* parent)
    : QLabel(parent), icon_(symbolIcon(symbol, tone)), size_(size) {
    draw();
}

void SymbolLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The disabled state has its own colour, so a change of it needs a new drawing just as a new
    // palette does.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        draw();
    }
}

void SymbolLabel::draw() {
    const qreal ratio = devicePixelRatioF();
    QPixmap drawn =
        icon_.pixmap(QSize(size_, size_) * ratio, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    drawn.setDevicePixelRatio(ratio);
    setPixmap(drawn);
}

} // namespace korvanta::gui
