// The toolkit's one button view: push, cool (text and image), toggle, check
// box, radio, help and disclosure buttons are all LCocoaButtonImpl, told
// apart by the button type stored last. A click sends the ButtonUp command
// (the id unless changed), then the tag when it differs from both stored
// commands; a button with a ButtonDown command sends that on the press and
// its ButtonUp command on every release.
#pragma once

#include <QPushButton>
#include <cstdint>

#include "gui/window/window_types.h"

// The button types of the platform (the values stored and compared).
enum : uint64_t {
  kLButtonTypeMomentaryLight = 0,
  kLButtonTypePushOnPushOff = 1,
  kLButtonTypeCheckBox = 3,
  kLButtonTypeRadio = 4,
  kLButtonTypeOnOff = 6,
  kLButtonTypeMomentaryPushIn = 7,
};
// Bezel styles.
enum : int {
  kLBezelRounded = 1,
  kLBezelRegularSquare = 2,
  kLBezelDisclosure = 5,
  kLBezelShadowlessSquare = 6,
  kLBezelHelp = 9,
};

class LCocoaButtonImpl : public QPushButton {
 public:
  LCocoaButtonImpl(const LPointRect& frame, LWindow* window, QWidget* parent);

  LWindow* lkitWindow() const { return m_window; }
  // tag = id; the ButtonUp command = id.
  void setID(int32_t id);
  void setCommandUp(int32_t command);
  virtual void setCommandDown(int32_t command);
  void setText(const char* text);
  // At most 260 bytes including the terminator.
  void getText(char* out) const;

  void setButtonTypeInt(uint64_t type);
  uint64_t buttonType() const { return m_buttonType; }
  int bezelStyle() const { return m_bezel; }
  void setBezelStyle(int bezel);
  void setTypeCheckBox();
  void setTypeCheckButton();
  void setTypeCoolButton();
  void setTypePushButton();
  void setTypeRadioButton();
  void setTypeHelpButton();
  void setTypeDisclosureTriangle();
  bool isTypeCheckBox() const { return m_buttonType == kLButtonTypeCheckBox; }
  bool isTypeCheckButton() const { return m_buttonType == kLButtonTypePushOnPushOff; }
  bool isTypeCoolButton() const { return m_buttonType == kLButtonTypeMomentaryPushIn; }
  bool isTypePushButton() const { return m_buttonType == kLButtonTypeMomentaryLight && m_bezel == kLBezelRounded; }
  bool isTypeRadioButton() const { return m_buttonType == kLButtonTypeRadio; }
  bool isTypeHelpButton() const;
  bool isTypeDisclosureTriangle() const { return m_buttonType == kLButtonTypeOnOff && m_bezel == kLBezelDisclosure; }

  // Check state: 0 off, 1 on, -1 mixed.
  int state() const { return m_state; }
  void setState(int state);
  // 0 no image, 1 image only, 2 image left of the text, 3 right of the
  // text, 5 above the text.
  void setImagePosition(int position) { m_imagePosition = position; }
  int imagePosition() const { return m_imagePosition; }
  void setTextAlignmentLeft();
  void setTextColor(const QColor& colour);
  void updateCheckTypeTextColor();

  // The radio group view the button belongs to (null: none).
  QWidget* radioButtonGroup() const { return m_radioGroup; }
  void setRadioButtonGroup(QWidget* group) { m_radioGroup = group; }
  bool isDown() const { return m_down && isTypeCheckButton(); }
  void setDown(bool down) { m_down = down; }

  void sendCommandUp();
  void sendCommandDown();
  void handleClick();

  QSize sizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}
  // A press in the button's own zone (drop-down buttons keep their arrow).
  virtual bool handlePress(QMouseEvent* event);

  LWindow* m_window = nullptr;

 private:
  void UpdateInsetKind();

  uint64_t m_buttonType = kLButtonTypeMomentaryLight;
  int m_bezel = kLBezelRounded;
  int m_state = 0;
  int m_imagePosition = 0;
  bool m_clickHandled = false;
  bool m_down = false;
  bool m_pressedHere = false;
  QWidget* m_radioGroup = nullptr;
};

// A cool button with a drop-down arrow zone (the rightmost 20 points) that
// sends a command of its own.
class LCocoaButtonDropDownImpl : public LCocoaButtonImpl {
 public:
  LCocoaButtonDropDownImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  void setDropDownCommand(int32_t command);
  void setCommandDown(int32_t command) override { setDropDownCommand(command); }
  int32_t dropDownCommand() const { return m_dropDownCommand; }
  bool isArrowClicked() const { return m_arrowClicked; }

 protected:
  bool handlePress(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int32_t m_dropDownCommand = -1;
  bool m_arrowClicked = false;
};
