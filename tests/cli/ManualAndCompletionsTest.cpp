// The manual page, the shell completions and the desktop metadata against the program itself:
// each command's --help names the options its manual section names, the completions of bash
// and fish (run for real) offer exactly those options and values the program accepts, and the
// validators of the desktop stack accept the metadata.
#include "cli/Cli.h"
#include "support/KorvantaProcess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace korvanta {
namespace {

using korvanta::testing::Invocation;
using korvanta::testing::TempDir;

// Checks are made by running real programs and comparing sets of strings. runTool starts the
// korvanta binary, a shell or a validator in its own scratch folder; helpOf, bashOffers and
// fishOffers build on it, and longOptions and words turn the captured text into sets, so neither
// order nor repetition matters. The manual is read from its roff source through manualSection and
// optionEntries. kCommands ties a command to its manual section and to the command lines that
// reveal its options, and several tests loop over it. The usage text is the usual yardstick for
// options, while one manual test uses the option tables declared in cli instead.
const std::string kCompletions = KORVANTA_SOURCE_DIR "/packaging/completions/";

// Runs a program to its end and returns its status and captured output. The scratch folder is a
// local, so it outlives the child and is gone once the caller has the result; a caller must not
// count on files the program left there.
Invocation runTool(const std::string& program, const std::vector<std::string>& args) {
    TempDir scratch;
    // Their own folders, so that neither the program nor a shell reads the real home.
    const korvanta::testing::Launch launch{scratch.path(),
                                           "/dev/null",
                                           {{"HOME", scratch.path()},
                                            {"XDG_CONFIG_HOME", scratch / "config"},
                                            {"XDG_STATE_HOME", scratch / "state"},
                                            {"XDG_DATA_HOME", scratch / "data"}}};
    return korvanta::testing::finishKorvanta(
        korvanta::testing::startKorvanta(program, args, launch, scratch), scratch);
}

// A letter has to follow the two dashes, so a bare "--" is not collected, and the match stops at
// the first character that is neither a lowercase letter nor a dash: "--fail-on=high" yields
// "--fail-on". The iterator refers to the text while it walks, so the text must outlive the loop.
std::set<std::string> longOptions(const std::string& text) {
    static const std::regex option(R"(--[a-z][a-z-]*)");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

// Splits at any whitespace, so blank lines vanish and empty output gives an empty set. The
// completion helpers rely on this when a shell offers nothing.
std::set<std::string> words(const std::string& text) {
    std::set<std::string> found;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        found.insert(word);
    }
    return found;
}

// One section of the manual page's source, with roff's "\-" read as "-".
std::string manualSection(const std::string& title) {
    // Without this replacement an option written as "\-\-demo" in the source would not match the
    // pattern in longOptions, and the comparisons with the help would fail.
    const std::string manual =
        std::regex_replace(korvanta::testing::slurp(KORVANTA_MANUAL), std::regex(R"(\\-)"), "-");
    // The newline after the title makes it match as a whole, so a longer title that merely begins
    // with the same words is not taken.
    const std::size_t start = manual.find(".SH " + title + "\n");
    EXPECT_NE(start, std::string::npos) << title;
    // Searching from just past the section's own heading finds the next one. The last section has
    // no successor and runs to the end of the manual.
    const std::size_t end = manual.find("\n.SH ", start + 1);
    return manual.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// What the bash completion offers for a command line ending in `words` (the last one is being
// completed).
std::set<std::string> bashOffers(const std::vector<std::string>& line) {
    // Fills in by hand the variables bash sets before it calls a completion function. For {"scan",
    // "--"} the script holds COMP_WORDS=(korvanta 'scan' '--') and COMP_CWORD=2: the command
    // itself takes index 0, so the size of the line is the index of its last word. The quotes keep
    // an empty last word as an element of its own; a word must not contain a single quote.
    std::string script = "source " + kCompletions + "korvanta.bash\nCOMP_WORDS=(korvanta";
    for (const auto& word : line) {
        script += " '" + word + "'";
    }
    // With an empty COMPREPLY, printf still prints one blank line, which words() drops, so no
    // offers come back as an empty set.
    script += ")\nCOMP_CWORD=" + std::to_string(line.size()) +
              "\n_korvanta\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const auto result = runTool("/bin/bash", {"--norc", "--noprofile", "-c", script});
    EXPECT_EQ(result.status, 0) << result.err;
    return words(result.out);
}

// Asks fish itself to complete the line. Fish prints a candidate and its description separated by
// a tab, so cut keeps only the candidate; otherwise the words of the descriptions would land in
// the set. A line ending in a space asks for a new word, one without completes the last word.
std::set<std::string> fishOffers(const std::string& line) {
    const auto result =
        runTool("/usr/bin/fish",
                {"--no-config", "-c",
                 "source " + kCompletions + "korvanta.fish; complete -C '" + line + "' | cut -f1"});
    EXPECT_EQ(result.status, 0) << result.err;
    return words(result.out);
}

// Works on its own copy. It drops subcommands, values and the bare "--", which is a word on its
// own and not an option.
std::set<std::string> onlyOptions(std::set<std::string> offers) {
    std::erase_if(offers, [](const std::string& w) { return !w.starts_with("--") || w == "--"; });
    return offers;
}

// An empty name stands for the program without a subcommand; helpOf then passes --help alone.
struct Command {
    std::string name;
    std::string section;
    // The command lines whose completion offers the command's options, and for fish the same.
    std::vector<std::vector<std::string>> optionLines;
};

// The top-level entry must stay first, because a test reads it through front(). The vault command
// has four lines because its options are offered per action, while its help and its manual section
// cover them together; the completion test compares the union.
const std::vector<Command> kCommands = {
    {"", "THE WINDOW", {{"--"}}},
    {"scan", "SCAN", {{"scan", "--"}}},
    {"activity", "ACTIVITY", {{"activity", "--"}}},
    {"vault",
     "VAULT",
     {{"vault", "list", "--"},
      {"vault", "set", "--"},
      {"vault", "delete", "--"},
      {"vault", "adopt", "--"}}},
    {"run", "RUN", {{"run", "--"}}},
};

std::string helpOf(const Command& command) {
    std::vector<std::string> args;
    if (!command.name.empty()) {
        args.push_back(command.name);
    }
    args.push_back("--help");
    const auto result = runTool(KORVANTA_BINARY, args);
    EXPECT_EQ(result.status, 0) << command.name << result.err;
    return result.out;
}

TEST(Manual, EachCommandsHelpAndItsManualSectionNameTheSameOptions) {
    // Gathers the options of all the commands, since the synopsis has to name exactly their union.
    std::set<std::string> everyOption;
    for (const auto& command : kCommands) {
        const auto help = longOptions(helpOf(command));
        // Two empty sets would compare equal, so a help text without options must fail here by
        // itself.
        EXPECT_FALSE(help.empty()) << command.name;
        EXPECT_EQ(longOptions(manualSection(command.section)), help) << command.section;
        everyOption.insert(help.begin(), help.end());
    }
    EXPECT_EQ(longOptions(manualSection("SYNOPSIS")), everyOption);
    // The top-level help names the window and the version.
    const std::string top = helpOf(kCommands.front());
    EXPECT_NE(top.find("korvanta [--demo]"), std::string::npos) << top;
    EXPECT_NE(top.find("--version"), std::string::npos);
}

// The option entries of a manual section: the tag line after each ".TP" that names an option,
// as roff source with "\-" read as "-".
std::set<std::string> optionEntries(const std::string& section) {
    std::set<std::string> entries;
    std::istringstream lines(section);
    // The previous line is updated after the body has run, so the body sees the line directly
    // before the current one. An entry counts only if its tag follows ".TP" at once.
    for (std::string line, previous; std::getline(lines, line); previous = line) {
        // Accepts the macros .B, .BI and .BR. The whole line is kept, not just the option's name,
        // so that the value's name and the markup are compared too.
        if (previous == ".TP" && std::regex_search(line, std::regex(R"(^\.B[IR]? --)"))) {
            entries.insert(line);
        }
    }
    return entries;
}

// Every declared option has its entry in its command's section, as a flag (".B --name") or
// with the value the usage text names (".BI --name " VALUE""), and the section describes no
// option that is not declared.
TEST(Manual, EachSectionDescribesExactlyTheDeclaredOptionsWithTheirValues) {
    std::vector<std::pair<std::string, std::span<const cli::OptionSpec>>> sections{
        {"THE WINDOW", cli::topLevelOptions()}};
    for (const auto& command : cli::commands()) {
        std::string title(command.name);
        // Section titles are the command names in capitals: "scan" is looked up as "SCAN". A new
        // command therefore needs a section of that title.
        std::transform(title.begin(), title.end(), title.begin(), ::toupper);
        sections.emplace_back(title, command.options);
    }
    for (const auto& [title, options] : sections) {
        std::set<std::string> entries = optionEntries(manualSection(title));
        for (const auto& option : options) {
            const std::string name = "--" + std::string(option.name);
            // Builds the exact roff line. A flag "demo" gives ".B --demo"; an option "format"
            // whose value is named X gives ".BI --format " X"", the space inside the quotes
            // separating the two. Help is special because its entry also shows the short form.
            const std::string expected =
                option.takesValue()
                    ? ".BI " + name + " \" " + std::string(option.valueName) + "\""
                    : (option.name == "help" ? ".BR --help \", \" -h" : ".B " + name);
            // Erasing returns 1 only if the entry was there, and it leaves behind just the entries
            // that no declared option accounts for.
            EXPECT_EQ(entries.erase(expected), 1u) << title << ": " << expected;
        }
        // The message is evaluated only when the expectation fails, that is when the set has an
        // element, so reading its first one is valid.
        EXPECT_TRUE(entries.empty()) << title << ": " << *entries.begin();
    }
}

TEST(Manual, RendersWithoutWarningsAndCarriesTheVersion) {
    const auto result = runTool("/usr/bin/man", {"--warnings", "-l", KORVANTA_MANUAL});
    EXPECT_EQ(result.status, 0);
    // Formatter warnings go to the error stream and need not change the exit status, so an empty
    // stream is what shows that there were none.
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("Korvanta " KORVANTA_PROJECT_VERSION), std::string::npos);
    EXPECT_NE(result.out.find("EXIT STATUS"), std::string::npos);
}

TEST(Completions, BashAndFishOfferEveryOptionOfEveryCommand) {
    for (const auto& command : kCommands) {
        auto expected = longOptions(helpOf(command));
        expected.insert("--help");
        std::set<std::string> bash;
        std::set<std::string> fish;
        for (const auto& line : command.optionLines) {
            // Merging adds the offers of one line to those of the earlier ones, and an option
            // offered by several vault actions counts once.
            bash.merge(onlyOptions(bashOffers(line)));
            std::string text = "korvanta";
            for (const auto& word : line) {
                text += " " + word;
            }
            fish.merge(onlyOptions(fishOffers(text)));
        }
        EXPECT_EQ(bash, expected) << "bash, " << command.name;
        EXPECT_EQ(fish, expected) << "fish, " << command.name;
    }
    // An empty last word asks for everything possible at that point. These offers are not
    // filtered, so a stray subcommand or file name would fail the comparison.
    EXPECT_EQ(bashOffers({""}), (std::set<std::string>{"scan", "activity", "vault", "run", "--demo",
                                                       "--version", "--help"}));
    EXPECT_EQ(bashOffers({"vault", ""}),
              (std::set<std::string>{"list", "set", "delete", "adopt", "--help"}));
}

TEST(Completions, EnumeratedValuesAreTheOnesTheProgramAccepts) {
    struct Case {
        std::vector<std::string> line;
        std::set<std::string> values;
        // The program's arguments with the value at "{}", ending in --help.
        std::vector<std::string> check;
    };
    const std::set<std::string> scopes{"Development", "Preview", "Production"};
    const std::vector<Case> cases = {
        {{"scan", "--format"}, {"table", "json", "sarif"}, {"scan", "--format", "{}", "--help"}},
        {{"scan", "--fail-on"}, {"low", "medium", "high"}, {"scan", "--fail-on", "{}", "--help"}},
        {{"vault", "list", "--scope"}, scopes, {"vault", "list", "--scope", "{}", "--help"}},
        {{"vault", "set", "--kind"},
         {"secret", "config"},
         {"vault", "set", "X", "--kind", "{}", "--help"}},
        {{"run", "--scope"}, scopes, {"run", "--scope", "{}", "--help"}},
    };
    for (const auto& c : cases) {
        auto line = c.line;
        // The empty word puts the cursor after the option. For fish it becomes a trailing space,
        // as in "korvanta scan --format ", without which fish would complete the option's name and
        // not its value.
        line.push_back("");
        EXPECT_EQ(bashOffers(line), c.values) << c.line.back();
        std::string text = "korvanta";
        for (const auto& word : line) {
            text += " " + word;
        }
        EXPECT_EQ(fishOffers(text), c.values) << c.line.back();
        for (const auto& value : c.values) {
            auto args = c.check;
            std::replace(args.begin(), args.end(), std::string("{}"), value);
            EXPECT_EQ(runTool(KORVANTA_BINARY, args).status, 0) << value;
        }
        // A wrong value must end with status 2 although --help follows it, so the program has to
        // check values even when help is asked for. This also gives the status 0 above its
        // meaning: help does not hide a rejected value.
        auto bogus = c.check;
        std::replace(bogus.begin(), bogus.end(), std::string("{}"), std::string("bogus"));
        EXPECT_EQ(runTool(KORVANTA_BINARY, bogus).status, 2) << c.line.back();
    }
    // "--format=" is completed within the word, as bash splits it.
    EXPECT_EQ(bashOffers({"scan", "--format", "=", "s"}), std::set<std::string>{"sarif"});
}

// The program takes a scope in any case, so bash completes one typed in any case.
TEST(Completions, BashCompletesScopesTypedInAnyCase) {
    const std::set<std::string> development{"Development"};
    const std::set<std::string> startingWithP{"Preview", "Production"};
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"run", "--scope"}, {"vault", "list", "--scope"}, {"vault", "delete", "--scope"}}) {
        // The offers carry the scope's own spelling whatever was typed: "DEV" gives "Development",
        // "p" fits two scopes, and "x" fits none and must give an empty set.
        for (const auto& [typed, offers] :
             std::vector<std::pair<std::string, std::set<std::string>>>{{"d", development},
                                                                        {"DEV", development},
                                                                        {"p", startingWithP},
                                                                        {"pRoD", {"Production"}},
                                                                        {"x", {}}}) {
            auto line = command;
            line.push_back(typed);
            EXPECT_EQ(bashOffers(line), offers) << command.front() << " " << typed;
        }
    }
}

