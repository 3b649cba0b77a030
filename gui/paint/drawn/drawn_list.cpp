/*
 * Draws and operates a list of text rows and separators, and a combo box that opens such a list in
 * a borderless window. OpenDropDown measures the choices and creates the window; FillDropDown then
 * puts a scrolled list and an edit into the drop-down host, a member of the combo box that the
 * window does not own. The list borrows the combo box's choices, so these must outlive it.
 * OnCommand copies picked or typed text to the combo box, and closing ends in Close. Painting, hit
 * testing and measuring share rowHeights and must skip repeated separators alike.
 */
#include "gui/paint/drawn/drawn_list.h"

#include <algorithm>

#include "gui/paint/drawn/drawn_label.h"
#include "gui/paint/drawn/drawn_scroll.h"
#include "gui/window/geometry.h"

namespace {

bool IsSeparator(const LDrawnListItem* item) { return item->text[0] == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// LDrawnListBox

LDrawnListBox::LDrawnListBox(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect)
    : LDrawnTextControl(parent, id, rect),
      highlightColour(LDrawnThemeGrey(200, 100)),
      separatorColour(LDrawnThemeGrey(200, 75)) {}

void LDrawnListBox::OnCreate() {
  LDrawnTextControl::OnCreate();
  // The row heights the painting uses, known before the first painting.
  rowHeights[0] = static_cast<float>(CharsToPixelsY(1.4f) + CharsToPixelsY(0.4f));
  // With a cell 17 high, a text row is 24 + 7 = 31 pixels and a separator 7.
  rowHeights[1] = static_cast<float>(CharsToPixelsY(0.4f));
}

// Adds up row heights until the sum reaches y; a row's lower edge still belongs to it. With
// heights 31 and 7 and the items A, empty, empty, B, y = 31 gives 0, 32 gives 1 and 39 gives 3. An
// empty list gives -1.
int LDrawnListBox::RowAt(float y) const {
  int index = 0;
  float sum = 0;
  bool previousSeparator = false;
  for (const LDrawnListItem* item = items ? items->head : nullptr; item; item = item->next, ++index) {
    const bool separator = IsSeparator(item);
    // A repeated separator adds no height, but its index still counts: selectedIndex and
    // hoverIndex number the list's items, not the painted rows.
    if (!(separator && previousSeparator)) sum += rowHeights[separator ? 1 : 0];
    if (y <= sum) return index;
    previousSeparator = separator;
  }
  return index - 1;
}

float LDrawnListBox::RowsHeight() const {
  float sum = 0;
  bool previousSeparator = false;
  for (const LDrawnListItem* item = items ? items->head : nullptr; item; item = item->next) {
    const bool separator = IsSeparator(item);
    if (!(separator && previousSeparator)) sum += rowHeights[separator ? 1 : 0];
    previousSeparator = separator;
  }
  return sum;
}

void LDrawnListBox::UpdateHover(int y) {
  // Without items RowAt would give -1, so the old hover index is kept.
  if (!items || items->IsEmpty() || !(rowHeights[0] > 0)) return;
  const int row = RowAt(static_cast<float>(y));
  if (row == hoverIndex) return;
  hoverIndex = row;
  Invalidate();
}

// Selects the hovered row. A separator is selected too but sends no command, and neither does an
// index that matches no item.
void LDrawnListBox::Pick() {
  selectedIndex = hoverIndex;
  int index = 0;
  for (const LDrawnListItem* item = items ? items->head : nullptr; item; item = item->next, ++index)
    if (index == selectedIndex) {
      if (!IsSeparator(item)) parent->OnCommand(id, 0);
      return;
    }
}

int LDrawnListBox::HandleMessage(LControlPropertyMessage m) {
  switch (m.id) {
    case kLMsgGetText: {
      // Without a list the answer is not kLMsgHandled. With a list but no item at selectedIndex,
      // the message counts as handled and the caller's buffer stays as it was.
      if (!items) return kLMsgVisibleBounds;
      int index = 0;
      for (const LDrawnListItem* item = items->head; item; item = item->next, ++index)
        if (index == selectedIndex) m.PutText(item->text);
      return kLMsgHandled;
    }
    case kLMsgGetSelectedIndex:
      m.PutInt(selectedIndex);
      return kLMsgHandled;
    case kLMsgSetSelectedIndex:
      // The hover moves along, so the highlight shows the selected row until the pointer moves.
      selectedIndex = hoverIndex = m.GetInt();
      return kLMsgHandled;
    case kLMsgSetListItems: {
      // The block holds a pointer to the list, which is kept and not copied. A null pointer in a
      // well-formed block empties the control; a block of the wrong size does so too but returns
      // kLMsgMalformed.
      auto* in = m.GetBlock<LDrawnListItems*>(kLMsgBlockIn);
      items = in ? *in : nullptr;
      return in ? kLMsgHandled : kLMsgMalformed;
    }
    default:
      return LDrawnTextControl::HandleMessage(m);
  }
}

int LDrawnListBox::HandleEvent(LDrawnEvent e) {
  int x = 0, y = 0;
  LDrawnGetEventPoint(e, x, y);
  switch (e.id) {
    case kLEvMouseDown:
    case kLEvDoubleClick:
      pressed = true;
      // The press sets the hover itself, so a click works without a mouse move before it.
      UpdateHover(y);
      return kLMsgHandled;
    case kLEvMouseUp:
      // A release counts only after a press here and picks the row last hovered; its own position
      // is not used.
      if (pressed) {
        pressed = false;
        Pick();
      }
      return kLMsgHandled;
    case kLEvMouseMove:
      UpdateHover(y);
      return kLMsgHandled;
    default:
      return LDrawnTextControl::HandleEvent(e);
  }
}

void LDrawnListBox::Paint(LPaintContext& ctx) {
  ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha(background, 255)), rect.left, rect.top, rect.Width(), rect.Height());
  ctx.textColour = LGuiColorAlpha(textColour, 255);
  ctx.SetFont(LDrawnPaintFont(font));
  rowHeights[0] = static_cast<float>(CharsToPixelsY(1.4f) + CharsToPixelsY(0.4f));
  const float margin = static_cast<float>(CharsToPixelsX(2.0f));
  // Only the text keeps the margin; PaintRows takes the highlight and the separator lines from
  // rect.
  PaintRows(ctx, LDrawnRect(rect.left + margin, rect.top, rect.right - margin, rect.top + rowHeights[0]));
}

