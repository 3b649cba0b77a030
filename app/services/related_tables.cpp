/*
 * Keeps two row tables, programs and the tasks they serve, and hands their rows out by index or by
 * short name. The readers go through four shared variables, a row pointer and a count for each
 * table, which start on the built-in rows and which LRelatedTablesSet alone changes. A task names
 * its program by short name, so LRelatedProgramInfoFind is the way from a task row to the
 * program's row. References and indexes belong to the table in force when they were obtained and
 * should not be kept across a swap.
 */
#include "app/services/related_tables.h"

#include <strings.h>

#include <iterator>

namespace {

// The short name is the key that task rows and LRelatedProgramInfoFind use, so it must stay unique
// when case is ignored. The numbers run from 1 without a gap, which puts each row at index number
// - 1: Scribra is number 6 at index 5. A row inserted in the middle shifts the later indexes and
// breaks that match. Rows 20 to 31 have a page without "+", which places them on the company web
// host.
constexpr LRelatedProgramInfo kPrograms[] = {
    {"Movra", "Movra Video Capture Software", "movra", "+capture", 1,
     "Record the screen, a webcam or a capture device together with sound."},
    {"Vidora", "Vidora Video Editor", "vidora", "+videoeditor", 2,
     "Cut, join and arrange video clips, add transitions, titles and effects."},
    {"Convra", "Convra Video Converter", "convra", "+videoconverter", 3,
     "Convert video files between formats for phones, players and the web."},
    {"Discra", "Discra Disc Writer", "discra", "+discwriter", 4,
     "Write video, music and data discs and copy discs you own."},
    {"Sondra", "Sondra Audio Editor", "sondra", "+audioeditor", 5,
     "Record and edit sound: cut, copy, mix and apply effects such as echo and noise reduction."},
    {"Scribra", "Scribra Transcription Player", "scribra", "+transcription", 6,
     "Play dictation and interview recordings at a pace you can type along with."},
    {"Tunora", "Tunora Music Notation", "tunora", "+notation", 7,
     "Write, play and print sheet music for any instrument."},
    {"Mixora", "Mixora Multitrack Mixer", "mixora", "+mixer", 8,
     "Mix many sound tracks together into one song or podcast."},
    {"Wavora", "Wavora Audio Converter", "wavora", "+audioconverter", 9,
     "Convert sound files between formats, one by one or many at once."},
    {"Voxora", "Voxora Voice Recorder", "voxora", "+voicerecorder", 10,
     "Record voice notes and meetings that start and stop when someone speaks."},
    {"Dictora", "Dictora Dictation Recorder", "dictora", "+dictation", 11,
     "Dictate letters and notes and send them to your typist."},
    {"Phonra", "Phonra Call Recorder", "phonra", "+callrecorder", 12,
     "Record telephone and internet calls on your computer."},
    {"Podra", "Podra Podcast Maker", "podra", "+podcast", 13, "Record, edit and publish podcasts from one place."},
    {"Beatra", "Beatra Beat Maker", "beatra", "+beatmaker", 14, "Build drum patterns and loops for your music."},
    {"Tonra", "Tonra Tone Generator", "tonra", "+tonegenerator", 15, "Generate test tones, sweeps and noise signals."},
    {"Ripora", "Ripora Disc Ripper", "ripora", "+discripper", 16,
     "Copy the tracks of your audio discs into sound files."},
    {"Pitchra", "Pitchra Speed Changer", "pitchra", "+speedchanger", 17,
     "Slow down or speed up music without changing its pitch."},
    {"Karora", "Karora Karaoke Maker", "karora", "+karaoke", 18, "Remove the vocals of a song and sing along."},
    {"Tempra", "Tempra Metronome", "tempra", "+metronome", 19,
     "Keep time while you practise with a clear, adjustable click."},
    {"Invora", "Invora Invoice Maker", "invora", "invoice", 20,
     "Write quotes, orders and invoices and keep track of payments."},
    {"Stockra", "Stockra Inventory Manager", "stockra", "inventory", 21, "Keep track of stock, orders and suppliers."},
    {"Faxora", "Faxora Fax Sender", "faxora", "fax", 22, "Send and receive faxes from your computer."},
    {"Deskra", "Deskra Desk Planner", "deskra", "planner", 23, "Plan your tasks, meetings and projects."},
    {"Photra", "Photra Photo Editor", "photra", "photoeditor", 24,
     "Touch up, crop and resize photos and apply effects."},
    {"Drawra", "Drawra Drawing Program", "drawra", "drawing", 25,
     "Draw diagrams, logos and illustrations with vector shapes."},
    {"Slidra", "Slidra Slideshow Maker", "slidra", "slideshow", 26,
     "Turn your photos into slideshows with music and transitions."},
    {"Pixora", "Pixora Image Converter", "pixora", "imageconverter", 27, "Convert and resize many images at once."},
    {"Zipora", "Zipora Archive Tool", "zipora", "archive", 28, "Pack and unpack compressed archives."},
    {"Backra", "Backra Backup Tool", "backra", "backup", 29,
     "Back up your files on a schedule and restore them when needed."},
    {"Filera", "Filera File Finder", "filera", "filefinder", 30, "Find files by name, content or date in seconds."},
    {"Docra", "Docra Document Converter", "docra", "documentconverter", 31,
     "Convert documents into portable document files and back."},
    {"Chordra", "Chordra Guitar Tuner", "chordra", "+guitartuner", 32, "Tune your guitar with the microphone."},
    {"Tagra", "Tagra Music Tagger", "tagra", "+tagger", 33,
     "Fix the titles, artists and album covers of your music files."},
    {"Streamra", "Streamra Media Server", "streamra", "+mediaserver", 34,
     "Play the music and videos of your computer on the other devices of your home."},
};

// Rows of one category stand together, and a program may appear in several categories or several
// times in one: "Convert video file formats" is listed for Convra under Popular, Video and
// Converters. The second column must spell a short name from kPrograms. The compiler does not
// check this, and a misspelt name shows up as a null from LRelatedProgramInfoFind.
constexpr LRelatedTask kTasks[] = {
    {"Popular", "Sondra", "Edit audio files", 0},
    {"Popular", "Vidora", "Edit videos", 0},
    {"Popular", "Movra", "Record the screen", 0},
    {"Popular", "Convra", "Convert video file formats", 0},
    {"Popular", "Photra", "Edit photos", 0},
    {"Popular", "Discra", "Write discs", 0},
    {"Popular", "Wavora", "Convert audio file formats", 0},
    {"Popular", "Invora", "Write invoices", 0},
    {"Popular", "Voxora", "Record voice notes", 0},
    {"Popular", "Mixora", "Mix sound tracks", 0},
    {"Audio", "Sondra", "Edit audio files", 0},
    {"Audio", "Sondra", "Remove noise from recordings", 0},
    {"Audio", "Sondra", "Record sound", 0},
    {"Audio", "Wavora", "Convert audio file formats", 0},
    {"Audio", "Wavora", "Convert many sound files at once", 0},
    {"Audio", "Mixora", "Mix sound tracks", 0},
    {"Audio", "Mixora", "Record several tracks", 0},
    {"Audio", "Voxora", "Record voice notes", 0},
    {"Audio", "Voxora", "Record meetings", 0},
    {"Audio", "Phonra", "Record calls", 0},
    {"Audio", "Podra", "Make a podcast", 0},
    {"Audio", "Podra", "Publish a podcast", 0},
    {"Audio", "Ripora", "Copy tracks from audio discs", 0},
    {"Audio", "Discra", "Write audio discs", 0},
    {"Audio", "Pitchra", "Slow down music", 0},
    {"Audio", "Pitchra", "Change the pitch of a song", 0},
    {"Audio", "Karora", "Remove vocals from songs", 0},
    {"Audio", "Tonra", "Generate test tones", 0},
    {"Audio", "Tagra", "Tag music files", 0},
    {"Audio", "Streamra", "Stream music to other devices", 0},
    {"Audio", "Sondra", "Apply sound effects", 0},
    {"Audio", "Wavora", "Extract the sound of a video", 0},
    {"Dictation", "Scribra", "Transcribe recordings", 0},
    {"Dictation", "Dictora", "Dictate letters", 0},
    {"Dictation", "Dictora", "Send dictations to a typist", 0},
    {"Dictation", "Scribra", "Control playback with a foot pedal", 0},
    {"Dictation", "Voxora", "Record interviews", 0},
    {"Business", "Invora", "Write invoices", 0},
    {"Business", "Invora", "Write quotes", 0},
    {"Business", "Stockra", "Manage inventory", 0},
    {"Business", "Faxora", "Send faxes", 0},
    {"Business", "Deskra", "Plan projects", 0},
    {"Video", "Vidora", "Edit videos", 0},
    {"Video", "Movra", "Record video from the screen", 0},
    {"Video", "Convra", "Convert video file formats", 0},
    {"Video", "Discra", "Write videos to disc", 0},
    {"Graphics", "Photra", "Edit photos", 0},
    {"Graphics", "Photra", "Resize photos", 0},
    {"Graphics", "Drawra", "Draw diagrams", 0},
    {"Graphics", "Drawra", "Design a logo", 0},
    {"Graphics", "Slidra", "Make a slideshow", 0},
    {"Graphics", "Pixora", "Convert image formats", 0},
    {"Graphics", "Pixora", "Resize many images at once", 0},
    {"Utilities", "Zipora", "Unpack archives", 0},
    {"Utilities", "Backra", "Back up files", 0},
    {"Utilities", "Filera", "Find files", 0},
    {"Utilities", "Streamra", "Share media at home", 0},
    {"Converters", "Convra", "Convert video file formats", 0},
    {"Converters", "Wavora", "Convert audio file formats", 0},
    {"Converters", "Pixora", "Convert image formats", 0},
    {"Converters", "Docra", "Convert documents", 0},
    {"Converters", "Ripora", "Convert discs to sound files", 0},
    {"Music", "Tunora", "Write sheet music", 0},
    {"Music", "Beatra", "Make beats", 0},
    {"Music", "Tempra", "Practise with a metronome", 0},
    {"Music", "Chordra", "Tune a guitar", 0},
    {"Music", "Mixora", "Mix songs", 0},
    {"Music", "Karora", "Sing karaoke", 0},
    {"Music", "Tagra", "Organise a music collection", 0},
};

// These point at rows owned elsewhere and are never null, because a null argument to
// LRelatedTablesSet selects the built-in table. Their starting values are constants, so the tables
// can be read even while other static objects are being constructed.
const LRelatedProgramInfo* g_programs = kPrograms;
// Taken from the array itself, so a new row is counted without further edits. The tables have no
// terminating row, and the count is the one thing that marks their end.
int g_programCount = int(std::size(kPrograms));
const LRelatedTask* g_tasks = kTasks;
int g_taskCount = int(std::size(kTasks));

}  // namespace

