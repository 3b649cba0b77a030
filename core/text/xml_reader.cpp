// The forgiving XML reader.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/text/utf.h"
#include "core/text/xml.h"
#include "core/threads/process_interface.h"

namespace {

// Builds an LXMLElement tree from text in one forward pass, going on after most errors. LoadData
// gathers text and, at each '<', reads a name with XMLLoadTag and constructs a child; that
// constructor reads the rest of the tag and calls LoadData again for the content. All of them
// share one loader, whose position, line, depth and first error carry over between calls, so each
// step must consume exactly its own part of the input. The lookups and iterators then walk the
// singly linked child lists.
char* CopyText(const char* text) {
  size_t n = strlen(text);
  char* copy = new char[n + 1];
  memcpy(copy, text, n + 1);
  return copy;
}

// Bounded store of name characters (at most 259 kept).
struct NameBuffer {
  // Must have room for 260 bytes: 259 characters and the terminator.
  char* out;
  size_t n = 0;
  void Put(char c) {
    if (n < 259) out[n++] = c;
    out[n] = 0;
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }
};

// Reads an entity after '&' into out (260 bytes); out is empty when the
// entity gives nothing.
void XMLLoadEntity(LXMLLoader& loader, char* out) {
  out[0] = 0;
  char entity[24];
  int n = 0;
  for (;;) {
    char c = loader.GetChar();
    if (c == ';') break;
    // The character that breaks off an entity is already consumed, so "Tom & Jerry" reads as "Tom
    // Jerry". 23 characters and the terminator fill the buffer.
    if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || n == 23) {
      loader.SetError(
          "Strings starting with an ampersand (&) must end with a semicolon (;). Either replace the "
          "'&' with '&amp;' or add a ';' at the end of the control string.");
      return;
    }
    entity[n++] = c;
  }
  entity[n] = 0;
  if (strcmp(entity, "amp") == 0) strcpy(out, "&");
  else if (strcmp(entity, "lt") == 0) strcpy(out, "<");
  else if (strcmp(entity, "gt") == 0) strcpy(out, ">");
  else if (strcmp(entity, "quot") == 0) strcpy(out, "\"");
  else if (strcmp(entity, "apos") == 0) strcpy(out, "'");
  else if (entity[0] == '#') {
    unsigned value = 0;
    if (entity[1] == 'x') {
      for (const char* p = entity + 2; *p; p++) {
        int d = (*p >= '0' && *p <= '9') ? *p - '0'
              : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
              : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10 : -1;
        // Characters that are not hex digits are skipped. "#xA9" gives 10 * 16 + 9 = 169.
        if (d >= 0) value = value * 16 + unsigned(d);
      }
    } else {
      value = unsigned(strtoul(entity + 1, nullptr, 10));
    }
    // A single 16-bit unit is converted, so &#x1F600; comes out as U+F600. A unit of 0 leaves out
    // empty.
    char16_t unit[2] = {char16_t(value & 0xFFFF), 0};
    if (unit[0] != 0) LCopyUTF8FromUnicode(out, unit, 260);
  } else {
    // An unknown name is dropped without an error and only the ampersand stays: "&copy;" gives
    // "&".
    strcpy(out, "&");
  }
}

// Reads a name (or attribute name) into out (260 bytes); returns the
// character that ended it.
char XMLLoadTag(LXMLLoader& loader, char* out) {
  NameBuffer name{out};
  out[0] = 0;
  char quote = 0;
  for (;;) {
    char c = loader.GetChar();
    if (c == 0) return 0;
    if (c == '"' || c == '\'') {
      // Quotes are not stored; between them, delimiters such as '=' or a blank become part of the
      // name.
      if (quote == 0) {
        quote = c;
        continue;
      }
      if (quote == c) {
        quote = 0;
        continue;
      }
      name.Put(c);
    } else if (c == '&') {
      char entity[260];
      XMLLoadEntity(loader, entity);
      name.Put(entity);
    } else if (!quote && (c == '/' || c == '=' || c == '>' || c == '\t' || c == '\n' || c == ' ')) {
      return c;
    } else {
      name.Put(c);
    }
    // These three marks end a name without a delimiter, since raw text may follow at once: in
    // "<!--x" the name stops after the second '-' and 'x' is still unread.
    if ((name.n == 3 && memcmp(out, "!--", 3) == 0) ||
        (name.n == 8 && (memcmp(out, "!DOCTYPE", 8) == 0 || memcmp(out, "![CDATA[", 8) == 0)))
      return c;
  }
}

