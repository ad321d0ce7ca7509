/*
 * Saves, deletes and reveals vault entries on behalf of the window, and runs the authentication
 * that a reveal waits for. Each operation first writes its intent to the activity log, so a log
 * that cannot be written stops it before the vault is touched. Saving and deleting then refresh
 * the model's list before the completed entry is recorded. Failures end as error text on the model
 * rather than as exceptions. Authentication blocks on its own thread and answers through the event
 * loop, where the rest of the state is changed.
 */
#include "model/AppModel.h"
#include "model/Failure.h"
#include "scanner/SourceScanner.h"

#include <QMetaObject>
#include <exception>
#include <utility>

namespace korvanta {
namespace {

std::string describe(const VariableMetadata& metadata) {
    return metadata.project + " / " + std::string(scopes::rawValue(metadata.scope));
}

// Stands in for the prompt when nobody can answer one.
class NoConversation final : public auth::Conversation {
public:
    void begin(std::string_view) override {}
    std::optional<Secret> promptHidden(std::string_view) override { return std::nullopt; }
    std::optional<std::string> promptVisible(std::string_view) override { return std::nullopt; }
    void showInfo(std::string_view) override {}
    void showError(std::string_view) override {}
};

} // namespace

void AppModel::setAuthenticating(bool authenticating) {
    if (authenticating_ != authenticating) {
        authenticating_ = authenticating;
        emit authenticatingChanged();
    }
}

// The callback receives no value on success and a description on failure. It is queued on every
// path, even the immediate ones, so it does not run before this call returns.
void AppModel::authenticate(std::string reason, AuthenticationDone done) {
    if (demo_) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    if (authenticating_) {
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                done(std::string("Another authentication is already in progress."));
            },
            Qt::QueuedConnection);
        return;
    }
    setAuthenticating(true);
    // The previous worker has delivered its answer; it may still be returning.
    if (authThread_.joinable()) {
        // Assigning to a std::thread that is still joinable calls std::terminate, so the old
        // thread must be joined first.
        authThread_.join();
    }
    // PAM blocks until the conversation ends, so it runs on a thread of its own; the answer
    // comes back as a queued call, which Qt drops if the model has gone away.
    authThread_ = std::thread([this, reason = std::move(reason), done = std::move(done)] {
        std::optional<std::string> failure;
        // An exception that left the thread function would end the process, so it is turned into
        // failure text here.
        try {
            NoConversation nobody;
            auth::Conversation& conversation = conversation_ ? *conversation_ : nobody;
            const auth::AuthenticationResult result =
                authenticator_->authenticate(reason, conversation);
            if (!result) {
                failure = result.error().description;
            }
        } catch (const std::exception& problem) {
            failure = describeFailure(problem);
        }
        QMetaObject::invokeMethod(
            this,
            [this, done, failure = std::move(failure)] {
                // The flag is lowered before the callback runs, so the callback can start another
                // authentication without being turned away.
                setAuthenticating(false);
                done(failure);
            },
            Qt::QueuedConnection);
    });
}

bool AppModel::save(const EditorRequest& request, std::string name, std::string project,
                    EnvironmentScope scope, VariableKind kind, std::string_view value) {
    const Timestamp current = now();
    VariableMetadata metadata;
    if (request.existing) {
        // Copying the stored record keeps its id and createdAt; the fields set below overwrite the
        // rest, and updatedAt moves to now. A new record has equal createdAt and updatedAt.
        metadata = *request.existing;
    } else {
        metadata.id = Uuid::random();
        metadata.createdAt = current;
    }
    metadata.name = std::move(name);
    metadata.project = std::move(project);
    metadata.scope = scope;
    metadata.kind = kind;
    metadata.updatedAt = current;

    try {
        record(AuditAction::saveRequested, metadata.name, describe(metadata));
        if (request.observation) {
            const std::string& path = request.observation->source();
            Secret imported;
            try {
                // For an import the value parameter is ignored: the text comes from the file at
                // this moment, not from the scan.
                imported = SourceScanner::importValue(*request.observation);
                record(AuditAction::sourceRead, path, "Explicit import; original file retained");
            } catch (const std::exception&) {
                try {
                    record(AuditAction::sourceReadFailed, path, "Import failed or source changed");
                } catch (const std::exception&) {
                    // The first failure is the one the user sees.
                }
                // The inner handler has finished by now, so this rethrows the import failure even
                // when logging it failed too.
                throw;
            }
            // The view points into the imported secret, which must stay alive until the vault call
            // returns.
            vault_->save(metadata, imported.view());
        } else {
            vault_->save(metadata, value);
        }
        refreshVault();
        record(AuditAction::saved, metadata.name,
               describe(metadata) + " / " + std::string(kinds::rawValue(metadata.kind)) +
                   "; version " + iso8601(metadata.updatedAt));
        return true;
    } catch (const std::exception& failure) {
        try {
            // The wording is deliberately open: if the refresh or the last log entry throws, the
            // vault call has already returned, yet the save reports false.
            record(AuditAction::failed, metadata.name,
                   "Save did not finish; check current vault state");
        } catch (const std::exception&) {
            // The failure that ended the save is the one the user sees.
        }
        setError(describeFailure(failure));
        return false;
    }
}

// Takes its own copy: the record may be an element of `variables`, which the refresh replaces.
void AppModel::remove(VariableMetadata metadata) {
    try {
        record(AuditAction::deleteRequested, metadata.name,
               "Vault entry only; source files and provider credential unchanged");
        vault_->remove(metadata.id);
        refreshVault();
        // Any revealed value is hidden, whichever entry it belongs to, so a deleted entry's value
        // does not stay on display.
        hideValues();
        record(AuditAction::deleted, metadata.name, describe(metadata));
    } catch (const std::exception& failure) {
        setError(describeFailure(failure));
    }
}

void AppModel::reveal(const VariableMetadata& metadata) {
    // Secret values are never shown; a pending prompt already has the user's attention.
    if (metadata.kind != VariableKind::config || authenticating_) {
        return;
    }
    // The id and name are copied because the callback runs after this function returns, when the
    // referenced record may have been replaced by a refresh.
    const Uuid id = metadata.id;
    const std::string name = metadata.name;
    authenticate("View a configuration value in Korvanta.",
                 [this, id, name](std::optional<std::string> failure) {
                     if (failure) {
                         setError(std::move(*failure));
                         return;
                     }
                     try {
                         // The read is logged before the value is fetched, so a failed log write
                         // means nothing is revealed.
                         record(AuditAction::configRead, name,
                                "Configuration revealed for up to 20 seconds");
                         Secret value = vault_->value(id);
                         // There is one slot, so a new reveal replaces the value shown before it.
                         revealed_ = RevealedValue{id, std::move(value)};
                         // Restarting cancels the earlier countdown.
                         revealTimer_.start();
                         emit revealedChanged();
                     } catch (const std::exception& problem) {
                         setError(describeFailure(problem));
                     }
                 });
}

// Works as a no-op when nothing is revealed, and signals only when a value was dropped.
void AppModel::hideValues() {
    revealTimer_.stop();
    if (revealed_) {
        revealed_.reset();
        emit revealedChanged();
    }
}

} // namespace korvanta
