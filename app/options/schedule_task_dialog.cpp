// The scheduled-task editor.
#include "app/options/schedule_task_dialog.h"

#include <algorithm>
#include <cstdio>

#include "app/options/app_settings.h"
#include "app/services/feature_variants.h"
#include "core/settings/settings.h"
#include "core/text/date_time.h"
#include "gui/window/message_box.h"
#include "media/sound/sound_selection.h"
#include "media/sound/vad_server.h"

namespace {

using D = ScheduleTaskDialog;

// Lays out the editor window, fills it from a stored record or from defaults, and writes it back
// on OK. Run needs the store from SetRecord and opens the window with the layout function;
// OnCreate then fills in the sound, source and times. Commands recompute which controls are
// enabled. OnOK reads and checks the times, saves them, and only then reopens the record to add
// source and sound. m_uids runs parallel to the microphone list, so a list index is also an index
// into it. An empty recordName means a new task.
void Row(LWindow* w, int32_t label, const char* text, int32_t date, int32_t time, int y) {
  w->CreateStaticText(label, text);
  w->MoveControl(label, 18, y + 2, 120, 21);
  w->CreateEdit(date, 0);
  w->MoveControl(date, 240, y, 140, 24);
  w->CreateEdit(time, 0);
  w->MoveControl(time, 390, y, 140, 24);
}

void CreateScheduleTaskControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  w->CreateStaticText(D::kNameLabel, "Name:");
  w->MoveControl(D::kNameLabel, 18, 16, 120, 21);
  w->CreateEdit(D::kName, 0);
  w->MoveControl(D::kName, 140, 14, 390, 24);
  w->CreateCheckBoxAt(D::kActive, "Active", 140, 44, 200, 21);
  w->CreateRadioButtonAt(D::kOnce, "One time", 18, 76, 150, 21);
  w->CreateRadioButtonAt(D::kDaily, "Daily", 190, 76, 150, 21);
  w->CreateRadioButtonAt(D::kWeekly, "Weekly", 360, 76, 150, 21);
  Row(w, D::kStartLabel, "Start time:", D::kStartDate, D::kStartTime, 108);
  Row(w, D::kEndLabel, "End time:", D::kEndDate, D::kEndTime, 140);
  static const char* const days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // The days fill three columns downwards: day / 3 is the column, day % 3 the row. Thursday, day
  // 4, lands in column 1, row 1, at x 188 and y 206; Saturday, day 6, stands alone at the top of
  // column 2.
  for (int day = 0; day < 7; day++)
    w->CreateCheckBoxAt(D::kSunday + day, days[day], 18.0f + float(day / 3) * 170, 180.0f + float(day % 3) * 26, 160,
                        21);
  w->CreateRadioButtonAt(D::kWebcam, "Webcam ", 18, 270, 150, 21);
  w->CreateRadioButtonAt(D::kCaptureDevice, "Capture device ", 190, 270, 150, 21);
  w->CreateRadioButtonAt(D::kNetwork, "Network", 18, 296, 150, 21);
  w->CreateRadioButtonAt(D::kScreen, "Screen", 190, 296, 150, 21);
  w->CreateCheckBoxAt(D::kCaptureSound, "Capture sound", 18, 330, 200, 21);
  w->CreateCheckBoxAt(D::kSpeakers, "Speakers", 40, 358, 180, 21);
  w->CreatePullDownList(D::kSpeakersList);
  w->MoveControl(D::kSpeakersList, 240, 356, 290, 24);
  w->CreateCheckBoxAt(D::kMicrophone, "Microphone", 40, 388, 180, 21);
  w->CreatePullDownList(D::kMicrophoneList);
  w->MoveControl(D::kMicrophoneList, 240, 386, 290, 24);
  // The button ids are the command values themselves, which is how OnCreate can relabel OK as
  // "Add" through the same id.
  if (withNativeWindow) {
    w->CreateButton(static_cast<int32_t>(kLCommandCancel), "Cancel");
    w->MoveControl(static_cast<int32_t>(kLCommandCancel), 330, 430, 100, 21);
    w->CreateButton(static_cast<int32_t>(kLCommandOK), "OK");
    w->MoveControl(static_cast<int32_t>(kLCommandOK), 444, 430, 100, 21);
  }
}

