// Named-record files: names and paths, the encoded content (checked with
// Python's urllib), unnamed records, merging saves across processes, locks,
// renames and enumeration.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/settings/file_store.h"
#include "core/testing/test_support.h"

namespace {

using movra_testing::ReadFile;
using movra_testing::WriteFile;

class FileStoreTest : public ::testing::Test {
 protected:
  // Records in the tests are locals of the test body, so they are destroyed, and perhaps saved,
  // before TearDown removes the folder and before the store goes away.
  void SetUp() override {
    root = movra_testing::MakeTempFolder("movra_records");
    ASSERT_FALSE(root.empty());
    // CreateFolder writes the joined path straight into store.folder, which is how the
    // default-constructed store gets its place.
    LFileStoreDataStoreAppFolder::CreateFolder(store.folder, root.c_str(), "ScheduleTasks");
  }
  void TearDown() override { movra_testing::RemoveTree(root); }
  std::string File(const char* name) { return std::string(store.folder) + "/" + name; }

  std::string root;
  LFileStoreDataStoreAppFolder store;
};

}  // namespace

// Dots are kept as they are, yet the name ".." stays inside the folder because the suffix turns it
// into the plain file name "...dat". The '%' itself is escaped, so that a name such as "100%" can
// be told from an escape.
TEST_F(FileStoreTest, EscapedFileNames) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"a b/c", "a%20b%2Fc.dat"},
      {"Plain-name_1.x~!", "Plain-name_1.x~!.dat"},
      {"..", "...dat"},
      {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9.dat"},
      {"100%", "100%25.dat"},
  };
  for (const Case& c : cases) {
    char path[260];
    ASSERT_TRUE(LFileStoreDataStoreAppFolder::MakeRecordPath(path, store.folder, c.name));
    EXPECT_EQ(std::string(path), File(c.file));
  }
  char path[260];
  EXPECT_FALSE(LFileStoreDataStoreAppFolder::MakeRecordPath(path, store.folder, ""));
  // A name whose file name would be cut is refused rather than sharing a
  // file with another long name.
  std::string longName(100, '/');
  // Each '/' becomes the three bytes "%2F", so 100 of them need 300 bytes, more than the 259 that
  // fit.
  EXPECT_FALSE(LFileStoreDataStoreAppFolder::MakeRecordPath(path, store.folder, longName.c_str()));
  LFileStoreDataRecord record;
  // NewRecord attaches the record without refusing the name; the bad path shows only when Save
  // fails.
  store.NewRecord(record, longName.c_str());
  record.SetString("a", "b");
  EXPECT_FALSE(record.Save());
  EXPECT_TRUE(record.modified);
  // Without this, the destructor would try the same save again and print its failure message.
  record.modified = false;  // nothing to save at destruction
}

