#include "gui/Icons.h"

#include <QApplication>
#include <QStyle>
#include <array>

namespace korvanta::gui {
namespace {

struct SymbolIcon {
    std::string_view symbol;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

constexpr std::array kSymbols{
    SymbolIcon{"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    SymbolIcon{"lock.shield", "security-high", QStyle::SP_DriveHDIcon},
    SymbolIcon{"clock.arrow.circlepath", "document-open-recent", QStyle::SP_BrowserReload},
    SymbolIcon{"folder", "folder", QStyle::SP_DirIcon},
    SymbolIcon{"folder.badge.plus", "folder-new", QStyle::SP_FileDialogNewFolder},
    SymbolIcon{"key", "dialog-password", QStyle::SP_FileDialogInfoView},
    SymbolIcon{"slider.horizontal.3", "preferences-other", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    SymbolIcon{"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    SymbolIcon{"play", "media-playback-start", QStyle::SP_MediaPlay},
    SymbolIcon{"plus", "list-add", QStyle::SP_FileDialogNewFolder},
    SymbolIcon{"square.and.arrow.up", "document-save-as", QStyle::SP_DialogSaveButton},
    SymbolIcon{"trash", "edit-delete", QStyle::SP_TrashIcon},
    SymbolIcon{"pencil", "document-edit", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"eye", "view-visible", QStyle::SP_FileDialogContentsView},
    SymbolIcon{"eye.slash", "view-hidden", QStyle::SP_DialogCloseButton},
    SymbolIcon{"sidebar.right", "view-right-close", QStyle::SP_TitleBarCloseButton},
    SymbolIcon{"chevron.right", "go-next", QStyle::SP_ArrowRight},
    SymbolIcon{"doc.text.magnifyingglass", "document-preview", QStyle::SP_FileDialogInfoView},
    SymbolIcon{"gearshape", "preferences-system", QStyle::SP_ComputerIcon},
};

} // namespace

QIcon symbolIcon(std::string_view symbol) {
    for (const SymbolIcon& entry : kSymbols) {
        if (entry.symbol == symbol) {
            return QIcon::fromTheme(QString::fromLatin1(entry.themeName),
                                    QApplication::style()->standardIcon(entry.fallback));
        }
    }
    return QIcon::fromTheme(
        QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
}

} // namespace korvanta::gui
