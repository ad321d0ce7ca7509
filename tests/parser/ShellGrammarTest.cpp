#include "ParseResultPrinting.h"
#include "parser/EnvParser.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>

using korvanta::EnvParser;
using korvanta::Grammar;
using korvanta::ParseResult;

namespace {

struct TextCase {
    std::string_view text;
    ParseResult expected;
};

void checkTexts(std::span<const TextCase> cases, Grammar grammar) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(EnvParser::parse(c.text, grammar), c.expected);
    }
}

TEST(ShellGrammar, AssignmentCommands) {
    const TextCase cases[] = {
        {"A=1", {{{"A", "1", 1}}, {}}},
        {"A=1 B='x y' C=\"z\" D=",
         {{{"A", "1", 1}, {"B", "x y", 1}, {"C", "z", 1}, {"D", "", 1}}, {}}},
        {"export A=1 B=2", {{{"A", "1", 1}, {"B", "2", 1}}, {}}},
        {"export -- A=1", {{{"A", "1", 1}}, {}}},
        {"declare -x A=1", {{{"A", "1", 1}}, {}}},
        {"declare -gx A=1 B=2", {{{"A", "1", 1}, {"B", "2", 1}}, {}}},
        {"typeset -x A=1", {{{"A", "1", 1}}, {}}},
        {"readonly A=1", {{{"A", "1", 1}}, {}}},
        {"local -x A=1", {{{"A", "1", 1}}, {}}},
        {"  export A=1 # note", {{{"A", "1", 1}}, {}}},
        {"A=1; export B=2 && C=3 || D=4;",
         {{{"A", "1", 1}, {"B", "2", 1}, {"C", "3", 1}, {"D", "4", 1}}, {}}},
        // A name alone assigns nothing; the line is skipped only when nothing else assigns.
        {"export A", {{}, {1}}},
        {"export A B=1", {{{"B", "1", 1}}, {}}},
        {"A=1; export A", {{{"A", "1", 1}}, {}}},
        {"# export A=1", {}},
        {"A=1 cmd arg", {{}, {1}}},
        {"cmd A=1", {{}, {1}}},
        {"A=1; cmd", {{{"A", "1", 1}}, {1}}},
        {"A=1 | tee x", {{}, {1}}},
        {"A=1 &", {{}, {1}}},
        {"A=1 > x", {{}, {1}}},
        {"A=(1 2)", {{}, {1}}},
        {"[ -f x ] && export A=1", {{{"A", "1", 1}}, {1}}},
        // A word that needs the shell is not listed; literal words beside it are.
        {"export A=$HOME B=2", {{{"B", "2", 1}}, {1}}},
        {"A=\"$x\"", {{}, {1}}},
        {"A=`id`", {{}, {1}}},
        {"A=$(id; B=2)", {{}, {1}}},
        {"A=${X:-a b}", {{}, {1}}},
        {"A=a\\ b", {{}, {1}}},
        {"A=a'b'", {{}, {1}}},
        {"A='a'b", {{}, {1}}},
        {"A=~/x", {{}, {1}}},
        {"A=x:~/y", {{}, {1}}},
        {"A=a~b*?[c]}#e", {{{"A", "a~b*?[c]}#e", 1}}, {}}},
        // bash expands the braces of `export A={a,b}` to two words.
        {"export A={a,b}", {{}, {1}}},
        // A backslash at the end continues the command on the next line, which is not followed.
        {"A=1 \\", {{}, {1}}},
        {"\"A\"=1", {{}, {1}}},
        {"A-B=1", {{}, {1}}},
    };
    checkTexts(cases, Grammar::shell);
}

TEST(ShellGrammar, HereDocumentBodiesAreNotAssignments) {
    const TextCase cases[] = {
        {"cat <<EOF >x\nA=1\nEOF\nB=2", {{{"B", "2", 4}}, {1}}},
        {"cat <<-EOF\n\tA=1\n\tEOF\nB=2", {{{"B", "2", 4}}, {1}}},
        {"cat << 'EOF'\nA=$x\n EOF\nEOF\nB=2", {{{"B", "2", 5}}, {1}}},
        // The body starts after the whole line, whose other commands still count.
        {"cat <<\"END\" && export C=3\nA=1\nEND\nB=2", {{{"C", "3", 1}, {"B", "2", 4}}, {1}}},
        {"cat <<A <<B\nX=1\nA\nY=1\nB\nZ=1", {{{"Z", "1", 6}}, {1}}},
        // A here-string has no body.
        {"cat <<< x\nA=1", {{{"A", "1", 2}}, {1}}},
        // Without "-", an indented delimiter does not end the body.
        {"cat <<EOF\n\tEOF\nA=1", {{}, {1}}},
    };
    checkTexts(cases, Grammar::shell);
}