// Reads an attribute value into out; returns the character that ended it.
char XMLLoadAttribute(LXMLLoader& loader, LStringLongTemplate<char>& out) {
  out.Free();
  out.Reserve(260);
  char quote = 0;
  bool first = true;
  for (;;) {
    char c = loader.GetChar();
    // White space between the '=' and the value (XML allows any).
    if (first && (c == ' ' || c == '\t' || c == '\n')) continue;
    first = false;
    if (c == 0) return 0;
    if (c == '"' || c == '\'') {
      if (quote == 0) {
        quote = c;
        continue;
      }
      // A closing quote only leaves quoted mode; the value ends at the next delimiter. The other
      // kind of quote inside is kept, so 'x"y' gives x"y.
      if (quote == c) {
        quote = 0;
        continue;
      }
      out.AppendChar(c);
    } else if (c == '&') {
      char entity[260];
      XMLLoadEntity(loader, entity);
      // Past this length, characters are dropped but still consumed, so the reader stays in step
      // with the tag.
      if (out.length + strlen(entity) < 0x20000000) out.Append(entity);
    } else if (!quote && (c == '/' || c == '=' || c == '>' || c == '\t' || c == '\n' || c == ' ')) {
      return c;
    } else if (out.length < 0x20000000) {
      out.AppendChar(c);
    }
  }
}

// Appends a text node for the pending text (trimmed of control characters
// unless white space is kept) and empties the pending text.
void FlushText(LStringLongTemplate<char>& pending, bool keepWhiteSpace, LXMLElement*& tail,
               LXMLElement& parent) {
  if (pending.IsEmpty()) return;
  const char* start = pending.data;
  const char* end = pending.data + pending.length;
  // Only characters 1 to 31 are trimmed, not blanks: "\n\t x \t\n" becomes " x ".
  if (!keepWhiteSpace) {
    while (start < end && static_cast<unsigned char>(*start) >= 1 && static_cast<unsigned char>(*start) <= 31)
      start++;
    while (end > start && static_cast<unsigned char>(end[-1]) < 32) end--;
  }
  if (end > start) {
    size_t n = size_t(end - start);
    char* text = new char[n + 1];
    memcpy(text, start, n);
    text[n] = 0;
    // The node takes over text and frees it with delete[].
    LXMLElement* node = new LXMLElement(text, keepWhiteSpace);
    if (tail) tail->next = node;
    else parent.children.head = node;
    tail = node;
  }
  pending.Empty();
}

}  // namespace

// Folds "\r\n", "\n\r" and a lone '\r' or '\n' into one '\n' and one line step. At the end it
// returns 0 without moving, so every enclosing level can see the end too.
char LXMLLoaderTemplate<char>::GetChar() {
  char c = text[position];
  if (c == 0) return 0;
  position++;
  if (c == '\r' || c == '\n') {
    char other = c == '\r' ? '\n' : '\r';
    if (text[position] == other) position++;
    line++;
    column = 1;
    return '\n';
  }
  column++;
  return c;
}

// The first message wins, which is why error[0] must be 0 before a load. The column is the one
// after the last character read: "<a>x" ends with Col 5.
void LXMLLoaderTemplate<char>::SetError(const char* message) {
  if (error == nullptr || error[0] != 0) return;
  // The whole message is cut to 259 bytes.
  char full[400];
  snprintf(full, sizeof full, "Ln %d, Col %d: %.300s", line, column, message);
  size_t n = strlen(full);
  if (n > 259) n = 259;
  memcpy(error, full, n);
  error[n] = 0;
}

void LXMLLoaderTemplate<char>::SetErrorF(const char* format, ...) {
  if (error == nullptr || error[0] != 0) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The formatted text goes in as data for "%.300s", so a '%' in an element name is not taken as a
  // format.
  SetError(message);
}

