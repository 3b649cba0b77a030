// Writing the XML tree with one tab of indentation per level.
#include <cstring>
#include <string>
#include <strings.h>

#include "core/text/xml.h"

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool HasNonBlank(const char* text) {
  for (const char* p = text; p && *p; p++)
    if (!IsBlank(*p)) return true;
  return false;
}

void AppendTabs(LStringLongTemplate<char>& out, int count) {
  for (int i = 0; i < count; i++) out.AppendChar('\t');
}

bool HoldsUnwritable(const char* text) { return !LXMLIsWritableText(text); }

// The reader keeps at most this many bytes of a name.
constexpr size_t kMaxNameBytes = 259;

// A name that cannot end its tag early or open another: no blank or
// control character, none of < > & " ' = and no '/' (the '!' or '?' that
// starts a special node's name aside), and no longer than the reader keeps.
// A name starting with '!' is one of the three the reader knows (any other
// never ends when read back); one starting with '?' has a name after it that
// does not end in '?' (which would run into the closing "?>").
bool IsWritableName(const char* name, bool special) {
  if (!name || !name[0] || strlen(name) > kMaxNameBytes) return false;
  const char* p = name;
  if (special && *p == '!')
    return strcmp(name, "!--") == 0 || strcmp(name, "![CDATA[") == 0 || strcmp(name, "!DOCTYPE") == 0;
  if (special && *p == '?') {
    p++;
    if (!*p || name[strlen(name) - 1] == '?') return false;
  }
  for (; *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || strchr("<>&\"'=/", c)) return false;
  }
  return true;
}

// True when the text of the element's children, written one after another
// as a special node writes them, holds mark.
bool TextHolds(const LXMLElement& element, const char* mark) {
  std::string text;
  for (const LXMLElement* child = element.children.head; child; child = child->next)
    if (child->data) text += child->data;
  return text.find(mark) != std::string::npos;
}

// True when the element, its attributes and everything below it can be
// written as well-formed XML as far as characters and names go.
bool IsWritable(const LXMLElement& element) {
  if (HoldsUnwritable(element.data)) return false;
  // The text of a processing instruction ends at the first "?>"; without
  // text, the '?' of its "?>" must still fit in the name the reader keeps.
  if (element.name && element.name[0] == '?' && strcmp(element.name, "?xml") != 0 &&
      (strstr(element.GetElementData(), "?>") ||
       (!element.GetElementData()[0] && strlen(element.name) >= kMaxNameBytes)))
    return false;
  // The document itself has no name; text nodes neither.
  if (element.name && !IsWritableName(element.name, true)) return false;
  // The text of a comment or CDATA section ends at its closing mark.
  if (element.name && ((strcmp(element.name, "!--") == 0 && TextHolds(element, "-->")) ||
                       (strcmp(element.name, "![CDATA[") == 0 && TextHolds(element, "]]>"))))
    return false;
  for (auto* node = element.attributes.First(); node; node = LHashTableTemplate<char>::Next(node))
    if (!IsWritableName(node->key.GetText(), false) || (node->value && HoldsUnwritable(node->value->GetText())))
      return false;
  for (const LXMLElement* child = element.children.head; child; child = child->next)
    if (!IsWritable(*child)) return false;
  return true;
}

// An attribute value: escaped as text, with TAB, LF and CR as character
// references, since a reader normalises them to blanks otherwise.
void AppendAttributeValue(LStringLongTemplate<char>& out, const char* text) {
  const char* run = text;
  for (const char* p = text;; p++) {
    const char* reference = *p == '\t' ? "&#9;" : *p == '\n' ? "&#10;" : *p == '\r' ? "&#13;" : nullptr;
    if (reference || *p == 0) {
      if (p > run) {
        LStringLongTemplate<char> piece;
        piece.Append(run, uint64_t(p - run));
        LXMLEscapeAppend(out, piece.GetText());
      }
      if (*p == 0) break;
      out.Append(reference);
      run = p + 1;
    }
  }
}

}  // namespace

bool LXMLIsWritable(const LXMLElement& element) { return IsWritable(element); }

void LXMLEscapeAppend(LStringLongTemplate<char>& out, const char* text) {
  if (text == nullptr) return;
  const char* run = text;
  for (const char* p = text;; p++) {
    const char* entity = nullptr;
    switch (*p) {
      case '"': entity = "&quot;"; break;
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      default: break;
    }
    if (entity || *p == 0) {
      if (p > run) out.Append(run, uint64_t(p - run));
      if (*p == 0) break;
      out.Append(entity);
      run = p + 1;
    }
  }
}