void LDrawnListBox::PaintRows(LPaintContext& ctx, LDrawnRect row) {
  rowHeights[1] = static_cast<float>(CharsToPixelsY(0.4f));
  const float inset = static_cast<float>(CharsToPixelsX(1.0f)), offset = static_cast<float>(CharsToPixelsY(0.2f));
  const LDrawTextFormat format{0, 1, 0, 3, 0, true, 0};
  bool previousSeparator = false;
  int index = 0;
  for (const LDrawnListItem* item = items ? items->head : nullptr; item; item = item->next, ++index) {
    const bool separator = IsSeparator(item);
    // Leaves row where it is while the loop still counts the index, so hoverIndex keeps matching
    // what RowAt returns.
    if (separator && previousSeparator) continue;
    const float height = rowHeights[separator ? 1 : 0];
    if (index == hoverIndex && !separator)
      ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha(highlightColour, 255)), rect.left, row.top, rect.Width(), height);
    if (!separator) {
      LDrawTextWithFormat(ctx, item->text, QRectF(QPointF(row.left, row.top), QPointF(row.right, row.top + height)),
                          format, true);
    } else {
      // The offset cancels out and leaves the middle of the row: a separator 7 high with its top
      // at 31 gives 34.5, cut to 34 by the casts.
      const float y = row.top + offset + (height - 2 * offset) / 2;
      ctx.SetPen(LGuiSolidPen{false, separatorColour, 1});
      ctx.DrawLine(static_cast<int>(rect.left + inset), static_cast<int>(y), static_cast<int>(rect.right - inset),
                   static_cast<int>(y));
    }
    row = row.Offset(0, height);
    previousSeparator = separator;
  }
}

// ---------------------------------------------------------------------------
// Placement and the drop-down host

LDrawnDropDownPlacement LDrawnPlaceDropDown(const LDrawnRect& combo, float contentHeight, const LDrawnRect& screen,
                                            float sixtyCharsWide, float thirtyCharsHigh) {
  // A screen past both limits lends the list 40% of its height, another one 90%: content of 2000
  // becomes 432 on a large screen 1080 high and 270 on a small one 300 high.
  const bool large = screen.Width() > sixtyCharsWide && screen.Height() > thirtyCharsHigh;
  const float height = std::min(contentHeight, screen.Height() * (large ? 0.4f : 0.9f));
  LDrawnDropDownPlacement out;
  // Room is measured from the combo box's bottom, although the window also covers the combo box.
  // With a combo box from 950 to 974 and a height of 200, 1174 passes 1080, so the window goes
  // from 774 to 974.
  if (screen.bottom > combo.bottom + height) {
    out.rect = LDrawnRect(combo.left, combo.top + 1, combo.right, combo.top + 1 + height);
  } else {
    out.opensAbove = true;
    out.rect = LDrawnRect(combo.left, combo.bottom - height, combo.right, combo.bottom);
  }
  return out;
}

