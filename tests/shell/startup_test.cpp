// Tavrune's start-up chain with short splash times: EULA once, declining, the update-only
// start, and the main window at the end of the chain.
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/error.h"
#include "shell/engine_selector_gui2.h"
#include "shell/eula.h"
#include "shell_test_support.h"

namespace orv::engine_selector_gui2 {
namespace {

using orv::test::CapturedStdout;
using orv::test::RecordingDialogs;
using orv::test::ShellFolders;

// Counts the windows each start shows and answers the EULA as told.
struct StartRecorder {
  // Disagree uses the dialog's own refusal, while Close shuts the window without choosing; both
  // must end the start.
  enum class Answer { Agree, Disagree, Close };

  // The callbacks keep a pointer to this recorder, so it must outlive the run() that uses the
  // options.
  StartupOptions options(Answer answer) {
    StartupOptions o;
    o.splash_duration_ms = 40;
    o.media_splash_duration_ms = 60;
    o.display_scaling_delay_ms = 20;
    o.services.turbojet = {};
    // Replaces the real update check with a counter, so a start needs no network.
    o.services.check_for_updates = [this](QWidget*, update_checker::DownloadEnd) {
      ++update_checks;
      return UpdateOutcome::up_to_date;
    };
    o.on_eula_dialog = [this, answer](eula::EulaDialog* dialog) {
      ++eula_dialogs;
      // The dialog can be gone when the timer fires, and the timer has no context object that
      // would cancel it; the QPointer then reads null and the answer is skipped.
      QPointer<eula::EulaDialog> d(dialog);
      QTimer::singleShot(10, [d, answer] {
        if (!d) return;
        if (answer == Answer::Agree) d->_agree();
        if (answer == Answer::Disagree) d->_disagree();
        if (answer == Answer::Close) d->close();
      });
    };
    o.on_main_window_ready = [this](EngineSelectorApp* window) {
      ++main_windows;
      // Sampled here because the window is closed before run() returns.
      ready_visible = window->isVisible() && window->ui_ready();
      // Any splash still visible at this moment overlaps the main window, so the expected count is
      // zero.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        const QString name = w->objectName();
        if ((name == "SplashScreen" || name == "GifSplashScreen") && w->isVisible())
          ++splashes_left;
      }
      // Closing waits until this callback has returned to the event loop, and it is what lets
      // run() finish. With the window as context, the call is dropped if the window goes first.
      QTimer::singleShot(0, window, [window] { window->close(); });
    };
    return o;
  }

