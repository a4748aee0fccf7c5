/*
 * Checks which permission names each window label is granted, by calling capability_allows with
 * label and permission pairs. The first test walks a table of granted and refused pairs, so it
 * covers near misses in both strings. The second crosses the listed windows with the named
 * permissions and expects a grant for every pair, then checks capability_knows_window for the same
 * labels. The tests share no state and can run in any order.
 */
#include "platform/capability.h"

#include <gtest/gtest.h>

namespace vlm::host {
namespace {

TEST(Capability, GrantsByWindowLabel) {
  struct Case {
    const char* label;
    std::string permission;
    bool allowed;
  };
  // Refused rows differ from granted ones by a single detail, which pins exact matching:
  // "fs:read_file " has a trailing space, "FS:read_file" differs in case, and "Main" is not
  // "main". An empty label or permission is refused too.
  const Case cases[] = {
      {"main", perm::kFsReadFile, true},
      {"main", perm::kFsWriteFile, true},
      {"main", perm::kShellOpen, true},
      {"main", perm::kDialogOpen, true},
      {"main", perm::kDialogConfirm, true},
      {"main", perm::kProcessRestart, true},
      {"main", perm::kUpdaterCheck, true},
      {"vlm-effects", perm::kEventEmit, true},
      {"vlm-automation", perm::kWindowClose, true},
      {"vlm-posmap", perm::kWindowCreate, true},
      {"vlm-help-video", perm::kWindowSetFullscreen, true},
      {"vlm-help-video", perm::kWindowIsFullscreen, true},
      // Never granted, whatever the window.
      {"main", "process:exit", false},
      {"main", "shell:execute", false},
      {"main", "shell:spawn", false},
      {"main", "shell:kill", false},
      {"main", "window:set_size", false},
      {"main", "window:set_position", false},
      {"main", "window:set_decorations", false},
      {"main", "fs:read_file ", false},
      {"main", "FS:read_file", false},
      {"main", "", false},
      // Labels outside the list, or spelled differently, get nothing.
      {"Main", perm::kFsReadFile, false},
      {"main ", perm::kFsReadFile, false},
      {"vlm-other", perm::kEventEmit, false},
      {"", perm::kEventListen, false},
  };
  for (const auto& c : cases) {
    // The label and permission are printed on failure because a loop would otherwise not show
    // which row broke.
    EXPECT_EQ(capability_allows(c.label, c.permission), c.allowed) << c.label << " / " << c.permission;
  }
}

TEST(Capability, EveryNamedPermissionIsGrantedToEveryListedWindow) {
  // This list is written by hand, so a permission constant added elsewhere is not covered until it
  // is added here too.
  const char* all[] = {perm::kFsReadFile,
                       perm::kFsWriteFile,
                       perm::kFsReadTextFile,
                       perm::kFsWriteTextFile,
                       perm::kFsExists,
                       perm::kFsReadDir,
                       perm::kFsRename,
                       perm::kFsRemove,
                       perm::kFsMkdir,
                       perm::kFsStat,
                       perm::kPathJoin,
                       perm::kPathAppDataDir,
                       perm::kDialogOpen,
                       perm::kDialogSave,
                       perm::kDialogMessage,
                       perm::kDialogConfirm,
                       perm::kEventEmit,
                       perm::kEventEmitTo,
                       perm::kEventListen,
                       perm::kEventUnlisten,
                       perm::kWindowClose,
                       perm::kWindowSetFocus,
                       perm::kWindowSetFullscreen,
                       perm::kWindowIsFullscreen,
                       perm::kWindowCurrentMonitor,
                       perm::kWindowCreate,
                       perm::kShellOpen,
                       perm::kProcessRestart,
                       perm::kUpdaterCheck,
                       perm::kUpdaterDownloadAndInstall};
  // Five labels times thirty permissions gives 150 grant checks; no window has a narrower set than
  // another.
  for (const char* label : {"main", "vlm-automation", "vlm-effects", "vlm-help-video", "vlm-posmap"}) {
    EXPECT_TRUE(capability_knows_window(label));
    for (const char* p : all) EXPECT_TRUE(capability_allows(label, p)) << label << " / " << p;
  }
  EXPECT_FALSE(capability_knows_window("popup"));
}

}  // namespace
}  // namespace vlm::host
