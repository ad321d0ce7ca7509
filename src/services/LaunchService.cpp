/*
 * Starts a program with the stored variables of one project and scope, and writes an activity
 * record at each stage. start() hands the work to launch(), which reports every problem by
 * throwing; start() catches it, records the failed launch and returns a Failure. The caller then
 * passes the delivered variables and the process ID to confirm(), and later the exit status to
 * recordExit(). The activity service and the store are held by reference, so both must outlive
 * this object.
 */
#include "services/LaunchService.h"

#include "launch/LaunchPlan.h"
#include "records/Counted.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <utility>

namespace korvanta {
namespace {

// Also recorded when confirm() fails, at which point the program is already running, so the text
// doesn't say that nothing was started.
constexpr const char* kLaunchFailed = "Launch did not finish; check process status";

// The current user's home folder from the account database, else $HOME.
std::string homeFolder() {
    // getpwuid_r puts the strings of `entry` into this buffer, so pw_dir is valid only while the
    // buffer lives; returning it as std::string copies it in time.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an account entry gives a return of 0 with `found` null, so both are tested
    // before pw_dir is read.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    const char* home = std::getenv("HOME");
    return home ? home : "/";
}

std::string placeDetail(const LaunchRequest& request) {
    return request.project + " / " + std::string(scopes::text(request.scope));
}

// Turns a refused record into an exception, so that launch() stops there and start() handles it
// like any other failure. The FailureError keeps the original kind and text.
void require(Result<AuditEvent> recorded) {
    if (!recorded) {
        throw FailureError(recorded.error());
    }
}

// A system error is shown by its code's own message, without the context of its what().
Failure launchFailure(const std::exception& problem) {
    // A refused activity record arrives as a FailureError, not a system_error, so it passes to
    // failureOf() and keeps its own kind instead of becoming a launch failure.
    if (const auto* system = dynamic_cast<const std::system_error*>(&problem)) {
        return {Failure::Kind::launch, system->code().message()};
    }
    return failureOf(problem, Failure::Kind::launch);
}

} // namespace

LaunchService::LaunchService(VaultStore& store, ActivityService& activity, Launcher launcher)
    : store_(store), activity_(activity), launcher_(std::move(launcher)) {}

Result<void> LaunchService::check(const std::string& executable) {
    auto checked = attempt(Failure::Kind::launch, [&] { LaunchPlan::checkExecutable(executable); });
    if (!checked) {
        abandon(executable);
    }
    return checked;
}

void LaunchService::abandon(const std::string& executable) {
    // The failure that ended the launch is the one the user sees.
    (void)activity_.record(AuditAction::failed, executable, kLaunchFailed);
}

void LaunchService::authenticationEnded(const std::string& executable, const Failure& failure) {
    if (failure.kind == Failure::Kind::authenticationCancelled) {
        (void)activity_.record(AuditAction::authenticationCancelled, executable,
                               "The prompt was cancelled; nothing was launched");
        return;
    }
    (void)activity_.record(AuditAction::authenticationFailed, executable, failure.text);
}

Result<StartedProcess> LaunchService::start(const LaunchRequest& request,
                                            const std::vector<VariableMetadata>& variables) {
    try {
        return launch(request, variables);
    } catch (const std::exception& problem) {
        // Recorded here once for whatever launch() threw, whether from the log, the store or the
        // launcher. The result of that record is ignored, so the first problem is the one
        // returned.
        abandon(request.executable);
        return Unexpected{launchFailure(problem)};
    }
}

StartedProcess LaunchService::launch(const LaunchRequest& request,
                                     const std::vector<VariableMetadata>& variables) {
    std::vector<VariableMetadata> selected;
    for (const VariableMetadata& variable : variables) {
        if (variable.project == request.project && variable.scope == request.scope) {
            selected.push_back(variable);
        }
    }
    // The request goes on record before any value is read from the store. If the log refuses it,
    // require() throws and no value is read.
    require(activity_.record(AuditAction::launchRequested, request.executable,
                             placeDetail(request) + "; " +
                                 counted(selected.size(), "variable", "variables")));

    // Pairs each selected record with its value. An exception from the store leaves here before
    // the launcher is called, so the program isn't started with only part of its variables.
    std::vector<LaunchPlan::Variable> values;
    values.reserve(selected.size());
    for (const VariableMetadata& variable : selected) {
        values.emplace_back(variable, store_.value(variable.id));
    }
    process::LaunchSpec spec;
    spec.executable = request.executable;
    spec.directory = request.directory;
    spec.arguments = request.arguments;
    spec.environment =
        LaunchPlan::environment(values, request.project, request.scope, homeFolder());
    spec.streams = request.streams;
    auto outcome = launcher_(spec);
    // The launcher reports failure by value; it is thrown as a system_error so that
    // launchFailure() can show the code's message.
    if (auto* code = std::get_if<std::error_code>(&outcome)) {
        throw std::system_error(*code);
    }
    // `selected` is returned with the process because confirm() needs exactly the records whose
    // values were delivered, not the caller's full list.
    return {std::move(std::get<process::LaunchedProcess>(outcome)), std::move(selected)};
}

Result<void> LaunchService::confirm(const LaunchRequest& request,
                                    const std::vector<VariableMetadata>& delivered, pid_t pid) {
    std::string names;
    for (const VariableMetadata& variable : delivered) {
        if (!names.empty()) {
            names += ", ";
        }
        // Each entry gives name, ID and update time, which together tell which revision was
        // delivered, and leaves the value out. Two variables A and B read "A [id, time], B [id,
        // time]"; with none the list is empty.
        names += variable.name + " [" + variable.id.toString() + ", " +
                 iso8601(variable.updatedAt) + "]";
    }
    auto recorded = activity_.record(AuditAction::launched, request.executable,
                                     placeDetail(request) + "; delivered " + names, pid);
    if (!recorded) {
        // The launch was requested and carried out but its delivery isn't on record, so a failed
        // entry is tried as well; the caller gets the first refusal.
        abandon(request.executable);
        return Unexpected{recorded.error()};
    }
    return {};
}

Result<void> LaunchService::recordExit(const std::string& executable, pid_t pid, int status) {
    auto recorded =
        activity_.record(AuditAction::exited, executable, "Exit status " + std::to_string(status),
                         static_cast<std::int32_t>(pid));
    // Drops the recorded event on success, as callers need only know whether the log took it.
    if (!recorded) {
        return Unexpected{recorded.error()};
    }
    return {};
}

} // namespace korvanta
