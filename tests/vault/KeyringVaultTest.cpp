/*
 * Runs the store against a real keyring, with secret-tool as the second client. Tests save through
 * the vault, then read the items from outside or plant foreign ones beside them, and compare the
 * error that failureOf catches with the expected GuardError. Many planted items carry an extra
 * "planted" attribute, by which clearItems removes them without touching the store's own. The
 * service name belongs to one test alone, so exact item counts can be checked.
 */
#include "vault/KeyringVault.h"

#include "vault/KeyringFixture.h"
#include "vault/VaultFixtures.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace korvanta {
namespace {

using testing::failureOf;
using testing::keyringItems;
using testing::plantItem;
using testing::variable;
using Kind = GuardError::Kind;

// The status expected for an id that has no item, whether it was never saved or has been removed.
constexpr std::int32_t kItemNotFound = -25300;

class KeyringVaultTest : public testing::KeyringFixture {};

// Expects an order that ignores case and compares digits as numbers. By bytes, TOKEN_10 would come
// before token_2, and token_2 would come last for its small letters. The names are saved in an
// order that differs from the expected one, so returning them as saved fails too.
TEST_F(KeyringVaultTest, ListsNamesLikeAFileBrowser) {
    for (const char* name : {"TOKEN_10", "token_2", "TOKEN_1"}) {
        vault.save(variable(name, "Atlas"), "v");
    }
    std::vector<std::string> names;
    for (const auto& record : vault.list()) {
        names.push_back(record.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"TOKEN_1", "token_2", "TOKEN_10"}));
}

TEST_F(KeyringVaultTest, ItemsCarryTheRecordLayoutOtherClientsSee) {
    const auto record = variable("API_KEY", "Atlas");
    vault.save(record, "first-value");

    // Keeps the id but changes the record, and with it the label and the generic attribute. The
    // second save has to find the item by its id and replace it; matching on the whole record
    // would leave two items.
    auto changed = record;
    changed.project = "Borealis";
    changed.updatedAt = fromReferenceSeconds(800000300.5);
    vault.save(changed, "second-value");

    const auto items = keyringItems(service);
    ASSERT_EQ(items.size(), 1u);
    // The label holds the new project, so saving has to rewrite it along with the attributes.
    EXPECT_EQ(items[0].label, "Korvanta \u00B7 Borealis \u00B7 API_KEY");
    EXPECT_EQ(items[0].attributes.at("service"), service);
    EXPECT_EQ(items[0].attributes.at("account"), record.id.toString());
    EXPECT_EQ(items[0].attributes.at("generic"), changed.toJson());
    const auto secret = testing::keyringLookup(service, record.id.toString());
    ASSERT_TRUE(secret.has_value());
    // Comparing inside EXPECT_TRUE keeps both values out of the failure message, which EXPECT_EQ
    // would print.
    EXPECT_TRUE(*secret == "second-value") << "secret-tool reads another secret";
}

TEST_F(KeyringVaultTest, NoValueAppearsInALabelOrAttribute) {
    const std::string value = "kv-canary-7Qz9Lm2Xw";
    const auto record = variable("API_KEY", "Atlas");
    vault.save(record, value);
    // The second value begins with the first, so one search for their common start covers a leak
    // from either save, the new item or the replacement.
    vault.save(record, value + "-again");

    const auto listing = testing::keyringListingWithoutSecrets(service);
    // Shows that the listing really holds this record; an empty listing would pass the next check
    // without proving anything.
    EXPECT_NE(listing.find(record.id.toString()), std::string::npos);
    EXPECT_EQ(listing.find("kv-canary"), std::string::npos)
        << "the value appears in a label or an attribute";
    EXPECT_TRUE(vault.value(record.id).view() == value + "-again");
}