// Only the first character counts: "1" and "yes" are true, while an empty or absent value, "0" and
// "01" are false.
bool ReadFlag(const char* key) {
  char text[260] = {};
  _LUserSettingGetString("Settings", key, "", text);
  return text[0] && text[0] != '0';
}

}  // namespace

// A null name is taken as empty, that is, a new task. The store is kept by pointer and must
// outlive the dialog's run.
void ScheduleTaskDialog::SetRecord(LFileStoreDataStoreAppFolder* store, const char* name) {
  m_store = store;
  recordName = name ? name : "";
}

bool ScheduleTaskDialog::Run(LWindow* parent) {
  // OnOK dereferences m_store without a test of its own, so a missing store has to end here,
  // before a window exists.
  if (!m_store) return false;
  const LDialogGenData data("Scheduled Recording", 560, 470, CreateScheduleTaskControls, true);
  return DoModal(parent ? parent->GetHandle() : nullptr, data);
}

void ScheduleTaskDialog::ShowTimes(const ScheduleTaskTimes& times) {
  SetEditText(kName, times.title);
  // The name can be typed only for a new task; an existing task keeps its own.
  EnableControl(kName, times.isNew);
  SetCheck(kActive, times.active);
  SetCheck(kOnce, times.runType == ScheduleRunOnce);
  SetCheck(kDaily, times.runType == ScheduleRunDaily);
  SetCheck(kWeekly, times.runType == ScheduleRunWeekly);
  char date[260], time[260];
  LDateTime::GetDateTime(times.start, date, time);
  SetEditText(kStartDate, date);
  SetEditText(kStartTime, time);
  LDateTime::GetDateTime(times.end, date, time);
  SetEditText(kEndDate, date);
  SetEditText(kEndTime, time);
  // The shift binds tighter than the mask, so this tests one bit per box: weekDays 34 (2 + 32)
  // ticks Monday and Friday.
  for (int day = 0; day < 7; day++) SetCheck(kSunday + day, (times.weekDays >> day & 1) != 0);
}

// A function set by the caller decides alone; the audio host is asked only when none is set.
bool ScheduleTaskDialog::VirtualDeviceInstalled() const {
  return isVirtualDeviceInstalled ? isVirtualDeviceInstalled() : IsVirtualAudioDeviceInstalled();
}

// Fills the two lists (the input devices, the virtual device when it is
// installed) and selects the microphone of the moniker: its single device or
// the mixer's device entry; the first device when none matches.
void ScheduleTaskDialog::ShowSound(const char* moniker) {
  LSoundCaptureDevice stored(moniker);
  LSoundMixerSelection selection;
  selection.ParseText(stored.GetMoniker());
  // A mixer moniker names several parts, so the device has to come out of the parsed selection; a
  // plain moniker is already the device to look for.
  const char* wanted = stored.IsMixer() ? selection.name : stored.GetMoniker();
  int chosen = -1;
  m_uids.clear();
  for (const auto& [name, uid] : LSoundCaptureDeviceChoices()) {
    AddPullDownListItem(kMicrophoneList, name.c_str());
    // The size before push_back is the index of the item just added. Either the uid or the shown
    // name may match, and with duplicates the last match wins.
    if (uid == wanted || name == wanted) chosen = int(m_uids.size());
    m_uids.push_back(uid);
  }
  // No match leaves chosen at -1, which max turns into the first device; an empty list gets no
  // selection.
  if (!m_uids.empty()) SelectPullDownListItem(kMicrophoneList, std::max(chosen, 0));
  if (VirtualDeviceInstalled()) {
    AddPullDownListItem(kSpeakersList, kLSoundVirtualDeviceName);
    SelectPullDownListItem(kSpeakersList, 0);
  }
}

