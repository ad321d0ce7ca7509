#include "cli/RunCommand.h"

#include "auth/PamAuthenticator.h"
#include "cli/Cli.h"
#include "cli/CommandBasics.h"
#include "cli/Paths.h"
#include "cli/SignalRelay.h"
#include "cli/StoreAndLog.h"
#include "cli/TerminalConversation.h"
#include "launch/ActingNames.h"
#include "launch/LaunchPlan.h"
#include "records/Utf8.h"
#include "services/AuthenticationService.h"
#include "services/LaunchService.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvanta::cli {
namespace {

constexpr std::array kRunOptions = {
    OptionSpec{"project", "P", false, "the project whose variables PROGRAM gets"},
    OptionSpec{"scope", "S", false, "Development, Preview or Production"},
    OptionSpec{"cwd", "DIR", false, "PROGRAM's working folder (default: the current folder)"},
};

std::string runUsage() {
    return "Usage: korvanta run --project P --scope S [--cwd DIR] -- PROGRAM [ARG]...\n"
           "\n"
           "After you authenticate, runs PROGRAM on this terminal with the variables stored for\n"
           "project P and scope S as its environment, on top of a fixed PATH, HOME, TMPDIR and "
           "LANG;\n"
           "nothing else of your environment is passed on. PROGRAM without a slash is looked up "
           "in\n"
           "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin; with one, it is taken\n"
           "relative to the current folder. SIGINT, SIGTERM and SIGHUP are passed on to "
           "PROGRAM.\n"
           "\n"
           "A stored PATH replaces the fixed one (PROGRAM itself is still looked up in the fixed "
           "one).\n"
           "Stored variables the loader or a shell acts on (LD_PRELOAD, BASH_ENV, NODE_OPTIONS, "
           "PATH\n"
           "and the like) change what PROGRAM runs; they are delivered as stored, and each is "
           "named\n"
           "before the password is asked.\n"
           "\n" +
           optionList(kRunOptions) +
           "\n"
           "Exit status: PROGRAM's own, or 128 + N when signal N ended it; 2 usage error or no\n"
           "variables stored for P and S; 3 failure (DIR unusable, authentication refused or\n"
           "cancelled, keyring unavailable, PROGRAM not started).\n";
}

struct RunArguments {
    bool help = false;
    std::string project;
    EnvironmentScope scope = EnvironmentScope::development;
    // Absolute.
    std::string directory;
    std::string program;
    std::vector<std::string> arguments;
};

std::optional<RunArguments> usageError(std::ostream& err, const std::string& message) {
    err << "korvanta run: " << message << "\n" << runUsage();
    return std::nullopt;
}

// Parses what follows `run`. Options end at "--" or at the first argument that is not one;
// PROGRAM's own arguments follow as they are.
std::optional<RunArguments> parseArguments(std::span<const std::string> args,
                                           const std::string& here, std::ostream& err) {
    const ParsedOptions given = parseOptions(args, kRunOptions, OptionPlacement::beforeOperands);
    if (given.problem) {
        return usageError(err, *given.problem);
    }
    for (const auto& option : given.given) {
        if (option.value.empty()) {
            return usageError(err,
                              "option --" + std::string(option.option->name) + " needs a value.");
        }
    }
    const std::optional<std::string> scopeName = given.value("scope");
    const std::optional<EnvironmentScope> scope = scopeName ? parseScope(*scopeName) : std::nullopt;
    if (scopeName && !scope) {
        return usageError(err, "unknown scope '" + utf8::toTerminalText(*scopeName) +
                                   "' (Development, Preview or Production).");
    }
    RunArguments parsed;
    if (given.help) {
        parsed.help = true;
        return parsed;
    }
    const std::optional<std::string> project = given.value("project");
    if (!project || !scope) {
        return usageError(err, "--project and --scope are required.");
    }
    if (given.operands.empty() || given.operands.front().empty()) {
        return usageError(err, "missing PROGRAM.");
    }
    parsed.project = *project;
    parsed.scope = *scope;
    const std::optional<std::string> directory = given.value("cwd");
    parsed.directory = directory ? absolutePath(*directory, here) : here;
    parsed.program = given.operands.front();
    parsed.arguments.assign(given.operands.begin() + 1, given.operands.end());
    return parsed;
}

// The first executable regular file called `name` in the launch's base PATH, in its order.
std::optional<std::string> lookUp(const std::string& name) {
    std::string_view folders = LaunchPlan::kBasePath;
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string candidate = std::string(folders.substr(0, colon)) + "/" + name;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    }
    return std::nullopt;
}

// Why `directory` cannot be the program's working folder, or nothing when it can: it must be a
// folder (a symbolic link to one will do, as for chdir) that this user may enter.
std::optional<std::string> workingFolderProblem(const std::string& directory) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        return errno == ENOENT ? std::string("does not exist") : std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return "is not a folder";
    }
    if (::access(directory.c_str(), X_OK) != 0) {
        return std::string("cannot be entered: ") + std::strerror(errno);
    }
    return std::nullopt;
}

