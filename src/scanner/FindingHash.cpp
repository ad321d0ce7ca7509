// The low-level SHA-256 context can be copied by value, which makes each fingerprint a copy
// of the state after the path instead of hashing the path again.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "scanner/FindingHash.h"

#include <charconv>
#include <openssl/sha.h>

namespace korvanta {

struct FindingHash::State {
    SHA256_CTX context{};
};

FindingHash::FindingHash(std::string_view findingPath) : afterPath_(std::make_unique<State>()) {
    static constexpr char kNul = '\0';
    SHA256_Init(&afterPath_->context);
    SHA256_Update(&afterPath_->context, findingPath.data(), findingPath.size());
    SHA256_Update(&afterPath_->context, &kNul, 1);
}

FindingHash::FindingHash(FindingHash&&) noexcept = default;
FindingHash& FindingHash::operator=(FindingHash&&) noexcept = default;
FindingHash::~FindingHash() = default;

FindingFingerprint FindingHash::of(std::string_view name, std::size_t count) const {
    static constexpr char kNul = '\0';
    SHA256_CTX context = afterPath_->context;
    SHA256_Update(&context, name.data(), name.size());
    SHA256_Update(&context, &kNul, 1);
    char number[24];
    const auto end = std::to_chars(number, number + sizeof number, count).ptr;
    SHA256_Update(&context, number, static_cast<std::size_t>(end - number));
    FindingFingerprint::Bytes digest{};
    static_assert(sizeof digest == SHA256_DIGEST_LENGTH);
    SHA256_Final(digest.data(), &context);
    return FindingFingerprint(digest);
}

} // namespace korvanta
