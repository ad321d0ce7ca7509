#include "scanner/RecordPipeline.h"

#include "inventory/NameHeuristics.h"
#include "inventory/ValueShapes.h"
#include "records/LargeReserve.h"
#include "records/Secret.h"

#include <utility>

namespace korvanta {
namespace {

// A batch is handed over, and made observations are grouped, when this many assignments have
// gathered; a batch is handed over also when it holds this many bytes.
constexpr std::size_t kBatchAssignments = 4096;
constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
// A key id and its secret pair up when at most this many lines apart.
constexpr std::size_t kPairLines = 5;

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

// The values to group: a trivial value stands as the empty one, which forms no group.
std::string_view groupable(std::string_view value) {
    return ValueShapes::isTrivial(value) ? std::string_view{} : value;
}

void valuesOf(const std::string_view bytes, const std::vector<Copied>& assignments,
              std::vector<std::string_view>& values) {
    values.clear();
    for (const Copied& copied : assignments) {
        values.push_back(groupable(bytes.substr(copied.valueAt, copied.valueSize)));
    }
}

} // namespace

RecordPipeline::RecordPipeline(ValueGrouper& grouper, std::shared_ptr<const ObservedFile> file,
                               bool tracked, HelperThread* helper, bool templateFile)
    : grouper_(grouper), file_(std::move(file)), tracked_(tracked), template_(templateFile),
      helper_(helper != nullptr && helper->started() && !templateFile ? helper : nullptr) {
    pending_.reserve(kBatchAssignments);
    values_.reserve(kBatchAssignments);
}

RecordPipeline::~RecordPipeline() {
    // No batch may be in use once they go.
    if (helper_ != nullptr && !finished_) {
        helper_->cancel();
    }
}

// The risks of an assignment that holds a credential or not, in the order they are judged.
RiskList RecordPipeline::firstRisks(std::string_view name, bool credential) const {
    RiskList risks;
    if (credential && NameHeuristics::isPublic(name)) {
        risks.push_back(Risk::publicSecret);
    }
    if (credential) {
        risks.push_back(Risk::plaintext);
    }
    if (tracked_) {
        risks.push_back(Risk::tracked);
    }
    return risks;
}

void RecordPipeline::makeObservation(std::string_view name, std::string_view value,
                                     std::size_t line) {
    const ValueShapes::Match shape = ValueShapes::match(value);
    const bool byShape = shape && (shape.role == ValueShapes::Role::alone ||
                                   shape.role == ValueShapes::Role::anchor);
    const bool byName = !template_ && !value.empty() && NameHeuristics::isSecret(name) &&
                        !ValueShapes::isPlaceholder(name, value);
    Observation& observation = records_.found.emplace_back(name, file_, line);
    observation.risks = firstRisks(name, byShape || byName);
    // Every format number fits the record's seven bits (checked beside ValueShapes' table), so
    // the mask drops nothing.
    observation.format = (byShape ? shape.format : ValueShapes::kNone) & 0x7FU;
    observation.inTemplate = template_;
    records_.groups.push_back(kNoGroup);
    if (shape && shape.role != ValueShapes::Role::alone) {
        pair(records_.found.size() - 1, shape, line);
    }
}

// Pairs a key id with a secret of its kind a few lines away: both are then credentials.
void RecordPipeline::pair(std::size_t index, const ValueShapes::Match& shape, std::size_t line) {
    std::erase_if(unpaired_,
                  [line](const Unpaired& each) { return each.line + kPairLines < line; });
    const bool secret = shape.role == ValueShapes::Role::withAnchor;
    for (const Unpaired& each : unpaired_) {
        const bool partner = each.shape.kind == shape.kind &&
                             (each.shape.role == ValueShapes::Role::withAnchor) != secret;
        if (partner) {
            markCredential(each.index, each.shape.format);
            markCredential(index, shape.format);
        }
    }
    unpaired_.push_back({index, line, shape});
}

void RecordPipeline::markCredential(std::size_t index, ValueShapes::Format format) {
    Observation& observation = records_.found[index];
    if (observation.format == ValueShapes::kNone) {
        observation.format = format & 0x7FU;
    }
    if (observation.hasRisk(Risk::plaintext)) {
        return;
    }
    observation.risks = firstRisks(observation.name, true);
    // Grouped already: its value's group now holds a secret.
    if (index < pendingFirst_ && records_.groups[index] != kNoGroup) {
        records_.secretGroups.push_back(records_.groups[index]);
        records_.groups[index] = kNoGroup;
    }
}

void RecordPipeline::make(std::string_view name, std::string_view value, std::size_t line) {
    makeObservation(name, value, line);
    pending_.push_back(grouper_.macOf(groupable(value)));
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
    reserveLarge(records_.found, count);
    reserveLarge(records_.groups, count);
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
    if (template_) {
        // A template lists only credentials by format; the rest of it is placeholders.
        const ValueShapes::Match shape = ValueShapes::match(value);
        if (!shape || shape.role == ValueShapes::Role::onlyInPair ||
            shape.role == ValueShapes::Role::withAnchor) {
            return;
        }
    }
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
