/*
 * Sets up the window's state object, keeps its plain properties and applies settings. The
 * constructor wires the vault, activity log, services and timers together, then loads settings,
 * log, sources and variables in that order. Setters announce a change by signal, mostly only when
 * the value really differs. Failures end up in the error or audit failure state, except in record,
 * which throws to its caller.
 */
#include "model/AppModel.h"

#include "audit/AuditError.h"
#include "audit/Retention.h"
#include "auth/PamAuthenticator.h"
#include "model/InventoryIndex.h"
#include "scanner/ScanOptions.h"
#include "services/KeyringStore.h"
#include "settings/QtSettingsStore.h"
#include "vault/MemoryVault.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <set>
#include <unistd.h>
#include <utility>

namespace korvanta {
namespace {

// A vault handed in wins even in demo mode. It is moved out, leaving `environment.vault` empty
// afterwards.
std::unique_ptr<VaultStore> chooseVault(AppEnvironment& environment) {
    if (environment.vault) {
        return std::move(environment.vault);
    }
    if (environment.demo) {
        return std::make_unique<MemoryVault>();
    }
    return makeKeyringStore();
}

// Returns true only if the field changed, and callers emit their signal on that result. Setting a
// property to its present value thus stays silent and cannot start a loop of updates.
template <typename Value>
bool assign(Value& field, Value value) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

} // namespace

// Members are initialised in the header's declaration order, which this list follows: settings_
// needs demo_, activity_ needs clock_, and the services need vault_ and activity_. Moving a
// declaration there can hand a service something not yet built.
AppModel::AppModel(AppEnvironment environment, QObject* parent)
    : QObject(parent), includedFilePatterns_(ScanOptions::defaultIncludes()),
      excludedFilePatterns_(ScanOptions::defaultExcludes()),
      inventoryIndex_(std::make_shared<const InventoryIndex>()), demo_(environment.demo),
      vault_(chooseVault(environment)),
      clock_(environment.clock ? std::move(environment.clock)
                               : [] { return std::chrono::system_clock::now(); }),
      settings_(demo_ ? nullptr : std::make_unique<QtSettingsStore>()),
      activity_(clock_, ActivityListener{[this](const AuditEvent& event) {
                                             // Events enter the list here, when the activity
                                             // service reports them, which is why record does not
                                             // append to events_ itself.
                                             events_.push_back(event);
                                             emit eventsChanged();
                                         },
                                         [this](const Failure& failure) {
                                             setAuditFailure(failure.text);
                                         }}),
      scanService_(activity_), vaultService_(*vault_, activity_, clock_),
      launchService_(*vault_, activity_), cleanupInterval_(environment.cleanupInterval),
      sourcePanel_(environment.sourcePanel),
      scanAccessObserver_(std::move(environment.scanAccessObserver)),
      exportPanel_(environment.exportPanel), authenticator_(environment.authenticator),
      conversation_(environment.conversation) {
    // The PAM authenticator is created only when none was given outside demo mode.
    // ownAuthenticator_ keeps it alive while authenticator_ stays a plain pointer in either case.
    if (!authenticator_ && !demo_) {
        ownAuthenticator_ =
            std::make_unique<auth::PamAuthenticator>(auth::PamAuthenticator::Origin::display);
        authenticator_ = ownAuthenticator_.get();
    }
    if (authenticator_) {
        authentication_.emplace(*authenticator_, environment.authenticationWait);
    }
    // Settings come first because opening the log needs retentionDays_.
    readSettings();
    openActivityLog(environment.auditDirectory);
    if (demo_) {
        seedDemo();
    } else {
        sources_ = settings_.sourcePaths();
    }
    refreshVault();

    maintenanceTimer_.setInterval(environment.maintenanceCheckInterval);
    connect(&maintenanceTimer_, &QTimer::timeout, this,
            [this] { maintainActivity(CleanupTiming::whenDue); });
    // Only the maintenance timer starts here; the auto-scan timer waits for setAutoScan.
    maintenanceTimer_.start();
    autoScanTimer_.setInterval(environment.autoScanInterval);
    connect(&autoScanTimer_, &QTimer::timeout, this, [this] {
        if (autoScan_ && !demo_) {
            scan();
        }
    });
    // Single shot: one reveal ends in one hiding. The check in the handler covers a value that was
    // already hidden.
    revealTimer_.setSingleShot(true);
    revealTimer_.setTimerType(Qt::PreciseTimer);
    revealTimer_.setInterval(environment.revealDuration);
    connect(&revealTimer_, &QTimer::timeout, this, [this] {
        if (revealed_) {
            revealed_.reset();
            emit revealedChanged();
        }
    });
}

// Stops the timers, then ends the workers while the members they work with still exist.
AppModel::~AppModel() {
    maintenanceTimer_.stop();
    autoScanTimer_.stop();
    scanTask_.finish();
    cleanupTask_.finish();
    // A pending prompt ends when the conversation answers; its result is then dropped.
    authTask_.finish();
}

void AppModel::readSettings() {
    FilePatterns patterns = settings_.filePatterns();
    includedFilePatterns_ = std::move(patterns.includes);
    excludedFilePatterns_ = std::move(patterns.excludes);
    retentionDays_ = settings_.retentionDays();
}

// Opens, prunes and loads the log, then records the session start. The first failure ends
// these steps and refuses every later recording; start-up goes on without them.
void AppModel::openActivityLog(const std::optional<std::filesystem::path>& directory) {
    auto loaded =
        activity_.open(demo_ ? ActivityService::Storage::memory : ActivityService::Storage::disk,
                       directory, retentionDays_);
    if (!loaded) {
        return;
    }
    // Opening has just pruned the log, so it counts as a cleanup. With the default interval of
    // 3600 seconds the next one falls due an hour later.
    lastActivityCleanup_ = now();
    // The loaded events must be in place before the session start is recorded; assigning them
    // later would overwrite an event appended in between.
    events_ = std::move(loaded.value());
    emit eventsChanged();
    // A failure breaks the log, which shows as the audit failure.
    (void)recordAppOpened(activity_);
}

void AppModel::record(AuditAction action, std::string subject, std::string detail,
                      std::optional<std::int32_t> pid, std::optional<Timestamp> at) {
    if (!activity_.usable()) {
        throw AuditError(AuditError::Kind::unsafeStorage);
    }
    auto recorded = activity_.record(action, std::move(subject), std::move(detail), pid, at);
    if (!recorded) {
        throw FailureError(recorded.error());
    }
}

// When listing fails, variables_ keeps its earlier contents and no change is announced; only the
// error is set.
void AppModel::refreshVault() {
    try {
        variables_ = vault_->list();
        emit variablesChanged();
    } catch (const std::exception& failure) {
        setError(failureOf(failure, Failure::Kind::vault));
    }
}

// The set both removes duplicates and sorts, so projects "b", "a", "b" come back as "a", "b".
std::vector<std::string> AppModel::projects() const {
    std::set<std::string> distinct;
    for (const VariableMetadata& variable : variables_) {
        distinct.insert(variable.project);
    }
    return {distinct.begin(), distinct.end()};
}

void AppModel::applySettings(std::vector<std::string> includes, std::vector<std::string> excludes,
                             std::int64_t days) {
    if (days < 1 || includes.empty() || scanning_) {
        return;
    }
    // The old inventory was found with the old patterns, so a change in either list clears it and
    // the selection. The lists are copied here because they are moved into the settings store
    // further down.
    if (includes != includedFilePatterns_ || excludes != excludedFilePatterns_) {
        includedFilePatterns_ = includes;
        excludedFilePatterns_ = excludes;
        emit includedFilePatternsChanged();
        emit excludedFilePatternsChanged();
        clearInventory();
        setSelectedObservation(std::nullopt);
    }
    if (assign(retentionDays_, days)) {
        emit retentionDaysChanged();
    }
    settings_.storeScanSettings({std::move(includes), std::move(excludes)}, days);
    // Runs without waiting for the interval so that a shorter retention takes effect now. If a
    // cleanup is already running, this call does nothing.
    maintainActivity(CleanupTiming::now);
}

void AppModel::persistSources() {
    settings_.storeSourcePaths(sources_);
}

void AppModel::setPage(std::optional<Page> page) {
    if (assign(page_, page)) {
        emit pageChanged();
    }
}

void AppModel::setExcludeGenerated(bool exclude) {
    if (assign(excludeGenerated_, exclude)) {
        emit excludeGeneratedChanged();
    }
}

void AppModel::setSelectedObservation(std::optional<std::string> id) {
    if (assign(selectedObservation_, std::move(id))) {
        emit selectedObservationChanged();
    }
}

void AppModel::clearError() {
    if (error_) {
        error_.reset();
        errorReason_.clear();
        emit errorChanged();
    }
}

void AppModel::setSearch(std::string search) {
    if (assign(search_, std::move(search))) {
        emit searchChanged();
    }
}

void AppModel::setEditor(std::optional<EditorRequest> request) {
    if (assign(editor_, std::move(request))) {
        emit editorChanged();
    }
}

void AppModel::setShowingLaunch(bool showing) {
    if (assign(showingLaunch_, showing)) {
        emit showingLaunchChanged();
    }
}

// Turning it on again while it is on returns early and leaves the running interval alone. The
// first automatic scan comes one interval after switching on, not at once.
void AppModel::setAutoScan(bool on) {
    if (!assign(autoScan_, on)) {
        return;
    }
    if (autoScan_ && !demo_) {
        autoScanTimer_.start();
    } else {
        autoScanTimer_.stop();
    }
    emit autoScanChanged();
}

void AppModel::setError(std::string message) {
    setError(Failure{Failure::Kind::other, std::move(message)});
}

// Emits even when the text is the same as before, unlike the setters built on assign, so a
// repeated failure is announced again. Text and reason are replaced together, so a reason never
// stays behind from an earlier error.
void AppModel::setError(Failure failure) {
    error_ = std::move(failure.text);
    errorReason_ = std::move(failure.reason);
    emit errorChanged();
}

// Announces a failure only when its text differs from the one already held.
void AppModel::setAuditFailure(std::string message) {
    if (assign(auditFailure_, std::optional<std::string>(std::move(message)))) {
        emit auditFailureChanged();
    }
}

void AppModel::setScanning(bool scanning) {
    if (assign(scanning_, scanning)) {
        emit scanningChanged();
    }
}

void AppModel::setHasScanned(bool scanned) {
    if (assign(hasScanned_, scanned)) {
        emit hasScannedChanged();
    }
}

} // namespace korvanta