bool LDrawnDropDownList::CaptureMouse(uint64_t h) {
  // The base release is named because this class's own ReleaseMouse would capture the mouse again.
  LDrawnControlHost::ReleaseMouse();
  return LDrawnControlHost::CaptureMouse(h);
}

bool LDrawnDropDownList::ReleaseMouse() {
  LDrawnControlHost::ReleaseMouse();
  // The open drop-down always holds the mouse, so a click anywhere closes it.
  return LDrawnControlHost::CaptureMouse(handle);
}

int LDrawnDropDownList::HandleEvent(LDrawnEvent e) {
  if (e.id == kLEvFocusLost) {
    LDrawnControl* focused = GetFocused();
    if (!focused->IsNullOrRoot()) focused->HandleMessage(LControlPropertyMessage(kLMsgFocusLost));
    return kLMsgHandled;
  }
  if (e.id == kLEvMouseDown) {
    int x = 0, y = 0;
    LDrawnGetEventPoint(e, x, y);
    // The mouse capture brings clicks from elsewhere here. The owner's handler calls Close a
    // second time, which finds no window and returns false, then repaints and sends its command.
    if (!rect.Contains(static_cast<float>(x), static_cast<float>(y))) {
      Close();
      LDrawnControl* owner = LDrawnControlRegistry::Get().Lookup(ownerHandle);
      if (!owner->IsNullOrRoot()) owner->HandleEvent(LDrawnEvent(kLEvDropDownClosed));
      return kLMsgHandled;
    }
  }
  return LDrawnControlHost::HandleEvent(e);
}

// The ids are those FillDropDown gives: 100 for the list, 110 for the edit. A pick goes into both
// edits and closes the drop-down; typing is copied to the combo box at once and leaves it open.
void LDrawnDropDownList::OnCommand(int32_t command, int32_t) {
  LDrawnControl* owner = LDrawnControlRegistry::Get().Lookup(ownerHandle);
  char text[260] = {};
  switch (command) {
    case 100:
      // The list sits inside the scroll view and is reached by its handle. The zeroed buffer stays
      // a valid string even if the list writes nothing.
      LDrawnControlRegistry::Get().Lookup(listHandle)->HandleMessage(LControlPropertyMessage(kLMsgGetText, text));
      SendControlMessage(110, LControlPropertyMessage(kLMsgSetText, text));
      owner->HandleMessage(LControlPropertyMessage(kLMsgSetText, text));
      owner->HandleEvent(LDrawnEvent(kLEvDropDownClosed));
      return;
    case 110:
      SendControlMessage(110, LControlPropertyMessage(kLMsgGetText, text));
      owner->HandleMessage(LControlPropertyMessage(kLMsgSetText, text));
      return;
    case 1:
    case 2:
      return;
    default:
      owner->HandleEvent(LDrawnEvent(kLEvDropDownClosed));
  }
}

namespace {

// Hands a closed drop-down window to its owner window, which deletes it with
// its other children (never under the drop-down's own event handling).
class DropDownWindowItem : public LWindowDeleteChildSafeListItemBase {
 public:
  explicit DropDownWindowItem(LDrawnDropDownWindow* window) : m_window(window) {}
  ~DropDownWindowItem() override { delete m_window; }

 private:
  LDrawnDropDownWindow* m_window;
};

}  // namespace

bool LDrawnDropDownList::Close() {
  if (!dropWindow) return false;
  LDrawnDropDownWindow* closing = dropWindow;
  // Cleared before the window is closed, so a nested call to Close returns at once.
  dropWindow = nullptr;
  // The override would take the mouse straight back, so the base version is called by name.
  LDrawnControlHost::ReleaseMouse();
  closing->Close();
  // The owner window's child list takes over the closed window; without an owner window it is
  // deleted at once.
  LWindow* ownerWindow = combo ? LDrawnGetOwnerWindow(combo) : nullptr;
  if (ownerWindow)
    ownerWindow->AddChild(new DropDownWindowItem(closing));
  else
    delete closing;
  return true;
}

