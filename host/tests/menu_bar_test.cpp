// The menu model's accelerators as GTK installs them: key names resolved to GDK key values, the
// model's modifier flags to GDK's mask, unknown names refused.
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include "lib/menu.h"
#include "platform/menu_bar.h"

namespace vlm::host {
namespace {

TEST(MenuBarAccelerators, TextsResolveToGdkValues) {
  struct Case {
    const char* text;
    bool ok;
    guint key;
    unsigned mods;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Q", true, GDK_KEY_q, GDK_CONTROL_MASK},
      {"Ctrl+Shift+S", true, GDK_KEY_s, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"Alt+F4", true, GDK_KEY_F4, GDK_MOD1_MASK},
      {"Super+Return", true, GDK_KEY_Return, GDK_SUPER_MASK},
      {"Ctrl+7", true, GDK_KEY_7, GDK_CONTROL_MASK},
      {"CmdOrCtrl+NoSuchKey", false, 0, 0},
      {"Ctrl+f4", false, 0, 0},  // GDK's names are case sensitive
  };
  for (const auto& c : cases) {
    auto acc = parse_accelerator(c.text);
    ASSERT_TRUE(acc.has_value()) << c.text;
    auto gdk = to_gdk_accelerator(*acc);
    EXPECT_EQ(gdk.has_value(), c.ok) << c.text;
    if (gdk && c.ok) {
      EXPECT_EQ(gdk->key, c.key) << c.text;
      EXPECT_EQ(static_cast<unsigned>(gdk->mods), c.mods) << c.text;
    }
  }
}

TEST(MenuBarAccelerators, QuitItemInstallsCtrlQ) {
  auto bar = default_menu("Velmora");
  ASSERT_TRUE(build_app_menu(bar, "Velmora").ok());
  const MenuEntry& quit = bar.front().children.back();
  ASSERT_EQ(quit.id, kMenuQuit);
  ASSERT_TRUE(quit.accelerator.has_value());
  auto gdk = to_gdk_accelerator(*quit.accelerator);
  ASSERT_TRUE(gdk.has_value());
  EXPECT_EQ(gdk->key, static_cast<guint>(GDK_KEY_q));
  EXPECT_EQ(gdk->mods, GDK_CONTROL_MASK);
}

}  // namespace
}  // namespace vlm::host