TEST_F(KeyringVaultTest, MissingItemsAreReportedAsNotFound) {
    const auto record = variable("API_KEY", "Atlas");
    vault.save(record, "v");
    const auto other = variable("OTHER", "Atlas");
    vault.save(other, "w");

    // Covers an id that was never saved, then one that was removed: a second removal and a read
    // both report not found, and the neighbouring item remains.
    EXPECT_EQ(failureOf([&] { vault.value(Uuid::random()); }), GuardError::keyring(kItemNotFound));
    EXPECT_NO_THROW(vault.remove(record.id));
    EXPECT_EQ(failureOf([&] { vault.remove(record.id); }), GuardError::keyring(kItemNotFound));
    EXPECT_EQ(failureOf([&] { vault.value(record.id); }), GuardError::keyring(kItemNotFound));
    EXPECT_EQ(vault.list(), std::vector<VariableMetadata>{other});
}

// Items written by hand under the store's service that do not hold a readable record.
TEST_F(KeyringVaultTest, AnUnreadableItemFailsListAndSaveButNotOtherItems) {
    const auto stray = Uuid::random().toString();
    // Never saved, so its JSON is a readable record whose id differs from stray. That lets the
    // last two cases fail on the account alone.
    const auto elsewhere = variable("ELSEWHERE", "Atlas");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    const std::vector<Case> cases{
        {"generic is not JSON",
         {{"service", service}, {"account", stray}, {"generic", "not json"}}},
        {"generic is missing", {{"service", service}, {"account", stray}}},
        {"scope is not a raw value",
         {{"service", service},
          {"account", stray},
          {"generic",
           [] {
               // Changes only the first letter, Development to development. The JSON stays well
               // formed, so the scope is the one thing wrong with it.
               auto json = variable("X", "Atlas").toJson();
               return json.replace(json.find("Development"), 1, "d");
           }()}}},
        {"account differs from the id",
         {{"service", service}, {"account", stray}, {"generic", elsewhere.toJson()}}},
        {"account is missing", {{"service", service}, {"generic", elsewhere.toJson()}}},
    };

    const auto good = variable("GOOD", "Atlas");
    vault.save(good, "good-value");
    const auto spare = variable("SPARE", "Atlas");
    for (const auto& [what, attributes] : cases) {
        SCOPED_TRACE(what);
        // Taken before planting, as the state that the store must return to once the stray item is
        // gone.
        const auto saved = vault.list();
        auto marked = attributes;
        // The marker is added to a copy, so the case itself stays as written and the clean-up can
        // find the item even where account is missing.
        marked.emplace_back("planted", "yes");
        ASSERT_EQ(plantItem(marked, "planted"), 0);

        EXPECT_EQ(failureOf([&] { vault.list(); }), GuardError(Kind::corruptItem));
        // Saving an unrelated new variable fails as well, and has to do so before it writes: the
        // count below allows for the planted item and no other.
        EXPECT_EQ(failureOf([&] { vault.save(variable("NEW", "Atlas"), "n"); }),
                  GuardError(Kind::corruptItem));
        EXPECT_EQ(keyringItems(service).size(), saved.size() + 1) << "save wrote an item";
        // Reading by id still works, since the bad item does not carry this id.
        EXPECT_TRUE(vault.value(good.id).view() == "good-value");

        // Removing the stray item by hand makes the store whole again.
        ASSERT_EQ(testing::clearItems({{"service", service}, {"planted", "yes"}}), 0);
        EXPECT_EQ(vault.list(), saved);
    }
    // Removing a good item works while a bad one is present.
    vault.save(spare, "s");
    // Planted without the marker and not cleared again; no other test uses this service name, so
    // the item disturbs nothing. list() would fail at this point, so the removal is confirmed
    // through value().
    ASSERT_EQ(plantItem(cases[0].attributes, "planted"), 0);
    EXPECT_NO_THROW(vault.remove(spare.id));
    EXPECT_EQ(failureOf([&] { vault.value(spare.id); }), GuardError::keyring(kItemNotFound));
}

