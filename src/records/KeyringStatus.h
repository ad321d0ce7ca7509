#pragma once

#include <cstdint>

// The statuses of a keyring failure (GuardError::keyring), numbered as the status codes the
// stored data and earlier versions have always used. They choose the message; no message
// shows the number.
namespace korvanta::keyring {

inline constexpr std::int32_t kItemNotFound = -25300;
inline constexpr std::int32_t kNoKeyringService = -25291;
inline constexpr std::int32_t kLocked = -25308;
inline constexpr std::int32_t kOtherFailure = -26276;
// The unlock prompt was dismissed, by a person or because no prompt can be shown.
inline constexpr std::int32_t kPromptDismissed = -128;
// A call to the Secret Service ran out of time.
inline constexpr std::int32_t kNoAnswer = -25318;

// How long a call to the Secret Service waits for its answer: the session bus's default
// timeout, which libsecret's calls use.
inline constexpr int kAnswerSeconds = 25;

} // namespace korvanta::keyring