// The rows are not copied, so the caller's arrays must outlive their use here, until the next call
// replaces them. The two tables are chosen separately: (rows, 2, nullptr, 0) gives two programs
// with the built-in tasks, some of which then name programs that cannot be found. There is no
// lock, so call it while no other thread reads the tables.
void LRelatedTablesSet(const LRelatedProgramInfo* programs, int programCount, const LRelatedTask* tasks,
                       int taskCount) {
  g_programs = programs ? programs : kPrograms;
  // The test is on the argument, as g_programs is already non-null here and would always select
  // programCount. With null rows the passed count is ignored; with non-null rows a count of 0
  // gives an empty table.
  g_programCount = programs ? programCount : int(std::size(kPrograms));
  g_tasks = tasks ? tasks : kTasks;
  g_taskCount = tasks ? taskCount : int(std::size(kTasks));
}

int LRelatedProgramInfoCount() { return g_programCount; }
// The index must lie from 0 to LRelatedProgramInfoCount() - 1. The result refers to the row in the
// table, not to a copy.
const LRelatedProgramInfo& LRelatedProgramInfoAt(int index) { return g_programs[index]; }
int LRelatedTaskCount() { return g_taskCount; }
// The same holds here with LRelatedTaskCount() as the bound, which differs from the program count.
const LRelatedTask& LRelatedTaskAt(int index) { return g_tasks[index]; }

// A linear search over the table in force, so it finds a test's rows too. The whole short name has
// to match: "scribra" finds Scribra, while "Scribra Transcription Player", which is its title,
// finds nothing.
const LRelatedProgramInfo* LRelatedProgramInfoFind(const char* name) {
  // Testing name in the loop condition keeps a null away from strcasecmp, so a null name ends in
  // the null result below. The rows' own short names get no such test and must be non-null.
  for (int i = 0; name && i < g_programCount; ++i)
    if (strcasecmp(g_programs[i].shortName, name) == 0) return &g_programs[i];
  return nullptr;
}
