#pragma once

#include "audit/AuditEvent.h"
#include "audit/AuditLog.h"
#include "auth/Authenticator.h"
#include "auth/Conversation.h"
#include "model/AsyncTask.h"
#include "model/Page.h"
#include "process/ProcessLauncher.h"
#include "records/Dates.h"
#include "records/Secret.h"
#include "records/VariableMetadata.h"
#include "scanner/ScanControl.h"
#include "scanner/ScanReport.h"
#include "services/ActivityService.h"
#include "services/AuthenticationService.h"
#include "services/LaunchService.h"
#include "services/ScanService.h"
#include "services/SettingsService.h"
#include "services/VaultService.h"
#include "vault/VaultStore.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

class InventoryIndex;

// The system's open panel for choosing scan sources: several folders and files at once, hidden
// files shown. Returns the chosen absolute paths in the panel's order, or nothing when the user
// cancelled.
class SourcePanel {
public:
    virtual ~SourcePanel() = default;
    virtual std::optional<std::vector<std::string>> chooseSources(std::string_view title,
                                                                  std::string_view message) = 0;
};

// The system's save panel for the activity export, proposing `fileName`. Returns the chosen
// absolute path, or nothing when the user cancelled.
class ExportPanel {
public:
    virtual ~ExportPanel() = default;
    virtual std::optional<std::filesystem::path> chooseDestination(std::string_view fileName,
                                                                   std::string_view message) = 0;
};

// A configuration value shown in clear, and the record it belongs to.
struct RevealedValue {
    Uuid id;
    Secret value;
};

// What the model is started with. The application passes only `demo` and the panel; tests also
// choose the store, the log folder, the clock and how long the timers wait.
struct AppEnvironment {
    bool demo = false;
    // Taken over by the model. When absent: a MemoryVault in demo mode, otherwise the keyring
    // store for the service "local.korvanta.variables.v1".
    std::unique_ptr<VaultStore> vault;
    // The activity log's folder in normal mode; defaultAuditDirectory() when absent. Demo mode
    // keeps its log in memory whatever this says.
    std::optional<std::filesystem::path> auditDirectory;
    std::function<Timestamp()> clock = [] {
        return std::chrono::system_clock::now();
    };
    std::chrono::milliseconds maintenanceCheckInterval = std::chrono::seconds(60);
    std::chrono::seconds cleanupInterval = std::chrono::seconds(3600);
    std::chrono::milliseconds autoScanInterval = std::chrono::seconds(60);
    // Not owned; must outlive the model. Without one, chooseSources does nothing.
    SourcePanel* sourcePanel = nullptr;
    // Called on the scan's thread after each per-file event has been written, before the scan
    // goes on; lets a caller watch the log in the middle of a scan.
    std::function<void(const SourceAccess&)> scanAccessObserver;
    // Not owned; must outlive the model. Without one, exportAudit does nothing.
    ExportPanel* exportPanel = nullptr;
    // Not owned; must outlive the model. The authenticator runs on a worker thread and talks to
    // the user through the conversation. Without an authenticator the system's PAM stack is
    // used; without a conversation nobody can answer, so authentication fails. Demo mode uses
    // neither.
    auth::Authenticator* authenticator = nullptr;
    auth::Conversation* conversation = nullptr;
    // Sleeps for the back-off after refused authentications; the real sleep when empty.
    AuthenticationService::Wait authenticationWait;
    // How long a revealed configuration value stays shown.
    std::chrono::milliseconds revealDuration = std::chrono::seconds(20);
};

// A finished walk and what the window derives from its report, made on the scan's thread so
// that the GUI thread only takes them over.
struct PreparedScan {
    ScanOutcome outcome;
    std::map<Uuid, std::vector<Observation>> reuseGroups;
    std::map<std::string, int> nameVariants;
    std::shared_ptr<const InventoryIndex> index;

    static PreparedScan failed(Failure failure) {
        return PreparedScan{ScanOutcome::failed(std::move(failure)), {}, {}, nullptr};
    }
};

// The outcome of an authentication: nothing on success, otherwise the text to show.
using AuthenticationDone = std::function<void(std::optional<Failure> failure)>;
// Records one refused or cancelled attempt in the activity log.
using AuthenticationRecord = std::function<void(const Failure& failure)>;

enum class CleanupTiming { whenDue, now };

