#pragma once

#include "model/AppModel.h"
#include "records/VariableMetadata.h"

#include <QCoreApplication>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace korvanta::cli {

// The application model for one command, with the application object its timers, notifiers
// and queued calls need. The store is the one the window uses (see AppModel's environment).
class ModelSession {
public:
    explicit ModelSession(AppEnvironment environment);
    ModelSession(const ModelSession&) = delete;
    ModelSession& operator=(const ModelSession&) = delete;

    AppModel& model() { return model_; }

private:
    int argc_ = 1;
    char name_[9] = "korvanta";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication application_;
    AppModel model_;
};

// Writes the model's failure (its error, else the activity log's failure) and returns the
// failure exit status.
int modelFailure(const AppModel& model, std::ostream& err);

// A scope named in any case: Development, Preview or Production.
std::optional<EnvironmentScope> parseScope(std::string_view text);

// ASCII lower case, for names the command line accepts in any case.
std::string lowered(std::string_view text);

} // namespace korvanta::cli
