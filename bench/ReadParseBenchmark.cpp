// Throughput of reading, hashing and parsing one large environment file, next to the floors
// it cannot beat: plain read() in the same 64 KiB chunks, and SHA-256 of the same bytes.
//
// The file is generated once per run in a temporary folder from a fixed seed and removed at
// the end. Its size is 256 MiB unless --file_mb=N is given.

#include "TempFolder.h"
#include "parser/EnvParser.h"
#include "posix/FileDescriptor.h"
#include "records/Secret.h"
#include "scanner/SafeFile.h"
#include "scanner/ScanControl.h"
#include "scanner/ScanOptions.h"
#include "scanner/SourceScanner.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <openssl/evp.h>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kChunkSize = 65536;
constexpr std::uint64_t kSeed = 20240601;
constexpr std::size_t kDefaultMegabytes = 256;

// The generated file's lines, drawn from the raw engine output so that every standard library
// produces the same bytes: blanks, comments, export prefixes, double- and single-quoted
// values, trailing comments, a few lines that need a shell, and values shared between names.
class EnvFileWriter {
public:
    std::size_t assignments = 0;
    std::size_t lines = 0;

    void appendLine(std::string& out) {
        ++lines;
        const auto kind = draw(100);
        if (kind < 8) {
            out += '\n';
            return;
        }
        if (kind < 18) {
            out += "# Settings for service ";
            out += std::to_string(draw(5000));
            out += " (rotated quarterly)\n";
            return;
        }
        if (kind < 30) {
            out += "export ";
        }
        appendName(out);
        out += '=';
        if (kind < 30 || kind >= 65) {
            appendValue(out);
        } else if (kind < 50) {
            out += '"';
            appendValue(out);
            out += " and more\"";
        } else if (kind < 58) {
            out += '\'';
            appendValue(out);
            out += '\'';
        } else if (kind < 60) {
            // Needs expansion, so the parser skips it.
            out += "${HOME}/";
            appendValue(out);
            out += '\n';
            return;
        } else {
            appendValue(out);
            out += "  # see the runbook";
        }
        out += '\n';
        ++assignments;
    }

private:
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_./:";
    static constexpr std::string_view kPrefixes[] = {
        "APP", "DB", "CACHE", "SERVICE", "FEATURE", "LOG", "API", "AUTH", "STRIPE", "NEXT_PUBLIC"};
    static constexpr std::string_view kSuffixes[] = {
        "HOST", "PORT", "URL", "USER", "LEVEL", "TIMEOUT", "KEY", "SECRET", "TOKEN", "PASSWORD"};

    std::uint64_t draw(std::uint64_t bound) { return engine_() % bound; }

    void appendName(std::string& out) {
        out += kPrefixes[draw(std::size(kPrefixes))];
        out += '_';
        out += kSuffixes[draw(std::size(kSuffixes))];
        out += '_';
        out += std::to_string(draw(100000));
    }

    // One value in ten comes from a small pool, so the grouper sees repeated values.
    void appendValue(std::string& out) {
        std::uint64_t length = 8 + draw(41);
        if (draw(10) == 0) {
            std::mt19937_64 pooled(kSeed + draw(1000));
            length = 16 + pooled() % 17;
            for (std::uint64_t i = 0; i < length; ++i) {
                out += kAlphabet[pooled() % kAlphabet.size()];
            }
            return;
        }
        for (std::uint64_t i = 0; i < length; ++i) {
            out += kAlphabet[draw(kAlphabet.size())];
        }
    }

    std::mt19937_64 engine_{kSeed};
};

struct LargeFile {
    std::string path;
    std::size_t bytes = 0;
    std::size_t lines = 0;
    std::size_t assignments = 0;
};

void writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw std::runtime_error("could not write the benchmark file");
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

LargeFile generate(const std::string& folder, std::size_t megabytes) {
    LargeFile file{folder + "/large.env"};
    korvanta::posix::FileDescriptor fd(
        ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
        throw std::runtime_error("could not create the benchmark file");
    }
    const std::size_t target = megabytes * 1024 * 1024;
    EnvFileWriter writer;
    std::string buffer;
    buffer.reserve(2 * 1024 * 1024);
    while (file.bytes < target) {
        buffer.clear();
        while (buffer.size() < 1024 * 1024 && file.bytes + buffer.size() < target) {
            writer.appendLine(buffer);
        }
        writeAll(fd.get(), buffer);
        file.bytes += buffer.size();
    }
    korvanta::wipe(buffer);
    file.lines = writer.lines;
    file.assignments = writer.assignments;
    return file;
}

const LargeFile* gFile = nullptr;

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(gFile->bytes));
}