// The one state object behind the window. It lives on the GUI thread: every property is read
// and written there and every operation is called there. Scans and activity cleanups run on
// worker threads that touch no property and hand their results back with queued calls.
// Operations called by screens never throw: they set `error` (or, for the activity log,
// `auditFailure`, which once set refuses every later recording until the process ends).
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(bool excludeGenerated READ excludeGenerated WRITE setExcludeGenerated NOTIFY
                   excludeGeneratedChanged)
    Q_PROPERTY(qint64 retentionDays READ retentionDays NOTIFY retentionDaysChanged)
    Q_PROPERTY(bool maintainingActivity READ maintainingActivity NOTIFY maintainingActivityChanged)
    Q_PROPERTY(
        bool showingLaunch READ showingLaunch WRITE setShowingLaunch NOTIFY showingLaunchChanged)
    Q_PROPERTY(bool autoScan READ autoScan WRITE setAutoScan NOTIFY autoScanChanged)
    Q_PROPERTY(bool authenticating READ authenticating NOTIFY authenticatingChanged)

public:
    explicit AppModel(AppEnvironment environment, QObject* parent = nullptr);
    ~AppModel() override;

    const std::optional<Page>& page() const { return page_; }
    void setPage(std::optional<Page> page);
    const std::vector<VariableMetadata>& variables() const { return variables_; }
    const ScanReport& report() const { return report_; }
    bool hasScanned() const { return hasScanned_; }
    bool scanning() const { return scanning_; }
    const ScanProgress& scanProgress() const { return scanProgress_; }
    bool excludeGenerated() const { return excludeGenerated_; }
    void setExcludeGenerated(bool exclude);
    const std::vector<std::string>& includedFilePatterns() const { return includedFilePatterns_; }
    const std::vector<std::string>& excludedFilePatterns() const { return excludedFilePatterns_; }
    std::int64_t retentionDays() const { return retentionDays_; }
    bool maintainingActivity() const { return maintainingActivity_; }
    const std::optional<std::string>& retentionError() const { return retentionError_; }
    Timestamp lastActivityCleanup() const { return lastActivityCleanup_; }
    const std::optional<std::string>& selectedObservation() const { return selectedObservation_; }
    void setSelectedObservation(std::optional<std::string> id);
    // The running scan's stop control; the window's Stop button cancels it.
    const std::shared_ptr<ScanControl>& scanControl() const { return scanControl_; }
    // Observations of the report by value group, in report order.
    const std::map<Uuid, std::vector<Observation>>& reuseGroups() const { return reuseGroups_; }
    // For each name in the report, how many different values it has (no value counts as one).
    const std::map<std::string, int>& nameVariants() const { return nameVariants_; }
    // The report's search keys, labels and ranks, replaced with the report; never null.
    const std::shared_ptr<const InventoryIndex>& inventoryIndex() const { return inventoryIndex_; }
    // Absolute paths of the chosen folders and files, in the order added.
    const std::vector<std::string>& sources() const { return sources_; }
    // The activity shown in the window, oldest first.
    const std::vector<AuditEvent>& events() const { return events_; }
    const std::optional<std::string>& error() const { return error_; }
    // The system's words for the cause of the error (errno's text, the keyring's message);
    // empty when the error is ours alone. Shown as the error's detail.
    const std::string& errorReason() const { return errorReason_; }
    void clearError();
    const std::optional<std::string>& auditFailure() const { return auditFailure_; }
    // Moves the log's unreadable lines into a private rejected file beside it (AuditLog::repair)
    // and, once the log reads whole, takes records again and lists it anew. A failure is shown
    // as the error.
    void repairActivityLog();
    const std::string& search() const { return search_; }
    void setSearch(std::string search);
    const std::optional<EditorRequest>& editor() const { return editor_; }
    void setEditor(std::optional<EditorRequest> request);
    bool showingLaunch() const { return showingLaunch_; }
    void setShowingLaunch(bool showing);
    // Not stored between runs. While on (and not in demo mode) the sources are rescanned at
    // every auto-scan interval.
    bool autoScan() const { return autoScan_; }
    void setAutoScan(bool on);
    bool demo() const { return demo_; }
    VaultStore& vault() { return *vault_; }
    bool hasAuditLog() const { return activity_.log() != nullptr; }

    // The distinct projects of `variables`, sorted by plain byte comparison.
    std::vector<std::string> projects() const;

    // Writes one event to the log and adds it to `events`; `pid` defaults to this process and
    // `at` to now. Throws AuditError::unsafeStorage without writing when the log never opened
    // or has failed; a failed append sets `auditFailure` and is thrown as a FailureError.
    void record(AuditAction action, std::string subject, std::string detail,
                std::optional<std::int32_t> pid = std::nullopt,
                std::optional<Timestamp> at = std::nullopt);
    void refreshVault();
    // Ignored when `days` is below 1, `includes` is empty or a scan runs. Changed patterns clear
    // the inventory (without rescanning); a cleanup runs at once.
    void applySettings(std::vector<std::string> includes, std::vector<std::string> excludes,
                       std::int64_t days);

    // Shows the open panel, adds the new choices to `sources`, stores them and scans.
    void chooseSources();
    void removeSource(const std::string& path);
    // Starts a scan of `sources` in the background and returns. Does nothing while a scan runs,
    // without sources, without a log or in demo mode.
    void scan();
    // How the inventory names a file: relative to the deepest source that contains it, else
    // with a leading home folder written as "~".
    std::string sourceLabel(const std::string& path) const;
    // The report's observations that share this one's value group, itself included.
    std::vector<Observation> related(const Observation& observation) const;
    // Selects the observation on the inventory page, clearing the search.
    void show(const Observation& observation);

    // Prunes expired activity in the background, when due (an hour after the last cleanup) or
    // at once. Does nothing without a working log or while a cleanup runs.
    void maintainActivity(CleanupTiming timing);
    // Shows the save panel and writes the listed events to the chosen file, readable by the
    // user only. Records nothing.
    void exportAudit();

    // True exactly while an authentication is pending.
    bool authenticating() const { return authenticating_; }
    // While an authentication waits after refusals in a row, the sentence that says so; empty
    // otherwise. Changes with authenticatingChanged.
    const std::string& authenticationBackOff() const { return authenticationBackOff_; }
    // Asks the user to authenticate with `reason` on a worker thread and calls `done` on this
    // thread with the outcome. Each refused or cancelled attempt is handed to `record` first.
    // After a refusal the conversation may offer another try in place; then the user is asked
    // again and `done` waits for the last attempt. A cancelled attempt ends with a
    // Failure::Kind::authenticationCancelled and sets no error. Demo mode answers success
    // without asking. Refused (with a failure) while another authentication is pending.
    void authenticate(std::string reason, AuthenticationRecord record, AuthenticationDone done);

    // Stores a new variable, replaces a stored one's value or copies a scanned value, as the
    // request says (`value` is ignored for a copy). True when stored and recorded; otherwise
    // `error` says why.
    bool save(const EditorRequest& request, std::string name, std::string project,
              EnvironmentScope scope, VariableKind kind, std::string_view value);
    // Removes the variable and hides any revealed value.
    void remove(VariableMetadata metadata);
    // For a configuration record: after authentication, shows its value for the reveal
    // duration. A newer reveal replaces the value and restarts the duration.
    void reveal(const VariableMetadata& metadata);
    const std::optional<RevealedValue>& revealed() const { return revealed_; }
    // Hides the revealed value at once (the window's hide commands).
    void hideValues();

    // Checks the executable, authenticates and starts the program with the variables of
    // `project` and `scope` as its whole environment. Does nothing while a process runs or an
    // authentication is pending.
    void launch(const std::string& executable, const std::string& directory,
                std::vector<std::string> arguments, const std::string& project,
                EnvironmentScope scope);
    // The followed process until it has really ended.
    bool processRunning() const { return process_.has_value(); }
    std::optional<pid_t> processId() const;
    const std::optional<std::string>& launchStatus() const { return launchStatus_; }
    // How the last followed process ended; set before `processChanged` announces its end.
    const std::optional<process::Termination>& lastTermination() const { return lastTermination_; }
    // Where a launched program's standard streams go: the null device (the window's launch) or
    // this process's own (the terminal's `korvanta run`).
    void setLaunchStreams(process::LaunchSpec::Streams streams) { launchStreams_ = streams; }
    // Asks the running process to end (SIGTERM); it decides when it does.
    void stopProcess();
    // Clears the status line when no process runs.
    void dismissLaunchStatus();

