#pragma once

#include "audit/AuditEvent.h"
#include "audit/AuditLog.h"
#include "model/Page.h"
#include "records/Dates.h"
#include "records/VariableMetadata.h"
#include "scanner/ScanControl.h"
#include "scanner/ScanReport.h"
#include "vault/VaultStore.h"

#include <QObject>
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
#include <thread>
#include <vector>

namespace korvanta {

// The system's open panel for choosing scan sources: several folders and files at once, hidden
// files shown. Returns the chosen absolute paths in the panel's order, or nothing when the user
// cancelled.
class SourcePanel {
public:
    virtual ~SourcePanel() = default;
    virtual std::optional<std::vector<std::string>> chooseSources(std::string_view title,
                                                                  std::string_view message) = 0;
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
};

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
    Q_PROPERTY(int retentionDays READ retentionDays NOTIFY retentionDaysChanged)
    Q_PROPERTY(bool maintainingActivity READ maintainingActivity NOTIFY maintainingActivityChanged)
    Q_PROPERTY(
        bool showingLaunch READ showingLaunch WRITE setShowingLaunch NOTIFY showingLaunchChanged)
    Q_PROPERTY(bool autoScan READ autoScan WRITE setAutoScan NOTIFY autoScanChanged)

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
    int retentionDays() const { return retentionDays_; }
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
    // Absolute paths of the chosen folders and files, in the order added.
    const std::vector<std::string>& sources() const { return sources_; }
    // The activity shown in the window, oldest first.
    const std::vector<AuditEvent>& events() const { return events_; }
    const std::optional<std::string>& error() const { return error_; }
    void clearError();
    const std::optional<std::string>& auditFailure() const { return auditFailure_; }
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
    bool hasAuditLog() const { return audit_ != nullptr; }

    // The distinct projects of `variables`, sorted by plain byte comparison.
    std::vector<std::string> projects() const;

    // Writes one event to the log and adds it to `events`; `pid` defaults to this process and
    // `at` to now. Throws AuditError::unsafeStorage without writing when the log never opened
    // or has failed; a failed append sets `auditFailure` and is rethrown.
    void record(AuditAction action, std::string subject, std::string detail,
                std::optional<std::int32_t> pid = std::nullopt,
                std::optional<Timestamp> at = std::nullopt);
    void refreshVault();
    // Ignored when `days` is below 1, `includes` is empty or a scan runs. Changed patterns clear
    // the inventory (without rescanning); a cleanup runs at once.
    void applySettings(std::vector<std::string> includes, std::vector<std::string> excludes,
                       int days);

    // Shows the open panel, adds the new choices to `sources`, stores them and scans.
    void chooseSources();
    void removeSource(const std::string& path);
    // Starts a scan of `sources` in the background and returns. Does nothing while a scan runs,
    // without sources, without a log or in demo mode.
    void scan();
    // How the inventory names a file: relative to the deepest source that contains it, else
    // with the home folder written as "~".
    std::string sourceLabel(const std::string& path) const;
    // The report's observations that share this one's value group, itself included.
    std::vector<Observation> related(const Observation& observation) const;
    // Selects the observation on the inventory page, clearing the search.
    void show(const Observation& observation);

    // Prunes expired activity in the background, when due (an hour after the last cleanup) or
    // at once. Does nothing without a working log or while a cleanup runs.
    void maintainActivity(CleanupTiming timing);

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

private:
    struct ScanOutcome;

    void readSettings();
    void openActivityLog(const std::optional<std::filesystem::path>& directory);
    void seedDemo();
    void persistSources();
    void setError(std::string message);
    void setAuditFailure(std::string message);
    void setScanning(bool scanning);
    void setHasScanned(bool scanned);
    void clearInventory();
    void finishScan(ScanOutcome outcome);
    void finishCleanup(Timestamp cutoff, std::optional<std::string> failure);
    Timestamp now() const { return clock_(); }

    std::optional<Page> page_ = Page::discovery;
    std::vector<VariableMetadata> variables_;
    ScanReport report_;
    bool hasScanned_ = false;
    bool scanning_ = false;
    ScanProgress scanProgress_;
    bool excludeGenerated_ = false;
    std::vector<std::string> includedFilePatterns_;
    std::vector<std::string> excludedFilePatterns_;
    int retentionDays_ = 7;
    bool maintainingActivity_ = false;
    std::optional<std::string> retentionError_;
    Timestamp lastActivityCleanup_ = Timestamp::min();
    std::optional<std::string> selectedObservation_;
    std::shared_ptr<ScanControl> scanControl_;
    std::map<Uuid, std::vector<Observation>> reuseGroups_;
    std::map<std::string, int> nameVariants_;
    std::vector<std::string> sources_;
    std::vector<AuditEvent> events_;
    std::optional<std::string> error_;
    std::optional<std::string> auditFailure_;
    std::string search_;
    std::optional<EditorRequest> editor_;
    bool showingLaunch_ = false;
    bool autoScan_ = false;

    const bool demo_;
    std::unique_ptr<VaultStore> vault_;
    std::shared_ptr<AuditLog> audit_;
    std::function<Timestamp()> clock_;
    std::chrono::seconds cleanupInterval_;
    SourcePanel* sourcePanel_;
    std::function<void(const SourceAccess&)> scanAccessObserver_;
    QTimer maintenanceTimer_;
    QTimer autoScanTimer_;
    // Joined before the next scan or cleanup starts and when the model goes away, so a worker
    // never outlives the model it reports to.
    std::thread scanThread_;
    std::thread cleanupThread_;
};

} // namespace korvanta
