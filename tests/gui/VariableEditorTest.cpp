/*
 * Drives the variable editor through its widgets and then checks the model and the vault behind
 * it. An EditorRequest decides the form the sheet takes: empty for a new variable, with existing
 * set for replacing a value, with an observation for copying from a scanned file. Sheet puts the
 * request in the model and shows the editor, and the tests type, click and close it by object
 * name. Stored variables or a scan that a test relies on must be in place before the Sheet is
 * built, since the fields are filled from them.
 */
#include "gui/VariableEditor.h"

#include "model/ModelFixture.h"
#include "records/GuardError.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <sys/stat.h>

namespace korvanta::testing {
namespace {

// One presentation of the editor, as the window makes it: the request is set in the model and
// the sheet is shown for it.
class Sheet {
public:
    // The request is kept in request_ and handed to the model before it is moved into the editor,
    // so request() can later be compared with what the model holds. The tests declare the model
    // before the Sheet, so the editor is destroyed first.
    Sheet(AppModel& model, EditorRequest request) : request_(request) {
        model.setEditor(request);
        editor_ = std::make_unique<gui::VariableEditor>(model, std::move(request));
        editor_->show();
    }

    gui::VariableEditor& editor() { return *editor_; }
    const EditorRequest& request() const { return request_; }

    // A widget that is not found, or has another type, is recorded as a failure and returned as
    // null, which the helpers below dereference. Use it for widgets that must exist; to check that
    // one is absent, call findChild directly.
    template <typename Widget = QWidget>
    Widget* get(const char* name) {
        auto* widget = editor_->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* field(const char* name) { return get<QLineEdit>(name); }
    QString text(const char* name) { return get<QLabel>(name)->text(); }
    bool shows(const char* name) { return get(name)->isVisible(); }
    bool canSave() { return get<QPushButton>("save")->isEnabled(); }

    // Selecting all and deleting first makes the text replace what the field held; an empty text
    // sends no further keys and leaves the field empty.
    void type(const char* name, const QString& text) {
        QLineEdit* edit = field(name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    // The cast requires the entries of the combo box to stand in the order of the EnvironmentScope
    // values.
    void chooseScope(EnvironmentScope scope) {
        get<QComboBox>("scope")->setCurrentIndex(static_cast<int>(scope));
    }

private:
    EditorRequest request_;
    std::unique_ptr<gui::VariableEditor> editor_;
};

class VariableEditorTest : public ModelTest {
protected:
    static void store(AppModel& model, const std::string& name, const std::string& project,
                      EnvironmentScope scope = EnvironmentScope::development,
                      VariableKind kind = VariableKind::secret) {
        ASSERT_TRUE(model.save(EditorRequest{}, name, project, scope, kind, "stored-value"));
    }

    // Returns a copy of the first variable with the name, whatever its project or scope, so it
    // stays valid when a later save changes the list.
    static std::optional<VariableMetadata> find(const AppModel& model, const std::string& name) {
        for (const VariableMetadata& variable : model.variables()) {
            if (variable.name == name) {
                return variable;
            }
        }
        return std::nullopt;
    }
};

TEST_F(VariableEditorTest, NewVariableStartsWithTheFirstProjectAndJudgesNameAndProject) {
    auto model = start();
    // Zeta is stored first, so the Atlas prefilled below shows that the first project is not
    // simply the earliest one saved.
    store(*model, "OTHER", "Zeta");
    store(*model, "FIRST", "Atlas");
    Sheet sheet(*model, EditorRequest{});
    EXPECT_EQ(sheet.text("title"), "New variable");
    EXPECT_EQ(sheet.text("storageNote"), "Saved locally in your login keyring.");
    EXPECT_EQ(sheet.field("project")->text(), "Atlas");
    EXPECT_TRUE(sheet.field("name")->text().isEmpty());
    EXPECT_EQ(sheet.editor().focusWidget(), sheet.field("name"));
    EXPECT_EQ(sheet.field("value")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet.field("value")->placeholderText(), "Enter a value");
    EXPECT_TRUE(sheet.get<QPushButton>("kindSecret")->isChecked());
    for (const char* name : {"name", "project", "scope", "kind"}) {
        EXPECT_TRUE(sheet.get(name)->isEnabled()) << name;
    }

    // The hint and the Save button are judged apart: an empty name or a bad project blocks saving
    // without showing the name hint.
    struct Case {
        QString name;
        QString project;
        bool hint;
        bool valid;
    };
    const QString composed(80, QChar(0x00e9));
    // Each round adds two code units, 160 in all, yet the text reads as 80 characters. It must
    // pass where the 81 characters of composed plus x fail, so the limit cannot be taken from
    // QString::size().
    QString decomposed;
    for (int index = 0; index < 80; ++index) {
        decomposed += QString::fromUtf8("e\u0301");
    }
    const std::vector<Case> cases = {
        {"API_KEY", "Atlas", false, true},
        {"API-KEY", "Atlas", true, false},
        {"1KEY", "Atlas", true, false},
        {"", "Atlas", false, false},
        {"_key9", "  Atlas  ", false, true},
        {"API_KEY", "   ", false, false},
        {"API_KEY", composed, false, true},
        {"API_KEY", composed + "x", false, false},
        // Eighty user-perceived characters of two code points each.
        {"API_KEY", decomposed, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name.toStdString() + " / " + test.project.toStdString());
        sheet.type("name", test.name);
        sheet.field("project")->setText(test.project);
        EXPECT_EQ(sheet.shows("nameHint"), test.hint);
        EXPECT_EQ(sheet.canSave(), test.valid);
    }
    EXPECT_EQ(sheet.text("nameHint"), "Use letters, numbers, and underscores.");

    // A name the loader or a shell acts on is said to change what the program runs, and may
    // still be saved.
    EXPECT_FALSE(sheet.shows("actingNote"));
    sheet.type("name", "LD_PRELOAD");
    EXPECT_TRUE(sheet.shows("actingNote"));
    EXPECT_EQ(sheet.text("actingNote"),
              "LD_PRELOAD changes what the launched program runs: the dynamic loader loads or "
              "audits the libraries it names inside the program. It is delivered as stored.");
    EXPECT_TRUE(sheet.canSave());
    sheet.type("name", "LD_PRELOADED");
    EXPECT_FALSE(sheet.shows("actingNote"));

    sheet.click("kindConfig");
    EXPECT_EQ(sheet.text("kindNote"), "Config values may be viewed briefly after system "
                                      "authentication. Use Secret for credentials.");
    sheet.click("kindSecret");
    EXPECT_EQ(sheet.text("kindNote"), "Secret values stay hidden after saving. You can replace "
                                      "them later without revealing the old value.");
}

TEST_F(VariableEditorTest, SavingStoresTheTrimmedProjectAndShowsTheVault) {
    auto model = start();
    Sheet sheet(*model, EditorRequest{});
    sheet.type("name", "API_TOKEN");
    sheet.field("project")->setText(" \t Atlas  ");
    sheet.chooseScope(EnvironmentScope::production);
    sheet.click("kindConfig");
    sheet.type("value", "typed-value");
    ASSERT_TRUE(sheet.canSave());
    sheet.click("save");

    const std::optional<VariableMetadata> saved = find(*model, "API_TOKEN");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->project, "Atlas");
    EXPECT_EQ(saved->scope, EnvironmentScope::production);
    EXPECT_EQ(saved->kind, VariableKind::config);
    // EXPECT_TRUE reports only the expression when it fails; EXPECT_EQ would print the stored
    // value.
    EXPECT_TRUE(vault->value(saved->id).view() == "typed-value");
    EXPECT_EQ(model->page(), Page::vault);
    EXPECT_FALSE(model->editor());
    EXPECT_FALSE(sheet.editor().isVisible());
    EXPECT_TRUE(sheet.field("value")->text().isEmpty());
    EXPECT_FALSE(model->error());
}

TEST_F(VariableEditorTest, AFailedSaveStaysOpenWithTheMessageUntilASaveSucceeds) {
    auto model = start();
    store(*model, "API_TOKEN", "Atlas");
    // A message left from before is cleared when the sheet appears.
    EXPECT_FALSE(model->save(EditorRequest{}, "API_TOKEN", "Atlas", EnvironmentScope::development,
                             VariableKind::secret, "again"));
    ASSERT_TRUE(model->error());
    Sheet sheet(*model, EditorRequest{});
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(sheet.shows("error"));

    // The project stays at the prefilled Atlas and the scope at its starting value, development,
    // so this repeats the stored variable's name, project and scope.
    sheet.type("name", "API_TOKEN");
    sheet.type("value", "second-value");
    sheet.click("save");
    EXPECT_TRUE(sheet.editor().isVisible());
    EXPECT_TRUE(sheet.shows("error"));
    EXPECT_EQ(sheet.text("error").toStdString(),
              GuardError(GuardError::Kind::duplicate).description());
    EXPECT_EQ(sheet.field("name")->text(), "API_TOKEN");
    EXPECT_EQ(sheet.field("value")->text(), "second-value");
    EXPECT_EQ(model->page(), Page::discovery);
    // The request stays in the model, so the sheet is still the current one and can save again.
    EXPECT_EQ(model->editor(), sheet.request());

    // A different scope alone makes the variable distinct, although name and project are the same.
    sheet.chooseScope(EnvironmentScope::preview);
    sheet.click("save");
    EXPECT_FALSE(sheet.editor().isVisible());
    EXPECT_EQ(model->page(), Page::vault);
    EXPECT_EQ(model->variables().size(), 2u);
}

TEST_F(VariableEditorTest, ReplacingShowsTheStoredRecordFixedAndKeepsItsIdentity) {
    auto model = start();
    store(*model, "LOG_LEVEL", "Atlas", EnvironmentScope::preview, VariableKind::config);
    // Copied before the save, so the id and creation time can be compared afterwards; value()
    // throws and fails the test if the variable is missing.
    const VariableMetadata existing = find(*model, "LOG_LEVEL").value();
    EditorRequest request;
    request.existing = existing;
    Sheet sheet(*model, request);
    EXPECT_EQ(sheet.text("title"), "Replace variable value");
    EXPECT_EQ(sheet.field("name")->text(), "LOG_LEVEL");
    EXPECT_EQ(sheet.field("project")->text(), "Atlas");
    EXPECT_EQ(sheet.get<QComboBox>("scope")->currentText(), "Preview");
    EXPECT_TRUE(sheet.get<QPushButton>("kindConfig")->isChecked());
    for (const char* name : {"name", "project", "scope", "kind"}) {
        EXPECT_FALSE(sheet.get(name)->isEnabled()) << name;
    }
    EXPECT_EQ(sheet.field("value")->accessibleName(), "New value");
    EXPECT_EQ(sheet.editor().focusWidget(), sheet.field("value"));

    sheet.type("value", "trace");
    sheet.click("save");
    ASSERT_EQ(model->variables().size(), 1u);
    EXPECT_EQ(model->variables()[0].id, existing.id);
    EXPECT_EQ(model->variables()[0].createdAt, existing.createdAt);
    EXPECT_TRUE(vault->value(existing.id).view() == "trace");
    EXPECT_FALSE(sheet.editor().isVisible());
}

TEST_F(VariableEditorTest, CopyingReadsTheScannedFileAndRefusesAChangedOne) {
    const std::string folder = temp.mkdir("Atlas");
    temp.write("Atlas/.env", "API_TOKEN=first\nLOG_LEVEL=debug\n");
    auto model = start();
    panel.answer = std::vector<std::string>{folder};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    ASSERT_EQ(model->report().observations.size(), 2u);

    EditorRequest token;
    token.observation = model->report().observations[0];
    EditorRequest level;
    level.observation = model->report().observations[1];
    {
        // The block ends the first sheet before the next is built. The kind is preselected per
        // observation: Secret for API_TOKEN, Config for LOG_LEVEL.
        Sheet sheet(*model, token);
        EXPECT_TRUE(sheet.get<QPushButton>("kindSecret")->isChecked());
    }
    Sheet sheet(*model, level);
    EXPECT_EQ(sheet.text("title"), "Save a copy to your vault");
    EXPECT_EQ(sheet.field("name")->text(), "LOG_LEVEL");
    EXPECT_FALSE(sheet.field("name")->isEnabled());
    EXPECT_EQ(sheet.field("project")->text(), "Atlas");
    EXPECT_TRUE(sheet.get<QPushButton>("kindConfig")->isChecked());
    EXPECT_EQ(sheet.editor().findChild<QLineEdit*>("value"), nullptr);
    EXPECT_EQ(sheet.text("source"), ".env:2");

    // The new value has as many letters as the old one, so the file's size does not give the
    // change away.
    temp.write("Atlas/.env", "API_TOKEN=first\nLOG_LEVEL=trace\n");
    sheet.click("save");
    EXPECT_TRUE(sheet.editor().isVisible());
    EXPECT_EQ(sheet.text("error"),
              "The source changed since the scan. Scan again before importing.");
    EXPECT_TRUE(model->variables().empty());

    // With the scanned text back in place the same sheet saves without a new scan, so it is the
    // content that counts and not that the file was written again.
    temp.write("Atlas/.env", "API_TOKEN=first\nLOG_LEVEL=debug\n");
    sheet.click("save");
    EXPECT_FALSE(sheet.editor().isVisible());
    const std::optional<VariableMetadata> saved = find(*model, "LOG_LEVEL");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->kind, VariableKind::config);
    EXPECT_TRUE(vault->value(saved->id).view() == "debug");
}

TEST_F(VariableEditorTest, ClosingWipesTheValueAndReleasesTheRequest) {
    auto model = start();
    Sheet sheet(*model, EditorRequest{});
    sheet.type("name", "API_TOKEN");
    sheet.type("value", "typed-value");
    QTest::keyClick(&sheet.editor(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.editor().isVisible());
    // Not even the field's undo history can bring the value back.
    QLineEdit* value = sheet.field("value");
    // In a password mode QLineEdit's undo just clears the line. Normal mode makes it step back
    // through the history, which is where wiped text could reappear.
    value->setEchoMode(QLineEdit::Normal);
    value->undo();
    EXPECT_TRUE(value->text().isEmpty());
    value->setEchoMode(QLineEdit::Password);
    EXPECT_FALSE(model->editor());
    EXPECT_TRUE(model->variables().empty());

    // Shown again, the sheet starts over; a newer request takes its place.
    sheet.editor().show();
    model->setEditor(sheet.request());
    EXPECT_TRUE(sheet.field("name")->text().isEmpty());
    sheet.type("value", "typed-again");
    // A fresh EditorRequest differs from the sheet's own even though both are empty, so the sheet
    // gives way and closes.
    model->setEditor(EditorRequest{});
    EXPECT_FALSE(sheet.editor().isVisible());
    EXPECT_TRUE(sheet.field("value")->text().isEmpty());
    // The closing sheet must leave the newer request in place; clearing it would cancel the editor
    // that was just asked for.
    EXPECT_TRUE(model->editor());
}

TEST_F(VariableEditorTest, WhileTheActivityLogFailsNothingCanBeSaved) {
    // The folder must exist with these permissions before start(), because the log failure is
    // already there when the model comes up. mkdir applies the umask, so chmod sets the mode
    // exactly.
    ASSERT_EQ(::mkdir(logFolder().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(logFolder().c_str(), 0755), 0);
    auto model = start();
    ASSERT_TRUE(model->auditFailure());
    Sheet sheet(*model, EditorRequest{});
    sheet.type("name", "API_TOKEN");
    sheet.type("project", "Atlas");
    sheet.type("value", "typed-value");
    EXPECT_FALSE(sheet.canSave());
    QTest::keyClick(sheet.field("value"), Qt::Key_Return);
    EXPECT_TRUE(sheet.editor().isVisible());
    EXPECT_TRUE(vault->list().empty());
}

TEST_F(VariableEditorTest, DemoModeSaysWhereTheValueGoes) {
    auto model = start(true);
    Sheet sheet(*model, EditorRequest{});
    EXPECT_EQ(sheet.text("storageNote"), "Saved in memory for this demo.");
    EXPECT_EQ(sheet.field("project")->text(), "Atlas");
}

} // namespace
} // namespace korvanta::testing
