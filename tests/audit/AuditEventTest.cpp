/*
 * Pins down the audit record in its three forms: the event in memory, the single JSON line kept in
 * the log, and the pretty JSON array of the export. Most tests build an event with
 * AuditEvent::make or start from one fixed example line, then pass it through encodeLine and
 * decodeLine and compare. The nlohmann parser serves as an independent judge of what was written
 * and as a tool to build damaged records. Times are given through at(), whose zero is
 * 2025-01-01T00:00:00Z, while the stored number counts seconds from the start of 2001.
 */
#include "audit/AuditEvent.h"

#include "AuditTestSupport.h"
#include "audit/ActivityExport.h"
#include "audit/AuditError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace korvanta {
namespace {

using testing::at;
using testing::eventAt;

// The timestamp is 8766 days of 86400 seconds, 757382400, plus a quarter second, counted from
// 2001-01-01 UTC. The adjacent raw literals join into one line without a newline.
constexpr std::string_view kExampleLine =
    R"({"id":"0F6A4C2E-1B7D-4E55-9A31-C2D4E6F80A1B","timestamp":757382400.25,)"
    R"("action":"App opened","subject":"Korvanta","detail":"Application activity only. )"
    R"(External file access is not monitored.","processID":4242})";

// The first fifteen keep their stored texts; later actions only add texts.
TEST(AuditActionTest, RawValuesRoundTripAndAreTheTitles) {
    // The comparison goes by index, so this list fixes the order of auditActions::all as well as
    // the texts. Inserting an action in the middle fails here even when its text is right.
    const std::vector<std::string_view> expected = {
        "App opened",       "Scan started",          "Scan completed",
        "Scan cancelled",   "Source read",           "Source read failed",
        "Save requested",   "Variable saved",        "Delete requested",
        "Variable deleted", "Launch requested",      "Process launched",
        "Process exited",   "Operation failed",      "Configuration viewed",
        "Log repaired",     "Authentication failed", "Authentication cancelled",
        "Variable adopted"};
    // Stops the test on a different count, since the loop indexes both lists with the same i.
    ASSERT_EQ(auditActions::all.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const AuditAction action = auditActions::all[i];
        EXPECT_EQ(auditActions::text(action), expected[i]);
        EXPECT_EQ(auditActions::parse(expected[i]), action);
    }
}

TEST(AuditActionTest, OnlyExactTextNamesAnAction) {
    // Each text is a near miss: other letter case, a space before, after or doubled inside,
    // nothing at all, an enumerator's name, or a trailing newline. Parsing must neither trim nor
    // fold case.
    for (const std::string_view text : {"app opened", "App Opened", " App opened", "App opened ",
                                        "App  opened", "", "sessionStarted", "Process exited\n"}) {
        EXPECT_FALSE(auditActions::parse(text).has_value()) << text;
    }
}

TEST(AuditErrorTest, DescriptionsAreTheFixedTexts) {
    using Kind = AuditError::Kind;
    EXPECT_STREQ(AuditError(Kind::unsafeStorage).what(),
                 "Audit storage is unavailable or has unsafe ownership, links, or permissions.");
    EXPECT_STREQ(AuditError(Kind::unreadable).what(),
                 "The audit log contains unreadable records. Preserve the file before "
                 "repairing it.");
    EXPECT_STREQ(AuditError(Kind::writeFailed).description(),
                 "The audit record could not be saved. The operation may have completed; "
                 "inspect its current state.");
}

TEST(AuditEventTest, MakeDrawsAFreshIdAndKeepsTheFields) {
    const auto first =
        AuditEvent::make(AuditAction::launched, "/usr/bin/env", "Started.", 77, at(1.5));
    const auto second =
        AuditEvent::make(AuditAction::launched, "/usr/bin/env", "Started.", 77, at(1.5));
    // Both calls get identical arguments, so the id is the one field that can tell the events
    // apart.
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.action, AuditAction::launched);
    EXPECT_EQ(first.subject, "/usr/bin/env");
    EXPECT_EQ(first.detail, "Started.");
    EXPECT_EQ(first.processID, 77);
    EXPECT_EQ(first.timestamp, at(1.5));
}

