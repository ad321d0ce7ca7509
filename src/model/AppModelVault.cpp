/*
 * Saves, removes and temporarily shows stored variables, and runs the prompts that must end before
 * a value is shown or a process launched. authenticate starts the conversation on a task and, when
 * it ends, records a failure, asks authenticationEnded whether to try again, and otherwise hands
 * the outcome to done; an empty failure means success. authenticating_ allows one prompt at a
 * time. A revealed value stays in revealed_ until another replaces it or hideValues clears it, and
 * revealTimer_ restarts with each reveal.
 */
#include "model/AppModel.h"

#include <QMetaObject>
#include <exception>
#include <utility>

namespace korvanta {

void AppModel::setAuthenticating(bool authenticating) {
    if (authenticating_ != authenticating) {
        authenticating_ = authenticating;
        emit authenticatingChanged();
    }
}

void AppModel::authenticate(std::string reason, AuthenticationRecord record,
                            AuthenticationDone done) {
    // Here and in the busy case done is queued, so it never runs before authenticate returns;
    // neither path calls record.
    if (demo_) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    if (authenticating_) {
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                done(Failure{Failure::Kind::authentication,
                             "Another authentication is already in progress."});
            },
            Qt::QueuedConnection);
        return;
    }
    const auto delay = authentication_->nextDelay();
    // Set before the flag so that a slot on authenticatingChanged can already read it. A delay of
    // 4 after 3 refusals gives "After 3 failed attempts in a row, Korvanta waits 4 seconds before
    // asking again…"; a delay of 0 gives an empty text.
    authenticationBackOff_ =
        delay.count() == 0 ? std::string()
                           : "After " + std::to_string(authentication_->refusalsInARow()) +
                                 " failed attempts in a row, Korvanta waits " +
                                 std::to_string(delay.count()) + " seconds before asking again…";
    setAuthenticating(true);
    // PAM blocks until the conversation ends, so it runs on a thread of its own; the answer is
    // dropped if the model has gone away.
    authTask_.start(
        [this, reason](const auto&) {
            std::optional<Failure> failure;
            if (auto result = authentication_->authenticate(reason, conversation_); !result) {
                failure = result.error();
            }
            return failure;
        },
        [this, reason, record = std::move(record),
         done = std::move(done)](std::optional<Failure> failure) mutable {
            authenticationBackOff_.clear();
            // The flag has to drop before the retry below, because authenticate turns calls away
            // while it is set.
            setAuthenticating(false);
            // Runs for every failed attempt, retried ones included, whereas done is called once,
            // after the last.
            if (failure && record) {
                record(*failure);
            }
            if (authenticationEnded(failure)) {
                authenticate(std::move(reason), std::move(record), std::move(done));
                return;
            }
            done(std::move(failure));
        });
}

// Tells the conversation how the attempt ended; true when the user gets another try in place.
bool AppModel::authenticationEnded(const std::optional<Failure>& failure) {
    if (conversation_ == nullptr) {
        return false;
    }
    using Ending = auth::Conversation::Ending;
    if (!failure) {
        return conversation_->end(Ending::succeeded, {});
    }
    if (failure->kind == Failure::Kind::authenticationCancelled) {
        return conversation_->end(Ending::cancelled, failure->text);
    }
    // end runs first, so the conversation hears of the refusal even when the text is empty; an
    // empty text only rules out another try. For success and cancellation its answer is passed on
    // unchanged, so true would start a new prompt there too.
    return conversation_->end(Ending::refused, failure->text) && !failure->text.empty();
}

// A cancelled prompt was the user's own choice: nothing to tell them.
void AppModel::showAuthenticationFailure(Failure failure) {
    if (failure.kind != Failure::Kind::authenticationCancelled) {
        setError(std::move(failure));
    }
}

bool AppModel::save(const EditorRequest& request, std::string name, std::string project,
                    EnvironmentScope scope, VariableKind kind, std::string_view value) {
    const SaveRequest save{
        request.existing, request.observation, std::move(name), std::move(project), scope, kind};
    auto saved = vaultService_.save(save, value);
    // Refreshed before the result is checked, so this happens after a failed save as well.
    refreshVault();
    if (!saved) {
        setError(saved.error());
        return false;
    }
    return true;
}

// Takes its own copy: the record may be an element of `variables`, which the refresh replaces.
void AppModel::remove(VariableMetadata metadata) {
    auto removed = vaultService_.remove(metadata);
    refreshVault();
    // Clears whatever value is shown, whichever variable it belongs to, even if the removal
    // failed.
    hideValues();
    if (!removed) {
        setError(removed.error());
    }
}

void AppModel::reveal(const VariableMetadata& metadata) {
    // Secret values are never shown; a pending prompt already has the user's attention.
    if (metadata.kind != VariableKind::config || authenticating_) {
        return;
    }
    // The callbacks keep copies, since the caller's reference may be gone by the time the prompt
    // ends.
    const Uuid id = metadata.id;
    authenticate(
        "View a configuration value in Korvanta.",
        [this, name = metadata.name](const Failure& failure) {
            const bool cancelled = failure.kind == Failure::Kind::authenticationCancelled;
            (void)activity_.record(
                cancelled ? AuditAction::authenticationCancelled
                          : AuditAction::authenticationFailed,
                name, cancelled ? "The prompt was cancelled; nothing was shown" : failure.text);
        },
        [this, id, metadata](std::optional<Failure> failure) {
            if (failure) {
                showAuthenticationFailure(std::move(*failure));
                return;
            }
            auto value = vaultService_.reveal(metadata);
            if (!value) {
                setError(value.error());
                return;
            }
            revealed_ = RevealedValue{id, std::move(value.value())};
            // Restarting cancels the earlier countdown.
            revealTimer_.start();
            emit revealedChanged();
        });
}

void AppModel::hideValues() {
    revealTimer_.stop();
    if (revealed_) {
        revealed_.reset();
        emit revealedChanged();
    }
}

} // namespace korvanta
