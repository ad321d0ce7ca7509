#include "parser/EnvParser.h"

#include "parser/Grammars.h"
#include "parser/Lexical.h"
#include "records/LineBreaks.h"
#include "records/Secret.h"

namespace korvanta {
namespace {

using parser::HereDocument;
using parser::LineOutcome;
using Kind = EnvParser::Verdict::Kind;

// How much an open quote or key block may gather before it is given up: no real value or
// key comes near, and a stray quote must not hold a whole file.
constexpr std::size_t kMaxGatheredBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxGatheredLines = 10'000;

} // namespace

struct EnvParser::Stream::State {
    enum class Mode { ordinary, quote, keyBlock, otherBlock, hereDocument };

    explicit State(Grammar chosen) : grammar(chosen) {}
    State(const State& other)
        : grammar(other.grammar), mode(other.mode), quote(other.quote), name(other.name),
          valueStart(other.valueStart), openingSkipped(other.openingSkipped),
          startLine(other.startLine), numbers(other.numbers), starts(other.starts),
          hereDocuments(other.hereDocuments) {
        appendWiping(gathered, other.gathered);
    }
    State& operator=(const State&) = delete;
    ~State() { wipe(gathered); }

    void feed(std::string_view line, std::size_t number, const Sink& sink);
    void finish(const Sink& sink);

private:
    void judge(std::string_view line, std::size_t number, const Sink& sink);
    bool startsBlock(std::string_view line, std::size_t number, const Sink& sink);
    void gather(std::string_view line, std::size_t number);
    void openQuote(std::string_view line, std::size_t number, const LineOutcome& outcome);
    void continueQuote(std::string_view line, std::size_t number, const Sink& sink);
    void closeQuote(std::string_view line, std::size_t at, const Sink& sink);
    void giveUpQuote(const Sink& sink);
    void continueKeyBlock(std::string_view line, std::size_t number, const Sink& sink);
    void reportKeyBlock(const Sink& sink);
    void continueHereDocument(std::string_view line);
    bool overBound() const {
        return gathered.size() > kMaxGatheredBytes || numbers.size() > kMaxGatheredLines;
    }
    void clearGathered() {
        wipe(gathered);
        numbers.clear();
        starts.clear();
        mode = Mode::ordinary;
    }

