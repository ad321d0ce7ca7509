#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvanta {

// What an activity event records. The raw value is both the stored text and the title the
// Activity page shows.
enum class AuditAction {
    sessionStarted,
    scanStarted,
    scanCompleted,
    scanCancelled,
    sourceRead,
    sourceReadFailed,
    saveRequested,
    saved,
    deleteRequested,
    deleted,
    launchRequested,
    launched,
    exited,
    failed,
    configRead,
};

namespace auditActions {

inline constexpr std::array<AuditAction, 15> allCases = {
    AuditAction::sessionStarted, AuditAction::scanStarted,     AuditAction::scanCompleted,
    AuditAction::scanCancelled,  AuditAction::sourceRead,      AuditAction::sourceReadFailed,
    AuditAction::saveRequested,  AuditAction::saved,           AuditAction::deleteRequested,
    AuditAction::deleted,        AuditAction::launchRequested, AuditAction::launched,
    AuditAction::exited,         AuditAction::failed,          AuditAction::configRead,
};

std::string_view rawValue(AuditAction action) noexcept;

// Only the fifteen raw values, with their exact case and spacing, name an action.
std::optional<AuditAction> fromRawValue(std::string_view text) noexcept;

} // namespace auditActions
} // namespace korvanta