// The values hold the characters that the format itself uses ('&', '=', '%') as well as a blank
// and a two-byte character, so a missing escape would split or change a pair.
TEST_F(FileStoreTest, ContentReadsBackWithPython) {
  {
    LFileStoreDataRecord record;
    store.NewRecord(record, "a b/c");
    record.SetString("Title", "Morning & evening = 100% fun");
    record.SetInt("Count", -3);
    record.SetInt64("Big", 9000000000LL);
    record.SetDouble("Ratio", 1.5);
    record.SetString("Empty", "");
    record.SetString("Unicode", "\xC3\xA9");
    ASSERT_TRUE(record.Save());
    EXPECT_STREQ(record.storedName, "a b/c");
  }
  std::string content = ReadFile(File("a%20b%2Fc.dat"));
  EXPECT_EQ(content.find('\n'), std::string::npos);
  std::string script = root + "/check.py";
  // parse_qsl returns the pairs in file order, so the comparison also checks that fields are
  // written in the order they were first set. It needs keep_blank_values, as it would otherwise
  // leave out the pair with the empty value.
  WriteFile(script,
            "import sys, urllib.parse\n"
            "pairs = urllib.parse.parse_qsl(open(sys.argv[1]).read(), keep_blank_values=True)\n"
            "expected = [('Title', 'Morning & evening = 100% fun'), ('Count', '-3'), ('Big', '9000000000'),\n"
            "            ('Ratio', '1.500000'), ('Empty', ''), ('Unicode', '\\u00e9')]\n"
            "sys.exit(0 if pairs == expected else 1)\n");
  // The path is in single quotes for the shell; the exit status is 0 only when all pairs match,
  // and the raw content is printed if not.
  EXPECT_EQ(system(("/usr/bin/python3 " + script + " '" + File("a%20b%2Fc.dat") + "'").c_str()), 0) << content;

  LFileStoreDataRecord record;
  ASSERT_TRUE(store.OpenRecord(record, "a b/c"));
  char out[260];
  record.GetString("Title", "", out);
  EXPECT_STREQ(out, "Morning & evening = 100% fun");
  EXPECT_EQ(record.GetInt("Count", 0), -3);
  EXPECT_EQ(record.GetInt64("Big", 0), 9000000000LL);
  EXPECT_DOUBLE_EQ(record.GetDouble("Ratio", 0), 1.5);
  // Loading alone must not mark the record as modified, or closing a record that was only read
  // would write its file.
  EXPECT_FALSE(record.modified);
}

TEST_F(FileStoreTest, ReadingEncodedPairs) {
  // Python writes '+' for blanks and lower-case escapes; a pair without '='
  // has an empty value and one without a name is dropped.
  WriteFile(File("r.dat"), "a=one+two&b=%c3%a9&flag&=lost&c=x=y&a=second");
  LFileStoreDataRecord record;
  ASSERT_TRUE(store.OpenRecord(record, "r"));
  char out[260];
  record.GetString("a", "", out);
  EXPECT_STREQ(out, "one two");  // the first of a repeated name
  record.GetString("b", "", out);
  EXPECT_STREQ(out, "\xC3\xA9");
  // The field exists with an empty value, so the default "def" is not used.
  record.GetString("flag", "def", out);
  EXPECT_STREQ(out, "");
  record.GetString("c", "", out);
  EXPECT_STREQ(out, "x=y");
  // The five are a, b, flag, c and the second a, which stays as a field of its own; only "=lost"
  // is dropped.
  EXPECT_EQ(record.fields.GetCount(), 5u);
}

// Field names are cut to 63 bytes on a character boundary; bytes that are
// no UTF-8 character are cut where they stand. Either way the cut name is
// not empty and the field survives a save and a new load.
TEST_F(FileStoreTest, LongFieldNamesSurviveASaveAndLoad) {
  // In the first two cases a cut at a character boundary would leave nothing, so 63 raw bytes are
  // kept. In the third, 62 + 3 bytes pass the limit and the whole last character goes, leaving 62.
  // In the fourth, 61 + 2 fill the 63 bytes exactly and only the "d" is lost.
  struct Case {
    std::string name;
    size_t kept;
  } cases[] = {
      {std::string(70, '\x80'), 63},
      {"a" + std::string(80, '\xA9'), 63},
      {std::string(62, 'b') + "\xE2\x9C\x93", 62},
      {std::string(61, 'c') + "\xC3\xA9" + "d", 63},
  };
  for (const Case& c : cases) {
    {
      LFileStoreDataRecord record;
      store.NewRecord(record, "long");
      record.SetString(c.name.c_str(), "v");
      ASSERT_TRUE(record.Save());
    }
    LFileStoreDataRecord record;
    ASSERT_TRUE(store.OpenRecord(record, "long"));
    ASSERT_EQ(record.fields.GetCount(), 1u) << ReadFile(File("long.dat"));
    EXPECT_EQ(std::string(record.fields.head->name), c.name.substr(0, c.kept));
    char out[260];
    // The lookup uses the full, uncut name; it matches because FindField cuts its key in the same
    // way.
    record.GetString(c.name.c_str(), "missing", out);
    EXPECT_STREQ(out, "v");
    record.Close();
    // The next case uses the same record name, and a file left here would have its field merged
    // into that save, making the count 2.
    ASSERT_TRUE(store.DeleteRecord("long"));
  }
}

