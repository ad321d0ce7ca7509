// Baseline files: what is written, what is refused when read back, and which entries count as
// fixed. Real files, a FIFO and permission bits in a fresh folder each.
#include "cli/Baseline.h"

#include "cli/FindingFixture.h"
#include "support/KorvantaProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanta::cli {
namespace {

using korvanta::testing::TempDir;

// Has the form a baseline demands, 64 lower-case hex digits. Other tests repeat another digit to
// get a different fingerprint.
const std::string kFingerprint(64, 'e');

// Shortens testing::finding by fixing its third argument. The base is the folder that recorded
// paths are relative to: "/repo/app/.env" with base "/repo" is stored as "app/.env".
Observation observation(std::string name, std::string source, std::vector<Risk> risks,
                        std::string fingerprint, std::string base) {
    return testing::finding(std::move(name), std::move(source), 1, risks, std::move(fingerprint),
                            std::move(base));
}

TEST(Baseline, WrittenFileReadsBackAsTheSameFindingsAndIsPrivate) {
    TempDir folder;
    ScanReport report;
    report.observations = {
        observation("API_TOKEN", "/repo/app/.env", {Risk::plaintext, Risk::tracked}, kFingerprint,
                    "/repo"),
        observation("DEBUG", "/repo/.env", {}, std::string(64, '1'), "/repo"),
    };
    // One entry is made for each risk, not for each observation: API_TOKEN gives two, and DEBUG,
    // which has no risk, gives none.
    const Baseline written = Baseline::of(report);
    ASSERT_EQ(written.entries().size(), 2u);
    EXPECT_EQ(written.entries().begin()->file, "app/.env");
    // A symbolic link in its place is replaced, not followed.
    const std::string target = folder.write("target", "keep");
    const std::string path = folder.symlink(target, "baseline.json");
    written.write(path);
    EXPECT_EQ(korvanta::testing::slurp(target), "keep");
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mask keeps the set-id and sticky bits too, so none of them may be set either.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    const Baseline read = Baseline::read(path);
    EXPECT_EQ(read.entries(), written.entries());
    // A match needs both the assignment and the rule: tracked was recorded for API_TOKEN,
    // publicSecret was not, and DEBUG has no entry that could match.
    EXPECT_TRUE(read.contains(report.observations[0], Risk::tracked));
    EXPECT_FALSE(read.contains(report.observations[0], Risk::publicSecret));
    EXPECT_FALSE(read.contains(report.observations[1], Risk::plaintext));
}

// Who else can read a file depends on the machine (a checkout's umask, whether the file was
// staged yet): "tracked" and "shared file access" are known once any finding of that
// assignment is, and a tracked file's baseline records no shared file access. Other rules
// still need their own entry.
TEST(Baseline, FileAccessRisksMatchAsOneFamilyOfAKnownAssignment) {
    const std::string other(64, '2');
    ScanReport developer;
    developer.observations = {
        observation("API_TOKEN", "/repo/.env", {Risk::plaintext}, kFingerprint, "/repo"),
        observation("SHARED", "/repo/.env", {Risk::permissions}, other, "/repo"),
        observation("BOTH", "/repo/b.env", {Risk::tracked, Risk::permissions}, std::string(64, '3'),
                    "/repo"),
    };
    const Baseline known = Baseline::of(developer);
    // The three observations hold four risks, but BOTH is tracked, so its permissions risk is left
    // out: 1 + 1 + 1 entries.
    EXPECT_EQ(known.entries().size(), 3u) << "a tracked file's access is what Git holds";
    // KV004 is the rule of Risk::permissions. The count alone would not tell which of the risks of
    // BOTH was dropped.
    for (const auto& entry : known.entries()) {
        EXPECT_FALSE(entry.name == "BOTH" && entry.rule == "KV004");
    }
    // Observations from another checkout: the base differs, but "/ci/.env" and "/repo/.env" both
    // reduce to ".env", so entries recorded in one can match in the other.
    const auto ci = [](std::string name, std::vector<Risk> risks, std::string fingerprint) {
        return observation(std::move(name), "/ci/.env", std::move(risks), std::move(fingerprint),
                           "/ci");
    };
    // Only plaintext was recorded for API_TOKEN. Tracked and permissions are accepted because the
    // assignment is known, while publicSecret lies outside that family.
    const Observation checkedOut =
        ci("API_TOKEN", {Risk::plaintext, Risk::tracked, Risk::permissions}, kFingerprint);
    EXPECT_TRUE(known.contains(checkedOut, Risk::plaintext));
    EXPECT_TRUE(known.contains(checkedOut, Risk::tracked));
    EXPECT_TRUE(known.contains(checkedOut, Risk::permissions));
    EXPECT_FALSE(known.contains(checkedOut, Risk::publicSecret));
    // The same rule from the other side: SHARED was recorded with permissions alone, and that is
    // enough to cover tracked.
    const Observation staged = ci("SHARED", {Risk::tracked, Risk::secretAlias}, other);
    EXPECT_TRUE(known.contains(staged, Risk::tracked));
    EXPECT_FALSE(known.contains(staged, Risk::secretAlias));
    // The file is the same but the assignment is not in the baseline, so the family rule does not
    // help: it works for each assignment, not for each file.
    const Observation stranger =
        ci("NEW", {Risk::tracked, Risk::permissions}, std::string(64, '4'));
    EXPECT_FALSE(known.contains(stranger, Risk::tracked));
    EXPECT_FALSE(known.contains(stranger, Risk::permissions));
}

TEST(Baseline, AnythingButAWrittenBaselineIsRefusedWithoutEchoingIt) {
    // Left without its closing brace so that a case can either add another key or close the
    // object.
    const std::string entry =
        R"({"file": ".env", "name": "A", "rule": "KV001", "fingerprint": ")" + kFingerprint + "\"";
    // Each pair is a file's content and a part of the message it must cause. Findings are counted
    // from 1, so a good entry followed by {} is reported as finding 2. The 65 nested brackets
    // exceed the limit of 64 even without the object around them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "is not valid JSON"},
        {"{\"korvantaBaseline\": 1, \"findings\": [", "is not valid JSON"},
        {"[]", "is not a Korvanta baseline"},
        {"{\"findings\": []}", "is not a Korvanta baseline"},
        {"{\"korvantaBaseline\": 2, \"findings\": []}", "is not a Korvanta baseline"},
        // Only the integer 1 is the version: not a fraction, a text or a truth value.
        {"{\"korvantaBaseline\": 1.0, \"findings\": []}", "is not a Korvanta baseline"},
        {"{\"korvantaBaseline\": \"1\", \"findings\": []}", "is not a Korvanta baseline"},
        {"{\"korvantaBaseline\": true, \"findings\": []}", "is not a Korvanta baseline"},
        // A second "fingerprint" would silently replace the first.
        {"{\"korvantaBaseline\": 1, \"findings\": [" + entry + ", \"fingerprint\": \"" +
             kFingerprint + "\"}]}",
         "names the same key twice"},
        {"{\"korvantaBaseline\": 1, \"findings\": [], \"x\": " + std::string(65, '[') +
             std::string(65, ']') + "}",
         "nests deeper than 64 levels"},
        {"{\"korvantaBaseline\": 1}", "has no \"findings\" list"},
        {"{\"korvantaBaseline\": 1, \"findings\": {}}", "has no \"findings\" list"},
        {"{\"korvantaBaseline\": 1, \"findings\": [7]}", "finding 1 is not an object"},
        {"{\"korvantaBaseline\": 1, \"findings\": [" + entry + "}, {}]}",
         "finding 2 has no \"file\" text"},
        {"{\"korvantaBaseline\": 1, \"findings\": [{\"file\": \".env\", \"name\": \"A\", "
         "\"rule\": 5, \"fingerprint\": \"" +
             kFingerprint + "\"}]}",
         "no \"rule\" text"},
        {"{\"korvantaBaseline\": 1, \"findings\": [{\"file\": \".env\", \"name\": \"A\", "
         "\"rule\": \"KV999\", \"fingerprint\": \"" +
             kFingerprint + "\"}]}",
         "unknown rule"},
        {"{\"korvantaBaseline\": 1, \"findings\": [{\"file\": \".env\", \"name\": \"A\", "
         "\"rule\": \"KV001\", \"fingerprint\": \"hunter2-secret-canary\"}]}",
         "not 64 lower-case hex digits"},
    };
    TempDir folder;
    for (const auto& [content, problem] : cases) {
        // Each round overwrites the same file, so nothing but the content changes between cases.
        const std::string path = folder.write("bad.json", content);
        try {
            (void)Baseline::read(path);
            // Reached only when read returns normally. ADD_FAILURE records that without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << problem;
        } catch (const BaselineError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(problem), std::string::npos) << message;
            // The last case carries this word in its fingerprint. A message may name the problem
            // but not repeat the file's content, which could be a secret.
            EXPECT_EQ(message.find("hunter2"), std::string::npos) << problem;
        }
    }
    // The counterpart to the cases above: the same entry, properly closed, is accepted, so the
    // refusals come from what each case changed.
    EXPECT_NO_THROW((void)Baseline::read(
        folder.write("good.json", "{\"korvantaBaseline\": 1, \"findings\": [" + entry + "}]}")));
}

