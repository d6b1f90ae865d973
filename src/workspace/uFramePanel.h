#pragma once

#include <QColor>
#include <QWidget>

// A panel with a double outline (grey outside, white inside) around its Color; the bar that
// holds the property editor's "Zurück" button. Main thread only.
class TFramePanel : public QWidget {
  Q_OBJECT

 public:
  static const QColor OuterFrame;

  explicit TFramePanel(QWidget* parent = nullptr);

  QColor Color() const { return FColor; }
  void SetColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor FColor;
};