// Why the run would be pointless, or nothing: no variable is stored for the project and scope.
// Names a stored project that differs only in case, or the scopes the project does have.
std::optional<std::string> nothingStored(const std::vector<VariableMetadata>& records,
                                         const RunArguments& arguments) {
    std::optional<std::string> sameButCase;
    std::string otherScopes;
    for (const auto& record : records) {
        if (record.project == arguments.project) {
            if (record.scope == arguments.scope) {
                return std::nullopt;
            }
            const std::string scope(scopes::text(record.scope));
            if (otherScopes.find(scope) == std::string::npos) {
                otherScopes += (otherScopes.empty() ? "" : ", ") + scope;
            }
        } else if (!sameButCase && lowered(record.project) == lowered(arguments.project)) {
            sameButCase = record.project;
        }
    }
    std::string message = "No variables are stored for project " +
                          utf8::toTerminalText(arguments.project) + " in " +
                          std::string(scopes::text(arguments.scope)) + ".";
    if (!otherScopes.empty()) {
        message += " It has variables in " + otherScopes + ".";
    }
    if (sameButCase) {
        message += " Did you mean project " + utf8::toTerminalText(*sameButCase) +
                   "? Project names are compared exactly.";
    }
    return message;
}

// Refuses the run, before anyone is asked for a password, when one of its variables was not
// written by Korvanta (the store would refuse its value after the password anyway); the exit
// status then, or nothing.
std::optional<int> notOurs(StoreAndLog& storeAndLog, const std::vector<VariableMetadata>& records,
                           const RunArguments& arguments, std::ostream& err) {
    auto unadopted = attempt(Failure::Kind::vault, [&] { return storeAndLog.store().unadopted(); });
    if (!unadopted) {
        return commandFailure(unadopted.error(), err);
    }
    bool refused = false;
    for (const auto& record : records) {
        if (record.project == arguments.project && record.scope == arguments.scope &&
            std::find(unadopted->begin(), unadopted->end(), record.id) != unadopted->end()) {
            err << "korvanta run: " << utf8::toTerminalText(record.name)
                << " was not created by Korvanta: another program stored it under Korvanta's "
                   "name in the login keyring. Check it, then adopt it with \u201Ckorvanta vault "
                   "adopt\u201D.\n";
            refused = true;
        }
    }
    return refused ? std::optional<int>(exitFailure) : std::nullopt;
}

// Names each variable of the run that changes what PROGRAM runs, before anyone is asked for a
// password.
void warnActingNames(const std::vector<VariableMetadata>& records, const RunArguments& arguments,
                     std::ostream& err) {
    for (const auto& record : records) {
        if (record.project != arguments.project || record.scope != arguments.scope) {
            continue;
        }
        if (const auto effect = actingNames::effectOf(record.name)) {
            err << "korvanta run: "
                << actingNames::notice(utf8::toTerminalText(record.name), *effect) << "\n";
        }
    }
}

// Waits until one of `descriptors` is readable, retrying after a signal handler; the index of
// the first readable one, or nothing when poll() itself failed.
template <std::size_t count>
std::optional<std::size_t> awaitReadable(const int (&descriptors)[count]) {
    pollfd watched[count];
    for (std::size_t i = 0; i < count; ++i) {
        watched[i] = {descriptors[i], POLLIN, 0};
    }
    while (::poll(watched, count, -1) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (watched[i].revents != 0) {
            return i;
        }
    }
    return std::nullopt;
}

// Asks the user to authenticate on a thread of its own while this one watches the relay: a
// relayed signal cancels the prompt and is kept in `pending`, to be passed on if the program
// starts all the same. The worker is joined before this returns.
Result<void> authenticate(TerminalConversation& conversation, SignalRelay& relay,
                          std::vector<int>& pending) {
    const posix::FileDescriptor done(::eventfd(0, EFD_CLOEXEC));
    if (done.get() < 0) {
        return Unexpected{Failure{Failure::Kind::authentication, std::strerror(errno)}};
    }
    auth::PamAuthenticator pam;
    const AuthenticationService service(pam);
    std::optional<Result<void>> outcome;
    {
        std::jthread worker([&] {
            outcome.emplace(service.authenticate(
                "Launch a process with this project's environment variables.", &conversation));
            const std::uint64_t one = 1;
            (void)!::write(done.get(), &one, sizeof one);
        });
        for (;;) {
            const auto ready = awaitReadable({relay.descriptor(), done.get()});
            if (ready == 0u) {
                for (const SignalRelay::Received& signal : relay.take()) {
                    pending.push_back(signal.number);
                    conversation.cancel();
                }
                continue;
            }
            if (!ready) {
                // Nothing can be watched any more: end the prompt rather than wait blind.
                conversation.cancel();
            }
            break;
        }
    }
    return std::move(*outcome);
}