void ScheduleTaskDialog::OnCreate() {
  SetCheck(kCaptureSound, true);
  ScheduleTaskTimes times;
  LFileStoreDataRecord record;
  // A name whose record does not open takes the same branch as a new task and shows the default
  // values.
  if (!recordName.empty() && m_store->OpenRecord(record, recordName.c_str())) {
    // A record without a title shows its record name instead.
    record.GetString("Title", record.name, times.title);
    times.isNew = false;
    times.active = record.GetInt("Active", 1) != 0;
    times.runType = GetScheduleRunType(record);
    times.start = record.GetInt64("StartTime", 0);
    times.end = record.GetInt64("EndTime", 0);
    // The mask keeps the seven day bits, so a stored 255 becomes 127, every day.
    times.weekDays = uint8_t(record.GetInt("WeekDays", 0) & 0x7F);
    const int device = record.GetInt("VideoDevice", 0);
    // These are the numbers OnOK writes: 4, 2 and 1. Any other value, 0 included, selects Screen.
    SetCheck(device == 4 ? kCaptureDevice : device == 2 ? kWebcam : device == 1 ? kNetwork : kScreen, true);
    char moniker[kLSoundMonikerSize] = {};
    record.GetString("SoundDevice", "", moniker);
    ShowSound(moniker);
    SetCheck(kCaptureSound, record.GetInt("CaptureSound", 1) != 0);
    SetCheck(kMicrophone, record.GetInt("scdDevice_Mic", 0) != 0);
    SetCheck(kSpeakers, record.GetInt("scdDevice_Speakers", 0) != 0);
  } else {
    ShowSound("");
    GetNewScheduleTaskTimes(times, *clock);
    SetCheck(kScreen, true);
    // The split test decides only how both boxes start out for a new task; a stored task shows its
    // own values.
    const bool both = LSplitTestIsOn("MOVRASchedmicspeakeron", "MOVRASchedmicspeakeroff");
    SetCheck(kMicrophone, both);
    SetCheck(kSpeakers, both);
    SetControlText(static_cast<int32_t>(kLCommandOK), "Add");
  }
  // Both branches have filled times by now, so the controls are set in one place.
  ShowTimes(times);
}

void ScheduleTaskDialog::UpdateControls() {
  const bool once = GetCheck(kOnce);
  EnableControl(kStartDate, once);
  EnableControl(kEndDate, once);
  for (int day = 0; day < 7; day++) EnableControl(kSunday + day, GetCheck(kWeekly));
  const bool sound = GetCheck(kCaptureSound), installed = VirtualDeviceInstalled();
  const bool microphones = !m_uids.empty();
  // The box is cleared when there is no input to record from. The speakers box is not cleared here
  // when its device is missing; OnOK does that, with a notice.
  if (!microphones) SetCheck(kMicrophone, false);
  EnableControl(kSpeakers, sound && installed);
  EnableControl(kMicrophone, sound && microphones);
  EnableControl(kMicrophoneList, sound && microphones && GetCheck(kMicrophone));
  EnableControl(kSpeakersList, sound && installed && GetCheck(kSpeakers));
}

// The states are recomputed after every command, whichever control sent it, so no box or button
// needs a handler of its own.
void ScheduleTaskDialog::OnCommand(uint32_t command, uint32_t detail) {
  LDialog::OnCommand(command, detail);
  UpdateControls();
}

// Gives false only when no run type is selected. The weekday boxes are read for every run type,
// even while disabled.
bool ScheduleTaskDialog::ReadTimes(ScheduleTaskTimes* times) {
  GetEditText(kName, times->title);
  times->isNew = recordName.empty();
  times->active = GetCheck(kActive);
  if (GetCheck(kOnce))
    times->runType = ScheduleRunOnce;
  else if (GetCheck(kDaily))
    times->runType = ScheduleRunDaily;
  else if (GetCheck(kWeekly))
    times->runType = ScheduleRunWeekly;
  else
    return false;
  char date[260], time[260];
  GetEditText(kStartDate, date);
  GetEditText(kStartTime, time);
  LDateTime::SetDateTime(times->start, date, time);
  GetEditText(kEndDate, date);
  GetEditText(kEndTime, time);
  LDateTime::SetDateTime(times->end, date, time);
  times->weekDays = 0;
  for (int day = 0; day < 7; day++)
    if (GetCheck(kSunday + day)) times->weekDays = uint8_t(times->weekDays | 1 << day);
  return true;
}

