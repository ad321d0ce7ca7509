// Our SHA-256 gives the published digests of the standard's examples, and the cryptography
// library's digest for messages of every length near the block boundaries, however the message
// is split into updates.
#include "scanner/Sha256Stream.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {
namespace {

std::string hexOf(const Sha256Stream::Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::string libraryHexOf(std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest, &length, EVP_sha256(), nullptr),
              1);
    Sha256Stream::Digest bytes{};
    EXPECT_EQ(length, bytes.size());
    std::copy(digest, digest + bytes.size(), bytes.begin());
    return hexOf(bytes);
}

// Feeds `message` in pieces of the sizes `random` draws (up to `largest` bytes each).
std::string streamedHexOf(std::string_view message, std::mt19937& random, std::size_t largest) {
    Sha256Stream stream;
    std::uniform_int_distribution<std::size_t> piece(0, largest);
    while (!message.empty()) {
        const std::size_t size = std::min(piece(random), message.size());
        stream.update(message.substr(0, size));
        message.remove_prefix(size);
    }
    return hexOf(stream.finish());
}

TEST(Sha256Stream, GivesThePublishedDigests) {
    struct Case {
        std::string message;
        std::string_view digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding's length no longer fits, so a second block follows.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    std::mt19937 random(20261218);
    for (const Case& c : cases) {
        Sha256Stream whole;
        whole.update(c.message);
        EXPECT_EQ(hexOf(whole.finish()), c.digest) << c.message.size() << " bytes at once";
        EXPECT_EQ(streamedHexOf(c.message, random, 200), c.digest)
            << c.message.size() << " bytes in pieces";
    }
}

TEST(Sha256Stream, EqualsTheLibraryForEveryLengthAndSplit) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 200; ++length) {
        lengths.push_back(length);
    }
    std::uniform_int_distribution<std::size_t> longer(201, 20000);
    for (int i = 0; i < 40; ++i) {
        lengths.push_back(longer(random));
    }
    for (const std::size_t length : lengths) {
        std::string message(length, '\0');
        for (char& c : message) {
            c = static_cast<char>(byte(random));
        }
        const std::string expected = libraryHexOf(message);
        Sha256Stream whole;
        whole.update(message);
        ASSERT_EQ(hexOf(whole.finish()), expected) << length << " bytes at once";
        ASSERT_EQ(streamedHexOf(message, random, 70), expected) << length << " bytes in pieces";
    }
}

// A copy goes on from the state it was copied in, and the original is unchanged by it.
TEST(Sha256Stream, ACopyGoesOnFromWhereItWasMade) {
    Sha256Stream prefix;
    prefix.update(std::string(100, 'p'));
    Sha256Stream first = prefix;
    first.update("first");
    Sha256Stream second = prefix;
    second.update("second");
    EXPECT_EQ(hexOf(first.finish()), libraryHexOf(std::string(100, 'p') + "first"));
    EXPECT_EQ(hexOf(second.finish()), libraryHexOf(std::string(100, 'p') + "second"));
    EXPECT_EQ(prefix.bytesFed(), 100U);
    EXPECT_EQ(hexOf(prefix.finish()), libraryHexOf(std::string(100, 'p')));
}

// Where the processor has SHA instructions, compress() uses them: on random states and blocks
// they give what the portable compression gives. (Elsewhere both calls are the portable one,
// which the digests above check.)
TEST(Sha256Stream, TheProcessorsCompressionEqualsThePortableOne) {
    if (!Sha256Stream::hardwareCompression()) {
        GTEST_SKIP() << "this processor has no SHA instructions";
    }
    std::mt19937 random(20261218);
    for (int round = 0; round < 2000; ++round) {
        Sha256Stream::State hardware{};
        for (auto& word : hardware) {
            word = static_cast<std::uint32_t>(random());
        }
        std::array<unsigned char, Sha256Stream::kBlockBytes> block{};
        for (auto& byte : block) {
            byte = static_cast<unsigned char>(random());
        }
        Sha256Stream::State portable = hardware;
        Sha256Stream::compress(hardware, block.data());
        Sha256Stream::compressPortably(portable, block.data());
        ASSERT_EQ(hardware, portable) << "round " << round;
    }
}

} // namespace
} // namespace korvanta