LXMLElement::LXMLElement(char* text, bool keep) : keepWhiteSpace(keep), data(text) {}

LXMLElement::~LXMLElement() {
  DeleteChildren();
  delete[] name;
  delete[] data;
}

void LXMLElement::DeleteChildren() {
  // Iterative for the sibling chain; depth is bounded by the reader.
  while (LXMLElement* child = children.head) {
    // The child is unlinked first because its next pointer is gone after the delete. The
    // destructor recurses into children, never into siblings.
    children.head = child->next;
    delete child;
  }
}

// Continues where XMLLoadTag stopped: endChar is the consumed character after the name, or 0 at
// the end of the input. A '?' target, a '!' node and an ordinary tag are each read differently.
LXMLElement::LXMLElement(const char* elementName, char endChar, LXMLLoader& loader, bool keep)
    : keepWhiteSpace(keep), name(CopyText(elementName)) {
  if (elementName[0] == '?' && strcmp(elementName, "?xml") != 0) {
    // A processing instruction other than the declaration: the target is
    // the name, and its raw text up to "?>" the one child ('>' and quotes
    // included), starting with the character that ended the target (the
    // white space after it too), so that it is written back as it stood.
    LStringLongTemplate<char> collected(260);
    const size_t n = strlen(name);
    bool closed = false;
    // For "<?pi?>" the name arrives as "?pi?" and is cut to "?pi". The length test keeps a lone
    // "?" from being cut to nothing.
    if (endChar == '>' && n > 1 && name[n - 1] == '?') {
      name[n - 1] = 0;  // "<?target?>"
      closed = true;
    } else if (endChar != 0) {
      collected.AppendChar(endChar);
    }
    while (!closed) {
      const char c = loader.GetChar();
      if (c == 0) {
        loader.SetErrorF("(EOF) The processing instruction <%s> should end with ?>.", name);
        break;
      }
      if (c == '>' && collected.GetLength() > 0 && collected.data[collected.length - 1] == '?') {
        collected.length--;
        collected.data[collected.length] = 0;
        break;
      }
      collected.AppendChar(c);
    }
    children.head = new LXMLElement(CopyText(collected.GetText()), keepWhiteSpace);
    return;
  }
  if (elementName[0] == '!') {
    // Comment, CDATA section, document type: raw text up to the node's end.
    bool comment = strcmp(elementName, "!--") == 0;
    bool cdata = strcmp(elementName, "![CDATA[") == 0;
    bool doctype = strcmp(elementName, "!DOCTYPE") == 0;
    LStringLongTemplate<char> collected(260);
    int subset = 0;
    for (;;) {
      char c = loader.GetChar();
      if (c == 0) {
        loader.SetErrorF(
            "(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your element "
            "properly.",
            elementName, elementName);
        break;
      }
      // The end mark is recognised at its '>', when its first two characters are already
      // collected: "<!-- a -->" has gathered " a --" and keeps " a ".
      if (c == '>') {
        const char* t = collected.GetText();
        uint64_t n = collected.GetLength();
        if (comment && n >= 2 && t[n - 2] == '-' && t[n - 1] == '-') {
          collected.length -= 2;
          collected.data[collected.length] = 0;
          break;
        }
        if (cdata && n >= 2 && t[n - 2] == ']' && t[n - 1] == ']') {
          collected.length -= 2;
          collected.data[collected.length] = 0;
          break;
        }
        // A '>' inside the brackets is text. In "<!DOCTYPE r [<!ELEMENT r ANY>]>" subset is 1 at
        // the first '>' and 0 at the second, which ends the node.
        if (doctype && subset == 0) break;
      }
      if (doctype && c == '[') subset++;
      if (doctype && c == ']' && subset > 0) subset--;
      collected.AppendChar(c);
    }
    char* text = collected.Detach();
    // The child's data must not be null, so an empty section gets an allocated empty string.
    if (!text) {
      text = new char[1];
      text[0] = 0;
    }
    children.head = new LXMLElement(text, keepWhiteSpace);
    return;
  }

  bool empty = false;
  char c = endChar;
  for (;;) {
    // The '/' may come straight from the name or from an unquoted value, as in "<a b=1/>"; the '>'
    // after it then ends the tag without reading content.
    if (c == '/') {
      empty = true;
      c = loader.GetChar();
      continue;
    }
    if (c == 0) {
      loader.SetErrorF("Tag <%s> does not have a closing '>'", elementName);
      return;
    }
    if (c == '>') {
      // A declaration has no content or closing tag, so it stops at its '>'.
      if (!empty && elementName[0] != '?') LoadData(loader);
      return;
    }
    char attribute[260];
    char end = XMLLoadTag(loader, attribute);
    LStringLongTemplate<char> value;
    // White space may stand before the '=' too.
    if (end == ' ' || end == '\t' || end == '\n') {
      while (strchr(" \t\r\n", loader.PeekChar()) && loader.PeekChar() != 0) loader.GetChar();
      // Without a '=' here, the name stands alone with an empty value: in "<a f g=1>" f is stored
      // as "" and g is read in the next round.
      if (loader.PeekChar() == '=') end = loader.GetChar();
    }
    const bool valued = end == '=';
    if (valued) end = XMLLoadAttribute(loader, value);
    // An empty name is normal, for instance between two separators, and is skipped.
    if (attribute[0]) {
      // "xml:space" (any value) keeps the element's white space. It is
      // stored as well, so that a saved document is read back the same way.
      if (strcasecmp(attribute, "xml:space") == 0) keepWhiteSpace = true;
      if (elementName[0] == '?' && !valued && end == '>' && strcmp(attribute, "?") == 0) {
        // The '?' of a declaration's "?>" after a blank: not an attribute
        // (one named "?" with a value is one).
      } else {
        // The '?' of a declaration's "?>" ends its last value; in any other
        // tag it belongs to the value.
        if (elementName[0] == '?' && end == '>' && value.GetLength() > 0 && value.data[value.length - 1] == '?') {
          value.length--;
          value.data[value.length] = 0;
        }
        attributes.SetAt(attribute, value.GetText());
      }
    }
    // The delimiter that ended this attribute decides the next round: '/' or '>' closes the tag,
    // anything else leads to another attribute.
    c = end;
  }
}

