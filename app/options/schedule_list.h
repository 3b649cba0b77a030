// The rows of the scheduler page: one per task record in the store's
// order, with the start, end, source, status and duration texts; and the
// deletion of tasks by row position together with their timer units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/options/schedule_task.h"

struct ScheduleListRow {
  std::string recordName;
  std::string name;  // "Title", else the record name
  std::string start, end, source, status, duration;
  int32_t runType = ScheduleRunDaily;
  int64_t startTime = 0, endTime = 0;
};

// Reads every record into a row. A one-time task whose end has passed is
// stored inactive and loses its timer units. pauseWording: the status of
// an inactive task reads "Paused" instead of "Inactive".
std::vector<ScheduleListRow> ScheduleListFill(LFileStoreDataStoreAppFolder& store, bool pauseWording,
                                              const LScheduleClock& clock = LScheduleClock::System());
// A one-time task in progress cannot be edited.
bool ScheduleListCanEdit(const ScheduleListRow& row, const LScheduleClock& clock = LScheduleClock::System());
// Deletes the records at the row positions (in the store's order) and their
// units; answers how many records were deleted.
int ScheduleListDelete(LFileStoreDataStoreAppFolder& store, const std::vector<int>& positions);
