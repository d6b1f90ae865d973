#include "uCopyPaste.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

const QString TCopyPaste::Format = QStringLiteral("CF_MXELEMENT");

void TCopyPaste::Copy(uint32_t ref) {
  ElementStream.resize(4);
  for (int i = 0; i < 4; ++i) ElementStream[i] = static_cast<char>((ref >> (8 * i)) & 0xFF);
  auto* data = new QMimeData;
  data->setData(Format, ElementStream);
  QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it
}

uint32_t TCopyPaste::Paste(bool& ok) {
  ok = false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasFormat(Format)) return 0;
  ElementStream = data->data(Format);
  if (ElementStream.size() < 4) return 0;
  uint32_t ref = 0;
  for (int i = 0; i < 4; ++i)
    ref |= static_cast<uint32_t>(static_cast<unsigned char>(ElementStream[i])) << (8 * i);
  ok = true;
  return ref;
}
