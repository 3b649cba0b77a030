// The job whose work runs on the calling thread now (an LThread's body, a
// progress window's task); null when none. Work deep down a job's calls,
// which is not handed the job (the opening of a file), asks it whether it
// is to stop.
#pragma once

class LProcessInterface;

LProcessInterface* LGetCurrentJob();

// Makes job the calling thread's current job while it lives; the one
// before comes back after it.
class LCurrentJobScope {
 public:
  explicit LCurrentJobScope(LProcessInterface* job);
  ~LCurrentJobScope();
  LCurrentJobScope(const LCurrentJobScope&) = delete;
  LCurrentJobScope& operator=(const LCurrentJobScope&) = delete;

 private:
  LProcessInterface* m_previous;
};