  // The counts only grow, so each start under test gets a fresh recorder.
  int eula_dialogs = 0;
  int main_windows = 0;
  int update_checks = 0;
  int splashes_left = 0;
  bool ready_visible = false;
};

// Each test gets a new fixture and with it an empty data folder, so no EULA agreement is on record
// at its beginning. Starts within one test share that folder.
class StartupTest : public testing::Test {
 protected:
  ShellFolders folders;
  RecordingDialogs dialogs;
};

TEST_F(StartupTest, eula_is_asked_once_and_the_chain_ends_in_the_main_window) {
  {
    StartRecorder first;
    CapturedStdout out;
    EXPECT_EQ(run({"Tavrune"}, first.options(StartRecorder::Answer::Agree)), 0);
    const std::string printed = out.take();
    EXPECT_EQ(first.eula_dialogs, 1);
    EXPECT_EQ(first.main_windows, 1);
    EXPECT_TRUE(first.ready_visible);
    EXPECT_EQ(first.splashes_left, 0);
    EXPECT_TRUE(eula::EulaRecord().check_eula_exists());
    // The steps in their order.
    std::size_t at = 0;
    // Each search begins where the previous match ended, so a line printed too early counts as
    // missing. After a miss the position stays put and the remaining lines are still checked.
    for (const std::string line :
         {"EULA agreement not found. Displaying EULA.\n", "EULA agreement saved to: ",
          "Splash screen image 'ORV_Splash.png' loaded successfully.\n",
          "GIF splash screen 'orvalisSplash.gif' loaded. Native Res: 640x360",
          "Splash sequence finished. Setting up main UI...\n", "Closing application...\n"}) {
      const std::size_t found = printed.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << printed;
      if (found != std::string::npos) at = found + line.size();
    }
  }
  // The agreement saved by the first start is still in the data folder. The answer is Disagree on
  // purpose: if the dialog did appear, the start would end without a main window.
  StartRecorder second;
  CapturedStdout out;
  EXPECT_EQ(run({"Tavrune"}, second.options(StartRecorder::Answer::Disagree)), 0);
  EXPECT_EQ(out.take().find("EULA agreement not found."), std::string::npos);
  EXPECT_EQ(second.eula_dialogs, 0);
  EXPECT_EQ(second.main_windows, 1);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StartupTest, declining_or_closing_the_eula_ends_with_status_zero_before_any_splash) {
  // Both answers use the same data folder, so the second round sees a dialog only if the first
  // left no record.
  for (const auto answer : {StartRecorder::Answer::Disagree, StartRecorder::Answer::Close}) {
    StartRecorder start;
    CapturedStdout out;
    // Refusing is a normal way out and not an error, hence status 0.
    EXPECT_EQ(run({"Tavrune"}, start.options(answer)), 0);
    const std::string printed = out.take();
    EXPECT_EQ(start.eula_dialogs, 1);
    EXPECT_EQ(start.main_windows, 0);
    EXPECT_NE(printed.find("EULA was not accepted. Exiting application.\n"), std::string::npos);
    EXPECT_EQ(printed.find("Splash screen image"), std::string::npos);
    EXPECT_FALSE(eula::EulaRecord().check_eula_exists());
  }
}

TEST_F(StartupTest, perform_update_runs_only_the_update_check) {
  // The flag counts at any position among the arguments, whatever stands around it.
  for (const QStringList& args : {QStringList{"Tavrune", "--perform-update"},
                                  QStringList{"Tavrune", "-x", "--perform-update", "y"}}) {
    StartRecorder start;
    CapturedStdout out;
    EXPECT_EQ(run(args, start.options(StartRecorder::Answer::Agree)), 0);
    EXPECT_EQ(out.take(),
              "Update-only start: the update check runs with this user's own rights. "
              "Performing update check immediately.\n");
    EXPECT_EQ(start.update_checks, 1);
    // No agreement is on record here, so the EULA would have appeared if this start had taken the
    // normal path.
    EXPECT_EQ(start.eula_dialogs, 0);
    EXPECT_EQ(start.main_windows, 0);
  }
  // Only the exact flag counts.
  StartRecorder start;
  // The longer argument leads to a normal start, shown by the EULA dialog; disagreeing then ends
  // it before the splashes.
  EXPECT_EQ(
      run({"Tavrune", "--perform-update=now"}, start.options(StartRecorder::Answer::Disagree)), 0);
  EXPECT_EQ(start.eula_dialogs, 1);
  EXPECT_EQ(start.update_checks, 0);
}

TEST_F(StartupTest, the_update_only_start_hands_the_hidden_root_to_the_checker) {
  StartRecorder start;
  StartupOptions options = start.options(StartRecorder::Answer::Agree);
  QWidget* root = nullptr;
  // This takes the place of the recorder's counter, so the captured root is the proof that the
  // check ran.
  options.services.check_for_updates = [&root](QWidget* parent_window,
                                               update_checker::DownloadEnd) {
    root = parent_window;
    EXPECT_FALSE(parent_window->isVisible());
    return UpdateOutcome::up_to_date;
  };
  CapturedStdout out;
  EXPECT_EQ(run({"Tavrune", "--perform-update"}, options), 0);
  EXPECT_EQ(out.take(),
            "Update-only start: the update check runs with this user's own rights. "
            "Performing update check immediately.\n");
  // The pointer is only compared with null, because the window it names may not outlive run().
  EXPECT_NE(root, nullptr);
  EXPECT_EQ(start.eula_dialogs, 0);
}

TEST_F(StartupTest, the_update_only_start_ends_with_failure_when_the_check_fails) {
  // An exception from the check must not escape run(); it gives status 1, just like a reported
  // failure.
  const std::vector<std::pair<std::function<UpdateOutcome()>, int>> cases = {
      {[] { return UpdateOutcome::up_to_date; }, 0},
      {[] { return UpdateOutcome::failed; }, 1},
      {[]() -> UpdateOutcome { throw RuntimeError("no network"); }, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    StartRecorder start;
    StartupOptions options = start.options(StartRecorder::Answer::Agree);
    options.services.check_for_updates = [&](QWidget*, update_checker::DownloadEnd) {
      return cases[i].first();
    };
    CapturedStdout out;
    EXPECT_EQ(run({"Tavrune", "--perform-update"}, options), cases[i].second);
  }
}

}  // namespace
}  // namespace orv::engine_selector_gui2
