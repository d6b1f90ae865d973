#pragma once

#include <QCoreApplication>
#include <QString>

#include <string>
#include <vector>

#include "uMXClass.h"

class QWidget;

// The push button's modes and what each sends, shared by every class that offers them (the
// button, the bitmap button, and with a position digit the bitmap switch). Main thread.

// "Name =>Ausgang", "Name", "=>Ausgang" or nothing, by the two "zeigen" boxes.
std::string ButtonCaptionText(const std::string& denom, const std::string& source, bool showDenom,
                              bool showSource);

// Sends `value` by the send rule; a value that cannot travel as one command (a free text with
// ";" or "#") is refused before the send: `field` flashes and the red bar runs.
void SendOrRefuse(TMXAnimElement& e, const std::string& value, QWidget* field);

// The push-button modes: 0 sends "F1" on a click, 1 "F1" on press and "F0" on release, 2
// "S" + free text and 3 "F" + free number on a click.
enum TButtonMode { bmStandard = 0, bmDoubleNotify = 1, bmFreeText = 2, bmFreeNumber = 3 };
void ButtonClickSend(TMXAnimElement& e, int mode, const std::string& freeText, double freeNumber,
                     QWidget* field);
void ButtonPressSend(TMXAnimElement& e, int mode, bool down);

// The modes that send the free text and the free number: "freeText" and "freeNumber" are
// written only in them. One per class.
struct TFreeKeys {
  int TextMode;
  int NumberMode;
};

struct TModeAccess {
  TRowAccess Mode, FreeText, FreeNumber;
};

// The three keys, in file order, for a class whose mode field is `mode` and whose free text
// and number are `FreeText` and `FreeNumber`; a mode outside the words is ignored.
template <class T>
TModeAccess DescribeModes(TMXDescriber<T>& d, int T::*mode, std::vector<std::string> words,
                          TFreeKeys& keys) {
  const int count = static_cast<int>(words.size());
  TModeAccess a;
  a.Mode = d.Enum("mode", std::move(words), mode, [mode, count](T& e, int32_t m) {
    if (m >= 0 && m < count) e.*mode = m;
  });
  a.FreeText =
      d.String("freeText", &T::FreeText, [](T& e, const std::string& v) { e.FreeText = v; });
  d.WrittenWhen([mode, m = keys.TextMode](const T& e) { return e.*mode == m; });
  a.FreeNumber = d.Real("freeNumber", &T::FreeNumber, [](T& e, double v) { e.FreeNumber = v; });
  d.WrittenWhen([mode, m = keys.NumberMode](const T& e) { return e.*mode == m; });
  return a;
}

// The "Modus" row with `items`, then "Ausgabetext (S):" and "Ausgabewert (F):", each shown
// only in its mode.
template <class T>
void ModeRows(TMXDescriber<T>& d, const TModeAccess& a, int T::*mode,
              const std::vector<QString>& items, const TFreeKeys& keys) {
  const char* ctx = "TMXButton";
  TListingRow& row =
      d.Row(TRowKind::Auswahlbox, QCoreApplication::translate(ctx, "Modus"), {a.Mode});
  for (const QString& s : items) row.Items.push_back(s.toStdString());
  row.RefreshPage = true;
  const int textMode = keys.TextMode;
  const int numberMode = keys.NumberMode;
  d.Row(TRowKind::Zeichenfeld, QCoreApplication::translate(ctx, "Ausgabetext (S):"), {a.FreeText})
      .Visible = [mode, textMode](const TListingTarget& e) {
    return static_cast<const T&>(e).*mode == textMode;
  };
  d.Row(TRowKind::RealFeld, QCoreApplication::translate(ctx, "Ausgabewert (F):"), {a.FreeNumber})
      .Visible = [mode, numberMode](const TListingTarget& e) {
    return static_cast<const T&>(e).*mode == numberMode;
  };
}

// The rows that close a sender's page: "Sendeanimation", then the font and the frame.
template <class T>
void SenderTailRows(TMXDescriber<T>& d, const TRowAccess& showAnim, const TRowAccess& font,
                    const TRowAccess& frameColor, const TRowAccess& frameWidth) {
  const char* ctx = "TMXButton";
  d.Line();
  d.Row(TRowKind::AuswahlFeld, QCoreApplication::translate(ctx, "Sendeanimation"), {showAnim},
        QCoreApplication::translate(ctx, "zeigen"));
  d.Line();
  d.Row(TRowKind::Font, QCoreApplication::translate(ctx, "Schriftart"), {font});
  d.Row(TRowKind::Farbe, QCoreApplication::translate(ctx, "Rahmenfarbe"), {frameColor});
  d.Row(TRowKind::IntFeld, QCoreApplication::translate(ctx, "Rahmenbreite"), {frameWidth});
  d.Line();
}
