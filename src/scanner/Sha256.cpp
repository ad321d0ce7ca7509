/*
 * Computes SHA-256 through OpenSSL's EVP interface. The constructor allocates and starts a
 * context, update() feeds it bytes in pieces of any size, and hex() ends the computation, after
 * which the object takes no more data.
 */
#include "scanner/Sha256.h"

#include "records/GuardError.h"

#include <openssl/evp.h>

namespace korvanta {

void Sha256::Deleter::operator()(evp_md_ctx_st* context) const noexcept {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    // When starting fails after the allocation, context_ is already constructed, so the throw
    // still frees it.
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw GuardError(GuardError::Kind::unsafeFile);
    }
}

// A moved-from object holds a null context and may only be assigned to or destroyed.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3F becomes "3f".
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 0x0F]);
    }
    return text;
}

std::string Sha256::hexOf(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex();
}

} // namespace korvanta
