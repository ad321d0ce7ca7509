/*
 * Turns an action into its fixed English text and back. The texts live in one switch, and the
 * reverse lookup searches by calling it, so both directions stay in step when a text is edited.
 */
#include "audit/AuditAction.h"

namespace korvanta::auditActions {

// The views point at string literals, so they stay valid for the whole run and nothing is
// allocated.
std::string_view rawValue(AuditAction action) noexcept {
    switch (action) {
    case AuditAction::sessionStarted:
        return "App opened";
    case AuditAction::scanStarted:
        return "Scan started";
    case AuditAction::scanCompleted:
        return "Scan completed";
    case AuditAction::scanCancelled:
        return "Scan cancelled";
    case AuditAction::sourceRead:
        return "Source read";
    case AuditAction::sourceReadFailed:
        return "Source read failed";
    case AuditAction::saveRequested:
        return "Save requested";
    case AuditAction::saved:
        return "Variable saved";
    case AuditAction::deleteRequested:
        return "Delete requested";
    case AuditAction::deleted:
        return "Variable deleted";
    case AuditAction::launchRequested:
        return "Launch requested";
    case AuditAction::launched:
        return "Process launched";
    case AuditAction::exited:
        return "Process exited";
    case AuditAction::failed:
        return "Operation failed";
    case AuditAction::configRead:
        return "Configuration viewed";
    }
    // A value that matches no case ends here with an empty view, not an error.
    return {};
}

std::optional<AuditAction> fromRawValue(std::string_view text) noexcept {
    for (const AuditAction action : allCases) {
        // The comparison is exact: "Scan started" gives scanStarted, while "scan started" goes on
        // to nullopt.
        if (rawValue(action) == text) {
            return action;
        }
    }
    return std::nullopt;
}

} // namespace korvanta::auditActions
