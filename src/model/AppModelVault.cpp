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
                done(Failure{Failure::Kind::authentication,
                             "Another authentication is already in progress."});
            },
            Qt::QueuedConnection);
        return;
    }
    const auto delay = authentication_->nextDelay();
    authenticationBackOff_ =
        delay.count() == 0 ? std::string()
                           : "After " + std::to_string(authentication_->refusalsInARow()) +
                                 " failed attempts in a row, Korvanta waits " +
                                 std::to_string(delay.count()) + " seconds before asking again…";
    setAuthenticating(true);
    // PAM blocks until the conversation ends, so it runs on a thread of its own; the answer is
    // dropped if the model has gone away.
    authTask_.start(
        [this, reason = std::move(reason)](const auto&) {
            std::optional<Failure> failure;
            if (auto result = authentication_->authenticate(reason, conversation_); !result) {
                failure = result.error();
            }
            return failure;
        },
        [this, done = std::move(done)](std::optional<Failure> failure) {
            authenticationBackOff_.clear();
            setAuthenticating(false);
            done(failure);
        });
}

bool AppModel::save(const EditorRequest& request, std::string name, std::string project,
                    EnvironmentScope scope, VariableKind kind, std::string_view value) {
    const SaveRequest save{
        request.existing, request.observation, std::move(name), std::move(project), scope, kind};
    auto saved = vaultService_.save(save, value);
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
    const Uuid id = metadata.id;
    authenticate("View a configuration value in Korvanta.",
                 [this, id, metadata](std::optional<Failure> failure) {
                     if (failure) {
                         setError(std::move(*failure));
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
