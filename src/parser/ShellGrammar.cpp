// Shell start-up files and .envrc as a shell reads them: a line of simple commands, each a
// list of words; `NAME=value` words alone, or after export, declare, typeset, readonly or
// local, assign. fish's `set [options] NAME value...` as well. Nothing is expanded.

#include "parser/Grammars.h"
#include "parser/Lexical.h"
#include "parser/ShellWords.h"

#include <array>

namespace korvanta::parser {
namespace {

using Kind = EnvParser::Verdict::Kind;

enum class CommandKind { undecided, assignments, declaration, fishSet, other };

bool isDeclarationKeyword(std::string_view word) {
    static constexpr std::array<std::string_view, 5> keywords{"export", "declare", "typeset",
                                                              "readonly", "local"};
    for (const std::string_view keyword : keywords) {
        if (word == keyword) {
            return true;
        }
    }
    return false;
}

// Options of fish's `set` that erase, query or list instead of assigning.
bool isFishQueryOption(std::string_view option) {
    if (option.starts_with("--")) {
        return option == "--erase" || option == "--query" || option == "--names" ||
               option == "--show" || option == "--help";
    }
    return option.find_first_of("eqnSh") != std::string_view::npos;
}

// First pass: what kind of command this is.
class Classifier final : public WordVisitor {
public:
    explicit Classifier(bool fish) : fish_(fish) {}
    void word(const Word& word) override {
        openQuote = word.openQuote;
        if (kind == CommandKind::undecided) {
            kind = firstWordKind(word.text);
        } else if (kind == CommandKind::assignments && assignmentEquals(word.text) == npos) {
            // `NAME=value cmd`: the assignments only reach that command.
            kind = CommandKind::other;
        }
    }
    CommandKind kind = CommandKind::undecided;
    // The quote the command's last word leaves open; 0 when none.
    char openQuote = 0;

private:
    static constexpr std::size_t npos = std::string_view::npos;
    CommandKind firstWordKind(std::string_view text) const {
        if (assignmentEquals(text) != npos) {
            return CommandKind::assignments;
        }
        if (isDeclarationKeyword(text)) {
            return CommandKind::declaration;
        }
        return fish_ && text == "set" ? CommandKind::fishSet : CommandKind::other;
    }
    bool fish_;
};

// Second pass over an assignment or declaration command: each NAME=value word.
class AssignmentLister final : public WordVisitor {
public:
    AssignmentLister(std::string_view line, std::size_t number, bool fish, bool declaration,
                     const Sink& sink, LineOutcome& outcome)
        : line_(line), number_(number), fish_(fish), skipWords_(declaration ? 1 : 0),
          optionsOpen_(declaration), sink_(sink), outcome_(outcome) {}

    void word(const Word& word) override {
        if (skipWords_ > 0) {
            --skipWords_;
            return;
        }
        if (optionsOpen_ && word.text.starts_with('-')) {
            optionsOpen_ = word.text != "--";
            return;
        }
        optionsOpen_ = false;
        const std::size_t equals = assignmentEquals(word.text);
        if (equals == std::string_view::npos) {
            bare = true;
            outcome_.skipped = outcome_.skipped || word.openQuote != 0;
            outcome_.openQuote = word.openQuote;
            return;
        }
        const std::string_view name = word.text.substr(0, equals);
        const std::string_view part = word.text.substr(equals + 1);
        if (word.openQuote != 0) {
            open(name, part, word.openQuote);
        } else if (const auto value = literalWordValue(part, fish_)) {
            sink_({Kind::assignment, name, *value, number_});
            assigned = true;
        } else {
            outcome_.skipped = true;
        }
    }
    bool bare = false;
    bool assigned = false;

private:
    // A value whose quote runs on past the line: only `NAME="...` or `NAME='...` can be one.
    void open(std::string_view name, std::string_view part, char quote) {
        outcome_.openQuote = quote;
        const bool whole = !part.empty() && part.front() == quote && quote != '`' &&
                           part.find(quote, 1) == std::string_view::npos;
        if (whole) {
            outcome_.openName = name;
            outcome_.openValueStart = static_cast<std::size_t>(part.data() + 1 - line_.data());
        } else {
            outcome_.skipped = true;
        }
    }