TEST(AuditEventTest, MakeReplacesBytesThatAreNotUtf8) {
    const auto event =
        AuditEvent::make(AuditAction::sourceRead, "/home/a/\xFF.env", "ok", 1, at(0));
    // The byte FF can't occur in UTF-8, and its place is taken by EF BF BD, the encoding of the
    // replacement character U+FFFD. Because make() already does this, the event in memory equals
    // the one decoded from its line.
    EXPECT_EQ(event.subject, "/home/a/\xEF\xBF\xBD.env");
    const auto decoded = decodeLine(encodeLine(event));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, event);
}

TEST(AuditEventTest, ExampleLineDecodes) {
    const auto event = decodeLine(kExampleLine);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->id.toString(), "0F6A4C2E-1B7D-4E55-9A31-C2D4E6F80A1B");
    EXPECT_EQ(event->action, AuditAction::sessionStarted);
    EXPECT_EQ(event->subject, "Korvanta");
    EXPECT_EQ(event->processID, 4242);
    // The quarter second is dropped in the ISO text but kept in the number checked next.
    EXPECT_EQ(iso8601(event->timestamp), "2025-01-01T00:00:00Z");
    EXPECT_DOUBLE_EQ(referenceSeconds(event->timestamp), 757382400.25);
}

TEST(AuditEventTest, EncodedLineIsOneCompactObjectThatDecodesBack) {
    // The smallest 32-bit value is written as a subtraction because 2147483648 doesn't fit an int
    // before the minus sign applies. The time offset 0.125 is exact in binary, so it can come back
    // unchanged.
    const auto event = AuditEvent::make(AuditAction::exited, "a \"quoted\"\nname\t/x",
                                        "Exit status 0. \u00e9", -2147483647 - 1, at(0.125));
    const std::string line = encodeLine(event);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The first newline is also the last byte, so the newline inside the subject must have been
    // escaped. Reading the log line by line depends on this.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // Finding neither separator with a space after it shows the compact form. This works only
    // while the subject and detail contain no colon or comma followed by a space.
    EXPECT_EQ(line.find(": "), std::string::npos);
    EXPECT_EQ(line.find(", "), std::string::npos);

    const auto object = nlohmann::json::parse(line);
    std::set<std::string> keys;
    for (const auto& item : object.items()) {
        keys.insert(item.key());
    }
    // Comparing the whole set catches an additional key as well as a missing one.
    EXPECT_EQ(keys, (std::set<std::string>{"id", "timestamp", "action", "subject", "detail",
                                           "processID"}));
    EXPECT_EQ(object["id"], event.id.toString());
    EXPECT_EQ(object["action"], "Process exited");
    EXPECT_DOUBLE_EQ(object["timestamp"].get<double>(), 757382400.125);

    const auto decoded = decodeLine(line);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, event);
    // A decoded event encodes to the same bytes, which is what pruning relies on.
    EXPECT_EQ(encodeLine(*decoded), line);
}

TEST(AuditEventTest, DecodeAcceptsAnyKeyOrderAndIgnoresUnknownKeys) {
    // The timestamp is a JSON integer here and the id is in lower case. Both are accepted, and the
    // id comes back in upper case.
    const auto event = decodeLine(
        R"({"processID":7,"extra":{"nested":[1,2,{"a":null}]},"detail":"d","subject":"s",)"
        R"("action":"Variable saved","timestamp":10,"id":"0f6a4c2e-1b7d-4e55-9a31-c2d4e6f80a1b"})");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->action, AuditAction::saved);
    EXPECT_EQ(event->processID, 7);
    EXPECT_EQ(referenceSeconds(event->timestamp), 10.0);
    EXPECT_EQ(event->id.toString(), "0F6A4C2E-1B7D-4E55-9A31-C2D4E6F80A1B");
}

