#pragma once

#include "model/AppModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The open panel of a benchmark: always answers with the one folder it was given.
class FixedPanel final : public korvanta::SourcePanel {
public:
    explicit FixedPanel(std::string path) : path_(std::move(path)) {}
    std::optional<std::vector<std::string>> chooseSources(std::string_view,
                                                          std::string_view) override {
        return std::vector<std::string>{path_};
    }

private:
    std::string path_;
};