void LDrawnDropDownWindow::OnCreate() {
  // Creates the view with id 1 that the host attaches to and MoveControl sizes, so it comes first.
  LCreatePaintControlView(this, 1, 0, 0, 0, 0);
  m_host->Attach(this, 1);
  m_host->OnCreate();
  const LGuiColor colour = UsesDarkTheme() ? LDrawnThemeGrey(75, 75) : LGuiColor(0xff00, 0xff00, 0xff00);
  m_host->HandleMessage(LControlPropertyMessage(kLMsgSetBackground, &colour));
  const int w = static_cast<int>(m_screenRect.Width()), h = static_cast<int>(m_screenRect.Height());
  MoveWindow(static_cast<int>(m_screenRect.left), static_cast<int>(m_screenRect.top), w, h);
  MoveControl(1, 0, 0, w, h);
  // Starts at 0, 0 in window coordinates; the host tests clicks against this rect to see whether
  // they fall outside.
  m_host->rect = LDrawnRect(0, 0, static_cast<float>(w), static_cast<float>(h));
}

// The host is only detached, not deleted: it belongs to the combo box and serves the next window
// too.
void LDrawnDropDownWindow::OnDestroy() { m_host->Detach(); }

// ---------------------------------------------------------------------------
// LDrawnComboBox

LDrawnComboBox::LDrawnComboBox(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect)
    : LDrawnEdit(parent, id, rect) {
  // Close finds the owner window through this pointer.
  dropDown.combo = this;
}

void LDrawnComboBox::OnCreate() {
  LDrawnEdit::OnCreate();
  // The same sum as a text row of the list box, needed by OpenDropDown before a list exists.
  dropDown.rowHeight = static_cast<float>(CharsToPixelsY(1.4f) + CharsToPixelsY(0.4f));
}

LDrawnComboBox::~LDrawnComboBox() {
  if (dropDown.Close()) {
    // Closed while the combo box goes: the window went to the owner's list.
  }
  dropDown.Detach();
  // Freed after the drop-down is closed and detached, because its list points at these choices.
  while (LDrawnListItem* item = choices.head) {
    choices.head = item->next;
    delete item;
  }
}

void LDrawnComboBox::AddChoice(const char* text) {
  auto* item = new LDrawnListItem();
  LDrawnStoreText(item->text, text);
  choices.AddTail(item);
}

int LDrawnComboBox::CountChoices() const {
  int n = 0;
  for (const LDrawnListItem* item = choices.head; item; item = item->next) ++n;
  return n;
}

void LDrawnComboBox::OpenDropDown() {
  if (choices.IsEmpty() || dropDown.dropWindow) return;
  dropDown.comboHeight = rect.Height();
  // Starts with the height of the edit that covers the combo box: 24 and two text rows of 31 make
  // 86.
  float content = dropDown.comboHeight;
  // Two 0.2-character gaps more than a separator row in the list box, which leaves the popup some
  // spare height.
  const float separator = static_cast<float>(CharsToPixelsY(0.4f) + 2 * CharsToPixelsY(0.2f));
  bool previousSeparator = false;
  for (const LDrawnListItem* item = choices.head; item; item = item->next) {
    const bool isSeparator = item->text[0] == 0;
    if (!(isSeparator && previousSeparator)) content += isSeparator ? separator : dropDown.rowHeight;
    previousSeparator = isSeparator;
  }
  LWindow* owner = LDrawnGetOwnerWindow(this);
  if (!owner) return;
  const LPixelRect visible = LGetWindowScreenVisibleRect(owner->GetHandle());
  const LDrawnRect screen(static_cast<float>(visible.left), static_cast<float>(visible.top),
                          static_cast<float>(visible.right), static_cast<float>(visible.bottom));
  const LDrawnRect onScreen =
      GetScreenRect().Offset(static_cast<float>(parent->GetScrollX()), static_cast<float>(parent->GetScrollY()));
  const LDrawnDropDownPlacement place = LDrawnPlaceDropDown(
      onScreen, content, screen, static_cast<float>(CharsToPixelsX(60)), static_cast<float>(CharsToPixelsY(30)));
  dropDown.opensAbove = place.opensAbove;
  dropDown.ownerHandle = handle;
  auto* window = new LDrawnDropDownWindow(&dropDown, handle, place.rect);
  // Set before the window opens and taken back if that fails; a failed window is deleted here and
  // not through Close.
  dropDown.dropWindow = window;
  if (!window->DoModalBorderless(owner->GetHandle())) {
    dropDown.dropWindow = nullptr;
    delete window;
    return;
  }
  window->Show(true);
  dropDown.LDrawnControlHost::CaptureMouse(dropDown.handle);
  // The children need the attached host, which the window's OnCreate provides, and they use window
  // coordinates, so the rect is moved to 0, 0.
  FillDropDown(LDrawnRect(0, 0, place.rect.Width(), place.rect.Height()), place.opensAbove);
}

