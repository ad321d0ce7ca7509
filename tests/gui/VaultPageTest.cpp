/*
 * Drives the vault page through simulated mouse clicks and picker changes, then checks what its
 * widgets show against the application model and the store behind it. A test builds a model with
 * start(), passes it to open() to create and show the page, and then uses the fixture's helpers,
 * which find widgets by object name. Records written straight to the store must be there before
 * start(), or be followed by refreshVault(), for the model to list them. Expectations compare
 * three layers: the visible widgets, the model's state and events, and the store's own list. The
 * last test leaves the page out and exercises the table model directly.
 */
#include "gui/VaultPage.h"

#include "PlainText.h"
#include "QtPrinting.h"
#include "gui/DeleteConfirmation.h"
#include "gui/VaultTableModel.h"
#include "model/ModelFixture.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace korvanta::testing {
namespace {

// Fixture for the page tests. open() has to run before the other page helpers, since page and
// table are null until then.
class VaultPageTest : public ModelTest {
protected:
    // The page is really shown, not just built, because isVisible() is true only when a widget's
    // ancestors are visible too.
    void open(AppModel& model) {
        page = std::make_unique<gui::VaultPage>(model);
        page->resize(1000, 700);
        page->show();
        table = child<QTableView>("vaultTable");
    }