// Another program's item under the store's service that claims the id of a stored variable:
// neither item's value may be handed out or deleted, since which one is ours cannot be told.
TEST_F(KeyringVaultTest, TwoItemsUnderOneIdAreACorruptItem) {
    const auto record = variable("API_KEY", "Atlas");
    vault.save(record, "own-value");
    const auto other = variable("OTHER", "Atlas");
    vault.save(other, "other-value");
    auto lookalike = variable("LOOKALIKE", "Borealis");
    // Gives a different record the stored id. The loop therefore plants an exact copy of the
    // record first and then one that agrees with it in the id alone.
    lookalike.id = record.id;

    for (const auto& generic : {record.toJson(), lookalike.toJson()}) {
        SCOPED_TRACE(generic);
        // The "planted" attribute keeps the set of attributes different from the store's own item,
        // so secret-tool adds a second item and does not overwrite the first.
        ASSERT_EQ(plantItem({{"service", service},
                             {"account", record.id.toString()},
                             {"generic", generic},
                             {"planted", "yes"}},
                            "foreign-value"),
                  0);

        EXPECT_EQ(failureOf([&] { vault.list(); }), GuardError(Kind::corruptItem));
        EXPECT_EQ(failureOf([&] { vault.value(record.id); }), GuardError(Kind::corruptItem));
        EXPECT_EQ(failureOf([&] { vault.remove(record.id); }), GuardError(Kind::corruptItem));
        EXPECT_EQ(failureOf([&] { vault.save(record, "changed"); }), GuardError(Kind::corruptItem));
        const auto items = keyringItems(service);
        // Three are the two saved items and the planted one; the refused save and removal must not
        // have changed that.
        EXPECT_EQ(items.size(), 3u) << "an item was deleted or added";
        // The total alone could hide one item replaced by another, so this also checks that both
        // items under the shared id are still there.
        EXPECT_EQ(std::count_if(items.begin(), items.end(),
                                [&](const auto& item) {
                                    return item.attributes.at("account") == record.id.toString();
                                }),
                  2);
        // Items under other ids stay usable.
        EXPECT_TRUE(vault.value(other.id).view() == "other-value");

        ASSERT_EQ(testing::clearItems({{"service", service}, {"planted", "yes"}}), 0);
        EXPECT_EQ(vault.list(), (std::vector<VariableMetadata>{record, other}));
        // With the planted item gone the own value is back unchanged, so the refused save of
        // "changed" left no trace.
        EXPECT_TRUE(vault.value(record.id).view() == "own-value");
    }
}

TEST_F(KeyringVaultTest, AValueThatIsNotUtf8IsACorruptItem) {
    const auto record = variable("BINARY", "Atlas");
    // The byte FF never occurs in UTF-8. The record in generic is a good one, so only the secret
    // is at fault.
    ASSERT_EQ(
        plantItem(
            {{"service", service}, {"account", record.id.toString()}, {"generic", record.toJson()}},
            "\xFF\xFE"),
        0);
    // Listing succeeds because the record is readable. adopt() looks at the value and refuses it,
    // while value() already stops because the item was not made by the store. Removal still works,
    // so such an item can be cleared away.
    EXPECT_EQ(vault.list(), std::vector<VariableMetadata>{record});
    EXPECT_EQ(failureOf([&] { vault.adopt(record.id); }), GuardError(Kind::corruptItem));
    EXPECT_EQ(failureOf([&] { vault.value(record.id); }), GuardError(Kind::notCreatedByKorvanta));
    EXPECT_NO_THROW(vault.remove(record.id));
}