// A file of nothing but brackets, as large as a baseline may be, stops at the 65th level
// instead of building a tree 63 million levels deep.
TEST(Baseline, ABracketFloodStopsAtTheDepthLimit) {
    TempDir folder;
    // 63 * 2^20 is 66060288 bytes, just under the 64 MiB limit, so the size check cannot refuse
    // the file before the parser sees it.
    const std::string path = folder.write("deep.json", std::string(std::size_t{63} << 20, '['));
    try {
        (void)Baseline::read(path);
        ADD_FAILURE() << "accepted";
    } catch (const BaselineError& error) {
        // The file is also invalid JSON because no bracket is closed. Getting the depth message
        // shows that reading stopped at the limit and not at the end of the input.
        EXPECT_NE(std::string(error.what()).find("nests deeper than 64 levels"), std::string::npos)
            << error.what();
    }
}

TEST(Baseline, MissingFifoFolderAndHugeFilesAreRefusedWithoutBlocking) {
    TempDir folder;
    // No process ever opens this FIFO for writing, so a plain blocking open for reading would hang
    // the test here.
    const std::string fifo = folder / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = folder.write("huge.json", "");
    // Extends the empty file to 65 MiB, one above the limit, without writing any data, so the case
    // stays quick.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{65} * 1024 * 1024), 0);
    // The last case checks how the path is shown: the name holds a real escape byte, and the
    // message must spell it as the four characters \x1b so that it cannot control a terminal. Its
    // content "{" is there only to provoke an error.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {folder / "missing.json", "cannot be read: No such file or directory"},
        {fifo, "is not a regular file"},
        {folder.path(), "is not a regular file"},
        {huge, "is larger than 64 MiB"},
        {folder.write("esc\x1b[1m.json", "{"), "baseline " + folder.path() + "/esc\\x1b[1m.json"},
    };
    for (const auto& [path, problem] : cases) {
        try {
            (void)Baseline::read(path);
            ADD_FAILURE() << "accepted " << path;
        } catch (const BaselineError& error) {
            EXPECT_NE(std::string(error.what()).find(problem), std::string::npos) << error.what();
        }
    }
}