TEST(ShellGrammar, MultiLineValues) {
    const TextCase cases[] = {
        {"export A=\"line1\nline2\"\nB=1", {{{"A", "line1\nline2", 1}, {"B", "1", 3}}, {}}},
        {"A='x\ny' B=2\nC=3", {{{"A", "x\ny", 1}, {"B", "2", 2}, {"C", "3", 3}}, {}}},
        {"A=1 B='x\ny'; cmd", {{{"A", "1", 1}, {"B", "x\ny", 1}}, {2}}},
        // What a shell would expand or join is not listed.
        {"A=\"x\n$y\"\nC=3", {{{"C", "3", 3}}, {1}}},
        {"A='x\ny'z\nC=3", {{{"C", "3", 3}}, {1, 2}}},
        // A quoted argument of a command spans lines too; its lines are not assignments.
        {"echo \"a\nB=1\n\"\nC=2", {{{"C", "2", 4}}, {1}}},
        {"export -\"x\nB=1\n\"\nC=2", {{{"C", "2", 4}}, {1}}},
        // A stray quote hides nothing after it.
        {"echo \"oops\nB=1\nexport C=2", {{{"B", "1", 2}, {"C", "2", 3}}, {1}}},
    };
    checkTexts(cases, Grammar::shell);
}

TEST(FishGrammar, SetCommands) {
    const TextCase cases[] = {
        {"set -gx A 1", {{{"A", "1", 1}}, {}}},
        {"set -x A 'a b'", {{{"A", "a b", 1}}, {}}},
        {"set -Ux A \"x\"", {{{"A", "x", 1}}, {}}},
        {"set --export A 1; set -l B 2", {{{"A", "1", 1}, {"B", "2", 1}}, {}}},
        {"set -g PATH /a /b  /c # note", {{{"PATH", "/a /b  /c", 1}}, {}}},
        {"export A=1", {{{"A", "1", 1}}, {}}},
        {"set -gx A 'x\ny'\nB=1", {{{"A", "x\ny", 1}, {"B", "1", 3}}, {}}},
        {"set -e A", {{}, {1}}},
        {"set -q A", {{}, {1}}},
        {"set --erase A", {{}, {1}}},
        {"set -gx A", {{}, {1}}},
        {"set -gx A $B", {{}, {1}}},
        {"set -gx A (cat x)", {{}, {1}}},
        {"set -gx A *.txt", {{}, {1}}},
        {"set -gx A a 'b'", {{}, {1}}},
        {"set -gx A 'a\\'b'", {{}, {1}}},
        {"set -gx 1A x", {{}, {1}}},
        {"if status is-interactive", {{}, {1}}},
    };
    checkTexts(cases, Grammar::fish);
}

TEST(Grammar, ByFileName) {
    struct Case {
        std::string_view name;
        Grammar grammar;
    };
    const Case cases[] = {
        {".envrc", Grammar::shell},
        {".env", Grammar::dotenv},
        {"env", Grammar::dotenv},
        {".env.local", Grammar::dotenv},
        {".envrc.local", Grammar::dotenv},
        {"prod.env", Grammar::dotenv},
        {"config.fish", Grammar::fish},
        {"aliases.fish", Grammar::fish},
        {".bashrc", Grammar::shell},
        {".zshrc", Grammar::shell},
        {".zshenv", Grammar::shell},
        {".zprofile", Grammar::shell},
        {".zlogin", Grammar::shell},
        {".bash_profile", Grammar::shell},
        {".bash_login", Grammar::shell},
        {".profile", Grammar::shell},
        {".bash_aliases", Grammar::shell},
        {".aliases", Grammar::shell},
        {".exports", Grammar::shell},
        {".extra", Grammar::shell},
        {".zshrc.local", Grammar::shell},
        {".bashrc.local", Grammar::shell},
        {"zshrc", Grammar::shell},
        {"bashrc", Grammar::shell},
        {"bash_profile", Grammar::shell},
        {"zprofile", Grammar::shell},
        {"zshenv", Grammar::shell},
        {"zshrc.symlink", Grammar::shell},
        {".zshrc.symlink", Grammar::shell},
        {"profile", Grammar::dotenv},
        {"zshrc.bak", Grammar::dotenv},
        {"secrets.txt", Grammar::dotenv},
        {"", Grammar::dotenv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(korvanta::grammarFor(c.name), c.grammar);
    }
}

} // namespace
