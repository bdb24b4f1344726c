// Sizing, frame delays and the load/step/stop cycle of the engine diagram.
#include "windows/engine_diagram.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "platform/gif_format.h"
#include "window_test_support.h"

namespace orv::windows {
namespace {

using orv::test::pump;
using orv::test::wait_until;

TEST(FitDiagram, fits_caps_and_floors_the_frame_size) {
  // Input is the area, the screen and the GIF size; expected are the drawn size and the lowest
  // frame delay.
  struct Case {
    int cw, ch, sw, sh, gw, gh;
    int w, h, min_delay;
  };
  // In the first row the scale is min(900/800, 600/400) = 1.125, which gives 900 x 450. Floors
  // come last and may break the aspect: 1000 x 200 in 600 x 600 scales to 600 x 120, then the
  // height becomes 300. An area side of 10 is replaced by 60 % of the screen width or 70 % of its
  // height.
  const std::vector<Case> cases = {
      {900, 600, 1920, 1080, 800, 400, 900, 450, 30},     // enlarged to the area
      {1500, 1000, 1920, 1080, 800, 400, 1200, 600, 30},  // fitted, then capped at 1200
      {1600, 1000, 1920, 1080, 800, 400, 1200, 600, 30},
      {3000, 1500, 2560, 1440, 800, 400, 1664, 832, 40},  // high-DPI cap: 65 % of 2560
      {10, 10, 2560, 1440, 800, 400, 1536, 768, 40},      // not laid out: 1536 x 1007
      {10, 600, 2560, 1440, 800, 400, 1200, 600, 40},     // only the narrow side replaced
      {10, 10, 1920, 1080, 800, 400, 1152, 576, 30},      // 1152 x 756 area
      {600, 600, 1920, 1080, 1000, 200, 600, 300, 30},    // height raised to 300
      {300, 200, 1920, 1080, 800, 600, 400, 300, 30},     // both floors
      {900, 600, 2000, 1200, 800, 400, 900, 450, 30},     // 2000 px is not high-DPI
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cw << "x" << c.ch << " on " << c.sw << "x" << c.sh);
    const DiagramFit fit = fit_diagram(c.cw, c.ch, c.sw, c.sh, c.gw, c.gh);
    EXPECT_EQ(fit.render_w, c.w);
    EXPECT_EQ(fit.render_h, c.h);
    EXPECT_EQ(fit.min_delay_ms, c.min_delay);
  }
  // 1440 × 0.7 lies just below 1008 in double precision and truncates to 1007.
  EXPECT_EQ(fit_diagram(10, 10, 2560, 1440, 1536, 1007).render_h, 1007);
}

TEST(FitDiagram, the_height_cap_follows_the_width_cap) {
  struct Case {
    int cw, ch, sw, sh, gw, gh;
    bool cap;
    int w, h;
  };
  // The first two rows differ only in the flag: 1000 x 2000 passes unchanged without it, while
  // with it the height drops to 900 and the width follows to 450. In the last row 2001 px is just
  // high-DPI, so 65 % gives 1300 before the height cap.
  const std::vector<Case> cases = {
      {1000, 2000, 2000, 1200, 500, 1000, false, 1000, 2000},  // no cap by default
      {1000, 2000, 2000, 1200, 500, 1000, true, 450, 900},     // 900 px below high-DPI
      {1000, 1000, 1920, 1200, 500, 1000, true, 450, 900},
      {1500, 800, 1920, 1080, 1000, 500, true, 1200, 600},   // width cap first, height within
      {3000, 3000, 2001, 1000, 1000, 1000, true, 800, 800},  // 1300 wide, then 80 % of 1000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cw << "x" << c.ch << " on " << c.sw << "x" << c.sh
                                    << (c.cap ? " capped" : ""));
    const DiagramFit fit = fit_diagram(c.cw, c.ch, c.sw, c.sh, c.gw, c.gh, c.cap);
    EXPECT_EQ(fit.render_w, c.w);
    EXPECT_EQ(fit.render_h, c.h);
  }
}

TEST(FitDiagram, frame_delays_have_a_floor_and_a_default) {
  // Each row is the stated delay, the floor and the result. 0 counts as stated and is raised to
  // the floor, whereas -1 stands for no stated delay and gives 100 whatever the floor.
  const std::vector<std::tuple<int, int, int>> cases = {
      {0, 30, 30},    {10, 30, 30}, {20, 30, 30},   {-1, 30, 100},
      {150, 30, 150}, {0, 40, 40},  {250, 40, 250}, {-1, 40, 100},
  };
  for (const auto& [stated, floor, expected] : cases) {
    SCOPED_TRACE(testing::Message() << stated << " / " << floor);
    EXPECT_EQ(frame_delay_ms(stated, floor), expected);
  }
}

