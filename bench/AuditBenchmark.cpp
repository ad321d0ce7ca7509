// The activity log's costs next to their floors, on the same disk in the same run:
// - append against a plain open + write + fsync + close of the same line, which is what one
//   durable append at least costs;
// - load and prune of logs of 10,000, 50,000 and 100,000 events, with a fitted complexity to
//   show that both grow linearly. The prune case removes the oldest tenth and so rewrites the
//   file; the "nothing older" case only reads and decodes it.
//
// Files go to a temporary folder under $TMPDIR (or /tmp), removed at the end.

#include "LogFixture.h"
#include "TempFolder.h"
#include "audit/AuditError.h"
#include "audit/AuditLog.h"
#include "posix/FileDescriptor.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using bench::base;
using bench::logBytes;
using bench::sourceRead;
using bench::writeLog;
using korvanta::AuditAction;
using korvanta::AuditEvent;
using korvanta::AuditLog;
using korvanta::Timestamp;

void BM_PlainOpenWriteFsyncClose(benchmark::State& state) {
    const TempFolder folder("korvanta-audit-bench");
    const std::string path = folder.path() + "/plain.jsonl";
    const std::string line = korvanta::encodeLine(sourceRead(1, base()));
    for (auto _ : state) {
        korvanta::posix::FileDescriptor fd(
            ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
        if (!fd ||
            ::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            ::fsync(fd.get()) != 0) {
            state.SkipWithError("plain write failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AuditLogAppend(benchmark::State& state) {
    const TempFolder folder("korvanta-audit-bench");
    AuditLog log(folder.path() + "/Korvanta");
    const AuditEvent event = sourceRead(1, base());
    for (auto _ : state) {
        log.append(event);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AuditLogLoad(benchmark::State& state) {
    const TempFolder folder("korvanta-audit-bench");
    const std::string directory = folder.path() + "/Korvanta";
    AuditLog log(directory);
    writeLog(directory, logBytes(state.range(0)));
    for (auto _ : state) {
        auto events = log.load();
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// Removes the oldest tenth, so every iteration reads, decodes, encodes and rewrites the log
// (temporary file, fsync, rename). Restoring the full log is not timed.
void BM_AuditLogPrune(benchmark::State& state) {
    const TempFolder folder("korvanta-audit-bench");
    const std::string directory = folder.path() + "/Korvanta";
    AuditLog log(directory);
    const std::string bytes = logBytes(state.range(0));
    const Timestamp cutOff = base() + std::chrono::seconds(state.range(0) / 10);
    for (auto _ : state) {
        state.PauseTiming();
        writeLog(directory, bytes);
        state.ResumeTiming();
        if (log.prune(cutOff) != static_cast<std::size_t>(state.range(0) / 10)) {
            state.SkipWithError("prune removed the wrong number of events");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// The common hourly case: nothing has expired, so the file is read and left untouched.
void BM_AuditLogPruneNothingOlder(benchmark::State& state) {
    const TempFolder folder("korvanta-audit-bench");
    const std::string directory = folder.path() + "/Korvanta";
    AuditLog log(directory);
    writeLog(directory, logBytes(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(log.prune(base()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_PlainOpenWriteFsyncClose)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_AuditLogAppend)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_AuditLogLoad)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_AuditLogPrune)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_AuditLogPruneNothingOlder)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
