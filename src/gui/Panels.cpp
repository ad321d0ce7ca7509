#include "gui/Panels.h"

#include "gui/TextStyle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <algorithm>

namespace korvanta::gui {
namespace {

// File names are bytes; the local encoding gives them back unchanged.
std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A file dialog whose "Open" takes folders as well as files. The stock dialog enters a selected
// folder instead of returning it; here the selection is returned when everything in it exists,
// and only anything else (a mistyped name) goes through the stock handling and its warning.
class SourceFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override {
        const QStringList chosen = selectedFiles();
        const bool allExist =
            !chosen.isEmpty() && std::all_of(chosen.begin(), chosen.end(), [](const QString& path) {
                return QFileInfo::exists(path);
            });
        if (allExist) {
            QDialog::accept();
        } else {
            QFileDialog::accept();
        }
    }
};

// The message goes under everything else; the widget-based dialog lays itself out in a grid.
void addMessage(QFileDialog& dialog, std::string_view message) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (grid == nullptr || message.empty()) {
        return;
    }
    QLabel* label = plainLabel(displayText(message), &dialog);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setWordWrap(true);
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

std::unique_ptr<QFileDialog> sourceDialog(QWidget* window, std::string_view title,
                                          std::string_view message) {
    auto dialog = std::make_unique<SourceFileDialog>(window, displayText(title), QDir::homePath());
    dialog->resize(kChooserSize);
    // The platform's own dialog cannot take folders and files together.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    addMessage(*dialog, message);
    return dialog;
}

std::unique_ptr<QFileDialog> exportDialog(QWidget* window, std::string_view fileName,
                                          std::string_view message) {
    auto dialog = std::make_unique<QFileDialog>(window, QStringLiteral("Export Activity"));
    dialog->resize(kChooserSize);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(displayText(fileName));
    addMessage(*dialog, message);
    return dialog;
}

namespace {

// Runs the dialog to its end. False when it was cancelled, or destroyed with its window while
// it ran, in which case `dialog` no longer owns it.
bool confirmed(std::unique_ptr<QFileDialog>& dialog) {
    const QPointer<QFileDialog> alive = dialog.get();
    const int result = dialog->exec();
    if (!alive) {
        static_cast<void>(dialog.release());
        return false;
    }
    return result == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
}

} // namespace

std::optional<std::vector<std::string>> DialogSourcePanel::chooseSources(std::string_view title,
                                                                         std::string_view message) {
    std::unique_ptr<QFileDialog> dialog = sourceDialog(window_, title, message);
    if (!confirmed(dialog)) {
        return std::nullopt;
    }
    std::vector<std::string> chosen;
    for (const QString& path : dialog->selectedFiles()) {
        chosen.push_back(localPath(QFileInfo(path).absoluteFilePath()));
    }
    return chosen;
}

std::optional<std::filesystem::path>
DialogExportPanel::chooseDestination(std::string_view fileName, std::string_view message) {
    std::unique_ptr<QFileDialog> dialog = exportDialog(window_, fileName, message);
    if (!confirmed(dialog)) {
        return std::nullopt;
    }
    return std::filesystem::path(localPath(dialog->selectedFiles().constFirst()));
}

} // namespace korvanta::gui
