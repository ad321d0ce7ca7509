#include "cli/RunCommand.h"

#include "cli/Cli.h"
#include "cli/ModelSession.h"
#include "cli/Paths.h"
#include "cli/SignalRelay.h"
#include "cli/TerminalConversation.h"
#include "launch/LaunchPlan.h"
#include "records/Utf8.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvanta::cli {
namespace {

constexpr const char* kRunUsage =
    "Usage: korvanta run --project P --scope S [--cwd DIR] -- PROGRAM [ARG]...\n"
    "\n"
    "After you authenticate, runs PROGRAM on this terminal with the variables stored for\n"
    "project P and scope S as its environment, on top of a fixed PATH, HOME, TMPDIR and LANG;\n"
    "nothing else of your environment is passed on. PROGRAM without a slash is looked up in\n"
    "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin; with one, it is taken\n"
    "relative to the current folder. SIGINT, SIGTERM and SIGHUP are passed on to PROGRAM.\n"
    "\n"
    "  --project P   the project whose variables PROGRAM gets\n"
    "  --scope S     Development, Preview or Production\n"
    "  --cwd DIR     PROGRAM's working folder (default: the current folder)\n"
    "\n"
    "Exit status: PROGRAM's own, or 128 + N when signal N ended it; 2 usage error; 3 failure\n"
    "(DIR unusable, authentication refused or cancelled, keyring unavailable, PROGRAM not\n"
    "started).\n";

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
    err << "korvanta run: " << utf8::toTerminalText(message) << "\n" << kRunUsage;
    return std::nullopt;
}

// Parses what follows `run`. Options end at "--" or at the first argument that is not one;
// PROGRAM's own arguments follow as they are.
std::optional<RunArguments> parseArguments(std::span<const std::string> args,
                                           const std::string& here, std::ostream& err) {
    RunArguments parsed;
    std::optional<std::string> project;
    std::optional<EnvironmentScope> scope;
    std::optional<std::string> directory;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (!arg.starts_with("-")) {
            break;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            return parsed;
        }
        if (arg != "--project" && arg != "--scope" && arg != "--cwd") {
            return usageError(err, "unknown option '" + arg + "'.");
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            return usageError(err, "option " + arg + " needs a value.");
        }
        const std::string& operand = args[++i];
        if (arg == "--project") {
            project = operand;
        } else if (arg == "--cwd") {
            directory = absolutePath(operand, here);
        } else if (!(scope = parseScope(operand))) {
            return usageError(err, "unknown scope '" + operand +
                                       "' (Development, Preview or Production).");
        }
    }
    if (!project || !scope) {
        return usageError(err, "--project and --scope are required.");
    }
    if (i >= args.size() || args[i].empty()) {
        return usageError(err, "missing PROGRAM.");
    }
    parsed.project = *project;
    parsed.scope = *scope;
    parsed.directory = directory.value_or(here);
    parsed.program = args[i];
    parsed.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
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

// Follows one launch of the model to its end. While authentication is pending, a relayed
// signal cancels the prompt (and is passed on if the program starts all the same); while the
// program runs, signals are passed on to it. The event loop runs until the launch has failed
// or the program has ended and the model has recorded it.
class LaunchFollower {
public:
    LaunchFollower(AppModel& model, TerminalConversation& conversation, SignalRelay& relay)
        : model_(model), conversation_(conversation), relay_(relay),
          notifier_(relay.descriptor(), QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &loop_, [this] { passOn(); });
        QObject::connect(&model_, &AppModel::processChanged, &loop_, [this] { check(); });
        QObject::connect(&model_, &AppModel::errorChanged, &loop_, [this] { check(); });
    }

    void follow(const RunArguments& arguments, const std::string& executable) {
        model_.launch(executable, arguments.directory, arguments.arguments, arguments.project,
                      arguments.scope);
        check();
        if (!finished_) {
            loop_.exec();
        }
    }

private:
    void check() {
        if (model_.processRunning()) {
            started_ = true;
            for (const int number : pending_) {
                forward(number);
            }
            pending_.clear();
            return;
        }
        if (!finished_ && !model_.authenticating() && (started_ || model_.error())) {
            finished_ = true;
            loop_.quit();
        }
    }

    void passOn() {
        for (const SignalRelay::Received& signal : relay_.take()) {
            if (!model_.processRunning()) {
                pending_.push_back(signal.number);
                conversation_.cancel();
            } else if (!(signal.fromKernel && ::getpgid(*model_.processId()) == ::getpgrp())) {
                // The terminal signals its whole foreground group; a program still in ours has
                // had that signal already.
                forward(signal.number);
            }
        }
    }

    // The model reaps its program only on this thread, after the process has ended, so until
    // then the process id cannot belong to another process.
    void forward(int number) {
        if (const auto pid = model_.processId()) {
            ::kill(*pid, number);
        }
    }

    AppModel& model_;
    TerminalConversation& conversation_;
    SignalRelay& relay_;
    QEventLoop loop_;
    QSocketNotifier notifier_;
    std::vector<int> pending_;
    bool started_ = false;
    bool finished_ = false;
};

} // namespace

int runRun(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const std::string here = currentFolder();
    const auto arguments = parseArguments(args, here, err);
    if (!arguments) {
        return exitUsage;
    }
    if (arguments->help) {
        out << kRunUsage;
        return exitSuccess;
    }
    // Checked before anyone is asked for a password that would then be asked in vain.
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
    AppEnvironment environment;
    environment.conversation = &conversation;
    ModelSession session(std::move(environment));
    AppModel& model = session.model();
    // Without the store's records the environment would be wrong, and without the activity
    // log the launch cannot be recorded: nobody is asked for a password in vain.
    if (model.error() || model.auditFailure()) {
        return modelFailure(model, err);
    }
    model.setLaunchStreams(process::LaunchSpec::Streams::inherit);
    {
        LaunchFollower follower(model, conversation, relay);
        // A name not found is handed on as it is: the launch refuses it and records that.
        follower.follow(*arguments, found.value_or(arguments->program));
    }
    if (model.error() || !model.lastTermination()) {
        const int status = modelFailure(model, err);
        if (!found) {
            err << "korvanta run: no executable '" << utf8::toTerminalText(arguments->program)
                << "' in " << LaunchPlan::kBasePath << ".\n";
        }
        return status;
    }
    return model.lastTermination()->shellStatus();
}

} // namespace korvanta::cli
