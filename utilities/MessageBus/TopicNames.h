#pragma once

// The names of the message bus topics: every topic the program serves or
// sends on, in one place. Compared exactly (case matters).

namespace MessageBus::Topics {

// A runtime's requests about applications, and the program's own messages
// to runtimes about them.
inline constexpr wchar_t kApplication[] = L"application";
// A runtime's reports on its applications' states.
inline constexpr wchar_t kApplicationEvent[] = L"application-event";
// A runtime's asset requests (answered with an error).
inline constexpr wchar_t kAppAssets[] = L"app-assets";
// The folders a runtime asks to remove once its process has stopped.
inline constexpr wchar_t kCleanup[] = L"cleanup";
// A second instance's command line handed over to the first.
inline constexpr wchar_t kDelegateAction[] = L"delegate-action";
// A runtime's URL-scheme registrations.
inline constexpr wchar_t kOsProtocols[] = L"os-protocols";
// A runtime's questions about the program, and the program's broadcasts.
inline constexpr wchar_t kSystem[] = L"system";

}  // namespace MessageBus::Topics
