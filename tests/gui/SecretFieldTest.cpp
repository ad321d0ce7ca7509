#include "gui/PasswordDialog.h"
#include "gui/VariableEditor.h"
#include "model/ModelFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace korvanta::testing {
namespace {

// Every hidden field has an eye that shows what was typed and hides it again, named for what
// it does now, by mouse or by Ctrl+H in the field.
class SecretFieldTest : public ModelTest {
protected:
    // What a screen reader calls the eye: the name of the button that carries the action.
    static QString eyeName(const QLineEdit& field, const QAction* eye) {
        for (QToolButton* button : field.findChildren<QToolButton*>()) {
            if (button->defaultAction() == eye) {
                return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
            }
        }
        return {};
    }

    static void checkEye(QLineEdit& field, const QString& what) {
        SCOPED_TRACE(what.toStdString());
        auto* eye = field.findChild<QAction*>("echoToggle");
        ASSERT_NE(eye, nullptr);
        EXPECT_EQ(field.echoMode(), QLineEdit::Password);
        EXPECT_EQ(eyeName(field, eye), "Show " + what);
        eye->trigger();
        EXPECT_EQ(field.echoMode(), QLineEdit::Normal);
        EXPECT_EQ(eyeName(field, eye), "Hide " + what);
        field.setFocus();
        QTest::keyClick(&field, Qt::Key_H, Qt::ControlModifier);
        EXPECT_EQ(field.echoMode(), QLineEdit::Password);
        EXPECT_EQ(eyeName(field, eye), "Show " + what);
        // The shortcut is the eye's, not an edit of the text.
        EXPECT_EQ(field.text(), "typed-4711");
    }
};

TEST_F(SecretFieldTest, TheEditorsValueAndThePasswordHaveAnEye) {
    auto model = start();
    gui::VariableEditor editor(*model, EditorRequest{});
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    auto* value = editor.findChild<QLineEdit*>("value");
    ASSERT_NE(value, nullptr);
    QTest::keyClicks(value, "typed-4711");
    checkEye(*value, "value");

    gui::PasswordDialog dialog(QStringLiteral("Korvanta wants to reveal a value."), {});
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    bool answered = false;
    dialog.ask(QStringLiteral("Password:"), gui::PasswordDialog::Echo::hidden,
               [&](std::optional<Secret>) { answered = true; });
    auto* answer = dialog.findChild<QLineEdit*>("answer");
    ASSERT_NE(answer, nullptr);
    QTest::keyClicks(answer, "typed-4711");
    checkEye(*answer, "password");

    // A prompt whose answer is echoed anyway has no eye; the next hidden one starts hidden.
    answer->findChild<QAction*>("echoToggle")->trigger();
    dialog.ask(QStringLiteral("Login:"), gui::PasswordDialog::Echo::visible, {});
    EXPECT_EQ(answer->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(answer->findChild<QAction*>("echoToggle")->isVisible());
    dialog.ask(QStringLiteral("Password:"), gui::PasswordDialog::Echo::hidden, {});
    EXPECT_EQ(answer->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(answer->findChild<QAction*>("echoToggle")->isVisible());
    EXPECT_TRUE(answered);
}

// The hint about a name stands right under the name field and is read with it.
TEST_F(SecretFieldTest, TheNameHintStandsBesideTheNameField) {
    auto model = start();
    gui::VariableEditor editor(*model, EditorRequest{});
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    auto* name = editor.findChild<QLineEdit*>("name");
    auto* hint = editor.findChild<QLabel*>("nameHint");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(hint, nullptr);
    QTest::keyClicks(name, "9 lives");
    ASSERT_TRUE(hint->isVisible());
    const QRect field(name->mapTo(&editor, QPoint(0, 0)), name->size());
    const QRect below(hint->mapTo(&editor, QPoint(0, 0)), hint->size());
    EXPECT_GE(below.top(), field.bottom());
    EXPECT_LT(below.top() - field.bottom(), 16);
    EXPECT_LT(std::abs(below.left() - field.left()), 16);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(name)->text(QAccessible::Description),
              hint->text());
}

} // namespace
} // namespace korvanta::testing
