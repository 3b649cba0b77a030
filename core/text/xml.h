// XML tree with a forgiving reader and a tab-indented writer.
//
// An element has a name, a sorted attribute map and a list of children. A
// text node has no name and holds its text in data. Special nodes are named
// "!--" (comment), "![CDATA[", "!DOCTYPE", "?<target>" (a processing
// instruction: its raw text after the target up to "?>", the white space
// that ended the target included; each with one text child) and "?xml"
// (the declaration, attributes only). A document is an element without a
// name whose children are the top-level nodes.
//
// The reader never gives up: it keeps what it read, closes what is left
// open at the end of the input and records the first problem as
// "Ln %d, Col %d: %s" in the caller's 260-byte error buffer.
#pragma once

#include <cstdint>

#include "core/base/hash_table.h"
#include "core/base/list.h"
#include "core/base/string_long.h"

class LProcessInterface;
class LXMLElement;

// Elements nested deeper than this are not read (the input is dropped from
// there on with an error), so that hostile input cannot exhaust the stack.
inline constexpr int kLXMLMaximumDepth = 1000;

template <typename T>
class LXMLLoaderTemplate;

// The reading cursor over NUL-terminated UTF-8 text.
template <>
class LXMLLoaderTemplate<char> {
 public:
  const char* text;
  char* error;  // 260 bytes; the first error only
  uint64_t position = 0;
  int line = 1;
  int column = 1;
  LProcessInterface* job = nullptr;
  int depth = 0;

  LXMLLoaderTemplate(const char* input, char* errorBuffer, LProcessInterface* context = nullptr)
      : text(input ? input : ""), error(errorBuffer), job(context) {}

