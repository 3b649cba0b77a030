/*
 * Checks that reports made on the worker reach the dialog's context, that a cancel drops those
 * still queued, and how the cloud tasks pass on or translate service answers. The test thread
 * plays the main thread: reports wait in the fixture's queue until RunPending delivers them. The
 * cloud tests do without that queue, since their tasks call the fake service directly.
 */
#include "app/effects/preview_open_tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/threads/main_queue_poll.h"
#include "net/upload_service.h"

namespace {

// The dialog's job context: what reaches it.
class Target : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { errors.push_back(text); }
  void SetStatus(const char* text, int line) override { statuses.push_back({text, line}); }
  void SetProgress(double fraction) override { progress.push_back(fraction); }
  // On adds one and Off takes one away, so 0 means as many of each arrived.
  void SetProgressIndeterminateOn() override { ++indeterminate; }
  void SetProgressIndeterminateOff() override { --indeterminate; }
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, int>> statuses;
  std::vector<double> progress;
  int indeterminate = 0;
};

class OpenTasks : public ::testing::Test {
 protected:
  // Runs before the test body builds its thread object, so that posted reports land in this queue.
  void SetUp() override { m_queue.MakeCurrent(); }
  LPollMainQueue m_queue;
};

// A service whose searches answer as told and remember the path asked for.
class FakeService : public LUploadService {
 public:
  explicit FakeService(int answer) : LUploadService(0), m_answer(answer) {}
  // Writes 0 whatever the answer, so a caller that starts from another value can see the write.
  int CheckAuthorization(LProcessInterface&, int32_t* state, int32_t) override {
    *state = 0;
    return m_answer;
  }
  int Authorize(LProcessInterface&, int32_t) override { return m_answer; }
  void SignOut() override {}
  int UploadFile(LProcessInterface&, const char*, const char*, char*, bool, const char*) override { return 2; }
  int DownloadFile(LProcessInterface&, const char*, const char*, const void*, const char*) override { return 2; }
  int DeleteFile(LProcessInterface&, const char*) override { return 2; }
  int FindFile(LProcessInterface&, const char* path) override {
    asked = path;
    return m_answer;
  }
  int ListFolder(LProcessInterface&, const char*, LUploadServiceItem**) override { return 2; }
  std::string asked;

 private:
  int m_answer;
};

}  // namespace

TEST_F(OpenTasks, ReportsReachTheDialogInOrder) {
  Target target;
  VideoOpenThread thread(&target, [](LProcessInterface& job) {
    job.SetProgressIndeterminateOn();
    job.SetStatus("Reading the index", 1);
    job.SetProgress(0.25);
    job.SetError("broken");
    job.SetProgressIndeterminateOff();
    return 0;
  });
  ASSERT_TRUE(thread.Start());
  LProcessInterfaceVoid wait;
  // The signal comes after the job has returned, so all five reports are posted by now, yet none
  // is delivered before RunPending.
  ASSERT_EQ(wait.ProcessWaitSignal(thread.GetFinished(), 30000), 0);
  EXPECT_EQ(thread.GetResult(), 0);
  EXPECT_TRUE(target.statuses.empty()) << "reports arrive on the main thread only";
  m_queue.RunPending();
  ASSERT_EQ(target.statuses.size(), 1u);
  EXPECT_EQ(target.statuses[0].first, "Reading the index");
  EXPECT_EQ(target.statuses[0].second, 1);
  ASSERT_EQ(target.progress.size(), 1u);
  // 0.25 is exact in binary, so plain equality holds.
  EXPECT_EQ(target.progress[0], 0.25);
  ASSERT_EQ(target.errors.size(), 1u);
  EXPECT_EQ(target.errors[0], "broken");
  EXPECT_EQ(target.indeterminate, 0);
}

TEST_F(OpenTasks, AReportDeliveredAfterACancelChangesNothing) {
  Target target;
  VideoOpenThread thread(&target, [](LProcessInterface& job) {
    job.SetStatus("late", 0);
    job.SetProgress(0.5);
    return 1;
  });
  ASSERT_TRUE(thread.Start());
  LProcessInterfaceVoid wait;
  // Waiting first makes sure both reports are already posted, so the empty lists below come from
  // the drop at delivery and not from a job that had yet to run.
  ASSERT_EQ(wait.ProcessWaitSignal(thread.GetFinished(), 30000), 0);
  thread.StopThreadSoon();  // the cancel, before the reports are delivered
  m_queue.RunPending();
  EXPECT_TRUE(target.statuses.empty());
  EXPECT_TRUE(target.progress.empty());
}

TEST_F(OpenTasks, ALongStatusArrivesCutTo259WithItsLine) {
  Target target;
  // This thread is never started: SetStatus is called straight from the test and needs no job.
  VideoOpenThread thread(&target, nullptr);
  EXPECT_EQ(thread.GetResult(), 2) << "no result until an opening reports one";
  thread.SetStatus(std::string(300, 'x').c_str(), 2);
  m_queue.RunPending();
  ASSERT_EQ(target.statuses.size(), 1u);
  // 300 characters are cut to 259 because the 260 byte field keeps one for the terminator. The
  // line number sits behind that field, so the cut does not touch it.
  EXPECT_EQ(target.statuses[0].first, std::string(259, 'x'));
  EXPECT_EQ(target.statuses[0].second, 2);
}

TEST(CloudTasks, TheFileCheckAnswersThreeWays) {
  struct Case {
    int answer;
    CloudFileState state;
  } cases[] = {
      {0, CloudFileState::Exists},
      {kLUploadServiceNotFound, CloudFileState::Absent},
      {2, CloudFileState::Unknown},  // a failed search may hide a file
      {1, CloudFileState::Unknown},  // so may a cancelled one
  };
  for (const Case& c : cases) {
    FakeService service(c.answer);
    // Starting from Absent, a run that wrote nothing would fail three of the four cases.
    CloudFileState state = CloudFileState::Absent;
    CloudFileCheckTask task{&service, "Movra\\clip.mp4", &state};
    LProcessInterfaceVoid job;
    // The task answers 0 for the failed and cancelled searches too; only state tells them apart
    // from a finished one.
    EXPECT_EQ(task.Run(job), 0);
    EXPECT_EQ(state, c.state) << c.answer;
    EXPECT_EQ(service.asked, "Movra/clip.mp4");
  }
}

TEST(CloudTasks, AuthorizationRecordsPassTheServiceAnswers) {
  FakeService linked(0), cancelled(1);
  // The fake writes 0, so starting from -1 shows that the task handed this pointer to the service.
  int32_t status = -1;
  LProcessInterfaceVoid job;
  EXPECT_EQ((CloudAuthCheckTask{&linked, &status}).Run(job), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ((CloudAuthorizeTask{&cancelled}).Run(job), 1);
}