TEST_F(FileStoreTest, TypedReads) {
  LFileStoreDataRecord record;
  store.NewRecord(record, "t");
  record.SetString("empty", "");
  record.SetString("x", "x");
  record.SetString("n", "12");
  record.SetString("d", "-2.25");
  EXPECT_EQ(record.GetInt("empty", 7), 7);
  EXPECT_EQ(record.GetInt("x", 7), 0);
  EXPECT_EQ(record.GetInt("missing", 7), 7);
  EXPECT_TRUE(record.GetBool("n", false));
  // The default is true, but "x" is not empty and reads as the number 0, so the answer is false.
  EXPECT_FALSE(record.GetBool("x", true));
  EXPECT_EQ(record.GetInt64("empty", 5), 5);
  EXPECT_DOUBLE_EQ(record.GetDouble("d", 0), -2.25);
  EXPECT_DOUBLE_EQ(record.GetDouble("missing", 4.5), 4.5);
  // The record is attached and has changes; clearing the flag keeps the destructor from writing a
  // file that this test does not need.
  record.modified = false;
}

TEST_F(FileStoreTest, UnnamedRecordsAreNumbered) {
  for (const char* expected : {"1", "2"}) {
    LFileStoreDataRecord record;
    store.NewRecord(record, "");
    // With an empty name NewRecord leaves the record detached, while OpenOrCreateRecord attaches
    // it and leaves the choice of a name to the save.
    EXPECT_FALSE(record.IsAttached());
    store.OpenOrCreateRecord(record, "");  // attached without a name
    ASSERT_TRUE(record.IsAttached());
    record.SetString("k", "v");
    ASSERT_TRUE(record.Save());
    // The save picks the number and writes it back to both names. The second round gets "2"
    // because 1.dat is already there.
    EXPECT_STREQ(record.name, expected);
    EXPECT_STREQ(record.storedName, expected);
  }
  EXPECT_EQ(ReadFile(File("1.dat")), "k=v");
  EXPECT_TRUE(store.RecordExists("2"));
}

TEST_F(FileStoreTest, UnchangedValueWritesNothing) {
  {
    LFileStoreDataRecord record;
    store.NewRecord(record, "same");
    record.SetString("k", "v");
  }  // saved by the destructor
  EXPECT_EQ(ReadFile(File("same.dat")), "k=v");
  WriteFile(File("same.dat"), "k=v&extra=1");
  {
    LFileStoreDataRecord record;
    ASSERT_TRUE(store.OpenRecord(record, "same"));
    // The file changes behind the open record. If setting the same "k" again counted as a change,
    // the destructor would save and add k=v and extra=1 to this content.
    WriteFile(File("same.dat"), "changed=elsewhere");
    record.SetString("k", "v");
    EXPECT_FALSE(record.modified);
  }
  EXPECT_EQ(ReadFile(File("same.dat")), "changed=elsewhere");
}

// Two processes that change different fields of one record keep both.
TEST_F(FileStoreTest, SavesMergeAcrossProcesses) {
  {
    LFileStoreDataRecord record;
    store.NewRecord(record, "shared");
    record.SetString("A", "0");
    record.SetString("B", "0");
    record.SetString("C", "0");
    ASSERT_TRUE(record.Save());
  }
  LFileStoreDataRecord mine;
  ASSERT_TRUE(store.OpenRecord(mine, "shared"));
  // The parent's record was loaded before the fork, so it still holds A=0 when the child saves
  // A=child. Only the merge can bring the child's value into the parent's later save.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    LFileStoreDataRecord theirs;
    bool ok = store.OpenRecord(theirs, "shared");
    theirs.SetString("A", "child");
    theirs.SetString("D", "child only");
    ok = ok && theirs.Save();
    theirs.Close();
    // The child has its own copy of the parent's record; it is closed unsaved, so that only theirs
    // writes from this process.
    mine.modified = false;
    mine.Close();
    // _exit ends the child here, without running TearDown, which would remove the folder while the
    // parent still uses it, or the remaining tests.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // Waiting before the parent sets its fields fixes the order of the two saves: the child's is on
  // disk first.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  mine.SetString("B", "parent");
  mine.SetString("C", "parent");
  ASSERT_TRUE(mine.Save());
  char out[260];
  mine.GetString("A", "", out);
  EXPECT_STREQ(out, "child");  // merged in from the file
  mine.Close();
  // A was not dirty and takes the file's value, B and C were set here and win over the file's 0,
  // and D is unknown to this record and is appended at the end.
  EXPECT_EQ(ReadFile(File("shared.dat")), "A=child&B=parent&C=parent&D=child%20only");
}