// Another program writes items under the store's schema with secret-tool: a new one, and one
// that reuses a stored record's attributes (tags included) to swap its value. Neither is
// delivered; the new one is listed as not ours until adopted, as it is.
TEST_F(KeyringVaultTest, PlantedOrSwappedItemsAreNeverDeliveredUntilAdopted) {
    const auto own = variable("API_KEY", "Atlas");
    vault.save(own, "own-value");
    // LD_PRELOAD names libraries that the dynamic loader loads into a program, so handing out a
    // planted value here would let another program's code run.
    const auto planted = variable("LD_PRELOAD", "Atlas");
    ASSERT_EQ(plantItem({{"service", service},
                         {"account", planted.id.toString()},
                         {"generic", planted.toJson()}},
                        "/tmp/planted.so"),
              0);

    // The planted item is listed like the others, and unadopted() is what tells them apart;
    // reading it is refused while the store's own item stays readable.
    EXPECT_EQ(vault.list(), (std::vector<VariableMetadata>{own, planted}));
    EXPECT_EQ(vault.unadopted(), std::vector<Uuid>{planted.id});
    EXPECT_EQ(failureOf([&] { vault.value(planted.id); }), GuardError(Kind::notCreatedByKorvanta));
    EXPECT_TRUE(vault.value(own.id).view() == "own-value");

    // A tag copied from another item does not fit this record.
    auto copied = keyringItems(service);
    // ownItem points into copied, so copied must stay alive and unchanged while the attributes are
    // used below.
    const auto ownItem = std::find_if(copied.begin(), copied.end(), [&](const auto& item) {
        return item.attributes.at("account") == own.id.toString();
    });
    ASSERT_NE(ownItem, copied.end());
    const auto other = variable("OTHER", "Atlas");
    // Both tags and even the secret are those of the store's own item, and only the record
    // differs. The refusal below shows that tags hold for one record and cannot be moved to
    // another.
    ASSERT_EQ(plantItem({{"service", service},
                         {"account", other.id.toString()},
                         {"generic", other.toJson()},
                         {"tag", ownItem->attributes.at("tag")},
                         {"value-tag", ownItem->attributes.at("value-tag")}},
                        "own-value"),
              0);
    auto unadopted = vault.unadopted();
    // The ids are random and this test does not rely on the order of unadopted(), so both sides
    // are sorted before they are compared.
    std::sort(unadopted.begin(), unadopted.end());
    auto expected = std::vector<Uuid>{planted.id, other.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(unadopted, expected);
    EXPECT_EQ(failureOf([&] { vault.value(other.id); }), GuardError(Kind::notCreatedByKorvanta));
    // An item that was not adopted can still be removed; without this the count below would be
    // three.
    vault.remove(other.id);

    // secret-tool replaces the secret of the item whose attributes all match: our own item,
    // record and tags unchanged, now with another value.
    std::vector<std::pair<std::string, std::string>> same(ownItem->attributes.begin(),
                                                          ownItem->attributes.end());
    ASSERT_EQ(plantItem(same, "swapped-value"), 0);
    // Still two items, which shows that the secret was replaced in place and not stored as a
    // further item.
    ASSERT_EQ(keyringItems(service).size(), 2u);
    // Record and tags are unchanged here, so it is the new secret that no longer fits them.
    EXPECT_EQ(failureOf([&] { vault.value(own.id); }), GuardError(Kind::notCreatedByKorvanta));

    // Adopting takes an item as it is stored.
    vault.adopt(planted.id);
    // Adopting accepts the value found in the keyring, not the one saved earlier: own is read as
    // "swapped-value" from here on.
    vault.adopt(own.id);
    EXPECT_TRUE(vault.unadopted().empty());
    EXPECT_TRUE(vault.value(planted.id).view() == "/tmp/planted.so");
    EXPECT_TRUE(vault.value(own.id).view() == "swapped-value");
    EXPECT_EQ(vault.list(), (std::vector<VariableMetadata>{own, planted}));
}

// The tag key is one item of its own, made once; a second key planted beside it makes every
// value unreadable rather than letting the planter choose the key.
TEST_F(KeyringVaultTest, TheTagKeyIsMadeOnceAndADoubledKeyIsRefused) {
    const auto first = variable("FIRST", "Atlas");
    vault.save(first, "1");
    vault.save(variable("SECOND", "Atlas"), "2");
    // The key lies under a service name of its own, so the item counts in the other tests do not
    // include it. Two saves have to leave exactly one key.
    const auto keys = keyringItems(service + ".tag-key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].attributes.at("service"), service + ".tag-key");

    ASSERT_EQ(
        plantItem({{"service", service + ".tag-key"}, {"planted", "yes"}}, std::string(64, '0')),
        0);
    // The item for first is untouched, and this same vault has already saved with the key; the
    // value is refused all the same while two keys are present.
    EXPECT_EQ(failureOf([&] { vault.value(first.id); }), GuardError(Kind::corruptItem));
    ASSERT_EQ(testing::clearItems({{"service", service + ".tag-key"}, {"planted", "yes"}}), 0);
    // Readable again without a new save, so the refusal changed neither the original key nor the
    // item.
    EXPECT_TRUE(vault.value(first.id).view() == "1");
}

} // namespace
} // namespace korvanta