// Passes relayed signals on to the program through its pidfd until it has ended, and returns
// how it ended.
Result<process::Termination> follow(process::LaunchedProcess& program, SignalRelay& relay) {
    for (;;) {
        const auto ready = awaitReadable({relay.descriptor(), program.pidfd()});
        if (ready == 0u) {
            for (const SignalRelay::Received& signal : relay.take()) {
                // The terminal signals its whole foreground group; a program still in ours
                // has had that signal already.
                if (!(signal.fromKernel && ::getpgid(program.pid()) == ::getpgrp())) {
                    (void)program.signal(signal.number);
                }
            }
            continue;
        }
        auto ended = attempt(Failure::Kind::launch, [&] {
            return ready == 1u ? program.tryWait() : std::optional(program.wait());
        });
        if (!ended) {
            return Unexpected{ended.error()};
        }
        if (ended.value()) {
            return *ended.value();
        }
    }
}

// Checks, authenticates, starts and follows the program, recording each step. A program that
// has started is followed to its end even when a record fails; the failure is returned then.
Result<process::Termination>
launchAndFollow(StoreAndLog& storeAndLog, const std::vector<VariableMetadata>& records,
                const RunArguments& arguments, const std::string& executable,
                TerminalConversation& conversation, SignalRelay& relay) {
    LaunchService launch(storeAndLog.store(), storeAndLog.activity());
    if (auto checked = launch.check(executable); !checked) {
        return Unexpected{checked.error()};
    }
    std::vector<int> pending;
    if (auto authenticated = authenticate(conversation, relay, pending); !authenticated) {
        launch.authenticationEnded(executable, authenticated.error());
        return Unexpected{authenticated.error()};
    }
    const LaunchRequest request{executable,          arguments.directory,
                                arguments.arguments, arguments.project,
                                arguments.scope,     process::LaunchSpec::Streams::inherit};
    auto started = launch.start(request, records);
    if (!started) {
        return Unexpected{started.error()};
    }
    process::LaunchedProcess& program = started->process;
    for (const int number : pending) {
        (void)program.signal(number);
    }
    std::optional<Failure> failure;
    if (auto confirmed = launch.confirm(request, started->delivered, program.pid()); !confirmed) {
        failure = confirmed.error();
    }
    auto ended = follow(program, relay);
    if (!ended) {
        return ended;
    }
    if (auto recorded = launch.recordExit(executable, program.pid(), ended->status); !recorded) {
        failure = recorded.error();
    }
    if (failure) {
        return Unexpected{*failure};
    }
    return ended;
}

} // namespace

std::span<const OptionSpec> runOptions() {
    return kRunOptions;
}

int runRun(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const std::string here = currentFolder();
    const auto arguments = parseArguments(args, here, err);
    if (!arguments) {
        return exitUsage;
    }
    if (arguments->help) {
        out << runUsage();
        return exitSuccess;
    }
    // Checked before anyone is asked for a password that would then be asked in vain.
    if (!isAbsolute(arguments->directory) ||
        (arguments->program.find('/') != std::string::npos &&
         !isAbsolute(absolutePath(arguments->program, here)))) {
        err << "korvanta run: " << kNoCurrentFolder << ".\n";
        return exitFailure;
    }
    if (const auto problem = workingFolderProblem(arguments->directory)) {
        err << "korvanta run: the working folder " << utf8::toTerminalText(arguments->directory)
            << " " << *problem << ".\n";
        return exitFailure;
    }
    const bool searched = arguments->program.find('/') == std::string::npos;
    const std::optional<std::string> found =
        searched ? lookUp(arguments->program) : absolutePath(arguments->program, here);

    // Before any thread starts, so that every thread leaves these signals to the relay.
    SignalRelay relay;
    TerminalConversation conversation(err);
    StoreAndLog storeAndLog;
    // Without the store's records the environment would be wrong, and without the activity
    // log the launch cannot be recorded: nobody is asked for a password in vain.
    const auto records = storeAndLog.list();
    if (!records) {
        return commandFailure(records.error(), err);
    }
    if (const auto& broken = storeAndLog.activity().failure()) {
        return commandFailure(*broken, err);
    }
    if (const auto nothing = nothingStored(records.value(), *arguments)) {
        err << "korvanta run: " << *nothing << "\n";
        return exitUsage;
    }
    if (const auto refused = notOurs(storeAndLog, records.value(), *arguments, err)) {
        return *refused;
    }
    warnActingNames(records.value(), *arguments, err);
    // A name not found is handed on as it is: the launch refuses it and records that.
    const auto ended = launchAndFollow(storeAndLog, records.value(), *arguments,
                                       found.value_or(arguments->program), conversation, relay);
    if (!ended) {
        const int status = commandFailure(ended.error(), err);
        if (!found) {
            err << "korvanta run: no executable '" << utf8::toTerminalText(arguments->program)
                << "' in " << LaunchPlan::kBasePath << ".\n";
        }
        return status;
    }
    return ended->shellStatus();
}

} // namespace korvanta::cli
