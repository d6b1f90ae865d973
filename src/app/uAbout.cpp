#include "uAbout.h"

#include <QCoreApplication>

#include <curl/curlver.h>
#include <gettext-po.h>
#include <mosquitto.h>
#include <openssl/opensslv.h>
#include <sodium/version.h>
#include "uQCustomPlot.h"

namespace {

QString tr(const char* text) {
  return QCoreApplication::translate("TAbout", text);
}

// The versions the program was built against, as the packages that carry them are named.
QString hexVersion(unsigned v) {
  return QStringLiteral("%1.%2.%3").arg((v >> 16) & 0xff).arg((v >> 8) & 0xff).arg(v & 0xff);
}

}  // namespace

QString AboutBoxText() {
  const QString nl = QStringLiteral("\n");
  QString t = QStringLiteral("Telorin") + nl;
  t += tr("Version: ") + QCoreApplication::applicationVersion() + nl;
  t += tr("Datum: ") + QStringLiteral(__DATE__) + nl;
  t += tr("Lizenz: GNU GPL, Version 3 oder neuer (GPL-3.0-or-later)") + nl + nl;
  t += tr("Verwendete Bibliotheken:") + nl;
  t += QStringLiteral("  Qt %1 (LGPL-3.0)").arg(QString::fromLatin1(qVersion())) + nl;
  t += QStringLiteral("  QCustomPlot %1 (GPL-3.0)").arg(QStringLiteral(QCUSTOMPLOT_VERSION_STR)) +
       nl;
  t += QStringLiteral("  libcurl %1 (curl)").arg(QStringLiteral(LIBCURL_VERSION)) + nl;
  t += QStringLiteral("  libsodium %1 (ISC)").arg(QStringLiteral(SODIUM_VERSION_STRING)) + nl;
  t += QStringLiteral("  libmosquitto %1.%2.%3 (EPL-2.0 / EDL-1.0)")
           .arg(LIBMOSQUITTO_MAJOR)
           .arg(LIBMOSQUITTO_MINOR)
           .arg(LIBMOSQUITTO_REVISION) +
       nl;
  // Through libcurl and libmosquitto (TLS).
  t += QStringLiteral("  OpenSSL %1 (Apache-2.0)").arg(QStringLiteral(OPENSSL_VERSION_STR)) + nl;
  t += QStringLiteral("  libgettextpo %1 (GPL-3.0)").arg(hexVersion(LIBGETTEXTPO_VERSION));
  return t;
}
