#include "core/text/xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"

namespace {

std::string TempPath(const char* name) {
  return std::string("/tmp/movra_xml_") + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// xmllint, a checker that did not come from us, accepts the text.
bool XmllintAccepts(const std::string& text) {
  std::string path = TempPath("lint.xml");
  WriteFile(path, text);
  int status = std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str());
  unlink(path.c_str());
  return status == 0;
}

// A readable dump of a tree: the comparison of two dumps compares the trees.
void Dump(const LXMLElement& e, std::string& out, int depth = 0) {
  out.append(size_t(depth) * 2, ' ');
  if (e.IsText()) {
    out += "text[" + std::string(e.data) + "]\n";
    return;
  }
  out += std::string("<") + e.name;
  for (auto* n = e.attributes.First(); n; n = LHashTableTemplate<char>::Next(n))
    out += std::string(" ") + n->key.GetText() + "=[" + (n->value ? n->value->GetText() : "") + "]";
  out += ">\n";
  for (const LXMLElement* c = e.children.head; c; c = c->next) Dump(*c, out, depth + 1);
}

std::string Dump(const LXMLElement& e) {
  std::string out;
  for (const LXMLElement* c = e.children.head; c; c = c->next) Dump(*c, out);
  return out;
}

std::string Save(const LXMLDocument& doc, int depth = 0) {
  LStringLongTemplate<char> out;
  doc.SaveToBuffer(out, depth);
  return std::string(out.GetText(), out.GetLength());
}

struct Loaded {
  LXMLDocument doc;
  char error[260] = {};
};

void Load(Loaded& loaded, const std::string& text, bool keepWhiteSpace = true) {
  loaded.doc.keepWhiteSpace = keepWhiteSpace;
  loaded.doc.LoadFromBuffer(text.c_str(), loaded.error);
}

TEST(XML, WrittenTreePassesXmllintAndReadsBack) {
  LXMLDocument doc;
  LXMLElement* declaration = doc.AddElement("?xml");
  declaration->attributes.SetAt("version", "1.0");
  declaration->attributes.SetAt("encoding", "UTF-8");
  LXMLElement* comment = doc.AddElement("!--");
  comment->AddText(" recordings of the week ");
  LXMLElement* root = doc.AddElement("recordings");
  root->attributes.SetAt("count", "3");
  root->attributes.SetAt("title", "Tom & Jerry's \"best\" <cuts>");
  for (int i = 0; i < 3; i++) {
    LXMLElement* file = root->AddElement("file");
    file->attributes.SetAt("path", ("/home/u/Videos/Movra/clip " + std::to_string(i) + ".mp4").c_str());
    file->AddElement("duration")->AddText(std::to_string(60 + i).c_str());
    file->AddElement("note")->AddText("caf\xC3\xA9 \xE2\x82\xAC <1> & \"2\"");
    file->AddElement("empty");
  }
  LXMLElement* raw = root->AddElement("![CDATA[");
  raw->AddText("if (a < b && c > d) { }");
  root->AddElement("blank")->AddText(" \t\r\n ");  // white space only: an empty tag

  std::string text = Save(doc);
  EXPECT_TRUE(XmllintAccepts(text)) << text;
  EXPECT_EQ(text.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  EXPECT_NE(text.find("\n\t<file path=\"/home/u/Videos/Movra/clip 0.mp4\">\n\t\t<duration>60</duration>\n"),
            std::string::npos);
  EXPECT_NE(text.find("\t\t<empty/>\n\t</file>\n"), std::string::npos);
  EXPECT_NE(text.find("title=\"Tom &amp; Jerry's &quot;best&quot; &lt;cuts&gt;\""), std::string::npos);
  EXPECT_NE(text.find("\t<blank/>\n"), std::string::npos);

  // Read back without the indentation, the tree is the same (the white-space
  // element had no content to begin with).
  root->GetElement("blank")->DeleteChildren();
  Loaded back;
  Load(back, text, false);
  EXPECT_STREQ(back.error, "");
  EXPECT_EQ(Dump(back.doc), Dump(doc));

  // Without line breaks and indentation: still valid, still the same tree.
  std::string flat = Save(doc, -1);
  EXPECT_TRUE(XmllintAccepts(flat)) << flat;
  Loaded backFlat;
  Load(backFlat, flat, false);
  EXPECT_EQ(Dump(backFlat.doc), Dump(doc));

  // Through a file.
  std::string path = TempPath("saved.xml");
  ASSERT_TRUE(doc.SaveToFile(path.c_str()));
  LXMLDocument fromFile;
  fromFile.keepWhiteSpace = false;
  LProcessInterfaceVoid job;
  char error[260] = "x";
  EXPECT_EQ(fromFile.LoadFromFile(job, path.c_str(), error), 0);
  EXPECT_STREQ(error, "");
  EXPECT_EQ(Dump(fromFile), Dump(doc));
  unlink(path.c_str());
}

TEST(XML, HandWrittenFileReadsWritesAndReadsBack) {
  LXMLDocument doc;
  LProcessInterfaceVoid job;
  char error[260];
  ASSERT_EQ(doc.LoadFromFile(job, "testdata/xml/settings.xml", error), 0);
  EXPECT_STREQ(error, "");

  const LXMLElement* settings = doc.GetElement("settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_STREQ(settings->attributes.Lookup("owner", ""), "Kov & Co");
  EXPECT_STREQ(doc.GetElement("?xml")->attributes.Lookup("version", ""), "1.0");
  EXPECT_STREQ(doc.GetElement("?xml")->attributes.Lookup("encoding", ""), "UTF-8");
  EXPECT_NE(strstr(doc.GetElement("!DOCTYPE")->GetElementData(), "<!ELEMENT settings ANY>"), nullptr);
  EXPECT_STREQ(doc.GetElement("!--")->GetElementData(), " Written by hand: a settings file with every kind of node. ");

  int sections = 0;
  for (LXMLElement::ConstNamedElementIterator it(*settings, "section"); it; it.Next()) sections++;
  EXPECT_EQ(sections, 2);
  LXMLElement::ConstNamedElementIterator second(*settings, "section");
  second.Next();
  const LXMLElement* player = second.Get();
  ASSERT_NE(player, nullptr);
  EXPECT_STREQ(player->attributes.Lookup("name", ""), "Player");
  EXPECT_STREQ(player->GetElement("note")->GetElement("![CDATA[")->GetElementData(), "raw <text> & \"quotes\"");
  EXPECT_STREQ(player->GetElement("text")->GetElementData(), "caf\xC3\xA9 \xE2\x82\xAC <b> it's");

  std::string text = Save(doc);
  EXPECT_TRUE(XmllintAccepts(text)) << text;
  Loaded again;
  Load(again, text);
  // Written again, the text is stable.
  EXPECT_EQ(Save(again.doc), text);
}

// The string value xmllint gives an XPath expression in a text (empty when
// it refuses the text).
std::string XPathString(const std::string& text, const char* expression) {
  const std::string path = TempPath("xpath.xml");
  WriteFile(path, text);
  const std::string out =
      movra_testing::ReadCommand("xmllint --xpath '" + std::string(expression) + "' '" + path + "' 2>/dev/null");
  unlink(path.c_str());
  return out;
}

// Text beside child nodes (mixed content) is written as it stands: the
// layout's line breaks and tabs, which the reader keeps as text, would make
// it grow at every load and save. Loaded and saved again and again, indented
// or flat, a file comes back byte for byte, the same document for xmllint;
// elements without such text keep their indented layout.
TEST(XML, MixedContentComesBackUnchangedThroughLoadsAndSaves) {
  const std::string original =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<notes>\n"
      "\t<note id=\"1\">Call <b>Ann</b> at <i>noon</i>, then <!-- keep --> leave.</note>\n"
      "\t<note id=\"2\">\n\t\tTwo lines\n\t\t<br/>and a tab\t<em> </em> <p>in <q>deep</q></p></note>\n"
      "\t<plain>\n\t\t<item>one</item>\n\t\t<item>two</item>\n\t</plain>\n"
      "</notes>\n";
  const char* notes[] = {"string(/notes/note[1])", "string(/notes/note[2])"};
  for (const char* note : notes) ASSERT_FALSE(XPathString(original, note).empty()) << note;
  for (const int depth : {0, -1}) {
    SCOPED_TRACE(depth);
    std::string text = original, first;
    for (int round = 0; round < 5; round++) {
      Loaded loaded;
      Load(loaded, text);
      EXPECT_STREQ(loaded.error, "");
      const std::string saved = Save(loaded.doc, depth);
      if (round == 0) first = saved;
      EXPECT_EQ(saved, first) << "round " << round;
      text = saved;
    }
    if (depth == 0) {
      EXPECT_EQ(text, original);
    }
    // The text of each note, as xmllint reads it, is the original's.
    for (const char* note : notes) EXPECT_EQ(XPathString(text, note), XPathString(original, note)) << note;
  }
  // Flat output keeps the text of mixed content too: only the line breaks
  // after the closing tags of elements without text beside them are added.
  Loaded loaded;
  Load(loaded, original);
  const std::string flat = Save(loaded.doc, -1);
  EXPECT_NE(flat.find("<note id=\"1\">Call <b>Ann</b> at <i>noon</i>, then <!-- keep --> leave.</note>\n"),
            std::string::npos)
      << flat;
}

TEST(XML, FirstErrorWithLineAndColumn) {
  struct Case {
    const char* input;
    const char* error;
  } cases[] = {
      {"<a>x", "Ln 1, Col 5: (EOF) Element <a> should be terminated with </a>. Check you have terminated your element properly."},
      {"<a>\n<b>\n</a>", "Ln 3, Col 5: Element <b> should be terminated with </b>, was with a. Check you have terminated your element properly."},
      {"<a/>\n</x>", "Ln 2, Col 5: Misplaced </x> which does not match a <x>."},
      {"<a>1 < 2</a>", "Ln 1, Col 8: Misplaced < without name. Use &lt; instead of < if appropriate."},
      {"<a>Tom & Jerry</a>", "Ln 1, Col 10: Strings starting with an ampersand (&) must end with a semicolon (;). Either replace the '&' with '&amp;' or add a ';' at the end of the control string."},
      {"<a b='1'", "Ln 1, Col 9: Tag <a> does not have a closing '>'"},
      {"<!-- open", "Ln 1, Col 10: (EOF) Element <!--> should be terminated with </!-->. Check you have terminated your element properly."},
      {"<a><b></a></b>", "Ln 1, Col 11: Element <b> should be terminated with </b>, was with a. Check you have terminated your element properly."},
      {"<a>ok</a>", ""},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    Load(loaded, c.input);
    EXPECT_STREQ(loaded.error, c.error) << c.input;
  }
}

TEST(XML, ForgivingReading) {
  {
    // An unclosed element holds the rest of the input.
    Loaded loaded;
    Load(loaded, "<a><b>text");
    EXPECT_EQ(Dump(loaded.doc), "<a>\n  <b>\n    text[text]\n");
  }
  {
    // A wrong closing tag closes the element; reading goes on in the parent.
    Loaded loaded;
    Load(loaded, "<r><a>1</b><c/></r>");
    EXPECT_EQ(Dump(loaded.doc), "<r>\n  <a>\n    text[1]\n  <c>\n");
    EXPECT_NE(strstr(loaded.error, "Element <a> should be terminated with </a>, was with b."), nullptr);
  }
  {
    // Attributes: quoted, unquoted, blanks around '='.
    Loaded loaded;
    Load(loaded, "<a b=1 c = 2 d='x\"y' e=\"p'q\" f>");
    EXPECT_EQ(Dump(loaded.doc), "<a b=[1] c=[2] d=[x\"y] e=[p'q] f=[]>\n");
  }
  {
    // Any white space around '=' (blanks, tabs, line breaks), as XML allows:
    // none of it loses the value.
    for (const char* text : {"<a c  = 2/>", "<a c =2/>", "<a c\t=\n2/>", "<a c\r\n=  \r\n\"2\"/>"}) {
      Loaded loaded;
      Load(loaded, text);
      EXPECT_EQ(Dump(loaded.doc), "<a c=[2]>\n") << text;
    }
    // A declaration so written reads back as xmllint reads it.
    Loaded declared;
    Load(declared, "<?xml version=\n\"1.0\"?>\n<r/>\n");
    EXPECT_STREQ(declared.doc.GetElement("?xml")->attributes.Lookup("version", ""), "1.0");
    EXPECT_TRUE(XmllintAccepts(Save(declared.doc)));
  }
  {
    // Entities.
    Loaded loaded;
    Load(loaded, "<a>x &amp; y &copy; &#169;&#xA9; &#x1F600; &#0;</a>");
    EXPECT_STREQ(loaded.doc.GetElement("a")->GetElementData(),
                 "x & y & \xC2\xA9\xC2\xA9 \xEF\x98\x80 ");
  }
  {
    // xml:space sets keepWhiteSpace (and is kept, to be written back);
    // otherwise control characters at both ends of a text are dropped.
    Loaded loaded;
    Load(loaded, "<a>\n\t x \t\n</a><b xml:space='preserve'>\n y \n</b>", false);
    EXPECT_EQ(Dump(loaded.doc), "<a>\n  text[ x ]\n<b xml:space=[preserve]>\n  text[\n y \n]\n");
    // Saved and loaded again, the element still keeps its white space.
    const std::string saved = Save(loaded.doc);
    EXPECT_EQ(saved, "<a> x </a>\n<b xml:space=\"preserve\">\n y \n</b>\n");
    Loaded again;
    Load(again, saved, false);
    EXPECT_EQ(Dump(again.doc), Dump(loaded.doc));
    EXPECT_EQ(Save(again.doc), saved);
  }
  {
    // CRLF in a text comes back as LF when written.
    Loaded loaded;
    Load(loaded, "<a>one\r\ntwo\rthree</a>");
    EXPECT_EQ(Save(loaded.doc), "<a>one\ntwo\nthree</a>\n");
  }
  {
    // A declaration ending in " ?>" has no stray attribute.
    Loaded loaded;
    Load(loaded, "<?xml version=\"1.0\" ?><r/>");
    EXPECT_EQ(Dump(loaded.doc), "<?xml version=[1.0]>\n<r>\n");
    EXPECT_TRUE(XmllintAccepts(Save(loaded.doc)));
    // The version value reads back the same after writing.
    Loaded odd;
    Load(odd, "<?xml version=\"1&quot;&amp;0\"?><r/>");
    Loaded again;
    Load(again, Save(odd.doc));
    EXPECT_STREQ(again.doc.GetElement("?xml")->attributes.Lookup("version", "-"), "1\"&0");
    EXPECT_STREQ(again.error, "");
  }
  {
    // Comments come back unchanged.
    Loaded loaded;
    Load(loaded, "<!-- a -- b - c --><r/>");
    EXPECT_STREQ(loaded.doc.GetElement("!--")->GetElementData(), " a -- b - c ");
    EXPECT_EQ(Save(loaded.doc), "<!-- a -- b - c -->\n<r/>\n");
  }
}

TEST(XML, HostileNestingDoesNotExhaustTheStack) {
  std::string deep;
  for (int i = 0; i < 100000; i++) deep += "<a>";
  Loaded loaded;
  Load(loaded, deep);
  EXPECT_STREQ(loaded.error, "Ln 1, Col 3001: Elements are nested too deeply.");
  int depth = 0;
  for (const LXMLElement* e = loaded.doc.children.head; e; e = e->children.head) depth++;
  EXPECT_EQ(depth, kLXMLMaximumDepth);
}

TEST(XML, IteratorsAndTreeAccess) {
  Loaded loaded;
  Load(loaded, "<r><k>1</k><x/><k>2</k>text<k>3</k></r>");
  LXMLElement* r = loaded.doc.GetElement("r");
  ASSERT_NE(r, nullptr);
  std::string seen;
  for (LXMLElement::NamedElementIterator it(*r, "k"); it; it.Next()) seen += it->GetElementData();
  EXPECT_EQ(seen, "123");

  LXMLElement::NamedElementIterator it(*r, "k");
  it.Next();
  it.DeleteCurrent();  // the "2"
  EXPECT_STREQ(it->GetElementData(), "3");
  // Closing tags end with a line break even without indentation, but not
  // inside an element with text beside its children (which would read the
  // line breaks back as text).
  EXPECT_EQ(Save(loaded.doc, -1), "<r><k>1</k><x/>text<k>3</k></r>\n");

  EXPECT_EQ(r->GetElement("missing"), nullptr);
  EXPECT_STREQ(r->GetElement("x")->GetElementData(), "");
  LXMLElement* added = r->AddElement("new");
  EXPECT_EQ(added->keepWhiteSpace, r->keepWhiteSpace);
  EXPECT_EQ(r->children.head->next->next->next->next, added);
}

class StoppingJob : public LProcessInterfaceVoid {
 public:
  int calls = 0;
  int stopAt = 0;
  bool IsToStop() override { return ++calls > stopAt; }
};

TEST(XML, SavesUnderAnyPathTheSystemAccepts) {
  // Folder names of 200 bytes: the path is far longer than 260 bytes.
  std::string folder = TempPath("long");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::vector<std::string> made;
  for (int i = 0; i < 3; i++) {
    folder += "/" + std::string(200, char('a' + i));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    made.push_back(folder);
  }
  std::string path = folder + "/settings.xml";
  LXMLDocument doc;
  doc.AddElement("root")->AddElement("value")->AddText("kept");
  EXPECT_TRUE(doc.SaveToFile(path.c_str()));
  LXMLDocument back;
  LProcessInterfaceVoid job;
  char error[260];
  EXPECT_EQ(back.LoadFromFile(job, path.c_str(), error), 0) << error;
  ASSERT_NE(back.GetElement("root"), nullptr);
  EXPECT_STREQ(back.GetElement("root")->GetElement("value")->GetElementData(), "kept");
  EXPECT_FALSE(doc.SaveToFile(""));
  unlink(path.c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
  rmdir(TempPath("long").c_str());
}

TEST(XML, LoadFromFileResults) {
  LXMLDocument doc;
  LProcessInterfaceVoid job;
  char error[260];
  EXPECT_EQ(doc.LoadFromFile(job, "/nonexistent/x.xml", error), 2);
  EXPECT_STREQ(error, "File does not exist: /nonexistent/x.xml");

  // UTF-16 text is read as UTF-8.
  std::string path = TempPath("utf16.xml");
  std::string utf16("\xFF\xFE", 2);
  for (char c : std::string("<a>\xE9</a>")) {
    utf16 += c;
    utf16 += '\0';
  }
  WriteFile(path, utf16);
  EXPECT_EQ(doc.LoadFromFile(job, path.c_str(), error), 0);
  EXPECT_STREQ(doc.GetElement("a")->GetElementData(), "\xC3\xA9");

  // A job that asks to stop ends the reading at the next check.
  std::string big = "<r>";
  for (int i = 0; i < 2000; i++) big += "<item>" + std::to_string(i) + "</item>";
  big += "</r>";
  WriteFile(path, big);
  StoppingJob stopNow;
  EXPECT_EQ(doc.LoadFromFile(stopNow, path.c_str(), error), 1);
  StoppingJob stopLater;
  stopLater.stopAt = 3;
  EXPECT_EQ(doc.LoadFromFile(stopLater, path.c_str(), error), 1);
  int items = 0;
  for (LXMLElement::NamedElementIterator it(*doc.GetElement("r"), "item"); it; it.Next()) items++;
  EXPECT_GT(items, 0);
  EXPECT_LT(items, 2000);
  unlink(path.c_str());
}

}  // namespace

// TAB, CR and LF in attribute values are written as character references,
// so they read back exactly; other characters below 0x20 cannot be in an
// XML file at all: a tree holding one anywhere is not written, nor one with
// a name that would end or open a tag.
TEST(XML, ControlCharactersAreReferencedOrRefused) {
  const char* kept[] = {"a\r\nb", "tab\there", "\n", "cr\r", "lf\nlf\n\n", " \t\r\n "};
  for (const char* value : kept) {
    LXMLDocument doc;
    doc.AddElement("r")->attributes.SetAt("v", value);
    const std::string text = Save(doc);
    EXPECT_TRUE(XmllintAccepts(text)) << text;
    EXPECT_EQ(text.find_first_of("\t\r"), std::string::npos) << text;
    Loaded back;
    Load(back, text);
    EXPECT_STREQ(back.error, "");
    ASSERT_NE(back.doc.GetElement("r"), nullptr);
    EXPECT_STREQ(back.doc.GetElement("r")->attributes.Lookup("v", "-"), value);
  }

  const std::string path = TempPath("refused.xml");
  WriteFile(path, "old");
  for (int where = 0; where < 10; where++) {
    LXMLDocument doc;
    LXMLElement* r = doc.AddElement(where == 0 ? "r\x01" : where == 5 ? "r\rx" : where == 6 ? "a b" : "r");
    if (where == 1) r->attributes.SetAt("v", "bell\x07");
    if (where == 2) r->attributes.SetAt("k\x1F", "v");
    if (where == 3) r->AddElement("c")->AddText("esc\x1B text");
    if (where == 4) r->AddElement("!--")->AddText("\x02");
    if (where == 7) r->attributes.SetAt("k=\"x\"", "v");
    if (where == 8) r->attributes.SetAt("v", "caf\xC3");  // not UTF-8
    if (where == 9) r->AddText("\xEF\xBF\xBE");        // U+FFFE
    LStringLongTemplate<char> out;
    out.Append("before");
    EXPECT_FALSE(doc.SaveToBuffer(out, 0)) << where;
    EXPECT_STREQ(out.GetText(), "before") << where;
    EXPECT_FALSE(doc.SaveToFile(path.c_str())) << where;
    EXPECT_EQ(movra_testing::ReadFile(path), "old") << where;
  }
  unlink(path.c_str());
}

// A node the reader would read back as another node (or never end) is
// refused rather than written: "!" (what the reader makes of "<!"), other
// names after '!' than the three special ones, '?' names that run into
// their "?>", names longer than the reader keeps, and comment or CDATA
// text holding its own closing mark. Their neighbours that do read back
// are written.
TEST(XML, NodesTheReaderCannotReadBackAreRefused) {
  struct Case {
    std::string name;
    const char* text;  // a text child, or none
    bool writable;
  } cases[] = {
      {"!", nullptr, false},
      {"!", "x", false},
      {"!x", "y", false},
      {"!--x", " y ", false},
      {"!doctype", " r", false},
      {"?", nullptr, false},
      {"?pi?", "data", false},
      {std::string(260, 'n'), nullptr, false},
      {"!--", " a --> b ", false},
      {"![CDATA[", "a ]]> b", false},
      {"!--", " a -- b ", true},
      {"![CDATA[", "<a & ]] b>", true},
      {"!DOCTYPE", " r", true},
      {"?pi", "data", true},
      {std::string(259, 'n'), nullptr, true},
      {"?" + std::string(258, 'n'), nullptr, false},
      {"?" + std::string(258, 'n'), "x", true},
      {"?" + std::string(257, 'n'), nullptr, true},
      {"a!", nullptr, true},
  };
  for (const Case& c : cases) {
    LXMLDocument doc;
    LXMLElement* r = doc.AddElement("r");
    LXMLElement* node = r->AddElement(c.name.c_str());
    if (c.text) node->AddText(c.text);
    EXPECT_EQ(LXMLIsWritable(doc), c.writable) << c.name;
    LStringLongTemplate<char> out;
    EXPECT_EQ(doc.SaveToBuffer(out, 0), c.writable) << c.name;
    if (!c.writable) {
      EXPECT_EQ(out.GetLength(), 0u) << c.name;
      continue;
    }
    Loaded back;
    Load(back, std::string(out.GetText(), out.GetLength()));
    EXPECT_STREQ(back.error, "") << c.name;
    ASSERT_NE(back.doc.GetElement("r"), nullptr) << c.name;
    const LXMLElement* read = back.doc.GetElement("r")->GetElement(c.name.c_str());
    ASSERT_NE(read, nullptr) << c.name;
    if (c.text && c.name[0] == '!') {
      EXPECT_STREQ(read->GetElementData(), c.text) << c.name;
    }
  }
  // A document that is only "<!" reads as a node named "!"; writing that
  // tree back is refused, not turned into a text that never ends.
  Loaded cut;
  Load(cut, "<!");
  ASSERT_NE(cut.doc.children.head, nullptr);
  EXPECT_STREQ(cut.doc.children.head->name, "!");
  LStringLongTemplate<char> out;
  EXPECT_FALSE(cut.doc.SaveToBuffer(out, 0));
}

// The strict check gives the verdict xmllint gives, on texts the forgiving
// reader takes without complaint as well as on sound ones.
TEST(XML, WellFormedCheckAgreesWithXmllint) {
  const char* texts[] = {
      "<r/>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a='1' b=\"2\">t<c/><!-- c --><?pi x?></r>\n",
      "\xEF\xBB\xBF<r>caf\xC3\xA9 &#xE9;&#233;&lt;&gt;&amp;&apos;&quot;<![CDATA[<&]]></r>",
      "<r>\n<e k=\"a\tb\nc\"/>\r\n</r>",
      "<a:b xmlns:a='u'><a:c/></a:b>",
      "<r\n  a = \"1\"\n/>",
      "<r>]]></r>",
      "<r>]></r>",
      "",
      "   ",
      "text<r/>",
      "<r/>text",
      "<r/><r/>",
      "<r>",
      "<r></s>",
      "<r a=\"1\" a=\"2\"/>",
      "<r a=1/>",
      "<r a=\"<\"/>",
      "<r a=\"1\"b=\"2\"/>",
      "<r>&</r>",
      "<r>&unknown;</r>",
      "<r>&#0;</r>",
      "<r>&#x110000;</r>",
      "<r>&#xD800;</r>",
      "<r>&#X41;</r>",
      "<r>\x01</r>",
      "<r>\xC3</r>",
      "<r>\xC0\xAF</r>",
      "<r>\xED\xA0\x80</r>",
      "<r>\xEF\xBF\xBE</r>",
      "<r><!-- a -- b --></r>",
      "<r><!-- a ---></r>",
      "<r><![CDATA[ x </r>",
      "<?xml version=\"2.0\"?><r/>",
      "<?xml encoding=\"UTF-8\" version=\"1.0\"?><r/>",
      " <?xml version=\"1.0\"?><r/>",
      "<r/><?xml version=\"1.0\"?>",
      "<r><?xml x?></r>",
      "<1r/>",
      "<r>< c/></r>",
      "<r/ >",
      "<r></r >",
      "<r></ r>",
      "<-r/>",
      "<r\xC2\xB7/>",
      "<\xC3\xA9t\xC3\xA9/>",
  };
  for (const char* text : texts) {
    char error[260] = "x";
    const bool ours = LXMLCheckWellFormed(text, strlen(text), LXMLCheckMode::Document, error);
    EXPECT_EQ(ours, XmllintAccepts(text)) << "[" << text << "] " << error;
    EXPECT_EQ(error[0] == 0, ours) << error;
  }
  // A NUL inside the text is not a character; a sequence of elements is a
  // file of its own kind.
  EXPECT_FALSE(LXMLCheckWellFormed("<r>\0</r>", 8, LXMLCheckMode::Document, nullptr));
  EXPECT_TRUE(LXMLCheckWellFormed("<a/>\n<b>x</b>\n", 14, LXMLCheckMode::ElementSequence, nullptr));
  EXPECT_TRUE(LXMLCheckWellFormed("", 0, LXMLCheckMode::ElementSequence, nullptr));
  EXPECT_FALSE(LXMLCheckWellFormed("<a/>x<b/>", 9, LXMLCheckMode::ElementSequence, nullptr));
  // Nesting deeper than the reader goes is refused without using the stack.
  std::string deep;
  for (int i = 0; i < 100000; i++) deep += "<a>";
  for (int i = 0; i < 100000; i++) deep += "</a>";
  EXPECT_FALSE(LXMLCheckWellFormed(deep.data(), deep.size(), LXMLCheckMode::Document, nullptr));
}

// Processing instructions other than the declaration are kept as their
// target and raw text up to "?>" (which may hold '>' and quotes; the white
// space after the target included), and are written back as they were read.
TEST(XML, ProcessingInstructionsKeepTheirText) {
  struct Case {
    const char* text;
    const char* data;  // the instruction's text as read
  } cases[] = {
      {"<?pi a>b?><r/>", " a>b"},
      {"<?pi x=\"1\" y='2'?><r/>", " x=\"1\" y='2'"},
      {"<?pi?><r/>", ""},
      {"<?pi\t \nx ?><r/>", "\t \nx "},
      {"<r><?style href=\"a.css\" type=\"text/css\"?></r>", " href=\"a.css\" type=\"text/css\""},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    Load(loaded, c.text, false);
    EXPECT_STREQ(loaded.error, "") << c.text;
    const LXMLElement* pi = loaded.doc.GetElement("?pi");
    if (!pi) pi = loaded.doc.GetElement("r")->GetElement("?style");
    ASSERT_NE(pi, nullptr) << c.text;
    EXPECT_STREQ(pi->GetElementData(), c.data) << c.text;
    const std::string written = Save(loaded.doc, -1);
    EXPECT_TRUE(XmllintAccepts(written)) << written;
    EXPECT_TRUE(LXMLCheckWellFormed(written.data(), written.size(), LXMLCheckMode::Document, nullptr)) << written;
    Loaded back;
    Load(back, written, false);
    EXPECT_EQ(Dump(back.doc), Dump(loaded.doc)) << written;
  }
  // Text that would end the instruction early is not written.
  LXMLDocument doc;
  doc.AddElement("?pi")->AddText("a?>b");
  doc.AddElement("r");
  LStringLongTemplate<char> out;
  EXPECT_FALSE(doc.SaveToBuffer(out, 0));
  // Text made in code is written after a blank.
  LXMLDocument made;
  made.AddElement("?pi")->AddText("data");
  made.AddElement("r");
  EXPECT_EQ(Save(made), "<?pi data?>\n<r/>\n");
}

// A load followed by a save gives back the document as it was read, byte
// for byte, and so does every later round; where the reader could not keep
// the document (its input ended inside a node) it says so, and what is
// written then reads back without complaint and stays as it is.
TEST(XML, LoadAndSaveGiveBackTheDocument) {
  struct Case {
    const char* input;
    const char* written;  // null: the input itself
    bool complaint;       // the load reports an error
  } cases[] = {
      // The writer's own layout: declaration, instruction, comment, tabs.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?style href=\"a.css\"?>\n<!-- c -->\n<r a=\"1\">\n"
       "\t<b>x &amp; y</b>\n\t<c/>\n</r>\n",
       nullptr, false},
      // The blanks after an instruction's target, however many and of
      // whatever kind, stay.
      {"<?pi  two blanks?>\n<r/>\n", nullptr, false},
      {"<?pi\ttab and line\nbreak?>\n<r/>\n", nullptr, false},
      {"<r>\n\t<?pi   three?>\n</r>\n", nullptr, false},
      {"<?pi ?>\n<r/>\n", nullptr, false},
      // A question mark that ends a value in an element's start tag stays
      // in the value.
      {"<r b=\"why?\">x</r>\n", nullptr, false},
      {"<r b=\"why?\"/>\n", nullptr, false},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r b=\"?\" c=\"??\">\n\t<s d=\"x?\"/>\n</r>\n", nullptr, false},
      // An attribute named "?" with a value is no stray '?' of the "?>".
      {"<?xml version=\"1.0\" ?=\"\"?>\n<r/>\n", nullptr, false},
      // Text beside the root element gains no line break.
      {"<r/>after", nullptr, false},
      {"before<r/>", nullptr, false},
      {"<?xml version=\"1.0\"?>\n<r>\n\t<a/>\n</r>\ntext\n", nullptr, false},
      {"<r>in <b>bold</b></r>\nafter <s/> and\n", nullptr, false},
      // A document type whose input ended inside its internal subset: the
      // subset is closed.
      {"<!DOCTYPE[", "<!DOCTYPE[]>\n", true},
      {"<!DOCTYPE r [<!ENTITY e \"x\">", "<!DOCTYPE r [<!ENTITY e \"x\">]>\n", true},
      {"<!DOCTYPE r [[", "<!DOCTYPE r [[]]>\n", true},
      {"<!DOCTYPE r [<!ELEMENT r ANY>]>\n<r/>\n", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string expected = c.written ? c.written : c.input;
    Loaded loaded;
    Load(loaded, c.input);
    EXPECT_EQ(loaded.error[0] != 0, c.complaint) << loaded.error;
    std::string text = Save(loaded.doc);
    EXPECT_EQ(text, expected);
    // The tree read back is the one loaded (or, after a complaint, the one
    // the first save gave).
    std::string tree = Dump(loaded.doc);
    for (int round = 1; round <= 3; round++) {
      Loaded again;
      Load(again, text);
      EXPECT_STREQ(again.error, "") << "round " << round;
      if (round == 1 && c.complaint) tree = Dump(again.doc);
      EXPECT_EQ(Dump(again.doc), tree) << "round " << round;
      const std::string saved = Save(again.doc);
      EXPECT_EQ(saved, expected) << "round " << round;
      text = saved;
    }
    if (XmllintAccepts(c.input)) {
      EXPECT_TRUE(XmllintAccepts(expected));
    }
  }
  // The start tag: the blank before its end goes, the question
  // mark stays through every load.
  Loaded spaced;
  Load(spaced, "<r b=\"why?\" >x</r>");
  EXPECT_STREQ(spaced.doc.GetElement("r")->attributes.Lookup("b", ""), "why?");
  Loaded back;
  Load(back, Save(spaced.doc));
  EXPECT_STREQ(back.doc.GetElement("r")->attributes.Lookup("b", ""), "why?");
  EXPECT_EQ(Save(back.doc), "<r b=\"why?\">x</r>\n");
  // The declaration's own "?>" still ends its last value.
  Loaded declared;
  Load(declared, "<?xml version=\"1.0\" standalone=\"yes\"?><r/>");
  EXPECT_STREQ(declared.doc.GetElement("?xml")->attributes.Lookup("standalone", ""), "yes");
}