// Replaces the children with what is read up to a closing tag or the end of the input. A null name
// marks the top level, where the end of the input is no error.
void LXMLElement::LoadData(LXMLLoader& loader) {
  DeleteChildren();
  LXMLElement* tail = nullptr;
  LStringLongTemplate<char> pending;
  uint64_t lastCheck = loader.position;
  // The limit bounds the recursion here and in the destructor. Consuming the rest makes every
  // enclosing level meet the end and finish, while the error set here stays. The return comes
  // before depth is raised, so nothing needs undoing.
  if (loader.depth >= kLXMLMaximumDepth) {
    loader.SetError("Elements are nested too deeply.");
    while (loader.GetChar()) {
    }
    return;
  }
  loader.depth++;
  for (;;) {
    // Each level measures 512 characters from its own last check. Stopping ends this level only
    // and keeps the nodes built so far; an enclosing level asks again when its own count is
    // reached.
    if (loader.job && loader.position - lastCheck >= 512) {
      lastCheck = loader.position;
      if (loader.job->IsToStop()) break;
    }
    char c = loader.GetChar();
    if (c == '<') {
      char tag[260];
      char end = XMLLoadTag(loader, tag);
      if (tag[0]) {
        // Text before the tag must become a node first, or it would land after the child.
        FlushText(pending, keepWhiteSpace, tail, *this);
        LXMLElement* child = new LXMLElement(tag, end, loader, keepWhiteSpace);
        if (tail) tail->next = child;
        else children.head = child;
        tail = child;
        continue;
      }
      // In "</b>" the '/' ends an empty name, which is how a closing tag shows itself.
      if (end == '/') {
        char closing[260];
        char c2 = XMLLoadTag(loader, closing);
        if (name == nullptr) {
          loader.SetErrorF("Misplaced </%s> which does not match a <%s>.", closing, closing);
        } else if (strcmp(name, closing) != 0) {
          loader.SetErrorF(
              "Element <%s> should be terminated with </%s>, was with %s. Check you have terminated "
              "your element properly.",
              name, name, closing);
        }
        while (c2 != '>' && c2 != 0) c2 = loader.GetChar();
        // Any closing tag ends this level, matching or not: in "<r><a>1</b><c/></r>" the "</b>"
        // closes a, and c becomes its sibling.
        break;
      }
      loader.SetError("Misplaced < without name. Use &lt; instead of < if appropriate.");
      break;
    }
    // All open elements pass here in turn, innermost first, so the innermost one is named in the
    // message.
    if (c == 0) {
      if (name)
        loader.SetErrorF(
            "(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your element "
            "properly.",
            name, name);
      break;
    }
    if (c == '&') {
      char entity[260];
      XMLLoadEntity(loader, entity);
      // Decoded text goes straight to pending, so the '<' from "&lt;" cannot start a tag.
      pending.Append(entity);
    } else {
      pending.AppendChar(c);
    }
  }
  // Every exit from the loop comes here, so text before a closing tag or a cut-off input is kept.
  FlushText(pending, keepWhiteSpace, tail, *this);
  loader.depth--;
}

