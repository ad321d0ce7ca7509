#include "inventory/Observation.h"

#include <algorithm>

namespace korvanta {
namespace {

const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

} // namespace

RiskList::RiskList(std::initializer_list<Risk> risks) {
    for (const Risk risk : risks) {
        push_back(risk);
    }
}

RiskList::RiskList(const std::vector<Risk>& risks) {
    for (const Risk risk : risks) {
        push_back(risk);
    }
}

bool RiskList::contains(Risk risk) const noexcept {
    return std::find(begin(), end(), risk) != end();
}

void RiskList::push_back(Risk risk) {
    if (!contains(risk) && size_ < items_.size()) {
        items_[size_++] = risk;
    }
}

bool RiskList::operator==(const RiskList& other) const noexcept {
    return std::equal(begin(), end(), other.begin(), other.end());
}

bool RiskList::operator==(const std::vector<Risk>& other) const noexcept {
    return std::equal(begin(), end(), other.begin(), other.end());
}

Observation::Observation(std::string name_, std::string source, std::size_t line_, RiskList risks_,
                         std::string fingerprint, std::optional<Uuid> group)
    : name(std::move(name_)), file(std::make_shared<const ObservedFile>(
                                  ObservedFile{std::move(source), std::move(fingerprint), {}})),
      line(line_), risks(risks_), valueGroup(group) {}

Observation::Observation(std::string name_, std::shared_ptr<const ObservedFile> file_,
                         std::size_t line_)
    : name(std::move(name_)), file(std::move(file_)), line(line_) {}

const std::string& Observation::source() const noexcept {
    return file ? file->path : emptyText();
}

const std::string& Observation::fingerprint() const noexcept {
    return file ? file->fingerprint : emptyText();
}

const std::string& Observation::findingBase() const noexcept {
    return file ? file->findingBase : emptyText();
}

std::string Observation::id() const {
    std::string text;
    const std::string number = std::to_string(line);
    text.reserve(source().size() + number.size() + name.size() + 2);
    text.append(source()).append(":").append(number).append(":").append(name);
    return text;
}

bool Observation::operator==(const Observation& other) const {
    const bool sameFile =
        file == other.file || (file && other.file && *file == *other.file) ||
        (source().empty() && other.source().empty() && fingerprint().empty() &&
         other.fingerprint().empty() && findingBase().empty() && other.findingBase().empty());
    return sameFile && name == other.name && line == other.line && risks == other.risks &&
           valueGroup == other.valueGroup && findingFingerprint == other.findingFingerprint;
}

} // namespace korvanta