    template <typename Widget>
    Widget* child(const char* name) const {
        auto* widget = page->findChild<Widget*>(name);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions work only in functions
        // returning void. A missing widget is reported by its object name and null is returned.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* name) const { return shownTextOf(child<QWidget>(name)); }
    bool visible(const char* name) const { return child<QWidget>(name)->isVisible(); }

    // Reads column 0 top to bottom, so comparing the result checks both which rows pass the filter
    // and their order.
    QStringList names() const {
        QStringList shown;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            shown.append(table->model()->index(row, 0).data().toString());
        }
        return shown;
    }
    void click(const char* name) const {
        QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton);
    }
    // The position is in viewport coordinates, so the click goes to the header's viewport. Ten
    // pixels in from the section's left edge keeps clear of the border, where a press can start a
    // resize instead of a sort.
    void clickHeader(int section) const {
        QHeaderView* header = table->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
    }
    // Picks an entry by its shown text. A failed ASSERT leaves only this helper, not the calling
    // test. Choosing the entry that is already current changes nothing, so Qt emits no index
    // change for it.
    void choose(const char* picker, const QString& option) const {
        auto* box = child<QComboBox>(picker);
        const int index = box->findText(option);
        ASSERT_GE(index, 0) << option.toStdString();
        box->setCurrentIndex(index);
    }
    // Selects with a real click in the row's first cell, so the page reacts as it would to a user.
    // The record must pass the current filter, otherwise names() does not contain it and the row
    // is -1.
    void select(const QString& name) const {
        // The table holds a test's few records, so the row fits an int.
        const int row = static_cast<int>(names().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Stores a record straight in the store before the model lists it.
    VariableMetadata stored(const std::string& name, const std::string& project, VariableKind kind,
                            std::string_view value) {
        // The environment is always development, which tests that filter by environment rely on.
        // Both timestamps come from the fixture's clock.
        const VariableMetadata record{
            Uuid::random(), name, project, EnvironmentScope::development, kind, *clock, *clock};
        vault->save(record, value);
        return record;
    }

    std::unique_ptr<gui::VaultPage> page;
    // A child widget inside page, which owns it; open() sets it again for each new page.
    QTableView* table = nullptr;
};

TEST_F(VaultPageTest, FiltersAndSearchNarrowTheRowsAndTheFooterCountsThem) {
    auto model = start(true);
    open(*model);
    EXPECT_EQ(text("storageLabel"), "Demo storage");
    QStringList all;
    // The expected order is taken from the model, so this also checks that an unsorted table keeps
    // the order of the model's list.
    for (const VariableMetadata& record : model->variables()) {
        all.append(QString::fromStdString(record.name));
    }
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(names(), all);

    struct Case {
        QString project;
        QString scope;
        std::string search;
        QStringList rows;
        QString count;
    };
    const Case cases[] = {
        {"All projects", "All environments", "", all, "5 variables"},
        {"Atlas",
         "All environments",
         "",
         {"API_BASE_URL", "DATABASE_URL", "STRIPE_SECRET_KEY"},
         "3 variables"},
        {"Studio", "Preview", "", {"GITHUB_TOKEN"}, "1 variable"},
        {"Atlas", "Production", "", {}, "0 variables"},
        // A project match keeps a row whose name does not match; case does not matter.
        {"All projects", "All environments", "stUD", {"GITHUB_TOKEN", "LOG_LEVEL"}, "2 variables"},
        {"All projects", "Development", "_url", {"API_BASE_URL", "DATABASE_URL"}, "2 variables"},
    };
    // Each round sets both pickers and the search, so nothing carries over from the case before.
    // The rows are read straight away, which requires the page to update within these calls.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.count.toStdString() + " for " + test.search);
        choose("projectFilter", test.project);
        choose("scopeFilter", test.scope);
        model->setSearch(test.search);
        EXPECT_EQ(names(), test.rows);
        EXPECT_EQ(text("vaultCount"), test.count);
        // Filters that match nothing show the label while the table stays visible. An empty vault
        // is a different state, in which the table itself is hidden.
        EXPECT_EQ(visible("noMatchLabel"), test.rows.isEmpty());
        EXPECT_TRUE(visible("vaultTable"));
    }
}

TEST_F(VaultPageTest, AnEmptyVaultOffersANewVariableBelowTheFilters) {
    auto model = start();
    open(*model);
    EXPECT_FALSE(visible("vaultTable"));
    EXPECT_TRUE(visible("projectFilter"));
    EXPECT_TRUE(visible("scopeFilter"));
    EXPECT_EQ(text("emptyStateTitle"), "No saved variables");
    EXPECT_EQ(text("storageLabel"), "Login keyring");
    EXPECT_EQ(text("vaultCount"), "0 variables");

    // This button is looked up by its label instead of an object name, so the text must match
    // exactly, including the single ellipsis character.
    QPushButton* add = nullptr;
    for (auto* button : page->findChildren<QPushButton*>()) {
        if (button->text() == "New Variable…") {
            add = button;
        }
    }
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(model->editor());
    // Neither an existing record nor an observation is attached, so the editor opens for a wholly
    // new variable.
    EXPECT_FALSE(model->editor()->existing);
    EXPECT_FALSE(model->editor()->observation);

    // The first saved variable replaces the placeholder with the table.
    ASSERT_TRUE(model->save(*model->editor(), "API_TOKEN", "Atlas", EnvironmentScope::preview,
                            VariableKind::secret, "value"));
    EXPECT_TRUE(visible("vaultTable"));
    EXPECT_EQ(names(), QStringList{"API_TOKEN"});
    EXPECT_EQ(text("vaultCount"), "1 variable");
}

TEST_F(VaultPageTest, TheDetailFollowsTheSelectionAndKindAndSurvivesFiltering) {
    auto model = start(true);
    open(*model);
    EXPECT_FALSE(visible("vaultDetail"));

    select("API_BASE_URL");
    ASSERT_TRUE(visible("vaultDetail"));
    EXPECT_EQ(text("detailKind"), "Config");
    EXPECT_EQ(text("detailName"), "API_BASE_URL");
    EXPECT_EQ(text("detailProject"), "Atlas");
    EXPECT_EQ(text("detailEnvironment"), "Development");
    // The expected mask is 16 bullets, written without looking at the value. The accessible name
    // is checked as well, since a row of bullets tells a screen reader nothing useful.
    EXPECT_EQ(text("valueMask"), QString(16, QChar(0x2022)));
    EXPECT_EQ(child<QLabel>("valueMask")->accessibleName(), "Value hidden");
    EXPECT_TRUE(visible("revealButton"));
    EXPECT_FALSE(visible("secretNote"));

    select("GITHUB_TOKEN");
    EXPECT_EQ(text("detailKind"), "Secret");
    EXPECT_EQ(text("detailEnvironment"), "Preview");
    EXPECT_FALSE(visible("revealButton"));
    EXPECT_TRUE(visible("secretNote"));
    EXPECT_EQ(text("secretNote"),
              "This secret can be replaced or delivered to a process. It cannot be revealed here.");

    // Filtered out, the record loses its pane but stays chosen.
    choose("projectFilter", "Atlas");
    EXPECT_FALSE(visible("vaultDetail"));
    choose("projectFilter", "All projects");
    ASSERT_TRUE(visible("vaultDetail"));
    EXPECT_EQ(text("detailName"), "GITHUB_TOKEN");
    // The row went away and came back with the filter, so the table's selection has to be restored
    // along with the pane. selectedRows() gives indexes in column 0, which is why the data is the
    // name.
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().first().data().toString(), "GITHUB_TOKEN");

