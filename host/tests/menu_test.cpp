// The application menu's rules on the plain model: removals, additions, the Help submenu, the
// accelerator texts, and the events the three items send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/menu.h"

namespace vlm::host {
namespace {

// Builds menu bars as plain MenuEntry trees, lets build_app_menu change them in place and compares
// the item texts, ids and accelerators that result. sub makes a submenu to feed in, and texts
// flattens a submenu to strings so that its contents and order are checked in one comparison. The
// last two tests need no menu bar: one passes accelerator texts to parse_accelerator, the other
// gives handle_menu_event a callback that collects the event names sent.
MenuEntry sub(const std::string& text, std::vector<MenuEntry> children) {
  MenuEntry e;
  e.text = text;
  e.submenu = true;
  e.children = std::move(children);
  return e;
}

// Looks at the direct children and does not descend into nested submenus. A separator comes out as
// "-", so a stray one makes a comparison fail instead of passing as an empty text.
std::vector<std::string> texts(const MenuEntry& m) {
  std::vector<std::string> out;
  for (const auto& c : m.children) out.push_back(c.separator ? "-" : c.text);
  return out;
}

TEST(AppMenu, DefaultMenuGetsTheProgramItems) {
  auto bar = default_menu("Velmora");
  ASSERT_TRUE(build_app_menu(bar, "Velmora").ok());
  const MenuEntry& app = bar.front();
  ASSERT_TRUE(app.submenu);
  // Guards the size() - 2 below: the size is unsigned, so with one child the index would wrap to a
  // huge number.
  ASSERT_GE(app.children.size(), 2u);
  const MenuEntry& last = app.children.back();
  const MenuEntry& before = app.children[app.children.size() - 2];
  EXPECT_EQ(before.id, kMenuCheckUpdates);
  EXPECT_EQ(before.text, "Check for Updates\u2026");
  EXPECT_FALSE(before.accelerator.has_value());
  EXPECT_EQ(last.id, kMenuQuit);
  EXPECT_EQ(last.text, "Quit Velmora");
  ASSERT_TRUE(last.accelerator.has_value());
  EXPECT_EQ(last.accelerator->key, "q");
  // Equality, not a bit test: a further modifier beside Ctrl would fail here.
  EXPECT_EQ(last.accelerator->mods, static_cast<unsigned>(kModCtrl));
  int quits = 0;
  // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
  // bool adds 0 or 1.
  for (const auto& c : app.children) quits += c.text.rfind("Quit", 0) == 0;
  EXPECT_EQ(quits, 1);

  int helps = 0;
  for (const auto& top : bar) {
    if (top.text != "Help") continue;
    // The loop counts instead of stopping at the first match, so a second Help added beside an
    // existing one would fail the check for 1.
    ++helps;
    ASSERT_FALSE(top.children.empty());
    EXPECT_EQ(top.children.back().id, kMenuSupport);
    EXPECT_EQ(top.children.back().text, "Velmora Support");
  }
  EXPECT_EQ(helps, 1);

  // Only the quit item carries a native shortcut: every other key belongs to the page.
  std::function<int(const MenuEntry&)> count = [&](const MenuEntry& e) {
    // Counts the entry itself, then its descendants at any depth. The lambda sits in a
    // std::function captured by reference because it has to call itself.
    int n = e.accelerator ? 1 : 0;
    for (const auto& c : e.children) n += count(c);
    return n;
  };
  int shortcuts = 0;
  for (const auto& top : bar) shortcuts += count(top);
  EXPECT_EQ(shortcuts, 1);
}

TEST(AppMenu, EveryQuitItemGoesAndEveryHelpGetsSupport) {
  std::vector<MenuEntry> bar = {
      sub("App", {make_menu_item("a", "About"), make_menu_item("q1", "Quit App"), make_menu_item("q2", "Quit"),
                  make_menu_item("x", "Quitter?"), make_menu_item("k", "Keep quit")}),
      sub("Help", {make_menu_item("h", "Search")}),
      sub("Help", {}),
      sub("help", {}),
  };
  ASSERT_TRUE(build_app_menu(bar, "Velmora").ok());
  // Removal goes by the prefix "Quit": three of the five items go, "Quitter?" among them, while
  // "Keep quit" merely ends with the word. The two kept stay in front of the two added, 5 - 3 + 2
  // = 4.
  EXPECT_EQ(texts(bar[0]),
            (std::vector<std::string>{"About", "Keep quit", "Check for Updates\u2026", "Quit Velmora"}));
  EXPECT_EQ(texts(bar[1]), (std::vector<std::string>{"Search", "Velmora Support"}));
  EXPECT_EQ(texts(bar[2]), (std::vector<std::string>{"Velmora Support"}));
  EXPECT_TRUE(bar[3].children.empty());  // "help" is not "Help"
  // A Help submenu was already there, so no fifth entry is appended.
  EXPECT_EQ(bar.size(), 4u);
}

TEST(AppMenu, NoHelpSubmenuAddsOneAndFirstEntryNotASubmenuIsLeftAlone) {
  std::vector<MenuEntry> bar = {make_menu_item("plain", "Plain"), sub("Edit", {make_menu_item("u", "Undo")})};
  ASSERT_TRUE(build_app_menu(bar, "Velmora").ok());
  // The two given entries plus the new Help. The program items go nowhere, since "Edit" does not
  // stand in for a first entry that is no submenu.
  ASSERT_EQ(bar.size(), 3u);
  EXPECT_EQ(bar[0].text, "Plain");
  EXPECT_EQ(texts(bar[1]), (std::vector<std::string>{"Undo"}));
  EXPECT_EQ(bar[2].text, "Help");
  EXPECT_TRUE(bar[2].submenu);
  EXPECT_EQ(texts(bar[2]), (std::vector<std::string>{"Velmora Support"}));
}

TEST(AppMenu, AcceleratorTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* key;
    unsigned mods;
  };
  // Modifier words match in either case and have aliases: option is Alt, CmdOrCtrl is Ctrl, but
  // Cmd alone is Super. A single letter becomes lower case, while longer names such as F4 and
  // Return keep their spelling. An empty piece or an unknown modifier refuses the whole text.
  const Case cases[] = {
      {"CmdOrCtrl+Q", true, "q", kModCtrl},
      {"Ctrl+Shift+S", true, "s", kModCtrl | kModShift},
      {"Alt+F4", true, "F4", kModAlt},
      {"control+option+7", true, "7", kModCtrl | kModAlt},
      {"Cmd+Return", true, "Return", kModSuper},
      {"CommandOrControl+Meta+Shift+z", true, "z", kModCtrl | kModSuper | kModShift},
      {"q", true, "q", 0},
      // The name is the platform's to resolve: the model keeps it.
      {"CmdOrCtrl+NoSuchKey", true, "NoSuchKey", kModCtrl},
      {"CmdOrCtrl+", false, "", 0},
      {"Hyper+Q", false, "", 0},
      {"Ctrl++Q", false, "", 0},
      {"+Q", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    auto acc = parse_accelerator(c.text);
    EXPECT_EQ(acc.has_value(), c.ok) << c.text;
    // The check above does not end the test, so this keeps a wrongly refused text from being
    // dereferenced. Rows with ok false leave key and mods uncompared.
    if (acc && c.ok) {
      EXPECT_EQ(acc->key, c.key) << c.text;
      EXPECT_EQ(acc->mods, c.mods) << c.text;
      EXPECT_EQ(acc->text, c.text);
    }
  }
  // An unparsable accelerator gives an item without a shortcut, not a failure.
  MenuEntry item = make_menu_item("id", "Text", "Ctrl+");
  EXPECT_EQ(item.text, "Text");
  EXPECT_FALSE(item.accelerator.has_value());
}

TEST(MenuEvents, ProgramItemsBecomeEventsOthersAreLeftToThePlatform) {
  std::vector<std::string> sent;
  auto emit = [&](const std::string& e) { sent.push_back(e); };
  EXPECT_TRUE(handle_menu_event("vlm-check-updates", emit));
  EXPECT_TRUE(handle_menu_event("vlm-quit", emit));
  EXPECT_TRUE(handle_menu_event("vlm-support", emit));
  EXPECT_FALSE(handle_menu_event("VLM-QUIT", emit));
  EXPECT_FALSE(handle_menu_event("predefined:copy", emit));
  // Three events for five calls: the two ids answered with false sent nothing.
  EXPECT_EQ(sent, (std::vector<std::string>{"check-updates-requested", "app-quit-requested", "support-requested"}));
}

}  // namespace
}  // namespace vlm::host
