#include "inventory/Observation.h"

#include "records/Hex.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace korvanta {
namespace {

const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

} // namespace

ObservedName::ObservedName(std::string_view text) {
    if (text.size() <= kInPlace) {
        std::memcpy(text_, text.data(), text.size());
        size_ = static_cast<std::uint8_t>(text.size());
        return;
    }
    const std::size_t length = text.size();
    char* block = new char[sizeof length + length];
    std::memcpy(block, &length, sizeof length);
    std::memcpy(block + sizeof length, text.data(), length);
    std::memcpy(text_, &block, sizeof block);
    size_ = kOnHeap;
}

ObservedName::ObservedName(ObservedName&& other) noexcept : size_(other.size_) {
    std::memcpy(text_, other.text_, sizeof text_);
    other.size_ = 0;
}

ObservedName& ObservedName::operator=(const ObservedName& other) {
    if (this != &other) {
        *this = ObservedName(other);
    }
    return *this;
}

ObservedName& ObservedName::operator=(ObservedName&& other) noexcept {
    if (this != &other) {
        release();
        std::memcpy(text_, other.text_, sizeof text_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

char* ObservedName::heap() const noexcept {
    char* block = nullptr;
    std::memcpy(&block, text_, sizeof block);
    return block;
}

void ObservedName::release() noexcept {
    if (!inPlace()) {
        delete[] heap();
    }
    size_ = 0;
}

std::string_view ObservedName::heapView() const noexcept {
    const char* block = heap();
    std::size_t length = 0;
    std::memcpy(&length, block, sizeof length);
    return {block + sizeof length, length};
}

std::ostream& operator<<(std::ostream& out, const ObservedName& name) {
    return out << name.view();
}

std::optional<FindingFingerprint> FindingFingerprint::fromHex(std::string_view text) noexcept {
    if (text.size() != kHexSize) {
        return std::nullopt;
    }
    Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hex::digitValue(text[2 * i]);
        const int low = hex::digitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return FindingFingerprint(bytes);
}

std::string FindingFingerprint::hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (empty()) {
        return {};
    }
    std::string text(kHexSize, '\0');
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        text[2 * i] = kDigits[bytes_[i] >> 4];
        text[2 * i + 1] = kDigits[bytes_[i] & 0x0F];
    }
    return text;
}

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

bool RiskList::operator==(const RiskList& other) const noexcept {
    return std::equal(begin(), end(), other.begin(), other.end());
}

bool RiskList::operator==(const std::vector<Risk>& other) const noexcept {
    return std::equal(begin(), end(), other.begin(), other.end());
}

Observation::Observation(std::string_view name_, std::string source, std::size_t line_,
                         RiskList risks_, std::string fingerprint, std::optional<Uuid> group)
    : name(name_), file(std::make_shared<const ObservedFile>(
                       ObservedFile{std::move(source), std::move(fingerprint), {}})),
      line(line_), risks(risks_), valueGroup(group) {}

Observation::Observation(std::string_view name_, std::shared_ptr<const ObservedFile> file_,
                         std::size_t line_)
    : name(name_), file(std::move(file_)), line(line_) {}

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
           valueGroup == other.valueGroup && findingFingerprint == other.findingFingerprint &&
           format == other.format && inTemplate == other.inTemplate;
}

} // namespace korvanta
