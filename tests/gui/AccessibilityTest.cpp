#include "gui/MainWindow.h"
#include "model/ModelFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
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

} // namespace
} // namespace korvanta::testing
