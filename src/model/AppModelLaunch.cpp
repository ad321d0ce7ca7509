#include "model/AppModel.h"

#include <filesystem>
#include <utility>

namespace korvanta {

std::optional<pid_t> AppModel::processId() const {
    if (!process_) {
        return std::nullopt;
    }
    return process_->pid();
}

void AppModel::setLaunchStatus(std::optional<std::string> status) {
    if (launchStatus_ != status) {
        launchStatus_ = std::move(status);
        emit launchStatusChanged();
    }
}

void AppModel::launch(const std::string& executable, const std::string& directory,
                      std::vector<std::string> arguments, const std::string& project,
                      EnvironmentScope scope) {
    if (process_ || authenticating_) {
        return;
    }
    if (demo_) {
        setError("Demo mode never launches processes or reads your keyring.");
        return;
    }
    // The executable is checked before anyone is asked to authenticate.
    if (auto checked = launchService_.check(executable); !checked) {
        setError(checked.error());
        return;
    }
    LaunchRequest request{executable, directory, std::move(arguments),
                          project,    scope,     launchStreams_};
    authenticate(
        "Launch a process with this project's environment variables.",
        [this, executable](const Failure& failure) {
            launchService_.authenticationEnded(executable, failure);
        },
        [this, request = std::move(request)](std::optional<Failure> failure) {
            if (failure) {
                showAuthenticationFailure(std::move(*failure));
                return;
            }
            continueLaunch(request);
        });
}

void AppModel::continueLaunch(const LaunchRequest& request) {
    // A process started meanwhile (by an earlier prompt's answer) is the one followed.
    if (process_) {
        return;
    }
    auto started = launchService_.start(request, variables_);
    if (!started) {
        setError(started.error());
        return;
    }
    process_.emplace(std::move(started->process));
    lastTermination_.reset();
    processExecutable_ = request.executable;
    exitNotifier_ = std::make_unique<QSocketNotifier>(process_->pidfd(), QSocketNotifier::Read);
    connect(exitNotifier_.get(), &QSocketNotifier::activated, this, [this] { processEnded(); });
    emit processChanged();
    setShowingLaunch(false);
    const std::string fileName = std::filesystem::path(request.executable).filename().string();
    setLaunchStatus("Running " + fileName + " · PID " + std::to_string(process_->pid()));
    // A process that has started keeps running and stays followed.
    if (auto confirmed = launchService_.confirm(request, started->delivered, process_->pid());
        !confirmed) {
        setError(confirmed.error());
    }
}

void AppModel::processEnded() {
    if (!process_) {
        return;
    }
    std::optional<process::Termination> termination;
    try {
        termination = process_->tryWait();
    } catch (const std::exception& failure) {
        // The process can no longer be observed (reaped elsewhere): stop watching it rather
        // than wake up again and again on a descriptor that stays readable.
        forgetProcess();
        setLaunchStatus(std::nullopt);
        setError(failureOf(failure, Failure::Kind::launch));
        return;
    }
    if (!termination) {
        // A wake-up without an ended process; keep watching.
        return;
    }
    const pid_t pid = process_->pid();
    lastTermination_ = *termination;
    forgetProcess();
    // A signal death reports the signal's number, as an exit reports its code.
    const int status = termination->status;
    setLaunchStatus("Process exited with status " + std::to_string(status) + ".");
    if (auto recorded = launchService_.recordExit(processExecutable_, pid, status); !recorded) {
        setError(recorded.error());
    }
}

void AppModel::forgetProcess() {
    exitNotifier_.reset();
    process_.reset();
    emit processChanged();
}

void AppModel::stopProcess() {
    if (process_) {
        if (const std::error_code code = process_->terminate()) {
            setError(code.message());
        }
    }
}

void AppModel::dismissLaunchStatus() {
    if (!process_) {
        setLaunchStatus(std::nullopt);
    }
}

} // namespace korvanta
