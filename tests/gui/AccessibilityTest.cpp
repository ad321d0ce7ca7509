#include "gui/InventoryModel.h"
#include "gui/MainWindow.h"
#include "model/ModelFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <map>

namespace korvanta::testing {
namespace {

// What a screen reader announces for a widget: its accessible interface's name.
QString announced(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget);
}

// On every page, every control a person can reach has a name that says what it does: none is
// silent, a combo box is named by its label rather than its value, and no two buttons share one.
class AccessibilityTest : public ModelTest {};

TEST_F(AccessibilityTest, EveryControlOnEveryPageHasItsOwnAccessibleName) {
    temp.write("one/.env", "API_TOKEN=fake-token-19\n");
    temp.write("two/.env", "LOG_LEVEL=debug\n");
    auto model = start();
    panel.answer = std::vector<std::string>{temp / "one", temp / "two"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    ASSERT_TRUE(model->save(EditorRequest{}, "LOG_LEVEL", "Atlas", EnvironmentScope::development,
                            VariableKind::config, "debug"));
    gui::MainWindow window(*model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Page page : pages::all) {
        SCOPED_TRACE(std::string(pages::title(page)));
        model->setPage(page);
        QCoreApplication::processEvents();
        QStringList silent;
        std::map<QString, int> buttons;
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (!widget->isVisible() || !isControl(widget) ||
                !(widget->focusPolicy() & Qt::TabFocus)) {
                continue;
            }
            const QString name = announced(widget);
            if (name.isEmpty()) {
                silent.append(widget->metaObject()->className() + QStringLiteral(" ") +
                              widget->objectName());
            }
            // Qt names a combo box by its value on Linux and leaves the label to the widget's
            // own name; that one has to be there.
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                EXPECT_FALSE(combo->accessibleName().isEmpty())
                    << combo->objectName().toStdString();
            }
            if (qobject_cast<QAbstractButton*>(widget) && !name.isEmpty()) {
                ++buttons[name];
            }
        }
        EXPECT_TRUE(silent.isEmpty()) << silent.join(", ").toStdString();
        for (const auto& [name, count] : buttons) {
            EXPECT_EQ(count, 1) << name.toStdString();
        }
    }
}

// The filters read as radio buttons with their checked state, a Review cell reads its severity
// and risks by name, Tab reaches each risk in the pane, and every picker has its label.
TEST_F(AccessibilityTest, FiltersReviewCellsRisksAndPickersReadAsWhatTheyAre) {
    temp.write("one/.env", "GITHUB_TOKEN=ghp_0123456789abcdefghijklmnopqrstuvwxyz\n");
    auto model = start();
    panel.answer = std::vector<std::string>{temp / "one"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    gui::MainWindow window(*model);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (const char* name : {"filterAll", "filterNeedsReview", "filterSharedValues"}) {
        auto* segment = window.findChild<QAbstractButton*>(name);
        ASSERT_NE(segment, nullptr) << name;
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(segment);
        EXPECT_EQ(read->role(), QAccessible::RadioButton) << name;
        EXPECT_TRUE(read->state().checkable) << name;
        EXPECT_EQ(bool(read->state().checked), segment->isChecked()) << name;
        EXPECT_FALSE(read->text(QAccessible::Name).contains('&')) << name;
    }
    auto* needsReview = window.findChild<QAbstractButton*>("filterNeedsReview");
    QAccessible::queryAccessibleInterface(needsReview)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(needsReview)->state().checked);

    auto* table = window.findChild<QAbstractItemView*>("inventoryTable");
    ASSERT_GT(table->model()->rowCount(), 0);
    QAccessibleTableInterface* cells =
        QAccessible::queryAccessibleInterface(table)->tableInterface();
    ASSERT_NE(cells, nullptr);
    const QString review = cells->cellAt(0, gui::InventoryModel::review)->text(QAccessible::Name);
    EXPECT_EQ(review, "Medium severity: Plaintext secret, GitHub personal access token");

    // From the table, Tab comes to the severity and each risk of the chosen row.
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    QStringList reached;
    for (int step = 0; step < 12; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QWidget* focused = QApplication::focusWidget();
        if (focused->objectName() == "riskTitle" || focused->objectName() == "severityNote") {
            reached << announced(const_cast<QWidget*>(focused));
        }
    }
    EXPECT_GE(reached.size(), 2) << reached.join(" | ").toStdString();

    model->setPage(Page::vault);
    for (const char* name : {"projectFilter", "scopeFilter"}) {
        auto* picker = window.findChild<QComboBox*>(name);
        ASSERT_NE(picker, nullptr);
        bool labelled = false;
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            labelled =
                labelled || (label->buddy() == picker && label->text() == picker->accessibleName());
        }
        EXPECT_TRUE(labelled) << name;
    }
}

} // namespace
} // namespace korvanta::testing