TEST(DiagramAsset, our_diagram_states_80_ms_for_each_of_its_16_frames) {
  QFile asset(QCoreApplication::applicationDirPath() + "/turbojet_diagram.gif");
  ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
  // The parentheses matter: std::vector<int>(16, 80) is sixteen entries of 80, while braces would
  // make a list of the two numbers.
  EXPECT_EQ(gif_format::frame_delays_ms(asset.readAll().toStdString()), std::vector<int>(16, 80));
}

// A bare diagram area: a container with a label, as the window lays it out.
class DiagramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container_ = new QFrame;
    container_->resize(900, 600);
    auto* layout = new QVBoxLayout(container_);
    label_ = new QLabel(container_);
    layout->addWidget(label_);
    container_->show();
    ASSERT_TRUE(dir_.isValid());
  }
  // The label and the layout are children of the container and go with it.
  void TearDown() override { delete container_; }

  // Messages are appended to console_, so a test that loads more than once has to clear it between
  // rounds. Without a label argument the fixture's own label is used.
  EngineDiagram* diagram(const QString& path, DiagramSettings settings = {},
                         QLabel* label = nullptr) {
    return new EngineDiagram(
        container_, label ? label : label_, path.toStdString(),
        [this](const std::string& m) { console_ += m; }, container_, std::move(settings));
  }
  QString one_frame_gif() {
    gif_format::Frame frame;
    frame.indices = {0};
    // A stated delay of 0, which the loader raises to the 30 ms floor.
    frame.delay_ms = 0;
    const std::string one = gif_format::encode(1, 1, {0xFFFFFF}, {frame});
    // The length is passed explicitly because GIF data can hold zero bytes, at which a plain C
    // string would end.
    return write("one.gif", QByteArray(one.data(), static_cast<qsizetype>(one.size())));
  }
  // The file is closed, and so flushed, when f goes out of scope, before the caller gets to open
  // the returned path.
  QString write(const char* name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  QTemporaryDir dir_;
  QFrame* container_ = nullptr;
  QLabel* label_ = nullptr;
  std::string console_;
};

TEST_F(DiagramTest, our_diagram_loads_every_frame_and_loops_forward) {
  auto* d = diagram(QCoreApplication::applicationDirPath() + "/turbojet_diagram.gif");
  d->load_and_play_diagram_gif();
  // The overlay is there as soon as the call returns; the frames arrive later through the event
  // loop, and the overlay is gone once the animation runs.
  EXPECT_NE(d->loading_overlay(), nullptr);
  ASSERT_TRUE(wait_until([&] { return d->animation_active(); }));
  EXPECT_EQ(d->loading_overlay(), nullptr);
  EXPECT_EQ(d->total_frames(), 16);
  ASSERT_EQ(d->frames().size(), 16u);
  EXPECT_EQ(d->durations_ms(), std::vector<int>(16, 80));
  EXPECT_EQ(d->frames()[0].size(), QSize(d->fit().render_w, d->fit().render_h));
  EXPECT_EQ(console_, "GIF Loaded: turbojet_diagram.gif (" + std::to_string(d->fit().render_w) +
                          "x" + std::to_string(d->fit().render_h) + ")\n");
  // The index names the frame to be shown next, so it is one ahead of the picture: at index 3 the
  // label holds frame 2. Equal cache keys show that it is the stored pixmap itself.
  EXPECT_EQ(d->current_display_index(), 1);  // frame 0 shown at once
  EXPECT_EQ(label_->pixmap().cacheKey(), d->frames()[0].cacheKey());
  ASSERT_TRUE(wait_until([&] { return d->current_display_index() == 3; }, 1000));
  EXPECT_EQ(label_->pixmap().cacheKey(), d->frames()[2].cacheKey());

  d->stop_gif_animation();
  EXPECT_FALSE(d->animation_active());
  // Stopping frees the frames and empties the label but keeps the list of delays.
  EXPECT_TRUE(d->frames().empty());
  EXPECT_EQ(d->durations_ms().size(), 16u);
  EXPECT_TRUE(label_->pixmap().isNull());
  const int index = d->current_display_index();
  pump(200);  // a pending step finds the animation stopped
  EXPECT_EQ(d->current_display_index(), index);
}

TEST_F(DiagramTest, a_single_frame_is_shown_again_after_every_delay) {
  auto* d = diagram(one_frame_gif());
  d->load_and_play_diagram_gif();
  ASSERT_TRUE(wait_until([&] { return d->animation_active(); }));
  EXPECT_EQ(d->durations_ms(), std::vector<int>{30});
  EXPECT_EQ(d->fit().render_w, 600);  // 1 × 1 fitted into 900 × 600
  EXPECT_EQ(d->fit().render_h, 600);
  // Long enough for about three delays of 30 ms. With one frame the next index wraps back to 0
  // each time, and the animation must not end there.
  pump(100);
  EXPECT_TRUE(d->animation_active());
  EXPECT_EQ(d->current_display_index(), 0);
}

