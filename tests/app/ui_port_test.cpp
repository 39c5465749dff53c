/*
 * Checks how worker threads reach the GUI: question_from_thread and alert_from_thread post a call
 * and block until the GUI thread runs it, but on the GUI thread they ask directly.
 * ScopedRecordingUi provides a RecordingUiPort that queues posted calls until pump runs them on
 * the calling thread. It records each question, alert and prompt, and whether it ran on the GUI
 * thread. The test thread plays the GUI thread.
 */
#include "app/ui_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/application.h"
#include "support/recording_ui_port.h"

namespace quelto {
namespace {

TEST(UiPort, WorkerQuestionWaitsForTheGuiThreadsAnswer) {
  test::ScopedRecordingUi ui;
  // Scripted answers are used in order, and after them the default answer.
  ui->answer_questions({kAnswerYes});
  std::atomic<bool> returned{false};
  auto worker = std::async(std::launch::async, [&] {
    int answer = question_from_thread("Update available", "Download it now?");
    returned = true;
    return answer;
  });
  // Blocks until the worker's call is queued, so the checks below see the worker parked on it.
  ASSERT_TRUE(ui->wait_for_posted(1));
  // Posted, not asked: nothing is asked until the GUI thread runs it.
  EXPECT_TRUE(ui->questions().empty());
  EXPECT_FALSE(returned.load());
  // pump returns how many calls it ran, and here the one call releases the worker with the
  // scripted answer.
  EXPECT_EQ(ui->pump(), 1u);
  EXPECT_EQ(worker.get(), kAnswerYes);
  auto questions = ui->questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].title, "Update available");
  EXPECT_EQ(questions[0].text, "Download it now?");
  EXPECT_TRUE(questions[0].on_gui_thread);
}

TEST(UiPort, WorkerAlertBlocksUntilShown) {
  test::ScopedRecordingUi ui;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    alert_from_thread("No updates available.", "Quelto");
    returned = true;
  });
  ASSERT_TRUE(ui->wait_for_posted(1));
  EXPECT_FALSE(returned.load());
  ui->pump();
  worker.join();
  EXPECT_TRUE(returned.load());
  ASSERT_EQ(ui->alerts().size(), 1u);
  EXPECT_EQ(ui->alerts()[0].message, "No updates available.");
  EXPECT_EQ(ui->alerts()[0].caption, "Quelto");
  EXPECT_TRUE(ui->alerts()[0].on_gui_thread);
}

TEST(UiPort, QuestionFromThreadOnTheGuiThreadAsksDirectly) {
  test::ScopedRecordingUi ui;
  ui->answer_questions({kAnswerYes});
  // Posting and waiting here would wait for ourselves for ever.
  EXPECT_EQ(question_from_thread("t", "q"), kAnswerYes);
  // Nothing was queued, because the call ran at once on this thread.
  EXPECT_EQ(ui->pending(), 0u);
}

TEST(UiPort, DroppedQuestionAnswersNoInsteadOfHanging) {
  auto port = std::make_shared<test::RecordingUiPort>();
  set_ui_port(port);
  std::thread worker;
  std::promise<int> answer;
  worker = std::thread([&] { answer.set_value(question_from_thread("t", "q")); });
  ASSERT_TRUE(port->wait_for_posted(1));
  // The program ends before the call runs: the queue goes unrun.
  set_ui_port(nullptr);
  // The last owner is dropped with the call still queued, and the worker is expected to return
  // kAnswerNo instead of waiting for ever.
  port.reset();
  EXPECT_EQ(answer.get_future().get(), kAnswerNo);
  worker.join();
}

TEST(UiPort, UnscriptedQuestionsGetTheDefaultAnswer) {
  test::ScopedRecordingUi ui;
  ui->answer_questions({kAnswerYes});
  // With the script used up, the next question gets kAnswerNo until set_default_answer changes it.
  // Unscripted prompts give nullopt, and all three are recorded.
  EXPECT_EQ(ui->question("a", "b"), kAnswerYes);
  EXPECT_EQ(ui->question("a", "b"), kAnswerNo);
  ui->set_default_answer(kAnswerYes);
  EXPECT_EQ(ui->question("a", "b"), kAnswerYes);
  ui->answer_prompts({std::string("mastodon.social"), std::nullopt});
  EXPECT_EQ(ui->prompt("Mastodon Instance", "Enter", ""), "mastodon.social");
  EXPECT_EQ(ui->prompt("Mastodon Instance", "Enter", ""), std::nullopt);
  EXPECT_EQ(ui->prompt("Mastodon Instance", "Enter", ""), std::nullopt);
  EXPECT_EQ(ui->prompts().size(), 3u);
}

TEST(UiPort, ApplicationQuestionClosedAnyOtherWayIsNo) {
  test::ScopedRecordingUi ui;
  Application app;
  // 0 stands for a box closed with its close button.
  ui->answer_questions({kAnswerYes, 0, kAnswerNo});
  // Application::question turns every answer except kAnswerYes into kAnswerNo.
  EXPECT_EQ(app.question("t", "q"), kAnswerYes);
  EXPECT_EQ(app.question("t", "q"), kAnswerNo);
  EXPECT_EQ(app.question("t", "q"), kAnswerNo);
}

TEST(UiPort, PumpRunsWorkPostedWhilePumping) {
  test::ScopedRecordingUi ui;
  std::vector<int> order;
  // A call posted while pumping runs in the same pump, after the calls queued before it, so the
  // order is 1, 2, 3 and pump counts 3.
  ui->call_after([&] {
    order.push_back(1);
    ui->call_after([&] { order.push_back(3); });
  });
  ui->call_after([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty()) << "posted work waits for the pump";
  EXPECT_EQ(ui->pump(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace quelto