    // Opening the page again starts from scratch.
    choose("scopeFilter", "Preview");
    // GITHUB_TOKEN is a Preview record, so it is still selected under this filter. The reset
    // therefore has both a filter and a selection to clear.
    page->resetView();
    EXPECT_EQ(child<QComboBox>("projectFilter")->currentText(), "All projects");
    EXPECT_EQ(child<QComboBox>("scopeFilter")->currentText(), "All environments");
    EXPECT_EQ(names().size(), 5);
    EXPECT_FALSE(visible("vaultDetail"));
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
}

TEST_F(VaultPageTest, AConfigValueIsShownAfterAuthenticationUntilHidden) {
    AppEnvironment env = environment();
    stored("API_TOKEN", "Atlas", VariableKind::secret, "secret-value");
    const VariableMetadata config = stored("LOG_LEVEL", "Atlas", VariableKind::config, "debug");
    auto model = start(std::move(env));
    open(*model);
    select("LOG_LEVEL");
    EXPECT_FALSE(visible("revealedValue"));

    click("revealButton");
    // Authentication finishes later, not within the click. Until then the button is disabled, so a
    // second click cannot start another request, and the test has to wait for the value.
    EXPECT_TRUE(model->authenticating());
    EXPECT_FALSE(child<QPushButton>("revealButton")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return visible("revealedValue"); }));
    // Compared without printing: a value never goes into a failure message.
    EXPECT_TRUE(text("revealedValue") == "debug");
    EXPECT_FALSE(visible("valueMask"));
    EXPECT_FALSE(visible("revealButton"));
    EXPECT_EQ(authenticator.calls, 1);

    click("hideValueButton");
    EXPECT_FALSE(model->revealed());
    EXPECT_TRUE(visible("valueMask"));
    // Hiding must also empty the widget; otherwise the value would stay in an invisible label.
    EXPECT_TRUE(text("revealedValue").isEmpty());

    // Hidden by the window's own commands as well.
    click("revealButton");
    ASSERT_TRUE(waitUntil([&] { return visible("revealedValue"); }));
    model->hideValues();
    EXPECT_FALSE(visible("revealedValue"));
    EXPECT_TRUE(visible("valueMask"));
    EXPECT_TRUE(child<QPushButton>("revealButton")->isEnabled());

    // Choosing another record hides the value; coming back shows the mask.
    click("revealButton");
    // Waits on the model instead of the widget, because the next checks are about the model
    // dropping its value when the selection moves.
    ASSERT_TRUE(waitUntil([&] { return model->revealed().has_value(); }));
    select("API_TOKEN");
    EXPECT_FALSE(model->revealed());
    select("LOG_LEVEL");
    EXPECT_TRUE(visible("valueMask"));
    EXPECT_FALSE(visible("revealedValue"));
    // Three reveals cost three authentications: a value that was hidden is not shown again on the
    // strength of an earlier one.
    EXPECT_EQ(authenticator.calls, 3);
    EXPECT_EQ(model->events().back().subject, config.name);
}

TEST_F(VaultPageTest, ReplaceValueOpensTheEditorForTheChosenRecord) {
    AppEnvironment env = environment();
    const VariableMetadata record = stored("API_TOKEN", "Atlas", VariableKind::secret, "value");
    auto model = start(std::move(env));
    open(*model);
    select("API_TOKEN");
    click("replaceValueButton");
    ASSERT_TRUE(model->editor());
    // Compares the whole record, not only its name, so the editor must hold the one that was
    // stored.
    EXPECT_EQ(model->editor()->existing, record);
    EXPECT_FALSE(model->editor()->observation);
}