void LDrawnComboBox::FillDropDown(const LDrawnRect& popup, bool opensAbove) {
  const float editHeight = dropDown.comboHeight;
  // The edit's strip lies where the combo box is. For a popup 224 high and an edit of 24, the list
  // takes 24 to 224 when opening downward and 0 to 200 when opening above.
  const LDrawnRect listArea = opensAbove ? LDrawnRect(popup.left, popup.top, popup.right, popup.bottom - editHeight)
                                         : LDrawnRect(popup.left, popup.top + editHeight, popup.right, popup.bottom);
  LDrawnScrollView* view = LDrawnScrollView::Create(&dropDown, 101, LDrawnRect());
  LDrawnListBox* list = LDrawnListBox::Create(view, 100, LDrawnRect());
  dropDown.listHandle = dropDown.filledHandle = list->handle;
  list->HandleMessage(LControlPropertyMessage(kLMsgSetBackground, &background));
  list->HandleMessage(LControlPropertyMessage(kLMsgSetTextColour, &textColour));
  list->HandleMessage(LControlPropertyMessage(kLMsgSetFont, &font, sizeof font));
  LDrawnListItems* items = &choices;
  // The message carries the pointer itself.
  list->HandleMessage(LControlPropertyMessage(kLMsgSetListItems, &items, sizeof items));  // NOLINT(bugprone-sizeof-*)
  // Measured after the items are set, since RowsHeight is 0 without them. The list gets its full
  // height, and the view shows a part of it.
  LDrawnSetBounds(list, LDrawnRect(0, 0, listArea.Width(), list->RowsHeight()));
  LDrawnEdit* edit =
      LDrawnEdit::Create(&dropDown, 110,
                         opensAbove ? LDrawnRect(popup.left, popup.bottom - editHeight, popup.right, popup.bottom)
                                    : LDrawnRect(popup.left, popup.top, popup.right, editHeight));
  char text[260] = {};
  HandleMessage(LControlPropertyMessage(kLMsgGetText, text));
  edit->HandleMessage(LControlPropertyMessage(kLMsgSetText, text));
  edit->HandleMessage(LControlPropertyMessage(kLMsgSelectAll));
  dropDown.SetFocus(edit->handle, true);
  LDrawnSetBounds(view, listArea);
}

int LDrawnComboBox::HandleMessage(LControlPropertyMessage m) {
  switch (m.id) {
    case kLMsgOpenDropDown:
      OpenDropDown();
      return kLMsgHandled;
    case kLMsgClearChoices:
      // Falls through to closing because an open list shows these very items; the command goes out
      // even if nothing was open.
      while (LDrawnListItem* item = choices.head) {
        choices.head = item->next;
        delete item;
      }
      [[fallthrough]];
    case kLMsgCloseDropDown:
      dropDown.Close();
      Invalidate();
      NotifyCommand();
      return kLMsgHandled;
    case kLMsgSetText: {
      const int result = LDrawnEdit::HandleMessage(m);
      firstVisible = 0;
      SetCaret(static_cast<uint32_t>(m_text.size()), false, false);
      return result;
    }
    case kLMsgAddChoice:
      AddChoice(m.GetText());
      return kLMsgHandled;
    case kLMsgGetChoiceCount:
      m.PutInt(CountChoices());
      return kLMsgHandled;
    case kLMsgAddChoices: {
      auto* in = m.GetBlock<const char* const*>(kLMsgBlockIn);
      if (!in) return 0;
      // Only a null pointer ends the array; an empty string adds a separator. A null array adds
      // nothing and still counts as handled.
      for (const char* const* text = *in; text && *text; ++text) AddChoice(*text);
      return kLMsgHandled;
    }
    case kLMsgHasFilledList:
      m.PutBool(dropDown.filledHandle != 0);
      return kLMsgHandled;
    default:
      return LDrawnEdit::HandleMessage(m);
  }
}

int LDrawnComboBox::HandleEvent(LDrawnEvent e) {
  if (e.id == kLEvDropDownClosed) {
    dropDown.Close();
    Invalidate();
    NotifyCommand();
    return kLMsgHandled;
  }
  // Reads pressed before the edit handles the release, which may clear it.
  if (e.id == kLEvMouseUp && pressed && enabled) OpenDropDown();
  return LDrawnEdit::HandleEvent(e);
}
