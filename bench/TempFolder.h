#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

// A private temporary folder under $TMPDIR (or /tmp) for one benchmark program, removed with
// everything in it when the object goes away.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = (base != nullptr && base[0] == '/' ? std::string(base) : "/tmp") +
                              "/" + prefix + ".XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("could not create a temporary folder");
        }
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};
