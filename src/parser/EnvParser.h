#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvanta {

// Which loader reads a file decides what its lines mean: dotenv loaders take an unquoted value
// with spaces as text, a shell splits it into words and runs the rest as a command.
enum class Grammar {
    // .env, .env.*, *.env and anything not named below.
    dotenv,
    // .envrc, shell start-up files and the files they source (.bashrc, .exports, zshrc, ...).
    shell,
    // fish's config.fish and *.fish: `set -gx NAME value`.
    fish,
};

// The grammar of a file by its name alone (the last path component).
Grammar grammarFor(std::string_view fileName);

// The names of shell start-up files and of the files they commonly source, with the dotless
// and "<name>.symlink" forms that dotfiles repositories use. One list for what the scanner
// admits by default and for what is read with the shell grammar.
const std::vector<std::string>& shellFileNames();

struct ParsedAssignment {
    std::string name;
    std::string value;
    // The line the assignment (or key block) starts on.
    std::size_t line = 0;
    // A bare block of private key material: `name` is its armour label ("RSA PRIVATE KEY").
    bool keyBlock = false;

    bool operator==(const ParsedAssignment&) const = default;
};

struct ParseResult {
    std::vector<ParsedAssignment> assignments;
    std::vector<std::size_t> skippedLines;

    bool operator==(const ParseResult&) const = default;
};

// The literal-only grammars of environment files and shell start-up files. Nothing is ever
// expanded or evaluated: a line that would need a shell is reported as skipped.
class EnvParser {
public:
    EnvParser() = delete;

    // What the stream found. `name` and `value` are valid only during the sink's call.
    struct Verdict {
        enum class Kind {
            assignment,
            // A bare "-----BEGIN ... PRIVATE KEY-----" block: `name` is the armour label,
            // `value` the whole block, its lines joined by line feeds.
            keyBlock,
            // A line that holds something other than a literal assignment.
            skipped,
        };
        Kind kind = Kind::skipped;
        std::string_view name;
        std::string_view value;
        // Where the assignment or block starts; for a skipped line, that line.
        std::size_t line = 0;
    };

    // A non-owning reference to whatever receives the verdicts; the callable must outlive the
    // call it is passed to.
    class Sink {
    public:
        template <typename F>
        Sink(F&& receiver) // NOLINT(google-explicit-constructor): lambdas pass straight in
            : object_(const_cast<void*>(static_cast<const void*>(&receiver))),
              call_([](void* object, const Verdict& verdict) {
                  (*static_cast<std::remove_reference_t<F>*>(object))(verdict);
              }) {}
        void operator()(const Verdict& verdict) const { call_(object_, verdict); }

    private:
        void* object_;
        void (*call_)(void*, const Verdict&);
    };

    // Carries what a line leaves open for the lines after it (a multi-line quoted value, a
    // block of key material, a here-document) from one line to the next; one stream per file.
    // Values that span lines are kept in a buffer of the stream's own, wiped when they are done.
    class Stream {
    public:
        explicit Stream(Grammar grammar = Grammar::dotenv);
        ~Stream();
        Stream(const Stream&);
        Stream& operator=(const Stream&);
        Stream(Stream&&) noexcept;
        Stream& operator=(Stream&&) noexcept;

        // Judges one line, given without its line break, and calls `sink` once for each
        // assignment, key block or skipped line that it completes, in order.
        void feed(std::string_view line, std::size_t number, Sink sink);
        // The end of the text: settles whatever is still open.
        void finish(Sink sink);

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    // The whole text at once; lines end at a line feed, a carriage return followed by a line
    // feed, or a lone carriage return.
    static ParseResult parse(std::string_view text, Grammar grammar = Grammar::dotenv);
};

} // namespace korvanta
