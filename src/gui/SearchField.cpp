#include "gui/SearchField.h"

#include <QLocale>

namespace korvanta::gui {
namespace {

constexpr int kWidth = 220;

} // namespace

SearchField::SearchField(AppModel& model, QWidget* parent) : QLineEdit(parent), model_(model) {
    setObjectName(QStringLiteral("searchField"));
    setPlaceholderText(QStringLiteral("Search"));
    setAccessibleName(QStringLiteral("Search"));
    setToolTip(QStringLiteral("Search (Ctrl+F)"));
    setClearButtonEnabled(true);
    setFixedWidth(kWidth);
    setText(QString::fromStdString(model_.search()));
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setSearch(text.toStdString()); });
    connect(&model_, &AppModel::searchChanged, this, [this] {
        const QString search = QString::fromStdString(model_.search());
        if (text() != search) {
            setText(search);
        }
    });
}

QString searchKey(const QString& text) {
    return QLocale().toLower(text);
}

bool matchesSearch(const QString& text, const QString& key) {
    return searchKey(text).contains(key);
}

void SearchField::focusAndSelect() {
    QWidget* top = window();
    top->raise();
    top->activateWindow();
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

} // namespace korvanta::gui