namespace {

// True when the element holds text beside child nodes (mixed content).
// Its children are written as they stand, without the layout's line breaks
// and tabs: the reader would keep those as part of the text, which would
// then grow at every load and save.
bool HasMixedContent(const LXMLElement& element) {
  bool nodes = false, text = false;
  for (const LXMLElement* child = element.children.head; child; child = child->next) {
    if (child->name) nodes = true;
    else if (HasNonBlank(child->data)) text = true;
  }
  return nodes && text;
}

// Writes the node at depth (-1: no line breaks and indentation, but a line
// break after each closing tag); inLine: inside mixed content, with no
// white space of its own at all and every text node as it stands, blank
// ones too. False for a blank text node outside mixed content (nothing is
// written).
bool WriteNode(const LXMLElement& node, LStringLongTemplate<char>& out, int depth, bool inLine) {
  const char* name = node.name;
  const char* data = node.data;
  if (name == nullptr) {
    if (!inLine && !HasNonBlank(data)) return false;
    if (!data) return true;
    // Line by line; every line break (CR, LF, CRLF, LFCR) becomes one LF.
    const char* p = data;
    LStringLongTemplate<char> line;
    while (*p) {
      const char* start = p;
      while (*p && *p != '\r' && *p != '\n') p++;
      line.Free();
      line.Append(start, uint64_t(p - start));
      LXMLEscapeAppend(out, line.GetText());
      if (*p) {
        char other = *p == '\r' ? '\n' : '\r';
        p++;
        if (*p == other) p++;
        out.AppendChar('\n');
      }
    }
    return true;
  }
  const bool layout = depth >= 0 && !inLine;

  if (depth > 0 && !inLine) AppendTabs(out, depth);
  out.AppendChar('<');
  out.Append(name);

  if (name[0] == '!') {
    int subset = 0;  // internal subsets of a document type left open
    for (const LXMLElement* child = node.children.head; child; child = child->next) {
      if (!child->data) continue;
      out.Append(child->data);
      for (const char* p = child->data; *p; p++) {
        if (*p == '[') subset++;
        if (*p == ']' && subset > 0) subset--;
      }
    }
    if (strcmp(name, "!--") == 0) out.Append("-->");
    else if (strcasecmp(name, "![CDATA[") == 0) out.Append("]]>");
    else {
      // A document type read up to the end of the input inside its subset:
      // the subset is closed, or the '>' would not end the node when read
      // back and the rest of the document would join it.
      if (strcmp(name, "!DOCTYPE") == 0)
        for (; subset > 0; subset--) out.AppendChar(']');
      out.AppendChar('>');
    }
    if (layout) out.AppendChar('\n');
    return true;
  }

  bool declaration = strcmp(name, "?xml") == 0;
  if (name[0] == '?' && !declaration) {
    // A processing instruction: its text as it stands. The reader keeps
    // what ended the target (white space, '/', '=' or '>') as the text's
    // first character; text that starts otherwise gets a blank first.
    const char* text = node.GetElementData();
    if (text[0] && !IsBlank(text[0]) && !strchr("/=>", text[0])) out.AppendChar(' ');
    out.Append(text);
    out.Append("?>");
    if (layout) out.AppendChar('\n');
    return true;
  }
  if (declaration) {
    const char* version = node.attributes.Lookup("version", "");
    if (version[0]) {
      // Escaped like every other value: a quote or ampersand read from an
      // entity would otherwise end the value early or start a false entity.
      out.Append(" version=\"");
      AppendAttributeValue(out, version);
      out.AppendChar('"');
    }
  }
  for (auto* attribute = node.attributes.First(); attribute; attribute = LHashTableTemplate<char>::Next(attribute)) {
    const char* key = attribute->key.GetText();
    if (declaration && strcasecmp(key, "version") == 0) continue;
    out.AppendChar(' ');
    out.Append(key);
    out.Append("=\"");
    AppendAttributeValue(out, attribute->value ? attribute->value->GetText() : "");
    out.AppendChar('"');
  }

  bool elementChildren = false, content = false;
  for (const LXMLElement* child = node.children.head; child; child = child->next) {
    if (child->name) elementChildren = content = true;
    else if (HasNonBlank(child->data) || (inLine && child->data && child->data[0])) content = true;
  }

  if (content) {
    out.AppendChar('>');
    const bool mixed = inLine || HasMixedContent(node);
    if (elementChildren && layout && !mixed) out.AppendChar('\n');
    for (const LXMLElement* child = node.children.head; child; child = child->next)
      WriteNode(*child, out, depth == -1 ? -1 : depth + 1, mixed);
    if (depth >= 1 && elementChildren && !mixed) AppendTabs(out, depth);
    out.Append("</");
    out.Append(name);
    out.Append(inLine ? ">" : ">\n");
  } else {
    out.Append(name[0] == '?' ? "?>" : "/>");
    if (layout) out.AppendChar('\n');
  }
  return true;
}

}  // namespace

bool LXMLElement::SaveToBuffer(LStringLongTemplate<char>& out, int depth) const {
  return WriteNode(*this, out, depth, false);
}

bool LXMLDocument::SaveToBuffer(LStringLongTemplate<char>& out, int depth) const {
  if (!LXMLIsWritable(*this)) return false;
  // Text beside the top-level nodes (outside the root element) is mixed
  // content as inside an element: the nodes are written as they stand.
  const bool mixed = HasMixedContent(*this);
  for (const LXMLElement* child = children.head; child; child = child->next) WriteNode(*child, out, depth, mixed);
  return true;
}