// Searches direct children only and returns the first match; text nodes have no name and are
// passed over.
LXMLElement* LXMLElement::GetElement(const char* elementName) {
  for (LXMLElement* child = children.head; child; child = child->next)
    if (child->name && strcmp(child->name, elementName) == 0) return child;
  return nullptr;
}

const LXMLElement* LXMLElement::GetElement(const char* elementName) const {
  for (const LXMLElement* child = children.head; child; child = child->next)
    if (child->name && strcmp(child->name, elementName) == 0) return child;
  return nullptr;
}

// The new child belongs to this element; the caller gets a pointer to fill it in, not to delete.
LXMLElement* LXMLElement::AddElement(const char* elementName) {
  LXMLElement* child = new LXMLElement;
  child->name = CopyText(elementName);
  child->keepWhiteSpace = keepWhiteSpace;
  children.AddTail(child);
  return child;
}

LXMLElement* LXMLElement::AddText(const char* text) {
  LXMLElement* child = new LXMLElement(CopyText(text), keepWhiteSpace);
  children.AddTail(child);
  return child;
}

// Never returns null. Only the first child is looked at, so "<a><b/>x</a>" gives "". Comments,
// CDATA sections and instructions keep their raw text there as well.
const char* LXMLElement::GetElementData() const {
  if (data) return data;
  if (children.head && children.head->data) return children.head->data;
  return "";
}

// Keeps the childName pointer without copying, so the string must outlive the iterator.
LXMLElement::NamedElementIterator::NamedElementIterator(LXMLElement& owner, const char* childName)
    : parent(&owner), name(childName) {
  Seek(&owner.children.head);
}

// link is the address of the pointer that leads to current, either the list head or a sibling's
// next, so DeleteCurrent can unlink without searching for the predecessor.
void LXMLElement::NamedElementIterator::Seek(LXMLElement** from) {
  link = from;
  while (*link && !((*link)->name && strcmp((*link)->name, name) == 0)) link = &(*link)->next;
  current = *link;
}

bool LXMLElement::NamedElementIterator::Next() {
  if (!current) return false;
  Seek(&current->next);
  return current != nullptr;
}

void LXMLElement::NamedElementIterator::DeleteCurrent() {
  if (!current) return;
  LXMLElement* doomed = current;
  *link = doomed->next;
  doomed->next = nullptr;
  delete doomed;
  // The slot now holds the follower, so the search resumes there and current is already the next
  // match. Calling Next after a deletion would skip one: with k elements 1, 2, 3, deleting 2
  // leaves the iterator on 3.
  Seek(link);
}

LXMLElement::ConstNamedElementIterator::ConstNamedElementIterator(const LXMLElement& owner,
                                                                   const char* childName)
    : name(childName) {
  current = owner.children.head;
  while (current && !(current->name && strcmp(current->name, name) == 0)) current = current->next;
}

// Once the end is reached, further calls keep returning false.
bool LXMLElement::ConstNamedElementIterator::Next() {
  if (!current) return false;
  current = current->next;
  while (current && !(current->name && strcmp(current->name, name) == 0)) current = current->next;
  return current != nullptr;
}