korvanta::posix::FileDescriptor openOrSkip(benchmark::State& state) {
    korvanta::posix::FileDescriptor fd(::open(gFile->path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        state.SkipWithError("could not open the benchmark file");
    }
    return fd;
}

// The I/O floor: every byte copied out of the page cache once, nothing else.
void readChunks(benchmark::State& state) {
    std::vector<char> buffer(kChunkSize);
    for (auto _ : state) {
        auto fd = openOrSkip(state);
        ssize_t count = 0;
        while ((count = ::read(fd.get(), buffer.data(), kChunkSize)) > 0) {
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    setBytes(state);
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

// The hashing floor: SHA-256 of the file's bytes already in memory, 64 KiB per update.
void sha256Only(benchmark::State& state) {
    std::string content;
    {
        auto fd = openOrSkip(state);
        std::vector<char> buffer(kChunkSize);
        ssize_t count = 0;
        while ((count = ::read(fd.get(), buffer.data(), kChunkSize)) > 0) {
            content.append(buffer.data(), static_cast<std::size_t>(count));
        }
    }
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
        for (std::size_t offset = 0; offset < content.size(); offset += kChunkSize) {
            EVP_DigestUpdate(context.get(), content.data() + offset,
                             std::min(kChunkSize, content.size() - offset));
        }
        EVP_DigestFinal_ex(context.get(), digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    korvanta::wipe(content);
    setBytes(state);
}

// The safe reader with a consumer that does nothing: read, hash, split and validate lines.
void safeFileLines(benchmark::State& state) {
    const korvanta::ScanControl control;
    for (auto _ : state) {
        std::size_t lines = 0;
        korvanta::SafeFile::lines(gFile->path, control,
                                  [&lines](std::string_view, std::size_t) { ++lines; });
        if (lines != gFile->lines) {
            state.SkipWithError("the reader passed an unexpected number of lines");
        }
    }
    setBytes(state);
}

// Target (a): the safe reader feeding the parser's judgement, as the scanner does per file.
void safeFileLinesJudge(benchmark::State& state) {
    const korvanta::ScanControl control;
    for (auto _ : state) {
        korvanta::EnvParser::Stream stream(korvanta::Grammar::dotenv);
        std::size_t assignments = 0;
        const auto count = [&assignments](const korvanta::EnvParser::Verdict& verdict) {
            if (verdict.kind == korvanta::EnvParser::Verdict::Kind::assignment) {
                ++assignments;
                benchmark::DoNotOptimize(verdict.value.data());
            }
        };
        korvanta::SafeFile::lines(
            gFile->path, control,
            [&](std::string_view line, std::size_t number) { stream.feed(line, number, count); });
        stream.finish(count);
        if (assignments != gFile->assignments) {
            state.SkipWithError("the parser found an unexpected number of assignments");
        }
    }
    setBytes(state);
}

// Bytes the process holds from the heap, large blocks included.
double heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Target (b): the whole scanner on the single file, with observations, risks and value
// groups, including the report's release. Also reports what one observation of the report
// takes: its record, and the heap the report holds per observation (record included, the
// vector's spare capacity not).
void scanWithThreads(benchmark::State& state, unsigned threads) {
    korvanta::ScanOptions options;
    options.threads = threads;
    options.includedFilePatterns = korvanta::ScanOptions::defaultIncludes();
    options.excludedFilePatterns = korvanta::ScanOptions::defaultExcludes();
    const std::vector<std::string> roots{gFile->path};
    double heldPerObservation = 0;
    for (auto _ : state) {
        korvanta::ScanControl control;
        const double before = heapInUse();
        const korvanta::ScanReport report =
            korvanta::SourceScanner::scan(roots, options, control, {}, {});
        if (report.filesScanned != 1 || report.observations.size() != gFile->assignments) {
            state.SkipWithError("the scan did not produce the expected observations");
        }
        // The vector's spare capacity is never touched, so it is not counted.
        const auto& found = report.observations;
        const double spare =
            static_cast<double>((found.capacity() - found.size()) * sizeof(korvanta::Observation));
        heldPerObservation = (heapInUse() - before - spare) / static_cast<double>(found.size());
    }
    setBytes(state);
    state.counters["observation_record_bytes"] = sizeof(korvanta::Observation);
    state.counters["report_heap_bytes_per_observation"] = heldPerObservation;
}

// With the default threads: the file's records are made on a second thread while it is read.
void sourceScannerScan(benchmark::State& state) {
    scanWithThreads(state, 0);
}

// The same on the reading thread alone.
void sourceScannerScanOneThread(benchmark::State& state) {
    scanWithThreads(state, 1);
}

// Takes --file_mb=N out of the arguments before Google Benchmark sees them.
std::size_t takeMegabytes(int& argc, char** argv) {
    std::size_t megabytes = kDefaultMegabytes;
    constexpr std::string_view kFlag = "--file_mb=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(kFlag)) {
            const auto number = arg.substr(kFlag.size());
            const auto parsed =
                std::from_chars(number.data(), number.data() + number.size(), megabytes);
            if (parsed.ec != std::errc() || megabytes == 0) {
                throw std::invalid_argument("--file_mb needs a positive whole number");
            }
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    return megabytes;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::size_t megabytes = takeMegabytes(argc, argv);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            return 2;
        }
        const TempFolder folder("korvanta-bench");
        const LargeFile file = generate(folder.path(), megabytes);
        gFile = &file;
        std::fprintf(stderr, "Generated %zu bytes, %zu lines, %zu assignments.\n", file.bytes,
                     file.lines, file.assignments);

        const std::pair<const char*, void (*)(benchmark::State&)> cases[] = {
            {"ReadChunks64KiB", readChunks},
            {"Sha256Only", sha256Only},
            {"SafeFileLines", safeFileLines},
            {"SafeFileLinesJudge", safeFileLinesJudge},
            {"SourceScannerScan", sourceScannerScan},
            {"SourceScannerScanOneThread", sourceScannerScanOneThread},
        };
        for (const auto& [name, function] : cases) {
            benchmark::RegisterBenchmark(name, function)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        gFile = nullptr;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvanta_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
