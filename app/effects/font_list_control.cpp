/*
 * Builds a sorted list of font family names once, in the constructor, and keeps the style names of
 * each family beside it. The bold and italic queries look up the family at the cursor and ask Qt
 * about each stored style until one matches.
 */
#include "app/effects/font_list_control.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>

#include "core/os/font_list.h"

LFontListControl::LFontListControl() {
  LStringListTemplate<char> families;
  if (LGetFontFamilies(families)) {
    for (uint64_t i = 0; i < families.count; ++i) {
      const std::string name = families.items[i] ? families.items[i] : "";
      // m_members doubles as the set of names already seen, so a repeated family is listed once
      // even if it has no styles.
      if (name.empty() || m_members.count(name)) continue;
      m_names.push_back(name);
      std::vector<std::string>& members = m_members[name];
      for (const QString& style : QFontDatabase::styles(QString::fromStdString(name)))
        members.push_back(style.toStdString());
    }
  }
  // Sorting moves only the names; the styles are found by name, not by index.
  std::sort(m_names.begin(), m_names.end());
}

bool LFontListControl::HasBold() const {
  if (!IsValid()) return false;
  const std::string& family = m_names[m_current];
  const auto it = m_members.find(family);
  if (it == m_members.end()) return false;
  for (const std::string& style : it->second)
    if (QFontDatabase::weight(QString::fromStdString(family), QString::fromStdString(style)) >= QFont::Bold)
      return true;
  return false;
}

bool LFontListControl::HasItalic() const {
  if (!IsValid()) return false;
  const std::string& family = m_names[m_current];
  const auto it = m_members.find(family);
  if (it == m_members.end()) return false;
  for (const std::string& style : it->second)
    // An oblique member counts as italic, as a font manager's trait says.
    if (QFontDatabase::font(QString::fromStdString(family), QString::fromStdString(style), 12).style() !=
        QFont::StyleNormal)
      return true;
  return false;
}