bool ScheduleTaskDialog::OnOK() {
  // Clears the result of an earlier OK, so that refuse cannot show an old message.
  lastFailure = ScheduleTaskFailure();
  ScheduleTaskTimes times;
  auto refuse = [this] {
    // A failure without a control has no place for a tip; OK is then refused silently.
    if (lastFailure.control) ShowBubbleTip(GetBubbleTip(), lastFailure.control, lastFailure.message.c_str());
    return false;
  };
  if (!ReadTimes(&times)) return false;
  if (!ScheduleTaskValidate(times, &lastFailure, *clock)) return refuse();
  if (!ScheduleTaskCheckOverlap(*m_store, recordName.c_str(), times, &lastFailure, *clock)) return refuse();
  char maxTime[260] = {};
  _LUserSettingGetString("Settings", "MaxTimeMilliSeconds", "3600000", maxTime);
  std::string question;
  // The && asks the user only when the planned length calls for the question. The default limit of
  // 3600000 ms is one hour. Cancel leaves before anything is saved.
  if (ScheduleTaskNeedsLimitQuestion(times, ReadFlag("CheckMaxTime"), ReadFlag("StopReachMaxTime"),
                                     strtoll(maxTime, nullptr, 10), &question, *clock) &&
      !LMessageBoxAsk(GetHandle(), question.c_str(), "Scheduled Recording Too Long", "Proceed", "Cancel"))
    return false;
  // Takes the address of recordName because a new task gets its name here; the reopening below and
  // the timer units rely on it.
  if (!ScheduleTaskSave(*m_store, &recordName, times, &lastFailure, *clock)) return refuse();
  LFileStoreDataRecord record;
  if (m_store->OpenRecord(record, recordName.c_str())) {
    const struct {
      int32_t id;
      int device;
      const char* name;
    } sources[] = {{kNetwork, 1, "Network"}, {kWebcam, 2, "Webcam"}, {kCaptureDevice, 4, "Capture Device"}};
    // Screen has no row in the table: when none of the three buttons is checked, device 0 and
    // "Screen" stay.
    int device = 0;
    const char* source = "Screen";
    for (const auto& s : sources)
      if (GetCheck(s.id)) device = s.device, source = s.name;
    record.SetInt("VideoDevice", device);
    record.SetString("SourceName", source);
    if (GetCheck(kSpeakers) && !VirtualDeviceInstalled()) {
      // Must come before speakers is read below, or the record would store a speakers choice that
      // cannot be captured.
      SetCheck(kSpeakers, false);
      LMessageBoxInfo notice(GetHandle(), "Capture from speakers was unselected because the driver isn't running yet.",
                             "Driver not yet running");
      LMessageBox(notice);
    }
    const int index = GetPullDownListSelection(kMicrophoneList);
    // No selection (-1) or an index past the list gives an empty uid, and then the microphone
    // counts as off even if its box is ticked.
    const char* uid = index >= 0 && index < int(m_uids.size()) ? m_uids[size_t(index)].c_str() : "";
    const bool microphone = GetCheck(kMicrophone) && uid[0], speakers = GetCheck(kSpeakers);
    LSoundCaptureDevice moniker;
    LSoundCaptureComposeSelection(uid, true, microphone, speakers, &moniker);
    record.SetString("CaptureSound", GetCheck(kCaptureSound) ? "1" : "0");
    record.SetString("SoundDevice", moniker.GetMoniker());
    record.SetString("scdDevice_Mic", microphone ? "1" : "0");
    record.SetString("scdDevice_Clicks", "0");
    record.SetString("scdDevice_Speakers", speakers ? "1" : "0");
    (void)record.Save();  // a record that cannot be written keeps its earlier source
    record.Close();
  }
  // The timer units let the task start while the program is not running.
  ScheduleTaskApplyActive(*m_store, recordName, times, times.active, *clock);
  SettingsStoreText("Settings", "PromptUpdateDisabled", "1");
  return true;
}