    std::string_view line_;
    std::size_t number_;
    bool fish_;
    int skipWords_;
    bool optionsOpen_;
    const Sink& sink_;
    LineOutcome& outcome_;
};

// fish's `set [options] NAME value...`: the value is one literal word, or the raw span of
// several unquoted literal words.
class FishSetLister final : public WordVisitor {
public:
    void word(const Word& word) override {
        ++index_;
        if (index_ == 1) {
            return;
        }
        if (optionsOpen_ && word.text.starts_with('-')) {
            optionsOpen_ = word.text != "--";
            refused_ = refused_ || isFishQueryOption(word.text);
            return;
        }
        optionsOpen_ = false;
        if (name.empty() && !refused_) {
            name = word.text;
            refused_ = !isValidName(name);
            return;
        }
        values.push_back(word);
    }
    // The assignment's value, or none.
    std::optional<std::string_view> value() const {
        if (refused_ || name.empty() || values.empty() || values.back().openQuote != 0) {
            return std::nullopt;
        }
        if (values.size() == 1) {
            return literalWordValue(values.front().text, true);
        }
        for (const Word& word : values) {
            const char first = word.text.front();
            if (first == '\'' || first == '"' || !literalWordValue(word.text, true)) {
                return std::nullopt;
            }
        }
        const char* begin = values.front().text.data();
        const char* end = values.back().text.data() + values.back().text.size();
        return std::string_view(begin, static_cast<std::size_t>(end - begin));
    }
    // A single value word whose quote runs on past the line.
    bool opensValue() const {
        return !refused_ && !name.empty() && values.size() == 1 && values.front().openQuote != 0;
    }
    std::string_view name;
    std::vector<Word> values;

private:
    int index_ = 0;
    bool optionsOpen_ = true;
    bool refused_ = false;
};

void judgeFishSet(std::string_view line, std::size_t from, std::size_t number, const Sink& sink,
                  LineOutcome& outcome, bool& assigned) {
    FishSetLister lister;
    walkCommand(line, from, true, lister, nullptr);
    if (lister.opensValue()) {
        const Word& word = lister.values.front();
        outcome.openQuote = word.openQuote;
        if (word.text.front() == word.openQuote && word.openQuote != '`') {
            outcome.openName = lister.name;
            outcome.openValueStart = static_cast<std::size_t>(word.text.data() + 1 - line.data());
        } else {
            outcome.skipped = true;
        }
        return;
    }
    if (!lister.values.empty() && lister.values.back().openQuote != 0) {
        outcome.openQuote = lister.values.back().openQuote;
    }
    if (const auto value = lister.value()) {
        sink({Kind::assignment, lister.name, *value, number});
        assigned = true;
    } else {
        outcome.skipped = true;
    }
}

// Judges the command at `from`; returns where it ends.
std::size_t judgeCommand(std::string_view line, std::size_t from, std::size_t number, bool fish,
                         const Sink& sink, std::vector<HereDocument>& hereDocuments,
                         LineOutcome& outcome, bool& assigned, bool& bare) {
    Classifier classifier(fish);
    const CommandShape shape = walkCommand(line, from, fish, classifier, &hereDocuments);
    outcome.skipped = outcome.skipped || shape.continued;
    const CommandKind kind = shape.compound ? CommandKind::other : classifier.kind;
    if (kind == CommandKind::fishSet) {
        judgeFishSet(line, from, number, sink, outcome, assigned);
    } else if (kind == CommandKind::assignments || kind == CommandKind::declaration) {
        AssignmentLister lister(line, number, fish, kind == CommandKind::declaration, sink,
                                outcome);
        walkCommand(line, from, fish, lister, nullptr);
        assigned = assigned || lister.assigned;
        bare = bare || lister.bare;
    } else {
        outcome.skipped = true;
    }
    // Whatever the command, a quote it leaves open swallows the lines after it; only the
    // listers know whether it opens a value.
    if (classifier.openQuote != 0 && outcome.openQuote == 0) {
        outcome.openQuote = classifier.openQuote;
        outcome.skipped = true;
    }
    return shape.end;
}

} // namespace

LineOutcome judgeShellLine(std::string_view line, std::size_t number, bool fish, const Sink& sink,
                           std::vector<HereDocument>& hereDocuments) {
    const std::string_view text = trimBlanks(line);
    // Offsets into `text` are turned into offsets into `line` at the end.
    LineOutcome outcome;
    bool assigned = false;
    bool bare = false;
    std::size_t at = 0;
    while (at < text.size() && outcome.openQuote == 0) {
        const char c = text[at];
        if (isSpaceOrTab(c) || c == ';') {
            ++at;
        } else if ((c == '&' || c == '|') && at + 1 < text.size() && text[at + 1] == c) {
            at += 2;
        } else if (c == '#') {
            break;
        } else {
            at = judgeCommand(text, at, number, fish, sink, hereDocuments, outcome, assigned, bare);
        }
    }
    // `export NAME` alone assigns nothing.
    outcome.skipped = outcome.skipped || (bare && !assigned);
    if (outcome.openValueStart != std::string_view::npos) {
        outcome.openValueStart += static_cast<std::size_t>(text.data() - line.data());
    }
    return outcome;
}

bool shellValueCloses(std::string_view value, char quote, std::string_view rest, bool fish) {
    if (!rest.empty() && !isSpaceOrTab(rest.front()) && rest.front() != ';' &&
        rest.front() != '&' && rest.front() != '|') {
        return false;
    }
    if (value.find('\0') != std::string_view::npos || quote == '`') {
        return false;
    }
    if (quote == '"') {
        return findByteOfClass(value, expansionByte) == std::string_view::npos;
    }
    return !fish || value.find('\\') == std::string_view::npos;
}

std::size_t findQuoteEnd(std::string_view line, char quote, Grammar grammar) {
    const bool escapes = quote == '"' || (grammar != Grammar::dotenv && quote == '`') ||
                         (grammar == Grammar::fish && quote == '\'');
    return findClosingQuote(line, 0, quote, escapes);
}

} // namespace korvanta::parser
