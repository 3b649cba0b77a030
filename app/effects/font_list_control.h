// LFontListControl: the installed font families, sorted byte-wise, with
// whether each has a bold and an italic member; the caption panel's font
// controls walk it.
#pragma once

#include <map>
#include <string>
#include <vector>

class LFontListControl {
 public:
  LFontListControl();

  bool IsValid() const { return m_current < m_names.size(); }
  void Next() {
    if (IsValid()) ++m_current;
  }
  const char* GetName() const { return IsValid() ? m_names[m_current].c_str() : ""; }
  bool HasBold() const;
  bool HasItalic() const;
  size_t GetCount() const { return m_names.size(); }

 private:
  std::vector<std::string> m_names;
  std::map<std::string, std::vector<std::string>> m_members;  // family -> style names
  size_t m_current = 0;
};
