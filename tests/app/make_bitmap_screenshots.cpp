// A picture of the bitmap instruments for the documentation:
//   make_bitmap_screenshots <folder>
// writes bitmap_instruments.png: the built-in picture sets beside a set of the user's own
// (drawn here), in run mode.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <string>

#include "uFileHandling.h"
#include "uInit.h"
#include "uMXBmpButton.h"
#include "uMXBmpSlider.h"
#include "uMXBmpSwitch.h"
#include "uMain.h"
#include "uRunSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"

namespace {
// A round lamp-button picture of the user's set.
std::string userPicture(const QTemporaryDir& dir, const char* name, QColor face, int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels; clearing them first keeps the corners outside the disc
  // transparent.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(40, 40, 40));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
  QRadialGradient g(QPointF(w * 0.4, h * 0.35), w * 0.5);
  g.setColorAt(0, face.lighter(160));
  g.setColorAt(1, face);
  p.setBrush(g);
  // Inset by 6 against the dark disc's 1, so a 5 pixel rim stays visible: at 90 x 90 the disc is
  // 88 wide and the face 78.
  p.drawEllipse(QRectF(6, 6, w - 12, h - 12));
  p.end();
  const QString path = dir.filePath(QString::fromLatin1(name));
  img.save(path);
  return path.toStdString();
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // QApplication has already taken Qt's own options out of argc, so only the folder may be left.
  // Exit code 2 means a wrong call, 1 a failed step.
  if (argc != 2) {
    std::fputs("usage: make_bitmap_screenshots <folder>\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("bitmaps.telo"));
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return 1;
  f.write(
      "MXGENERAL\nversion \"V1.1\"\nMXSHEET\nname \"Bitmaps\"\n"
      "MXBMPBUTTON\ndenom \"Pumpe\"\nsource \"#5\"\nposition x=20 y=20\n"
      "MXBmpSwitch\ndenom \"Licht\"\nsource \"#6\"\nshowDenom true\nposition x=140 y=20\n"
      "MXBmpSlider\ndenom \"Drehzahl\"\nsource \"#7\"\nposition x=220 y=20\n"
      "MXBmpSlider\ndenom \"Lüfter\"\nsource \"#9\"\norientation horz\nposition x=320 y=20\n"
      "MXBMPBUTTON\ndenom \"Not-Aus\"\nsource \"#8\"\nposition x=20 y=140\n");
  // Closing flushes the buffered text, which OpenFile then reads back by name.
  f.close();

  TMainForm form;
  FirstInit(form, {});
  form.resize(974, 509);
  form.show();
  QApplication::processEvents();
  if (!FileHandling->OpenFile(file)) return 1;
  QTest::qWait(200);
  TMXBmpButton* user = nullptr;
  TMXBmpSlider* slider = nullptr;
  // The last match wins. The Vertical test passes over a horizontal slider, such as the one
  // written with "orientation horz".
  for (TMXElement* e : CurrSheet->ElementList) {
    if (auto* b = dynamic_cast<TMXBmpButton*>(e); b && b->Denom == "Not-Aus") user = b;
    if (auto* s = dynamic_cast<TMXBmpSlider*>(e); s && s->Vertical) slider = s;
  }
  if (!user || !slider) return 1;
  user->SetFile(userPicture(dir, "up.png", QColor(200, 30, 30), 90, 90), TMXBmpButton::stUp);
  user->SetFile(userPicture(dir, "down.png", QColor(120, 10, 10), 90, 90), TMXBmpButton::stDown);
  TFontDesc font = user->GetFont();
  // All three colour bytes are full, so this is white in either byte order.
  font.Color = 0x00FFFFFF;
  user->SetFont(font);

  form.SetMode<TRunView>();
  // The fraction is written straight to the field, so PlaceHandle follows to bring the handle to
  // 60 % of its travel.
  slider->Fraction = 0.6;
  slider->PlaceHandle();
  QTest::qWait(200);
  // The result is kept rather than returned at once, so that the window is closed and FinalFree
  // runs even when saving fails.
  const bool ok = form.grab().save(out.filePath(QStringLiteral("bitmap_instruments.png")));
  form.CloseWithoutAsking = true;
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
