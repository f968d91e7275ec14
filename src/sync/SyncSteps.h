#pragma once

namespace vivevod::sync {

// The named steps of a push, of a conflict's settling and of a new script's binding where a crash
// leaves work half done. Each is reached once per pass through it; what a restart finds at each is
// what sync must finish. The application installs no hook: reaching a step costs one check. The
// end-to-end build installs one that stops the process at a step it was told of, as a crash would.
namespace steps {
// The sealed version is at the service; its commit is not asked yet.
inline constexpr const char* pushUploaded = "push-uploaded";
// The service accepted the version; nothing of it is recorded on this computer yet.
inline constexpr const char* pushAccepted = "push-accepted";
// The version is recorded as the newest this computer has seen; the queue still holds it.
inline constexpr const char* pushSeen = "push-seen";
// The queue let the version go; its commit is not yet written into the script's file.
inline constexpr const char* pushUnrecorded = "push-unrecorded";
// The commit is written into the script's file; an open window of it is not told yet.
inline constexpr const char* pushRecorded = "push-recorded";
// This computer's text is in a conflict copy; the script still holds it.
inline constexpr const char* settleCopyWritten = "settle-copy-written";
// The script took the other computer's version; the copy is not yet a synced document.
inline constexpr const char* settleScriptRewritten = "settle-script-rewritten";
// The copy is bound to a document of its own; its version is not yet queued.
inline constexpr const char* settleCopyBound = "settle-copy-bound";
// A script saved while sync is on and not bound yet is bound to a document of its own; the text
// that save wrote is not yet queued.
inline constexpr const char* autoBound = "auto-bound";
}  // namespace steps

using StepHook = void (*)(const char* step);

// Installs the hook (none: removes it). Set once at start, before any sync work runs.
void setStepHook(StepHook hook);
// Tells the hook, if any, that `step` is reached. Any thread.
void reachStep(const char* step);

}  // namespace vivevod::sync
