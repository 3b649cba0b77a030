// Rows of the scheduler page and deletion of tasks.
#include "app/options/schedule_list.h"

#include <algorithm>
#include <memory>

#include "app/options/schedule_units.h"
#include "core/text/date_time.h"

namespace {

// Turns the records of a task store into display rows and deletes tasks chosen by row position.
// Filling walks the store once and words the times by run type; on the way it retires one-time
// tasks whose end has passed, so a listing can write to the store. Deletion walks the store again
// to turn positions into names, so positions taken from rows fit only while the set of records is
// unchanged.
std::string LocalTime(int64_t t) {
  char text[260];
  LDateTime(t).GetTimeInLocalFormat(text);
  return text;
}

// Bit 0 is Sunday: 0x22 has bits 1 and 5 set and gives "Monday, Friday". An empty mask gives an
// empty text.
std::string DayNames(int weekDays) {
  static const char* const names[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::string list;
  for (int day = 0; day < 7; day++)
    if (weekDays >> day & 1) list += (list.empty() ? "" : ", ") + std::string(names[day]);
  return list;
}

}  // namespace

std::vector<ScheduleListRow> ScheduleListFill(LFileStoreDataStoreAppFolder& store, bool pauseWording,
                                              const LScheduleClock& clock) {
  std::vector<ScheduleListRow> rows;
  LFileStoreDataRecord record;
  std::unique_ptr<LFileStoreDataRecordEnumerator> records(store.EnumerateRecords(record));
  for (; record.IsAttached(); records->Next(record)) {
    ScheduleListRow row;
    char text[260];
    row.recordName = record.name;
    record.GetString("Title", record.name, text);
    row.name = text;
    row.runType = GetScheduleRunType(record);
    row.startTime = record.GetInt64("StartTime", 0);
    row.endTime = record.GetInt64("EndTime", 0);
    bool active = record.GetInt("Active", 1) != 0;
    if (row.runType == ScheduleRunOnce) {
      char date[260], time[260];
      LDateTime::GetDateTime(row.startTime, date, time);
      row.start = std::string(date) + " " + LocalTime(row.startTime);
      LDateTime::GetDateTime(row.endTime, date, time);
      row.end = std::string(date) + " " + LocalTime(row.endTime);
      // The record is written only while it is still active, so later listings do not save it
      // again.
      if (row.endTime < clock.Now()) {
        if (active) {
          record.SetString("Active", "0");
          (void)record.Save();  // a failed write is tried again at the next listing
        }
        active = false;
        // Done whether or not the record was still active, so units left over for an expired task
        // go at the next listing.
        ScheduleAgentRemove(record.name);
      }
    } else if (row.runType == ScheduleRunDaily) {
      row.start = "Everyday " + LocalTime(row.startTime);
      row.end = "Everyday " + LocalTime(row.endTime);
    } else {
      row.start = LocalTime(row.startTime) + " (" + DayNames(record.GetInt("WeekDays", 0)) + ")";
      // Both times of a repeating task are stored on one date, so an end below the start means
      // that it runs past midnight, as 22:00 to 02:00 does.
      row.end = LocalTime(row.endTime) + (row.endTime < row.startTime ? " (day after)" : " (same day)");
    }
    FormatScheduleDuration(row.startTime, row.endTime, text);
    row.duration = text;
    record.GetString("SourceName", "", text);
    row.source = text;
    row.status = active ? "Active" : (pauseWording ? "Paused" : "Inactive");
    rows.push_back(row);
  }
  return rows;
}

bool ScheduleListCanEdit(const ScheduleListRow& row, const LScheduleClock& clock) {
  const int64_t now = clock.Now();
  // Both comparisons are strict, so a task is still editable in the very second it starts or ends.
  return !(row.runType == ScheduleRunOnce && row.startTime < now && row.endTime > now);
}

int ScheduleListDelete(LFileStoreDataStoreAppFolder& store, const std::vector<int>& positions) {
  // Names first: deleting changes the positions of the later records.
  std::vector<std::string> names;
  LFileStoreDataRecord record;
  std::unique_ptr<LFileStoreDataRecordEnumerator> records(store.EnumerateRecords(record));
  // Counts every record, as the row list does. A position beyond the last record selects nothing,
  // and one given twice selects its record once.
  for (int position = 0; record.IsAttached(); records->Next(record), position++)
    if (std::find(positions.begin(), positions.end(), position) != positions.end()) names.push_back(record.name);
  records.reset();
  record.Close();
  int deleted = 0;
  for (const std::string& name : names) {
    // The units are removed even if deleting the record then fails; only deleted records are
    // counted.
    ScheduleAgentRemove(name.c_str());
    if (store.DeleteRecord(name.c_str())) deleted++;
  }
  return deleted;
}
