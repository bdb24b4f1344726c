// Media lookup with placeholder pictures, and frame-by-frame decoding of opened pictures.
#include "shell/shell_resources.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include "core/error.h"
#include "platform/gif_format.h"
#include "shell_test_support.h"

namespace orv::shell_resources {
namespace {

using orv::test::CapturedStdout;
using orv::test::ShellFolders;

// Tests the two steps by which the shell gets a picture: resource_path() turns a name into a path
// below the base folder, creating a blue placeholder for a missing picture, and open_picture()
// decodes the file at a path frame by frame. ShellFolders points the base folder at a temporary
// one and resets it afterwards, so the tests share no files. Captured output shows when a
// placeholder was attempted.
bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// A failed ASSERT leaves only this helper, so the calling test goes on with its next name.
void expect_blue_placeholder(const std::string& path) {
  const QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull()) << path;
  EXPECT_EQ(image.size(), QSize(100, 100));
  // pixel() returns alpha in the top byte; the mask removes it, so opaque blue 0xFF0000FF compares
  // as 0x0000FF.
  EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(image.pixel(99, 99) & 0xFFFFFF, 0x0000FFu);
}

TEST(shell_resources, missing_pictures_get_a_blue_placeholder_once) {
  ShellFolders folders(false);
  // The names cover both extensions, an upper-case one and a subfolder that does not exist yet and
  // must be created along the way.
  for (const std::string name :
       {"ORV_Splash.png", "orvalisSplash.gif", "Icon.PNG", "media/x.png"}) {
    SCOPED_TRACE(name);
    const std::string expected = folders.program_file(name);
    {
      CapturedStdout out;
      EXPECT_EQ(resource_path(name), expected);
      EXPECT_EQ(out.take(), "Creating dummy file for: " + expected + "\n");
    }
    expect_blue_placeholder(expected);
    // The file now exists, so a second lookup returns the same path and prints nothing.
    CapturedStdout again;
    EXPECT_EQ(resource_path(name), expected);
    EXPECT_EQ(again.take(), "");
  }
}

TEST(shell_resources, other_missing_names_are_returned_without_writing) {
  ShellFolders folders(false);
  for (const std::string name : {"EULA.txt", "hover.wav", "UserManual.pdf"}) {
    CapturedStdout out;
    EXPECT_EQ(resource_path(name), folders.program_file(name));
    EXPECT_EQ(out.take(), "");
    EXPECT_FALSE(exists(folders.program_file(name)));
  }
}

TEST(shell_resources, a_name_with_no_image_extension_fails_to_get_a_placeholder) {
  ShellFolders folders(false);
  // The name contains ".gif" but ends in ".bak": a placeholder is attempted, yet saving it fails.
  // Nothing is kept in memory either, so opening the path throws, unlike in the unwritable folder
  // case below.
  const std::string path = folders.program_file("logo.gif.bak");
  CapturedStdout out;
  EXPECT_EQ(resource_path("logo.gif.bak"), path);
  const std::string printed = out.take();
  // rfind with position 0 matches only at the start, which makes this a prefix test; the reason
  // that follows the path is left open.
  EXPECT_EQ(
      printed.rfind(
          "Creating dummy file for: " + path + "\nFailed to create dummy file " + path + ": ", 0),
      0u)
      << printed;
  EXPECT_FALSE(exists(path));
  EXPECT_THROW(open_picture(path), FileNotFoundError);
}

TEST(shell_resources, existing_files_are_never_rewritten) {
  ShellFolders folders(false);
  // The bytes are no valid picture, so this also shows that lookup tests only for existence, not
  // content.
  folders.write_program_file("jet_art.gif", "not really a picture");
  CapturedStdout out;
  resource_path("jet_art.gif");
  EXPECT_EQ(out.take(), "");
  QFile f(QString::fromStdString(folders.program_file("jet_art.gif")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("not really a picture"));
}

TEST(shell_resources, an_unwritable_program_folder_keeps_the_placeholder_in_memory) {
  ShellFolders folders(false);
  // A plain file where the folder should be: nothing can be created below it.
  folders.write_program_file("blocked", "file");
  set_base_folder(folders.program_file("blocked"));
  const std::string path = folders.program_file("blocked/cockpit_view.gif");
  CapturedStdout out;
  EXPECT_EQ(resource_path("cockpit_view.gif"), path);
  const std::string printed = out.take();
  EXPECT_NE(printed.find("Failed to create dummy file " + path + ": "), std::string::npos)
      << printed;
  EXPECT_FALSE(exists(path));
  // No file exists at this path, so the picture can only come from the placeholder remembered for
  // it.
  auto picture = open_picture(path);
  EXPECT_EQ(picture->frame_count(), 1);
  EXPECT_EQ(picture->size(), QSize(100, 100));
  EXPECT_EQ(picture->frame(0).pixel(50, 50) & 0xFFFFFF, 0x0000FFu);
  // -1 means that the picture states no delay.
  EXPECT_EQ(picture->stated_delay_ms(0), -1);
  // Asking again neither prints nor writes.
  CapturedStdout again;
  resource_path("cockpit_view.gif");
  EXPECT_EQ(again.take(), "");
}

TEST(shell_resources, pictures_decode_their_frames_in_any_order) {
  ShellFolders folders(false);
  std::vector<gif_format::Frame> frames(3);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    // Frame k is filled with palette index k, so a single pixel identifies it; the delays are 50,
    // 100 and 150 ms.
    frames[k].indices.assign(8 * 4, static_cast<std::uint8_t>(k));
    frames[k].delay_ms = 50 * static_cast<int>(k + 1);
  }
  const std::string gif = gif_format::encode(8, 4, {0xFF0000, 0x00FF00, 0x0000FF}, frames);
  folders.write_program_file("three.gif",
                             QByteArray(gif.data(), static_cast<qsizetype>(gif.size())));
  auto picture = open_picture(folders.program_file("three.gif"));
  ASSERT_EQ(picture->frame_count(), 3);
  EXPECT_EQ(picture->size(), QSize(8, 4));
  const QRgb colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  // The order steps back and then skips from 0 to 2, which a decoder that can only move forward
  // would get wrong.
  for (int i : {0, 1, 2, 1, 0, 2}) {
    const QImage frame = picture->frame(i);
    EXPECT_EQ(frame.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(frame.pixel(3, 2) & 0xFFFFFF, colours[i]) << "frame " << i;
    EXPECT_EQ(picture->stated_delay_ms(i), 50 * (i + 1));
  }
  EXPECT_THROW(picture->frame(3), IndexError);
  picture->close();
  // Index 0 was valid before, so the error comes from the closed picture and not from the range
  // check.
  EXPECT_THROW(picture->frame(0), OSError);
}

TEST(shell_resources, opening_fails_for_missing_and_unreadable_files) {
  ShellFolders folders(false);
  // Only resource_path() makes placeholders; opening a missing path directly fails, with a
  // different error from a file that exists but cannot be decoded.
  EXPECT_THROW(open_picture(folders.program_file("nothing.png")), FileNotFoundError);
  folders.write_program_file("broken.png", "plain text");
  EXPECT_THROW(open_picture(folders.program_file("broken.png")), OSError);
}

TEST(shell_resources, a_still_picture_has_one_frame) {
  ShellFolders folders;
  auto picture = open_picture(resource_path(SPLASH_IMAGE_FILENAME));
  EXPECT_EQ(picture->frame_count(), 1);
  EXPECT_EQ(picture->frame(0).size(), picture->size());
  EXPECT_EQ(picture->stated_delay_ms(0), -1);
}

}  // namespace
}  // namespace orv::shell_resources