    Grammar grammar;
    Mode mode = Mode::ordinary;
    // The open quote, the name its value is for (empty when it can be no assignment), where
    // the value starts in `gathered`, and whether its opening line is skipped whatever follows.
    char quote = 0;
    std::string name;
    std::size_t valueStart = std::string_view::npos;
    bool openingSkipped = false;
    // The open quote's or key block's first line.
    std::size_t startLine = 0;
    // The lines of an open quote or key block so far, joined by line feeds, with their numbers
    // and where each starts; or a key block's armour label in `name`.
    std::string gathered;
    std::vector<std::size_t> numbers;
    std::vector<std::size_t> starts;
    std::vector<HereDocument> hereDocuments;
};

void EnvParser::Stream::State::feed(std::string_view line, std::size_t number, const Sink& sink) {
    switch (mode) {
    case Mode::ordinary:
        judge(line, number, sink);
        return;
    case Mode::quote:
        continueQuote(line, number, sink);
        return;
    case Mode::keyBlock:
        continueKeyBlock(line, number, sink);
        return;
    case Mode::otherBlock:
        sink({Kind::skipped, {}, {}, number});
        if (!parser::armourLabel(parser::trimBlanks(line), "-----END ").empty()) {
            mode = Mode::ordinary;
        }
        return;
    case Mode::hereDocument:
        continueHereDocument(line);
        return;
    }
}

void EnvParser::Stream::State::judge(std::string_view line, std::size_t number, const Sink& sink) {
    if (startsBlock(line, number, sink)) {
        return;
    }
    const LineOutcome outcome =
        grammar == Grammar::dotenv
            ? parser::judgeDotenvLine(line, number, sink)
            : parser::judgeShellLine(line, number, grammar == Grammar::fish, sink, hereDocuments);
    if (outcome.openQuote != 0) {
        // The quote is read first; a here-document on the same line is not followed.
        hereDocuments.clear();
        openQuote(line, number, outcome);
        return;
    }
    if (outcome.skipped) {
        sink({Kind::skipped, {}, {}, number});
    }
    if (!hereDocuments.empty()) {
        mode = Mode::hereDocument;
    }
}

// Key material between "-----BEGIN ...-----" and "-----END ...-----" lines is never parsed: a
// base64 line that ends in "=" would otherwise read as a variable.
bool EnvParser::Stream::State::startsBlock(std::string_view line, std::size_t number,
                                           const Sink& sink) {
    // Most lines start with a name: one byte decides.
    if (line.empty() || (line.front() != '-' && !parser::isSpaceOrTab(line.front()) &&
                         static_cast<unsigned char>(line.front()) < 0x80)) {
        return false;
    }
    const std::string_view trimmed = parser::trimBlanks(line);
    if (trimmed.empty() || trimmed.front() != '-') {
        return false;
    }
    const std::string_view label = parser::armourLabel(trimmed, "-----BEGIN ");
    if (label.empty()) {
        return false;
    }
    if (!parser::isPrivateKeyLabel(label)) {
        mode = Mode::otherBlock;
        sink({Kind::skipped, {}, {}, number});
        return true;
    }
    clearGathered();
    mode = Mode::keyBlock;
    name.assign(label);
    startLine = number;
    gather(line, number);
    return true;
}

void EnvParser::Stream::State::gather(std::string_view line, std::size_t number) {
    if (!numbers.empty()) {
        appendWiping(gathered, "\n");
    }
    starts.push_back(gathered.size());
    numbers.push_back(number);
    appendWiping(gathered, line);
}

void EnvParser::Stream::State::openQuote(std::string_view line, std::size_t number,
                                         const LineOutcome& outcome) {
    clearGathered();
    mode = Mode::quote;
    quote = outcome.openQuote;
    name.assign(outcome.openName);
    valueStart = outcome.openValueStart;
    openingSkipped = outcome.skipped;
    startLine = number;
    gather(line, number);
}

void EnvParser::Stream::State::continueQuote(std::string_view line, std::size_t number,
                                             const Sink& sink) {
    gather(line, number);
    const std::size_t at = parser::findQuoteEnd(line, quote, grammar);
    if (at != std::string_view::npos) {
        closeQuote(line, at, sink);
    } else if (overBound()) {
        giveUpQuote(sink);
    }
}

void EnvParser::Stream::State::closeQuote(std::string_view line, std::size_t at, const Sink& sink) {
    const std::string_view rest = line.substr(at + 1);
    bool listed = false;
    if (!name.empty() && valueStart != std::string_view::npos) {
        const std::size_t end = starts.back() + at;
        const std::string_view value =
            std::string_view(gathered).substr(valueStart, end - valueStart);
        listed = grammar == Grammar::dotenv
                     ? parser::dotenvValueCloses(value, quote, rest)
                     : parser::shellValueCloses(value, quote, rest, grammar == Grammar::fish);
        if (listed) {
            sink({Kind::assignment, name, value, startLine});
        }
    }
    if (openingSkipped || !listed) {
        sink({Kind::skipped, {}, {}, startLine});
    }
    const std::size_t number = numbers.back();
    clearGathered();
    // A shell line goes on after the quote: more words or commands.
    if (grammar != Grammar::dotenv && !parser::trimBlanks(rest).empty()) {
        judge(rest, number, sink);
    }
}

// The quote never closes (or gathered too much): its opening line counts as skipped and the
// lines after it are judged one by one, so a stray quote hides nothing after it.
void EnvParser::Stream::State::giveUpQuote(const Sink& sink) {
    sink({Kind::skipped, {}, {}, startLine});
    const Secret lines(std::move(gathered));
    wipe(gathered);
    const std::vector<std::size_t> lineNumbers = std::move(numbers);
    const std::vector<std::size_t> lineStarts = std::move(starts);
    clearGathered();
    const std::string_view text = lines.view();
    for (std::size_t i = 1; i < lineNumbers.size(); ++i) {
        const std::size_t end = i + 1 < lineStarts.size() ? lineStarts[i + 1] - 1 : text.size();
        feed(text.substr(lineStarts[i], end - lineStarts[i]), lineNumbers[i], sink);
    }
}

void EnvParser::Stream::State::continueKeyBlock(std::string_view line, std::size_t number,
                                                const Sink& sink) {
    gather(line, number);
    if (!parser::armourLabel(parser::trimBlanks(line), "-----END ").empty() || overBound()) {
        reportKeyBlock(sink);
    }
}

// A block with a NUL in it is no key a program would load, and a value never holds one: its
// first line counts as skipped instead.
void EnvParser::Stream::State::reportKeyBlock(const Sink& sink) {
    if (gathered.find('\0') != std::string::npos) {
        sink({Kind::skipped, {}, {}, startLine});
    } else {
        sink({Kind::keyBlock, name, gathered, startLine});
    }
    clearGathered();
}

void EnvParser::Stream::State::continueHereDocument(std::string_view line) {
    const HereDocument& body = hereDocuments.front();
    std::string_view text = line;
    while (body.stripTabs && text.starts_with('\t')) {
        text.remove_prefix(1);
    }
    if (text == body.delimiter) {
        hereDocuments.erase(hereDocuments.begin());
        if (hereDocuments.empty()) {
            mode = Mode::ordinary;
        }
    }
}

void EnvParser::Stream::State::finish(const Sink& sink) {
    while (mode == Mode::quote) {
        giveUpQuote(sink);
    }
    if (mode == Mode::keyBlock) {
        reportKeyBlock(sink);
    }
    clearGathered();
    hereDocuments.clear();
}

EnvParser::Stream::Stream(Grammar grammar) : state_(std::make_unique<State>(grammar)) {}
EnvParser::Stream::~Stream() = default;
EnvParser::Stream::Stream(const Stream& other) : state_(std::make_unique<State>(*other.state_)) {}
EnvParser::Stream& EnvParser::Stream::operator=(const Stream& other) {
    if (this != &other) {
        state_ = std::make_unique<State>(*other.state_);
    }
    return *this;
}
EnvParser::Stream::Stream(Stream&&) noexcept = default;
EnvParser::Stream& EnvParser::Stream::operator=(Stream&&) noexcept = default;

void EnvParser::Stream::feed(std::string_view line, std::size_t number, Sink sink) {
    state_->feed(line, number, sink);
}

void EnvParser::Stream::finish(Sink sink) {
    state_->finish(sink);
}

ParseResult EnvParser::parse(std::string_view text, Grammar grammar) {
    ParseResult result;
    const auto record = [&result](const Verdict& verdict) {
        if (verdict.kind == Verdict::Kind::skipped) {
            result.skippedLines.push_back(verdict.line);
        } else {
            result.assignments.push_back({std::string(verdict.name), std::string(verdict.value),
                                          verdict.line, verdict.kind == Verdict::Kind::keyBlock});
        }
    };
    Stream stream(grammar);
    std::size_t number = 0;
    std::size_t start = 0;
    // A break that ends the text leaves an empty last line, which is not fed at all.
    while (start < text.size()) {
        const std::size_t end = lines::nextBreak(text, start);
        ++number;
        if (end == std::string_view::npos) {
            stream.feed(text.substr(start), number, record);
            break;
        }
        stream.feed(text.substr(start, end - start), number, record);
        start = end + lines::breakLength(text, end);
    }
    stream.finish(record);
    return result;
}

} // namespace korvanta