// Two processes updating their own fields of one record over and over, at
// the same time, lose no update.
TEST_F(FileStoreTest, ConcurrentSavesKeepBothCounters) {
  const int rounds = 30;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // From here both processes run the same loop and differ only in the field they count in.
  const char* field = pid == 0 ? "child" : "parent";
  bool ok = true;
  for (int i = 1; i <= rounds; i++) {
    // Each round loads the record anew and changes one field. The other process may save between
    // this load and the save below; its counter then comes from the file in the merge instead of
    // falling back to the loaded value.
    LFileStoreDataRecord record;
    store.OpenOrCreateRecord(record, "counters");
    record.SetInt(field, i);
    // Save stands before && so that it runs in every round, even after an earlier one has failed.
    ok = record.Save() && ok;
  }
  if (pid == 0) _exit(ok ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  LFileStoreDataRecord record;
  ASSERT_TRUE(store.OpenRecord(record, "counters"));
  EXPECT_EQ(record.GetInt("child", 0), rounds);
  EXPECT_EQ(record.GetInt("parent", 0), rounds);
  EXPECT_EQ(record.fields.GetCount(), 2u);
}

// A field set here wins over the file's value.
TEST_F(FileStoreTest, DirtyFieldOverridesDisk) {
  WriteFile(File("r.dat"), "x=1&y=1");
  LFileStoreDataRecord record;
  ASSERT_TRUE(store.OpenRecord(record, "r"));
  // Replaces the file after the load: x is then set here and keeps "here", y is untouched and
  // takes "disk", and z is new and is added.
  WriteFile(File("r.dat"), "x=disk&y=disk&z=disk");
  record.SetString("x", "here");
  ASSERT_TRUE(record.Save());
  EXPECT_EQ(ReadFile(File("r.dat")), "x=here&y=disk&z=disk");
}

// A save that cannot get its lock answers false and keeps its changes for
// the next save.
TEST_F(FileStoreTest, LockedSaveFailsAndKeepsChanges) {
  WriteFile(File("busy.dat"), "a=1");
  // Two calls below run into the lock and wait for the whole time-out, so the usual 10 seconds are
  // cut to 50 ms.
  store.lockTimeoutMs = 50;
  LFileStoreDataRecord record;
  ASSERT_TRUE(store.OpenRecord(record, "busy"));
  record.SetString("a", "2");
  // A flock belongs to the open file, not to the process, so this second open conflicts with the
  // store's own locks within one process. The blocking flock also relies on OpenRecord having let
  // go of its shared lock; otherwise the test would hang.
  int holder = open(File("busy.dat").c_str(), O_RDWR);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_FALSE(record.Save());
  EXPECT_NE(std::string(store.lastError).find("locked"), std::string::npos);
  EXPECT_TRUE(record.modified);
  EXPECT_TRUE(record.FindField("a")->dirty);
  EXPECT_EQ(ReadFile(File("busy.dat")), "a=1");
  LFileStoreDataRecord reader;
  EXPECT_FALSE(store.OpenRecord(reader, "busy"));  // readers wait for the writer too
  // Closing the only descriptor of this open file releases the lock. The retry then works without
  // setting the field again, because the failed save left modified and dirty as they were.
  close(holder);
  EXPECT_TRUE(record.Save());
  EXPECT_EQ(ReadFile(File("busy.dat")), "a=2");
}

TEST_F(FileStoreTest, RenameMovesTheFileUnlessTaken) {
  WriteFile(File("old.dat"), "a=1");
  WriteFile(File("taken.dat"), "b=2");
  LFileStoreDataRecord record;
  ASSERT_TRUE(store.OpenRecord(record, "old"));
  strcpy(record.name, "taken");
  // The field has to change as well, since Save does nothing for a record whose name alone is
  // different.
  record.SetString("a", "3");
  ASSERT_TRUE(record.Save());
  // A taken name does not make the save fail: the content goes to the old file, storedName stays
  // "old", and the other record's file is left alone.
  EXPECT_STREQ(record.storedName, "old");
  EXPECT_EQ(ReadFile(File("old.dat")), "a=3");
  EXPECT_EQ(ReadFile(File("taken.dat")), "b=2");

  strcpy(record.name, "new name");
  record.SetString("a", "4");
  ASSERT_TRUE(record.Save());
  EXPECT_STREQ(record.storedName, "new name");
  EXPECT_FALSE(store.RecordExists("old"));
  EXPECT_EQ(ReadFile(File("new%20name.dat")), "a=4");
}

TEST_F(FileStoreTest, EnumeratesEveryRecordByName) {
  // Each record stores its own name as a field, so the loop below can check that the name found
  // from the file name belongs to the content loaded with it.
  for (const char* name : {"a b/c", "second", "third%"}) {
    LFileStoreDataRecord record;
    store.NewRecord(record, name);
    record.SetString("name", name);
  }
  WriteFile(File("notes.txt"), "not a record");
  // A set, because the order in which a folder lists its files is not fixed.
  std::set<std::string> seen;
  LFileStoreDataRecord record;
  LFileStoreDataRecordEnumerator* records = store.EnumerateRecords(record);
  while (record.IsAttached()) {
    char field[260];
    record.GetString("name", "", field);
    EXPECT_STREQ(field, record.name);
    EXPECT_STREQ(record.storedName, record.name);
    seen.insert(record.name);
    // Next reuses the same record and leaves it detached after the last file, which ends the loop.
    // notes.txt is passed over, as it does not end in ".dat".
    records->Next(record);
  }
  delete records;
  EXPECT_EQ(seen, (std::set<std::string>{"a b/c", "second", "third%"}));
}

TEST_F(FileStoreTest, MissingFolderEnumeratesNothing) {
  LFileStoreDataStoreAppFolder missing((root + "/nowhere").c_str());
  LFileStoreDataRecord record;
  LFileStoreDataRecordEnumerator* records = missing.EnumerateRecords(record);
  // The first record is loaded by EnumerateRecords itself, so an empty result shows at once as a
  // detached record, though there is still an enumerator to delete.
  EXPECT_FALSE(record.IsAttached());
  delete records;
  EXPECT_FALSE(missing.OpenRecord(record, "x"));
  LFileStoreDataRecord created;
  missing.OpenOrCreateRecord(created, "x");
  EXPECT_TRUE(created.IsAttached());
  // An empty storedName on an attached record means that it has no file yet. Nothing was set, so
  // the destructor does not try to save into the missing folder.
  EXPECT_STREQ(created.storedName, "");
}

TEST_F(FileStoreTest, FilesArePrivate) {
  LFileStoreDataRecord record;
  store.NewRecord(record, "p");
  record.SetString("k", "v");
  ASSERT_TRUE(record.Save());
  struct stat info;
  ASSERT_EQ(stat(File("p.dat").c_str(), &info), 0);
  // The mask 0777 leaves out the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(store.folder, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(store.DeleteRecord("p"));
  // The second delete finds no file and answers false. The record is still attached but has no
  // unsaved change, so its destructor does not bring the file back.
  EXPECT_FALSE(store.DeleteRecord("p"));
}
