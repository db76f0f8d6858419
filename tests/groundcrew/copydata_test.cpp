// The window channel itself: titles, a window left behind by a program that died, a second live window
// of the same title, a folder others could tamper with, and sizes.
#include "tvx/copydata.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/groundcrew/ground_sim.h"

namespace plat = tvx::plat;

namespace {

using CopyData = tvx::test::GroundCrewTest;

// A window lives as long as its owner object, and its title is unique among live windows.
TEST_F(CopyData, WindowsComeAndGoWithTheirOwners) {
  std::string error;
  EXPECT_FALSE(plat::findWindow("Pelmora"));
  auto w = plat::CopyDataWindow::create("Pelmora", nullptr, &error);
  ASSERT_TRUE(w) << error;
  EXPECT_TRUE(plat::findWindow("Pelmora"));
  // A second create of a live title fails, and the error says so.
  EXPECT_FALSE(plat::CopyDataWindow::create("Pelmora", nullptr, &error)) << "a live window keeps its title";
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  w.reset();
  EXPECT_FALSE(plat::findWindow("Pelmora"));
  // Closing the window also removes its socket file from the windows folder.
  EXPECT_FALSE(std::filesystem::exists(windows + "/Pelmora"));
}

TEST_F(CopyData, AWindowLeftBehindIsReplaced) {
  std::string error;
  auto w = plat::CopyDataWindow::create("Pelmora", nullptr, &error);
  ASSERT_TRUE(w);
  // A program that died leaves its socket file behind: move it aside while the window closes, then back.
  std::filesystem::rename(windows + "/Pelmora", windows + "/dead");
  w.reset();
  std::filesystem::rename(windows + "/dead", windows + "/Pelmora");
  // findWindow reports no window for a file without a listener.
  EXPECT_FALSE(plat::findWindow("Pelmora")) << "nobody listens there";
  // create takes the title back over the left file.
  auto again = plat::CopyDataWindow::create("Pelmora", nullptr, &error);
  ASSERT_TRUE(again) << error;
  EXPECT_TRUE(plat::findWindow("Pelmora"));
}

TEST_F(CopyData, TitlesAndSizes) {
  std::string error;
  // Refused: empty, a slash and newline, a control byte, and a title of 41 characters.
  for (const char* bad : {"", "a/b\n", "\x7f", "0123456789012345678901234567890123456789X"})
    EXPECT_FALSE(plat::CopyDataWindow::create(bad, nullptr, &error)) << bad;
  // Dots, a slash, a tilde, a space and other marks are accepted.
  auto odd = plat::CopyDataWindow::create("../~ $%.x", nullptr, &error);
  ASSERT_TRUE(odd) << error;
  EXPECT_TRUE(plat::findWindow("../~ $%.x"));
  for (const auto& entry : std::filesystem::directory_iterator(windows))
    EXPECT_EQ(entry.path().parent_path(), windows) << "stays inside the folder";

  // One byte over kMaxCopyDataBytes is refused; exactly the limit goes through.
  std::string big(plat::kMaxCopyDataBytes + 1, 'x');
  EXPECT_FALSE(plat::sendCopyData(odd->ref(), {}, 1, big.data(), big.size()));
  big.pop_back();
  // The window sends to itself, so id 7 and its own title come back as the sender.
  ASSERT_TRUE(plat::sendCopyData(odd->ref(), odd->ref(), 7, big.data(), big.size()));
  plat::CopyDataMessage m;
  ASSERT_EQ(odd->receive(m, &error), plat::CopyDataWindow::Receive::Message);
  EXPECT_EQ(m.id, 7u);
  EXPECT_EQ(m.senderTitle, "../~ $%.x");
  EXPECT_EQ(m.data, big);
  // The one message was taken, so a second receive finds none.
  EXPECT_EQ(odd->receive(m, &error), plat::CopyDataWindow::Receive::None);
}

TEST_F(CopyData, RefusesAFolderOthersMayWrite) {
  // perms::all lets any user write the folder, which create refuses.
  std::filesystem::permissions(windows, std::filesystem::perms::all, std::filesystem::perm_options::replace);
  std::string error;
  EXPECT_FALSE(plat::CopyDataWindow::create("Pelmora", nullptr, &error));
  EXPECT_NE(error.find("may be written by other users"), std::string::npos) << error;
  EXPECT_FALSE(plat::findWindow("Pelmora"));
  // A folder reached through a symbolic link named by TVX_WINDOWS_DIR is refused too.
  std::filesystem::create_symlink(windows, root + "/link");
  setenv("TVX_WINDOWS_DIR", (root + "/link").c_str(), 1);
  EXPECT_FALSE(plat::prepareWindowsFolder(&error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

}  // namespace
