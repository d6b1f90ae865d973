#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

// The gradient push button of the ribbon and of the property editor. Painted entirely by
// itself; main thread only.
class TRibbonButton : public QWidget {
  Q_OBJECT

 public:
  struct TColorSet {
    QColor Top, Bottom, Frame;
  };
  static const TColorSet NormalSet;
  static const TColorSet HoverSet;
  static const TColorSet PressedSet;
  static const QColor FocusFrame;

  explicit TRibbonButton(QWidget* parent = nullptr);

  // Each component is trunc(f * a + (1 - f) * b), f clamped to 0..1.
  static QColor Mix(const QColor& a, const QColor& b, double f);

  const QPixmap& Picture() const { return FPicture; }
  void SetPicture(const QPixmap& picture);
  // The picture colour drawn as transparent; an invalid colour keys nothing.
  QColor Alpha() const { return FAlpha; }
  void SetAlpha(const QColor& alpha);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& caption);

  // Layout of picture and caption. Set them before the button is shown (or call update()).
  // AlignHorz: picture at PicLeft, caption beside it at TextLeft (or centred with
  // TextCentreAligned), vertically centred. Otherwise picture centred at PicTop, caption
  // centred at TextTop.
  int TextLeft = 30;
  int TextTop = 30;
  int PicLeft = 1;
  int PicTop = 1;
  bool AlignHorz = true;
  bool TextCentreAligned = false;

  // Any click, by mouse or by the Enter key: takes the keyboard focus, then OnClick.
  void Click();

  bool IsPressed() const { return Pressed; }
  bool IsHover() const { return Hover; }
  bool IsKeyHeld() const { return KeyHeld; }

 Q_SIGNALS:
  void OnClick();
  void OnMouseDown(Qt::MouseButton button, QPoint pos);
  void OnMouseUp(Qt::MouseButton button, QPoint pos);
  void OnMouseMove(QPoint pos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void UseSet(const TColorSet& set);
  void MouseEnter();
  void MouseLeave();
  void RebuildImage();

  QColor CurTop, CurBottom, CurFrame;
  QImage Image;          // Picture with Alpha keyed out
  QImage DisabledImage;  // Image as drawn while disabled
  bool Pressed = false;  // mouse button held on the button
  bool Hover = false;    // mouse over the button
  bool KeyHeld = false;  // Enter held while focused

  QPixmap FPicture;
  QColor FAlpha;
  QString FCaption;
};
