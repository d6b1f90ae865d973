/*
 * Calls fsync on the file's parent folder, because a rename changes the directory entry, which
 * syncing the file itself need not cover; failures go unreported.
 */
#include "uFileSync.h"

#include <QFileInfo>
#include <QString>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

void SyncFolderOf(const std::string& fileName) {
#if defined(Q_OS_UNIX)
  const QByteArray folder =
      QFileInfo(QString::fromStdString(fileName)).absolutePath().toLocal8Bit();
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  (void)fileName;
#endif
}