TEST_F(VaultPageTest, DeletingAsksFirstAndOnlyDeleteVariableRemovesTheRecord) {
    AppEnvironment env = environment();
    stored("API_TOKEN", "Atlas", VariableKind::secret, "value");
    stored("LOG_LEVEL", "Studio", VariableKind::config, "debug");
    auto model = start(std::move(env));
    open(*model);
    // LOG_LEVEL is the only Studio record, so deleting it later leaves the chosen project empty.
    choose("projectFilter", "Studio");
    select("LOG_LEVEL");

    // A finished dialog is deleted at the next turn of the event loop.
    const auto confirmation = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page->findChild<gui::DeleteConfirmation*>();
    };
    click("deleteFromVaultButton");
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_TRUE(confirmation()->isVisible());
    EXPECT_EQ(confirmation()->text(), "Delete LOG_LEVEL from the vault?");
    EXPECT_EQ(confirmation()->informativeText(),
              "This removes only the saved vault entry. Source files, running processes, and the "
              "credential at its provider are unchanged.");
    QTest::mouseClick(confirmation()->button(QMessageBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_EQ(model->variables().size(), 2u);
    // The filter is still Studio, so one of the two remaining records is listed.
    EXPECT_EQ(names(), QStringList{"LOG_LEVEL"});

    click("deleteFromVaultButton");
    ASSERT_NE(confirmation(), nullptr);
    QTest::mouseClick(confirmation()->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(confirmation(), nullptr);
    ASSERT_EQ(model->variables().size(), 1u);
    EXPECT_EQ(model->variables().front().name, "API_TOKEN");
    // Checks the store as well as the model's list, so removing the record from memory alone would
    // not pass.
    EXPECT_EQ(vault->list().size(), 1u);
    EXPECT_EQ(model->events().back().action, AuditAction::deleted);
    EXPECT_FALSE(visible("vaultDetail"));
    // The chosen project has no record left. It stays chosen, though the picker cannot show it,
    // so no row matches; another environment does not change that.
    auto* projects = child<QComboBox>("projectFilter");
    EXPECT_EQ(projects->currentIndex(), -1);
    // What remains is "All projects" and "Atlas", the project of API_TOKEN.
    EXPECT_EQ(projects->count(), 2);
    EXPECT_TRUE(names().isEmpty());
    EXPECT_TRUE(visible("noMatchLabel"));
    EXPECT_EQ(text("vaultCount"), "0 variables");
    // API_TOKEN is itself a development record, so it would appear here if the page had silently
    // dropped the Studio filter.
    choose("scopeFilter", "Development");
    EXPECT_TRUE(names().isEmpty());
    // A new record of the project shows it in the picker and the table again.
    ASSERT_TRUE(model->save(EditorRequest{}, "LOG_LEVEL", "Studio", EnvironmentScope::development,
                            VariableKind::config, "info"));
    // Nothing chose Studio again: the picker returns to it because the page kept the project. The
    // new record is in development, so it also passes the environment filter set above.
    EXPECT_EQ(projects->currentText(), "Studio");
    EXPECT_EQ(names(), QStringList{"LOG_LEVEL"});
}

TEST_F(VaultPageTest, RecordTextsAreShownAsTyped) {
    AppEnvironment env = environment();
    // The same markup serves as project and value, so both reach the page. Qt text widgets may
    // render such text as rich text unless told otherwise, which would alter what the user reads.
    stored("LOG_LEVEL", kMarkup.toStdString(), VariableKind::config, kMarkup.toStdString());
    auto model = start(std::move(env));
    open(*model);
    select("LOG_LEVEL");
    EXPECT_TRUE(showsAsTyped(child<gui::WrappingText>("detailProject"), kMarkup));
    EXPECT_TRUE(showsAsTyped(child<gui::WrappingText>("detailName"), "LOG_LEVEL"));
    click("revealButton");
    ASSERT_TRUE(waitUntil([&] { return visible("revealedValue"); }));
    EXPECT_TRUE(showsAsTyped(child<gui::WrappingText>("revealedValue"), kMarkup));

    click("deleteFromVaultButton");
    auto* confirmation = page->findChild<gui::DeleteConfirmation*>();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(showsPlainText(*confirmation));
    // Closes the dialog without confirming, so the record is kept.
    confirmation->reject();
}

TEST_F(VaultPageTest, WithTheActivityLogFailingNothingCanBeRevealedReplacedOrDeleted) {
    AppEnvironment env = environment();
    ASSERT_EQ(::mkdir(logFolder().c_str(), 0755), 0);
    // mkdir() applies the process umask to its mode, so chmod() sets exactly 0755. The folder must
    // exist before start(), because the model is expected to report the failure as soon as it is
    // created.
    ASSERT_EQ(::chmod(logFolder().c_str(), 0755), 0);
    stored("LOG_LEVEL", "Atlas", VariableKind::config, "debug");
    auto model = start(std::move(env));
    ASSERT_TRUE(model->auditFailure());
    open(*model);
    // A configuration value is chosen because a secret has no visible reveal button, so all three
    // buttons can be checked on one record.
    select("LOG_LEVEL");
    for (const char* name : {"revealButton", "replaceValueButton", "deleteFromVaultButton"}) {
        EXPECT_FALSE(child<QPushButton>(name)->isEnabled()) << name;
    }
}

// Every header sorts its column, ties keep the order of the keys clicked before and then the
// store's, and the order survives the records being listed again.
TEST_F(VaultPageTest, EveryHeaderSortsAndTheOrderSurvivesARefresh) {
    using Column = gui::VaultTableModel::Column;
    AppEnvironment env = environment();
    // Unlike stored(), this lets each record have its own environment, which the environment sort
    // needs.
    const auto save = [&](const std::string& name, const std::string& project,
                          EnvironmentScope scope, VariableKind kind) {
        vault->save({Uuid::random(), name, project, scope, kind, *clock, *clock}, "fabricated");
    };
    // Saved in an order that differs from the sorted one: TOKEN_10 goes in before TOKEN_1 but is
    // expected after it when names ascend.
    save("TOKEN_10", "beta", EnvironmentScope::production, VariableKind::secret);
    save("token_2", "Alpha", EnvironmentScope::development, VariableKind::config);
    save("TOKEN_1", "beta", EnvironmentScope::preview, VariableKind::config);
    auto model = start(std::move(env));
    open(*model);
    // Stays attached for the whole test, so the model's signals and indexes are checked during
    // each sort and the refresh as well.
    QAbstractItemModelTester tester(table->model());
    QStringList stored;
    for (const VariableMetadata& record : model->variables()) {
        stored.append(QString::fromStdString(record.name));
    }
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(names(), stored);
    QHeaderView* header = table->horizontalHeader();

    struct Case {
        int column;
        QStringList names;
        Qt::SortOrder order;
    };
    QStringList reversed(stored.rbegin(), stored.rend());
    // The cases form one sequence of clicks and cannot be reordered. A first click on a column
    // sorts ascending and a repeated click flips it. For the last case, the final Environment
    // click left token_2, TOKEN_1, TOKEN_10; sorting by type lifts the secret TOKEN_10 to the top
    // and keeps the other two in that order.
    const Case cases[] = {
        {Column::variableColumn, stored, Qt::AscendingOrder},
        {Column::variableColumn, reversed, Qt::DescendingOrder},
        // "beta" twice: the Variable column's descending order breaks the tie.
        {Column::projectColumn, {"token_2", "TOKEN_10", "TOKEN_1"}, Qt::AscendingOrder},
        {Column::environmentColumn, {"token_2", "TOKEN_1", "TOKEN_10"}, Qt::AscendingOrder},
        {Column::environmentColumn, {"TOKEN_10", "TOKEN_1", "token_2"}, Qt::DescendingOrder},
        {Column::environmentColumn, {"token_2", "TOKEN_1", "TOKEN_10"}, Qt::AscendingOrder},
        // Secrets first; the configuration values by environment.
        {Column::typeColumn, {"TOKEN_10", "token_2", "TOKEN_1"}, Qt::AscendingOrder},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.column);
        clickHeader(test.column);
        EXPECT_EQ(names(), test.names);
        EXPECT_EQ(header->sortIndicatorSection(), test.column);
        EXPECT_EQ(header->sortIndicatorOrder(), test.order);
    }

    save("TOKEN_3", "Alpha", EnvironmentScope::development, VariableKind::secret);
    model->refreshVault();
    // TOKEN_3 and TOKEN_10 are both secrets, so the earlier Environment sort decides: development
    // comes before production. The new record thus lands first, not at the end.
    EXPECT_EQ(names(), (QStringList{"TOKEN_3", "TOKEN_10", "token_2", "TOKEN_1"}));
    EXPECT_EQ(header->sortIndicatorSection(), Column::typeColumn);
}

TEST_F(VaultPageTest, TheTableModelKeepsItsContract) {
    auto model = start(true);
    gui::VaultTableModel rows(*model);
    // In fatal mode a broken model rule aborts the run at once, at the call that caused it.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setFilter({std::string("Atlas"), EnvironmentScope::development});
    EXPECT_EQ(rows.rowCount(), 3);
    // The search lives in the application model and the filter in the table model; both apply
    // together, which cuts the three Atlas development rows to one.
    model->setSearch("stripe");
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.index(0, gui::VaultTableModel::typeColumn).data().toString(), "Secret");
    EXPECT_EQ(rows.headerData(gui::VaultTableModel::environmentColumn, Qt::Horizontal).toString(),
              "Environment");
}

} // namespace
} // namespace korvanta::testing
