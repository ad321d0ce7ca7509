// The UTF-8 routines on text that is not ASCII, which the large-file benchmark (all ASCII)
// never reaches past the eight-byte fast path: validation of mixed-script lines, decoding them
// code point by code point, and escaping names for a terminal.

#include "records/Utf8.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <string>

namespace {

// About 1 MiB of lines in Latin, Cyrillic, Greek, CJK and emoji, one in eight with a bidi
// control or a zero-width space of the kind a hostile name carries.
std::string mixedText() {
    const std::string pieces[] = {
        "DATABASE_URL=postgres://d\xC3\xA9j\xC3\xA0-vu\n",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82_\xCE\xB1\xCE\xB2\xCE\xB3\n",
        "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE8\xA8\xAD\xE5\xAE\x9A=\xF0\x9F\x94\x91\n",
        "family \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 \xE2\x9D\xA4\xEF\xB8\x8F\n",
        "plain ascii line of a typical length for a dotenv file\n",
        "caf\x65\xCC\x81 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9\n",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\n",
        "inv\xE2\x80\xAEtxt.exe\xE2\x80\x8B\n",
    };
    std::string text;
    while (text.size() < (std::size_t{1} << 20)) {
        for (const auto& piece : pieces) {
            text += piece;
        }
    }
    return text;
}

const std::string& sample() {
    static const std::string text = mixedText();
    return text;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(sample().size()));
}

void BM_Utf8IsValidMixed(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvanta::utf8::isValid(sample()));
    }
    setBytes(state);
}

void BM_Utf8DecodeMixed(benchmark::State& state) {
    const std::string& text = sample();
    for (auto _ : state) {
        char32_t sum = 0;
        std::size_t offset = 0;
        while (offset < text.size()) {
            sum += korvanta::utf8::decode(text, offset);
        }
        benchmark::DoNotOptimize(sum);
    }
    setBytes(state);
}

void BM_TerminalTextMixed(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvanta::utf8::toTerminalText(sample()));
    }
    setBytes(state);
}

BENCHMARK(BM_Utf8IsValidMixed);
BENCHMARK(BM_Utf8DecodeMixed);
BENCHMARK(BM_TerminalTextMixed);

} // namespace

BENCHMARK_MAIN();