TEST(Baseline, EntriesOfScannedFilesThatLostTheirFindingAreFixed) {
    TempDir repository;
    repository.mkdir(".git");
    repository.write("app/.env", "");
    repository.write("clean/.env", "");
    ScanReport before;
    // Five entries result: two for KEPT and one for each of the others. KEPT carries no tracked
    // risk, so its permissions risk is recorded.
    before.observations = {
        observation("KEPT", repository / "app/.env", {Risk::plaintext, Risk::permissions},
                    std::string(64, '1'), repository.path()),
        observation("GONE", repository / "app/.env", {Risk::plaintext}, std::string(64, '2'),
                    repository.path()),
        observation("CLEANED", repository / "clean/.env", {Risk::plaintext}, std::string(64, '3'),
                    repository.path()),
        observation("ELSEWHERE", repository / "unread/.env", {Risk::plaintext},
                    std::string(64, '4'), repository.path()),
    };
    const Baseline baseline = Baseline::of(before);

    // Now: KEPT has lost one risk, GONE has left app/.env, clean/.env has no assignment left
    // (so no observation tells its base), and unread/.env was not read at all.
    ScanReport after;
    after.observations = {before.observations[0]};
    // The permissions risk is gone while plaintext stays, so just one of the two KEPT entries may
    // count as fixed.
    after.observations[0].risks = {Risk::plaintext};
    const Timestamp now = std::chrono::system_clock::now();
    // The scanner gives each access its file's base, with findings or without.
    after.accesses = {{repository / "app/.env", true, now, repository.path()},
                      {repository / "clean/.env", true, now, repository.path()},
                      {repository / "unread/.env", false, now, repository.path()},
                      // Read ahead of a stop: its findings are not in the report.
                      {repository / "ahead/.env", true, now, repository.path(), true}};
    // Maps each file that was really scanned, by its path relative to the base, to that base.
    // unread/.env drops out because its read flag is false, ahead/.env because of its last flag.
    const auto scanned = scannedFiles(after);
    EXPECT_EQ(scanned, (std::map<std::string, std::string>{{"app/.env", repository.path()},
                                                           {"clean/.env", repository.path()}}));

    std::vector<std::pair<std::string, std::string>> fixed;
    // A fixed entry comes with the base of its file. For clean/.env that base can only come from
    // the scanned map, since no observation is left there.
    for (const auto& [entry, base] : baseline.fixed(after, scanned)) {
        EXPECT_EQ(base, repository.path());
        fixed.emplace_back(entry.name, entry.rule);
    }
    // The order is part of the check: app/.env before clean/.env, and GONE before KEPT within one
    // file. ELSEWHERE is missing because its file was not read, and a finding nobody looked for
    // cannot be called fixed.
    EXPECT_EQ(fixed, (std::vector<std::pair<std::string, std::string>>{
                         {"GONE", "KV001"}, {"KEPT", "KV004"}, {"CLEANED", "KV001"}}));
}

} // namespace
} // namespace korvanta::cli