TEST(Completions, ZshDefinitionParsesAndNamesEveryOptionAndValue) {
    const std::string file = kCompletions + "_korvanta";
    // With -n zsh reads the file and checks its syntax but executes nothing, so the names and
    // values are looked up in the text below.
    EXPECT_EQ(runTool("/usr/bin/zsh", {"-n", file}).status, 0);
    const std::string zsh = korvanta::testing::slurp(file);
    for (const auto& command : kCommands) {
        for (const auto& option : longOptions(helpOf(command))) {
            // As _arguments takes an option: "--name=[", "--name[" or "--name}".
            EXPECT_TRUE(std::regex_search(zsh, std::regex(option + R"((=?\[|\}))"))) << option;
        }
    }
    // The values are searched for as one run of text, so their order and single spaces in the zsh
    // file matter.
    for (const char* value :
         {"table json sarif", "Development Preview Production", "secret config"}) {
        EXPECT_NE(zsh.find(value), std::string::npos) << value;
    }
}

TEST(DesktopMetadata, ValidatorsAcceptTheEntryAndTheMetainfoOfThisVersion) {
    const std::string metainfo =
        KORVANTA_SOURCE_DIR "/packaging/local.korvanta.Korvanta.metainfo.xml";
    // Without network access the result depends on the file alone and not on whether its links can
    // be reached.
    const auto appstream = runTool("/usr/bin/appstreamcli", {"validate", "--no-net", metainfo});
    EXPECT_EQ(appstream.status, 0) << appstream.out << appstream.err;
    const auto desktop = runTool("/usr/bin/desktop-file-validate",
                                 {KORVANTA_SOURCE_DIR "/packaging/korvanta.desktop"});
    EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
    EXPECT_EQ(desktop.out.find("error"), std::string::npos) << desktop.out;
    const std::string text = korvanta::testing::slurp(metainfo);
    // The closing quote is part of the search, so a longer version that begins with this one does
    // not match.
    EXPECT_NE(text.find("<release version=\"" KORVANTA_PROJECT_VERSION "\""), std::string::npos);
    EXPECT_NE(text.find("<project_license>Apache-2.0</project_license>"), std::string::npos);
    EXPECT_NE(text.find("<metadata_license>CC0-1.0</metadata_license>"), std::string::npos);
}

} // namespace
} // namespace korvanta