  // The next character; CR, LF, CRLF and LFCR each come as one LF. At the
  // end NUL, and the cursor stays there.
  char GetChar();
  char PeekChar() const { return text[position]; }
  // Records "Ln %d, Col %d: %s" while no error is recorded yet.
  void SetError(const char* message);
  void SetErrorF(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

using LXMLLoader = LXMLLoaderTemplate<char>;

class LXMLElement {
 public:
  LXMLElement* next = nullptr;
  bool keepWhiteSpace = true;
  LHashTableTemplate<char> attributes;
  LList<LXMLElement> children;
  char* name = nullptr;
  char* data = nullptr;

  LXMLElement() = default;
  // A text node that takes over data (allocated with array new).
  LXMLElement(char* text, bool keepWhiteSpace);
  // The reading constructor: called right after the name was read, with the
  // character that ended it.
  LXMLElement(const char* name, char endChar, LXMLLoader& loader, bool keepWhiteSpace);
  ~LXMLElement();
  LXMLElement(const LXMLElement&) = delete;
  LXMLElement& operator=(const LXMLElement&) = delete;

  // Replaces the children by what the loader reads.
  void LoadData(LXMLLoader& loader);

  LXMLElement* GetElement(const char* name);
  const LXMLElement* GetElement(const char* name) const;
  // Appends a new element with the given name (and this element's
  // keepWhiteSpace) at the end of the children.
  LXMLElement* AddElement(const char* name);
  // Appends a text node holding a copy of text.
  LXMLElement* AddText(const char* text);
  // The element's data, else its first child's data, else "".
  const char* GetElementData() const;
  void DeleteChildren();
  bool IsText() const { return name == nullptr; }

  // Appends the element and its subtree, indented with depth tabs; -1 for
  // output without line breaks and indentation. The children of an element
  // that holds text beside child nodes (mixed content) are written as they
  // stand, white space and all, with no line break or tab of the layout:
  // such a document reads back and is written again byte for byte. False
  // for a text node with nothing but white space outside mixed content
  // (nothing is written).
  bool SaveToBuffer(LStringLongTemplate<char>& out, int depth) const;

  // Children with one name.
  class NamedElementIterator {
   public:
    NamedElementIterator(LXMLElement& parent, const char* name);
    bool Next();
    LXMLElement* Get() const { return current; }
    LXMLElement* operator->() const { return current; }
    explicit operator bool() const { return current != nullptr; }
    // Unlinks and deletes the current child; the iterator moves to the next
    // child with the name.
    void DeleteCurrent();

   private:
    void Seek(LXMLElement** link);
    LXMLElement* parent;
    const char* name;
    LXMLElement** link = nullptr;  // the link that points at current
    LXMLElement* current = nullptr;
  };

  class ConstNamedElementIterator {
   public:
    ConstNamedElementIterator(const LXMLElement& parent, const char* name);
    bool Next();
    const LXMLElement* Get() const { return current; }
    const LXMLElement* operator->() const { return current; }
    explicit operator bool() const { return current != nullptr; }

   private:
    const char* name;
    const LXMLElement* current = nullptr;
  };
};

class LXMLDocument : public LXMLElement {
 public:
  // 0 loaded, 1 stopped, 2 failed (error: "File does not exist: %s",
  // "Conversion failed. Low memory. The file is too large to convert." or
  // "Cannot open xml file: %s"). Syntax errors do not change the result:
  // they are left in error.
  int LoadFromFile(LProcessInterface& job, const char* path, char* error);
  void LoadFromBuffer(const char* text, char* error);
  // Every top-level node at depth 0 (or -1); text beside them (outside the
  // root element) makes them mixed content, written as it stands like the
  // children of an element. False, with nothing appended, for a tree that
  // LXMLIsWritable refuses.
  bool SaveToBuffer(LStringLongTemplate<char>& out, int depth = 0) const;
  // Writes the document to a temporary file beside path and renames it into
  // place; false when any write fails or the tree cannot be written
  // (errno EILSEQ); the old file is then untouched.
  [[nodiscard]] bool SaveToFile(const char* path, unsigned mode = 0600) const;
};

// Appends text with '"', '&', '<' and '>' as entities (the apostrophe stays).
void LXMLEscapeAppend(LStringLongTemplate<char>& out, const char* text);

// False when an attribute value or text in the tree is not UTF-8 or holds a
// character XML cannot carry (below 0x20 other than TAB, LF and CR; U+FFFE,
// U+FFFF), not even as a reference, so callers encode such values first
// (the settings stores write them percent-encoded). Attribute values carry TAB, LF and CR as
// character references; text carries them as they are (line breaks as LF).
// False too for an empty element or attribute name, or one holding a blank,
// a control character or one of < > & " ' = / (the leading '!' or '?' of a
// special node aside), which would end or open a tag, and for any name the
// reader would not read back as it stands: longer than 259 bytes, starting
// with '!' but not "!--", "![CDATA[" or "!DOCTYPE", or '?' alone or ending
// in '?', or a processing instruction's of 259 bytes without text (its
// "?>" would run into the name); and for comment or CDATA text holding its
// own closing mark.
bool LXMLIsWritable(const LXMLElement& element);

// The strict check that stands beside the forgiving reader: stores that must
// never rewrite a damaged file ask it whether their text is well-formed XML
// 1.0 before they trust what the reader made of it. UTF-8 only (a
// declaration naming another encoding is refused), no document type
// declaration (files of ours never hold one; it is refused), only the five
// predefined entities. Document: one root element with comments, processing
// instructions and white space around it. ElementSequence: any number of
// top-level elements (a file without an enclosing root). False with
// "Ln %d, Col %d: not well-formed: ..." in error (260 bytes, may be null).
enum class LXMLCheckMode { Document, ElementSequence };
bool LXMLCheckWellFormed(const char* text, uint64_t length, LXMLCheckMode mode, char* error);

// True when the text is UTF-8 of characters XML can carry: the writer takes
// it as an attribute value or text (TAB, LF and CR included).
bool LXMLIsWritableText(const char* text);
// The same without any character below U+0020: the text goes into an
// attribute as it is and reads back unchanged. Stores write other texts
// percent-encoded.
bool LXMLIsPlainText(const char* text);
