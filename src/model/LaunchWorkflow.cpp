/*
 * Starts a process with one project's variables in its environment, follows it until it ends and
 * records the steps in the audit log. launch checks the executable and asks for authentication,
 * whose callback goes on to continueLaunch; that reads the values, starts the process and watches
 * its pidfd. When the descriptor wakes the event loop, processEnded collects the result and
 * forgetProcess clears the state. process_ ties these together: while it is set, no other launch
 * begins.
 */
#include "launch/LaunchPlan.h"
#include "model/AppModel.h"
#include "model/Failure.h"
#include "records/GuardError.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvanta {
namespace {

constexpr const char* kLaunchFailed = "Launch did not finish; check process status";

// The current user's home folder from the account database, else $HOME.
std::string homeFolder() {
    // getpwuid_r puts the strings that `entry` points to in this buffer, so the folder must be
    // copied into the returned string before the buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call also returns 0 when the user has no entry, leaving `found` null, so both have to be
    // checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    const char* home = std::getenv("HOME");
    return home ? home : "/";
}

std::string placeDetail(const std::string& project, EnvironmentScope scope) {
    return project + " / " + std::string(scopes::rawValue(scope));
}

} // namespace

std::optional<pid_t> AppModel::processId() const {
    if (!process_) {
        return std::nullopt;
    }
    return process_->pid();
}

void AppModel::setLaunchStatus(std::optional<std::string> status) {
    // Setting the same status again emits nothing, so listeners hear of real changes only.
    if (launchStatus_ != status) {
        launchStatus_ = std::move(status);
        emit launchStatusChanged();
    }
}

void AppModel::launch(const std::string& executable, const std::string& directory,
                      std::vector<std::string> arguments, const std::string& project,
                      EnvironmentScope scope) {
    // A launch asked for while a process is followed or a prompt is open is dropped without an
    // error.
    if (process_ || authenticating_) {
        return;
    }
    if (demo_) {
        setError("Demo mode never launches processes or reads your keyring.");
        return;
    }
    // The executable is checked before anyone is asked to authenticate.
    try {
        LaunchPlan::checkExecutable(executable);
    } catch (const std::exception& failure) {
        try {
            record(AuditAction::failed, executable, kLaunchFailed);
        } catch (const std::exception&) {
            // The check's failure is the one the user sees.
        }
        setError(describeFailure(failure));
        return;
    }
    // The callback holds its own copies of the strings, because the references passed to launch
    // may no longer be valid when the answer arrives.
    authenticate("Launch a process with this project's environment variables.",
                 [this, executable, directory, arguments = std::move(arguments), project,
                  scope](std::optional<std::string> failure) {
                     if (failure) {
                         try {
                             record(AuditAction::failed, executable, kLaunchFailed);
                         } catch (const std::exception&) {
                             // The authentication's failure is the one the user sees.
                         }
                         setError(std::move(*failure));
                         return;
                     }
                     continueLaunch(executable, directory, arguments, project, scope);
                 });
}

