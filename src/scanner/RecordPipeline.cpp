#include "scanner/RecordPipeline.h"

#include "inventory/NameHeuristics.h"
#include "records/Secret.h"

#include <utility>

namespace korvanta {
namespace {

// A batch is handed over, and made observations are grouped, when this many assignments have
// gathered; a batch is handed over also when it holds this many bytes.
constexpr std::size_t kBatchAssignments = 4096;
constexpr std::size_t kBatchBytes = std::size_t{256} << 10;

struct Copied {
    std::size_t nameAt;
    std::size_t nameSize;
    std::size_t valueAt;
    std::size_t valueSize;
    std::size_t line;
};

} // namespace

struct RecordPipeline::Batch {
    // Names and values side by side; holds values, so wiped after use.
    Secret bytes;
    std::vector<Copied> assignments;
    // Room to make for the records before this batch's, or 0.
    std::size_t reserve = 0;
    // The values' MACs, when the reader made them: it does while the helper is behind.
    std::vector<std::optional<ValueGrouper::Mac>> macs;
    bool hashed = false;
};

namespace {

void valuesOf(const std::string_view bytes, const std::vector<Copied>& assignments,
              std::vector<std::string_view>& values) {
    values.clear();
    for (const Copied& copied : assignments) {
        values.push_back(bytes.substr(copied.valueAt, copied.valueSize));
    }
}

} // namespace

RecordPipeline::RecordPipeline(ValueGrouper& grouper, std::shared_ptr<const ObservedFile> file,
                               bool tracked, HelperThread* helper)
    : grouper_(grouper), file_(std::move(file)), tracked_(tracked),
      helper_(helper != nullptr && helper->started() ? helper : nullptr) {
    pending_.reserve(kBatchAssignments);
    values_.reserve(kBatchAssignments);
}

RecordPipeline::~RecordPipeline() {
    // No batch may be in use once they go.
    if (helper_ != nullptr && !finished_) {
        helper_->cancel();
    }
}

// The risks an assignment has on its own, in the order they are judged.
RiskList RecordPipeline::firstRisks(std::string_view name, std::string_view value) const {
    RiskList risks;
    const bool secretLike = !value.empty() && NameHeuristics::isSecret(name);
    if (secretLike && NameHeuristics::isPublic(name)) {
        risks.push_back(Risk::publicSecret);
    }
    if (secretLike) {
        risks.push_back(Risk::plaintext);
    }
    if (tracked_) {
        risks.push_back(Risk::tracked);
    }
    return risks;
}

void RecordPipeline::makeObservation(std::string_view name, std::string_view value,
                                     std::size_t line) {
    Observation& observation = records_.found.emplace_back(name, file_, line);
    observation.risks = firstRisks(name, value);
    records_.groups.push_back(kNoGroup);
}

void RecordPipeline::make(std::string_view name, std::string_view value, std::size_t line) {
    makeObservation(name, value, line);
    pending_.push_back(grouper_.macOf(value));
    if (pending_.size() >= kBatchAssignments) {
        groupPending();
    }
}

void RecordPipeline::groupPending() {
    grouper_.groupAll(pending_.data(), pending_.size(),
                      [this](std::size_t i, std::uint32_t number, const Uuid& id) {
                          Observation& observation = records_.found[pendingFirst_ + i];
                          observation.valueGroup = id;
                          if (observation.risks.contains(Risk::plaintext)) {
                              records_.secretGroups.push_back(number);
                          } else {
                              records_.groups[pendingFirst_ + i] = number;
                          }
                      });
    pendingFirst_ += pending_.size();
    pending_.clear();
}

void RecordPipeline::makeRoom(std::size_t count) {
    records_.found.reserve(count);
    records_.groups.reserve(count);
    grouper_.reserveMore(count);
}

void RecordPipeline::makeAll(Batch& batch) {
    if (batch.reserve > 0) {
        makeRoom(batch.reserve);
    }
    const std::string_view bytes = batch.bytes.view();
    for (const Copied& copied : batch.assignments) {
        makeObservation(bytes.substr(copied.nameAt, copied.nameSize),
                        bytes.substr(copied.valueAt, copied.valueSize), copied.line);
    }
    // The batch's values are all at hand, so their MACs are made together.
    if (batch.hashed) {
        pending_.swap(batch.macs);
    } else {
        valuesOf(bytes, batch.assignments, values_);
        pending_.resize(values_.size());
        grouper_.macsOf(values_.data(), values_.size(), pending_.data());
    }
    groupPending();
}

void RecordPipeline::add(std::string_view name, std::string_view value, std::size_t line) {
    keys_.add(name);
    ++added_;
    if (helper_ == nullptr) {
        make(name, value, line);
        return;
    }
    Batch& batch = currentBatch();
    std::string& bytes = batch.bytes.buffer();
    const std::size_t nameAt = bytes.size();
    appendWiping(bytes, name);
    appendWiping(bytes, value);
    batch.assignments.push_back({nameAt, name.size(), nameAt + name.size(), value.size(), line});
    if (batch.assignments.size() >= kBatchAssignments || bytes.size() >= kBatchBytes) {
        handOver();
    }
}

void RecordPipeline::reserve(std::size_t count) {
    keys_.reserve(count);
    if (helper_ == nullptr) {
        makeRoom(count);
        return;
    }
    currentBatch().reserve = count;
}

RecordPipeline::Batch& RecordPipeline::currentBatch() {
    if (current_ != nullptr) {
        return *current_;
    }
    {
        const std::lock_guard guard(idleLock_);
        if (!idle_.empty()) {
            current_ = idle_.back();
            idle_.pop_back();
            return *current_;
        }
    }
    batches_.push_back(std::make_unique<Batch>());
    current_ = batches_.back().get();
    {
        const std::lock_guard guard(idleLock_);
        idle_.reserve(batches_.size());
    }
    // The bytes grow through appendWiping, which keeps their pages out of core files; a batch
    // is used again, so each grows once.
    current_->assignments.reserve(kBatchAssignments);
    return *current_;
}

void RecordPipeline::handOver() {
    Batch* batch = std::exchange(current_, nullptr);
    if (helper_->saturated()) {
        // Rather than wait for the helper, the reader hashes this batch's values itself.
        valuesOf(batch->bytes.view(), batch->assignments, readerValues_);
        batch->macs.resize(readerValues_.size());
        grouper_.macsOf(readerValues_.data(), readerValues_.size(), batch->macs.data());
        batch->hashed = true;
    }
    try {
        helper_->post([this, batch] {
            makeAll(*batch);
            recycle(batch);
        });
    } catch (...) {
        recycle(batch);
        throw;
    }
}

void RecordPipeline::recycle(Batch* batch) noexcept {
    // Past the end nothing has been written since the last wipe: a buffer that grew left its
    // old storage wiped.
    std::string& bytes = batch->bytes.buffer();
    wipe(bytes.data(), bytes.size());
    bytes.clear();
    batch->assignments.clear();
    batch->reserve = 0;
    batch->macs.clear();
    batch->hashed = false;
    const std::lock_guard guard(idleLock_);
    // Room for every batch was made when it was, so this cannot throw.
    idle_.push_back(batch);
}

FileRecordSet RecordPipeline::finish() {
    if (helper_ != nullptr) {
        if (current_ != nullptr) {
            handOver();
        }
        helper_->wait();
    } else {
        groupPending();
    }
    finished_ = true;
    records_.keys = std::move(keys_);
    return std::move(records_);
}

} // namespace korvanta