TEST(AuditEventTest, DecodeRejectsEveryMalformedRecord) {
    const auto base = nlohmann::json::parse(kExampleLine);
    std::vector<std::pair<std::string, nlohmann::json>> cases;
    // Six keys with three kinds of damage each give 18 cases: the key is absent, holds an array,
    // or holds null. Everything else stays valid, so a refusal can only be due to that key.
    for (const char* key : {"id", "timestamp", "action", "subject", "detail", "processID"}) {
        auto missing = base;
        missing.erase(key);
        cases.emplace_back(std::string("missing ") + key, missing);
        auto wrong = base;
        wrong[key] = nlohmann::json::array();
        cases.emplace_back(std::string("array for ") + key, wrong);
        auto null = base;
        null[key] = nullptr;
        cases.emplace_back(std::string("null for ") + key, null);
    }
    // Works on a copy, so each case differs from the valid example in exactly one field.
    const auto with = [&](const char* key, nlohmann::json value) {
        auto changed = base;
        changed[key] = std::move(value);
        return changed;
    };
    cases.emplace_back("timestamp as text", with("timestamp", "757382400"));
    cases.emplace_back("subject as number", with("subject", 3));
    // One above the largest 32-bit value, 2147483647. The limits themselves are accepted at the
    // end of this test.
    cases.emplace_back("processID above 32 bits", with("processID", 2147483648LL));
    cases.emplace_back("processID below 32 bits", with("processID", -2147483649LL));
    cases.emplace_back("processID with fraction", with("processID", 12.5));
    cases.emplace_back("processID as text", with("processID", "4242"));
    cases.emplace_back("action in other case", with("action", "app opened"));
    cases.emplace_back("action as case name", with("action", "sessionStarted"));
    cases.emplace_back("short UUID", with("id", "0F6A4C2E-1B7D-4E55-9A31-C2D4E6F80A1"));
    // Four extra zeros bring the 32 digits to 36 characters, the length of a hyphenated UUID, so a
    // check of the length alone would let this pass.
    cases.emplace_back("UUID without hyphens", with("id", "0F6A4C2E1B7D4E559A31C2D4E6F80A1B0000"));
    cases.emplace_back("UUID with a non-hex digit",
                       with("id", "0F6A4C2E-1B7D-4E55-9A31-C2D4E6F80A1G"));
    // 1e300 is a valid JSON number, so it has to be refused when it is turned into a time, not by
    // the parser.
    cases.emplace_back("time beyond any date", with("timestamp", 1e300));
    for (const auto& [name, object] : cases) {
        EXPECT_FALSE(decodeLine(object.dump()).has_value()) << name;
    }
    // Covers input that isn't JSON, is cut off, or is valid JSON but not an object.
    for (const std::string_view text :
         {std::string_view(""), std::string_view("garbage"), std::string_view("[]"),
          std::string_view("\"App opened\""), std::string_view("{")}) {
        EXPECT_FALSE(decodeLine(text).has_value()) << text;
    }
    const std::string line(kExampleLine);
    EXPECT_FALSE(decodeLine(line + line).has_value()) << "two objects on one line";
    EXPECT_FALSE(decodeLine(line + " x").has_value()) << "trailing text";
    // Only the closing brace is removed, the smallest possible cut.
    EXPECT_FALSE(decodeLine(line.substr(0, line.size() - 1)).has_value()) << "cut short";
    // The newline that encodeLine() writes is accepted, so a line may be decoded with or without
    // it.
    EXPECT_TRUE(decodeLine(line + "\n").has_value());
    auto extreme = base;
    extreme["processID"] = -2147483648LL;
    EXPECT_TRUE(decodeLine(extreme.dump()).has_value());
    extreme["processID"] = 2147483647LL;
    EXPECT_TRUE(decodeLine(extreme.dump()).has_value());
}

