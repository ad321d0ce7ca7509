#pragma once

#include "inventory/Observation.h"
#include "inventory/ValueShapes.h"
#include "scanner/FileRecords.h"
#include "scanner/HelperThread.h"
#include "scanner/ValueGroups.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace korvanta {

// What one file's assignments amount to, in file order.
struct FileRecordSet {
    std::vector<Observation> found;
    // The name of each observation.
    NameKeys keys;
    // By observation, the number of its value group as the shared-value pass needs it: kNoGroup
    // without a value, and for a plaintext secret, which that pass never changes.
    std::vector<std::uint32_t> groups;
    // The groups whose value a plaintext secret of the file holds, possibly repeated.
    std::vector<std::uint32_t> secretGroups;
};

// Makes the records of one file's assignments while the file is read, and puts their values
// into groups a batch at a time. With a helper thread, the reader keys each name and copies it
// and its value into a batch, and the helper judges the names and makes the observations, and
// hashes (sixteen side by side where the processor allows) and groups the values of each full
// batch, so that this work overlaps reading and parsing the file; the records are the same either
// way. The copies are wiped as soon as their batch is done.
//
// One reader calls add, reserve and finish. Going away before finish stops the helper's work.
class RecordPipeline {
public:
    // A template file's pipeline keeps only assignments whose value has a credential's format.
    RecordPipeline(ValueGrouper& grouper, std::shared_ptr<const ObservedFile> file, bool tracked,
                   HelperThread* helper, bool templateFile = false);
    ~RecordPipeline();
    RecordPipeline(const RecordPipeline&) = delete;
    RecordPipeline& operator=(const RecordPipeline&) = delete;

    void add(std::string_view name, std::string_view value, std::size_t line);
    // Makes room for this many records in all, so that a large file grows them once.
    void reserve(std::size_t count);
    // How many assignments have been added.
    std::size_t size() const noexcept { return added_; }
    // Waits for the batches handed over and returns the records; rethrows what stopped the
    // helper.
    FileRecordSet finish();

private:
    struct Batch;

    RiskList firstRisks(std::string_view name, bool credential) const;
    void pair(std::size_t index, const ValueShapes::Match& shape, std::size_t line);
    void markCredential(std::size_t index, ValueShapes::Format format);
    void makeObservation(std::string_view name, std::string_view value, std::size_t line);
    void make(std::string_view name, std::string_view value, std::size_t line);
    void makeAll(Batch& batch);
    void makeRoom(std::size_t count);
    void groupPending();
    Batch& currentBatch();
    void handOver();
    void recycle(Batch* batch) noexcept;

    // The reader and the helper each write their own members below, which start on cache
    // lines of their own so that neither thread's writes slow the other's.
    static constexpr std::size_t kCacheLine = 64;

    // Read by both, written before the helper starts.
    ValueGrouper& grouper_;
    std::shared_ptr<const ObservedFile> file_;
    bool tracked_;
    bool template_;
    HelperThread* helper_;

    // The reader's: the keys of the names, and the batch being filled.
    alignas(kCacheLine) NameKeys keys_;
    std::size_t added_ = 0;
    bool finished_ = false;
    // Every batch made so far; those not in `idle_` are being filled or wait for the helper.
    std::vector<std::unique_ptr<Batch>> batches_;
    Batch* current_ = nullptr;
    // The values of a batch the reader hashes itself.
    std::vector<std::string_view> readerValues_;

    // The maker's (the helper, when there is one, until finish): the records, and the MACs of
    // the last observations made, not yet grouped; the first is that of
    // records_.found[pendingFirst_].
    alignas(kCacheLine) FileRecordSet records_;
    std::vector<std::optional<ValueGrouper::Mac>> pending_;
    std::size_t pendingFirst_ = 0;
    // The values of the batch being made, in its bytes.
    std::vector<std::string_view> values_;
    // Key ids and secrets of the last few lines that may still pair up.
    struct Unpaired {
        std::size_t index;
        std::size_t line;
        ValueShapes::Match shape;
    };
    std::vector<Unpaired> unpaired_;

    // Batches given back by the helper.
    alignas(kCacheLine) std::mutex idleLock_;
    std::vector<Batch*> idle_;
};

} // namespace korvanta
