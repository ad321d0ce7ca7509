#pragma once

#include "records/EnumTexts.h"

#include <array>
#include <optional>
#include <string_view>

namespace korvanta {

// What an activity event records.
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
    // Added later; the stored texts above stay as they were.
    logRepaired,
    authenticationFailed,
    authenticationCancelled,
    adopted,
};

// Each action by its stored text, also the title the Activity page shows.
inline constexpr EnumTexts<AuditAction, 19> kAuditActionTexts{
    {{
        {AuditAction::sessionStarted, "App opened"},
        {AuditAction::scanStarted, "Scan started"},
        {AuditAction::scanCompleted, "Scan completed"},
        {AuditAction::scanCancelled, "Scan cancelled"},
        {AuditAction::sourceRead, "Source read"},
        {AuditAction::sourceReadFailed, "Source read failed"},
        {AuditAction::saveRequested, "Save requested"},
        {AuditAction::saved, "Variable saved"},
        {AuditAction::deleteRequested, "Delete requested"},
        {AuditAction::deleted, "Variable deleted"},
        {AuditAction::launchRequested, "Launch requested"},
        {AuditAction::launched, "Process launched"},
        {AuditAction::exited, "Process exited"},
        {AuditAction::failed, "Operation failed"},
        {AuditAction::configRead, "Configuration viewed"},
        {AuditAction::logRepaired, "Log repaired"},
        {AuditAction::authenticationFailed, "Authentication failed"},
        {AuditAction::authenticationCancelled, "Authentication cancelled"},
        {AuditAction::adopted, "Variable adopted"},
    }},
    ""};

namespace auditActions {

inline constexpr std::array<AuditAction, 19> all = kAuditActionTexts.values();

constexpr std::string_view text(AuditAction action) noexcept {
    return kAuditActionTexts.text(action);
}

// Only the eighteen stored texts, with their exact case and spacing, name an action.
constexpr std::optional<AuditAction> parse(std::string_view text) noexcept {
    return kAuditActionTexts.parse(text);
}

} // namespace auditActions
} // namespace korvanta
