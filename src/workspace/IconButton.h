#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

// The small square picture button of the quick-access bar and of the full-window and
// full-screen bars. A flat panel that lights up under the mouse; main thread only.
class TIconButton : public QWidget {
  Q_OBJECT

 public:
  static const QColor HoverColor;
  static const QColor PressedColor;  // while the mouse button is held

  explicit TIconButton(QWidget* parent = nullptr);

  const QPixmap& Picture() const { return FPicture; }
  void SetPicture(const QPixmap& picture);
  QColor Alpha() const { return FAlpha; }  // picture colour drawn as transparent; silver
  void SetAlpha(const QColor& alpha);
  QColor Color() const { return FColor; }  // the panel colour
  void SetColor(const QColor& color);

  bool IsLowered() const { return Lowered; }

 Q_SIGNALS:
  void OnClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void MouseEnter();
  void MouseLeave();
  void RebuildImage();

  QColor RestColor;  // the colour before the mouse entered
  QColor DownColor;  // the colour before the mouse went down
  QImage Image;      // the picture stretched to (width - 2) x (height - 2), Alpha keyed out
  bool Hover = false;
  bool Lowered = false;  // outer bevel while pressed

  QPixmap FPicture;
  QColor FAlpha{192, 192, 192};
  QColor FColor;
};