TEST_F(DiagramTest, missing_file_shows_its_name_in_orange) {
  const QString path = dir_.filePath("turbojet_diagram.gif");
  auto* d = diagram(path);
  d->load_and_play_diagram_gif();
  // No wait: an absent file is reported within the call, before any loading starts. The label
  // gives the bare name and the console the full path.
  EXPECT_EQ(label_->text().toStdString(), "GIF not found:\nturbojet_diagram.gif");
  EXPECT_NE(label_->styleSheet().indexOf("color: orange"), -1);
  EXPECT_EQ(console_, "GIF file not found: '" + path.toStdString() + "'\n");
  EXPECT_EQ(d->loading_overlay(), nullptr);
  pump(50);
  EXPECT_FALSE(d->animation_active());
}

TEST_F(DiagramTest, damaged_file_shows_the_error_in_red) {
  auto* d = diagram(write("bad.gif", QByteArray("GIF89a this is not a picture")));
  d->load_and_play_diagram_gif();
  EXPECT_TRUE(wait_until([&] { return label_->text().startsWith("GIF Error: "); }))
      << label_->text().toStdString();
  EXPECT_NE(label_->styleSheet().indexOf("color: red"), -1);
  EXPECT_EQ(label_->textFormat(), Qt::PlainText);  // the error text is shown as written
  // rfind with position 0 looks only at the start of the text, so this tests the prefix; a
  // traceback follows it.
  EXPECT_EQ(console_.rfind("Error loading GIF: ", 0), 0u) << console_;
  EXPECT_NE(console_.find("Traceback (most recent call last):\n"), std::string::npos);
  EXPECT_FALSE(d->animation_active());
  EXPECT_TRUE(wait_until([&] { return d->loading_overlay() == nullptr; }));
}

TEST_F(DiagramTest, a_gif_with_no_frames_loads_empty_or_fails_as_the_variant_says) {
  const char bytes[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0, 0, 0, ';'};
  // The array has no terminator and contains zeros, so its size comes from sizeof.
  const QString path = write("empty.gif", QByteArray(bytes, sizeof bytes));
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    // Both rounds share the console text and the label. Without clearing them, the wait below
    // would be met at once by the first round's message.
    console_.clear();
    label_->clear();
    DiagramSettings settings;
    settings.empty_gif_fails = fails;
    auto* d = diagram(path, settings);
    d->load_and_play_diagram_gif();
    ASSERT_TRUE(wait_until([&] { return !console_.empty(); }));
    EXPECT_TRUE(d->frames().empty());
    if (fails) {
      EXPECT_EQ(console_.rfind("Error loading GIF: GIF reported 0 frames.\n", 0), 0u) << console_;
      EXPECT_EQ(label_->text().toStdString(), "GIF Error: GIF reported 0 frames.");
      EXPECT_FALSE(d->animation_active());
    } else {
      EXPECT_EQ(console_, "GIF Loaded: empty.gif (" + std::to_string(d->fit().render_w) + "x" +
                              std::to_string(d->fit().render_h) + ")\n");
      EXPECT_EQ(label_->text().toStdString(), "");
    }
    EXPECT_TRUE(wait_until([&] { return d->loading_overlay() == nullptr; }));
  }
}

TEST_F(DiagramTest, a_failed_step_ends_the_animation_with_the_variants_line_end) {
  const QString path = one_frame_gif();
  for (const std::string end : {"", "\n"}) {
    SCOPED_TRACE(end.size());
    console_.clear();
    DiagramSettings settings;
    settings.animation_error_end = end;
    // A label of its own for each round, because it is deleted below while the fixture's label
    // must last.
    auto* label = new QLabel(container_);
    auto* d = diagram(path, settings, label);
    d->load_and_play_diagram_gif();
    // The label may go only after loading has finished, so that the failure comes from an
    // animation step and not from the loader.
    ASSERT_TRUE(wait_until([&] { return d->animation_active(); }));
    delete label;  // the next step finds no label to show its frame in
    ASSERT_TRUE(wait_until([&] { return !d->animation_active(); }, 1000));
    const std::string expected = "Animation Error: the diagram label is gone" + end;
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap round
    // and substr would throw.
    ASSERT_GE(console_.size(), expected.size());
    // Only the tail is compared, since the "GIF Loaded" line comes first. With an empty line end
    // the text has to stop right after "gone", so a stray newline fails as well.
    EXPECT_EQ(console_.substr(console_.size() - expected.size()), expected);
  }
}

}  // namespace
}  // namespace orv::windows
