// Which windows may call which host services. One capability: the windows "main",
// "vlm-automation", "vlm-effects", "vlm-help-video" and "vlm-posmap" (labels matched exactly) get
// the same grants; any other label gets none. Permissions are named "service:command". The
// program's own commands (CommandTable) are not checked here: every window may invoke them.
#pragma once

#include <string>

namespace vlm::host {

namespace perm {
// The ones the bridge uses; the full list of grants is in capability.cpp.
inline constexpr const char* kFsReadFile = "fs:read_file";
inline constexpr const char* kFsWriteFile = "fs:write_file";
inline constexpr const char* kFsReadTextFile = "fs:read_text_file";
inline constexpr const char* kFsWriteTextFile = "fs:write_text_file";
inline constexpr const char* kFsExists = "fs:exists";
inline constexpr const char* kFsReadDir = "fs:read_dir";
inline constexpr const char* kFsRename = "fs:rename";
inline constexpr const char* kFsRemove = "fs:remove";
inline constexpr const char* kFsMkdir = "fs:mkdir";
inline constexpr const char* kFsStat = "fs:stat";
inline constexpr const char* kPathJoin = "path:join";
inline constexpr const char* kPathAppDataDir = "path:resolve_directory";
inline constexpr const char* kDialogOpen = "dialog:open";
inline constexpr const char* kDialogSave = "dialog:save";
inline constexpr const char* kDialogMessage = "dialog:message";
inline constexpr const char* kDialogConfirm = "dialog:confirm";
inline constexpr const char* kEventEmit = "event:emit";
inline constexpr const char* kEventEmitTo = "event:emit_to";
inline constexpr const char* kEventListen = "event:listen";
inline constexpr const char* kEventUnlisten = "event:unlisten";
inline constexpr const char* kWindowClose = "window:close";
inline constexpr const char* kWindowSetFocus = "window:set_focus";
inline constexpr const char* kWindowStartDragging = "window:start_dragging";
inline constexpr const char* kWindowSetFullscreen = "window:set_fullscreen";
inline constexpr const char* kWindowIsFullscreen = "window:is_fullscreen";
inline constexpr const char* kWindowCurrentMonitor = "window:current_monitor";
inline constexpr const char* kWindowCreate = "webview:create_webview_window";
inline constexpr const char* kShellOpen = "shell:open";
inline constexpr const char* kProcessRestart = "process:restart";
inline constexpr const char* kUpdaterCheck = "updater:check";
inline constexpr const char* kUpdaterDownloadAndInstall = "updater:download_and_install";
}  // namespace perm

// True when the window with this label may use this service command.
bool capability_allows(const std::string& label, const std::string& permission);

// True for the labels the capability names.
bool capability_knows_window(const std::string& label);

}  // namespace vlm::host