TEST(ActivityExportTest, IsAPrettySortedArrayWithIsoTimes) {
    const auto first = AuditEvent::make(AuditAction::sessionStarted, "Korvanta",
                                        "Application activity only.", 4242, at(0.25));
    // 3661.9 seconds are one hour, one minute and 1.9 seconds. The expected 01:01:01 shows that
    // the fraction is cut off, not rounded up.
    const auto second =
        AuditEvent::make(AuditAction::launched, "/usr/bin/true", "Started.", 99, at(3661.9));
    const std::string text = exportJson({first, second});

    const auto array = nlohmann::json::parse(text);
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0]["timestamp"], "2025-01-01T00:00:00Z");
    EXPECT_EQ(array[1]["timestamp"], "2025-01-01T01:01:01Z");
    EXPECT_EQ(array[1]["action"], "Process launched");
    EXPECT_EQ(array[1]["processID"], 99);
    EXPECT_EQ(array[0]["id"], first.id.toString());

    // Keys stand one per line in sorted order.
    std::vector<std::string> keyOrder;
    // Looks at the start of each line after the first: it skips the indentation and, if a quote
    // follows, takes the text up to the next quote as a key. Lines that begin with a bracket or
    // brace add nothing. The raw text is scanned because the parsed object would no longer show
    // the order in which the keys were written.
    std::size_t position = 0;
    while ((position = text.find("\n", position)) != std::string::npos) {
        ++position;
        const std::size_t quote = text.find_first_not_of(' ', position);
        if (quote != std::string::npos && text[quote] == '"') {
            keyOrder.push_back(text.substr(quote + 1, text.find('"', quote + 1) - quote - 1));
        }
    }
    const std::vector<std::string> sorted = {"action",    "detail",  "id",
                                             "processID", "subject", "timestamp"};
    // Two events give the six sorted keys twice, twelve in all.
    std::vector<std::string> expected = sorted;
    expected.insert(expected.end(), sorted.begin(), sorted.end());
    EXPECT_EQ(keyOrder, expected);
}

TEST(ActivityExportTest, EmptyListIsAnEmptyArray) {
    const auto array = nlohmann::json::parse(exportJson({}));
    EXPECT_TRUE(array.is_array());
    EXPECT_TRUE(array.empty());
}

// The line must be what a standard JSON encoder writes for the same object.
TEST(AuditEventTest, LineMatchesAStandardEncoder) {
    // The offsets count from at(0). The last two cases therefore store about 7.9e9 and -0.125, a
    // time far ahead and one just before the zero of the stored count.
    const std::vector<std::pair<std::string, double>> cases = {
        {"plain /home/u/.env", 0.25},
        {"quotes \" and \\ backslashes / slash", 1.0},
        {std::string("controls \b\f\n\r\t \x01\x1f\x7f and NUL ") + '\0', -3.5},
        {"unicode \u00e9 \u4e2d \U0001F600", 123456.789},
        {"", 1e-3},
        {"big", 7.9e9 - 757382400.0},
        {"negative", -757382400.0 - 0.125},
    };
    for (const auto& [text, offset] : cases) {
        const auto event =
            AuditEvent::make(AuditAction::configRead, text, text + "!", -17, at(offset));
        // ordered_json keeps keys in the order they are inserted, which must match the order
        // encodeLine() writes. The plain json type would sort them and the bytes would differ.
        nlohmann::ordered_json object;
        object["id"] = event.id.toString();
        // Read back from the event instead of computed from the offset, so any rounding in the
        // time type affects both sides alike.
        object["timestamp"] = referenceSeconds(event.timestamp);
        object["action"] = "Configuration viewed";
        object["subject"] = event.subject;
        object["detail"] = event.detail;
        object["processID"] = -17;
        EXPECT_EQ(encodeLine(event), object.dump() + "\n") << offset;
        const auto decoded = decodeLine(encodeLine(event));
        ASSERT_TRUE(decoded) << offset;
        EXPECT_EQ(*decoded, event) << offset;
    }
}

} // namespace
} // namespace korvanta