void AppModel::continueLaunch(const std::string& executable, const std::string& directory,
                              const std::vector<std::string>& arguments, const std::string& project,
                              EnvironmentScope scope) {
    // A process started meanwhile (by an earlier prompt's answer) is the one followed.
    if (process_) {
        return;
    }
    try {
        // These are copies of the metadata, so the list recorded after the start describes what
        // was selected here, even if variables_ changes in between.
        std::vector<VariableMetadata> selected;
        for (const VariableMetadata& variable : variables_) {
            if (variable.project == project && variable.scope == scope) {
                selected.push_back(variable);
            }
        }
        // The request is recorded before any value is read from the vault. If recording throws,
        // the launch ends here with no value read and no process started.
        record(AuditAction::launchRequested, executable,
               placeDetail(project, scope) + "; " + std::to_string(selected.size()) + " variables");

        std::vector<LaunchPlan::Variable> variables;
        variables.reserve(selected.size());
        for (const VariableMetadata& variable : selected) {
            variables.emplace_back(variable, vault_->value(variable.id));
        }

        process::LaunchSpec spec;
        spec.executable = executable;
        spec.directory = directory;
        spec.arguments = arguments;
        spec.environment = LaunchPlan::environment(variables, project, scope, homeFolder());
        spec.streams = launchStreams_;
        auto outcome = process::ProcessLauncher::start(spec);
        // The launcher returns an error code rather than throwing. Throwing it here sends it
        // through the same handler as the other failures, which records and shows it.
        if (auto* code = std::get_if<std::error_code>(&outcome)) {
            throw std::system_error(*code);
        }
        // Stored before the steps that follow, so if one of them throws, such as the final record,
        // the process is still followed and can be stopped.
        process_.emplace(std::move(std::get<process::LaunchedProcess>(outcome)));
        lastTermination_.reset();
        processExecutable_ = executable;
        // A pidfd becomes readable when its process ends, so the exit arrives through the event
        // loop and no thread has to wait for it.
        exitNotifier_ = std::make_unique<QSocketNotifier>(process_->pidfd(), QSocketNotifier::Read);
        connect(exitNotifier_.get(), &QSocketNotifier::activated, this, [this] { processEnded(); });
        emit processChanged();
        setShowingLaunch(false);
        const std::string fileName = std::filesystem::path(executable).filename().string();
        // For /usr/bin/env with PID 42 this reads "Running env · PID 42".
        setLaunchStatus("Running " + fileName + " · PID " + std::to_string(process_->pid()));

        // Lists the name, id and update time of each variable, but never its value, because the
        // text goes into the audit record. It stays empty when nothing was selected.
        std::string delivered;
        for (const VariableMetadata& variable : selected) {
            if (!delivered.empty()) {
                delivered += ", ";
            }
            delivered += variable.name + " [" + variable.id.toString() + ", " +
                         iso8601(variable.updatedAt) + "]";
        }
        record(AuditAction::launched, executable,
               placeDetail(project, scope) + "; delivered " + delivered, process_->pid());
    } catch (const std::exception& failure) {
        // A process that has started keeps running and stays followed.
        try {
            record(AuditAction::failed, executable, kLaunchFailed);
        } catch (const std::exception&) {
            // The failure that ended the launch is the one the user sees.
        }
        std::string message = describeFailure(failure);
        // A system error is shown by its code's message alone, without the extra text what() can
        // carry.
        if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
            message = system->code().message();
        }
        setError(std::move(message));
    }
}

void AppModel::processEnded() {
    if (!process_) {
        return;
    }
    std::optional<process::Termination> termination;
    try {
        // An empty result means the process has not ended, while an exception means it can't be
        // waited for; the two are handled differently below.
        termination = process_->tryWait();
    } catch (const std::exception& failure) {
        // The process can no longer be observed (reaped elsewhere): stop watching it rather
        // than wake up again and again on a descriptor that stays readable.
        forgetProcess();
        setLaunchStatus(std::nullopt);
        setError(describeFailure(failure));
        return;
    }
    if (!termination) {
        // A wake-up without an ended process; keep watching.
        return;
    }
    // The PID is read now because forgetProcess destroys process_, and the audit record below
    // still needs it.
    const pid_t pid = process_->pid();
    // Set before forgetProcess emits processChanged, so a listener that reacts to the signal
    // already finds how the process ended.
    lastTermination_ = *termination;
    forgetProcess();
    // A signal death reports the signal's number, as an exit reports its code.
    const int status = termination->status;
    // A process ended by SIGTERM, signal 15 on Linux, shows status 15, as one that exits with code
    // 15 does.
    setLaunchStatus("Process exited with status " + std::to_string(status) + ".");
    try {
        // processExecutable_ is still set here, as forgetProcess leaves it alone. A failure to
        // record is shown, but the process is already forgotten and its exit status stays on
        // display.
        record(AuditAction::exited, processExecutable_, "Exit status " + std::to_string(status),
               static_cast<std::int32_t>(pid));
    } catch (const std::exception& failure) {
        setError(describeFailure(failure));
    }
}

void AppModel::forgetProcess() {
    // The notifier goes first, since it watches the descriptor obtained from process_. The signal
    // comes last, so listeners find processId() empty.
    exitNotifier_.reset();
    process_.reset();
    emit processChanged();
}

void AppModel::stopProcess() {
    if (process_) {
        // This only asks the process to end. process_ stays set until processEnded sees the exit,
        // so a new launch is still refused until then.
        if (const std::error_code code = process_->terminate()) {
            setError(code.message());
        }
    }
}

void AppModel::dismissLaunchStatus() {
    // While a process is followed its "Running" line can't be dismissed; only the text left after
    // it has ended can.
    if (!process_) {
        setLaunchStatus(std::nullopt);
    }
}

} // namespace korvanta