signals:
    void pageChanged();
    void variablesChanged();
    void reportChanged();
    void hasScannedChanged();
    void scanningChanged();
    void scanProgressChanged();
    void excludeGeneratedChanged();
    void includedFilePatternsChanged();
    void excludedFilePatternsChanged();
    void retentionDaysChanged();
    void maintainingActivityChanged();
    void retentionErrorChanged();
    void selectedObservationChanged();
    void sourcesChanged();
    void eventsChanged();
    void errorChanged();
    void auditFailureChanged();
    void searchChanged();
    void editorChanged();
    void showingLaunchChanged();
    void autoScanChanged();
    void authenticatingChanged();
    void revealedChanged();
    void processChanged();
    void launchStatusChanged();

private:
    void readSettings();
    void openActivityLog(const std::optional<std::filesystem::path>& directory);
    void seedDemo();
    void persistSources();
    void setError(std::string message);
    void setError(Failure failure);
    void setAuditFailure(std::string message);
    void setScanning(bool scanning);
    void setHasScanned(bool scanned);
    void clearInventory();
    bool keepScanEvents(std::vector<AuditEvent> events);
    void abandonScan(ScanOutcome outcome);
    void finishScan(PreparedScan prepared);
    void forgetProcess();
    void finishCleanup(Result<PruneOutcome> pruned);
    Timestamp now() const { return clock_(); }
    void setAuthenticating(bool authenticating);
    bool authenticationEnded(const std::optional<Failure>& failure);
    void showAuthenticationFailure(Failure failure);
    void setLaunchStatus(std::optional<std::string> status);
    void continueLaunch(const LaunchRequest& request);
    void processEnded();

    std::optional<Page> page_ = Page::discovery;
    std::vector<VariableMetadata> variables_;
    ScanReport report_;
    bool hasScanned_ = false;
    bool scanning_ = false;
    ScanProgress scanProgress_;
    bool excludeGenerated_ = false;
    std::vector<std::string> includedFilePatterns_;
    std::vector<std::string> excludedFilePatterns_;
    std::int64_t retentionDays_ = 7;
    bool maintainingActivity_ = false;
    std::optional<std::string> retentionError_;
    Timestamp lastActivityCleanup_ = Timestamp::min();
    std::optional<std::string> selectedObservation_;
    std::shared_ptr<ScanControl> scanControl_;
    std::map<Uuid, std::vector<Observation>> reuseGroups_;
    std::map<std::string, int> nameVariants_;
    std::shared_ptr<const InventoryIndex> inventoryIndex_;
    std::vector<std::string> sources_;
    std::vector<AuditEvent> events_;
    std::optional<std::string> error_;
    std::string errorReason_;
    std::optional<std::string> auditFailure_;
    std::string search_;
    std::optional<EditorRequest> editor_;
    bool showingLaunch_ = false;
    bool autoScan_ = false;

    const bool demo_;
    std::unique_ptr<VaultStore> vault_;
    std::function<Timestamp()> clock_;
    // Nothing stored is read or written in demo mode.
    SettingsService settings_;
    ActivityService activity_;
    ScanService scanService_;
    VaultService vaultService_;
    LaunchService launchService_;
    std::chrono::seconds cleanupInterval_;
    SourcePanel* sourcePanel_;
    std::function<void(const SourceAccess&)> scanAccessObserver_;
    QTimer maintenanceTimer_;
    QTimer autoScanTimer_;
    // Each stops and joins its worker when the model goes away, so no worker outlives the model
    // it reports to.
    AsyncTask<PreparedScan, ScanProgress> scanTask_;
    AsyncTask<Result<PruneOutcome>> cleanupTask_;

    ExportPanel* exportPanel_;
    auth::Authenticator* authenticator_;
    std::unique_ptr<auth::Authenticator> ownAuthenticator_;
    std::optional<AuthenticationService> authentication_;
    auth::Conversation* conversation_;
    bool authenticating_ = false;
    std::string authenticationBackOff_;
    AsyncTask<std::optional<Failure>> authTask_;
    std::optional<RevealedValue> revealed_;
    QTimer revealTimer_;
    std::optional<process::LaunchedProcess> process_;
    std::string processExecutable_;
    std::unique_ptr<QSocketNotifier> exitNotifier_;
    std::optional<std::string> launchStatus_;
    std::optional<process::Termination> lastTermination_;
    process::LaunchSpec::Streams launchStreams_ = process::LaunchSpec::Streams::nullDevice;
};

} // namespace korvanta
