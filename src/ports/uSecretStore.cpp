#include "uSecretStore.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#else
#include <QFile>
#endif

#include "uPortTrace.h"

namespace {

using TKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;
using SecretStore::KeyFileName;

std::mutex storeLock;  // guards everything below
std::string keyFolderOverride;
bool keyFolderReadOnly = false;
bool keyLoaded = false;
std::string loadedFolder;
TKey key{};

// The stored forms handed out lately. Sealing uses a fresh nonce, so without these an
// unchanged project would save to a new text every time and always look modified. In memory
// only, and forgotten with the key.
struct TRecentSecret {
  std::string plain, stored;
};
constexpr size_t MaxRecent = 16;
std::vector<TRecentSecret> recent;  // oldest first

void wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

void forgetRecent() {
  for (TRecentSecret& r : recent) wipe(r.plain);
  recent.clear();
}

std::string defaultFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (base + QStringLiteral("/telorin")).toStdString();
}

std::string folderLocked() {
  return keyFolderOverride.empty() ? defaultFolder() : keyFolderOverride;
}

void forgetKey() {
  forgetRecent();
  sodium_memzero(key.data(), key.size());
  keyLoaded = false;
  loadedFolder.clear();
}

#ifndef _WIN32
bool readKeyFile(const std::string& path, TKey& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(out.size());
  if (ok && (st.st_mode & 077) && !keyFolderReadOnly) (void)::fchmod(fd, 0600);  // widened
  if (ok) ok = ::read(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
  ::close(fd);
  if (!ok) qCWarning(lcPorts) << "secret key file is damaged:" << path.c_str();
  return ok;
}

// Creates the key file only if there is none, so two programs starting at once agree.
bool createKeyFile(const std::string& path, TKey& out) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST && readKeyFile(path, out);
  randombytes_buf(out.data(), out.size());
  const bool ok =
      ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) ::unlink(path.c_str());
  return ok;
}
#else
bool readKeyFile(const std::string& path, TKey& out) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly) || f.size() != static_cast<qint64>(out.size())) return false;
  return f.read(reinterpret_cast<char*>(out.data()), out.size()) == static_cast<qint64>(out.size());
}

bool createKeyFile(const std::string& path, TKey& out) {
  QFile f(QString::fromStdString(path));
  if (f.exists()) return readKeyFile(path, out);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return readKeyFile(path, out);
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  randombytes_buf(out.data(), out.size());
  const bool ok = f.write(reinterpret_cast<const char*>(out.data()), out.size()) ==
                  static_cast<qint64>(out.size());
  f.close();
  if (!ok) f.remove();
  return ok;
}
#endif

// Loads the key of the current folder, creating it when asked. Holds storeLock.
bool haveKey(bool create) {
  if (sodium_init() < 0) return false;
  const std::string folder = folderLocked();
  if (keyLoaded && loadedFolder == folder) return true;
  forgetKey();
  const std::string path = folder + "/" + std::string(KeyFileName);
  TKey k{};
  bool ok = readKeyFile(path, k);
  if (!ok && create && !keyFolderReadOnly) {
    if (!QDir().mkpath(QString::fromStdString(folder))) {
      qCWarning(lcPorts) << "cannot create the folder for the secret key:" << folder.c_str();
      return false;
    }
    ok = createKeyFile(path, k);
    if (!ok) qCWarning(lcPorts) << "cannot create the secret key file in" << folder.c_str();
  }
  if (!ok) return false;
  key = k;
  sodium_memzero(k.data(), k.size());
  keyLoaded = true;
  loadedFolder = folder;
  return true;
}

}  // namespace

namespace SecretStore {

void SetKeyFolder(std::string folder, bool readOnly) {
  std::lock_guard l(storeLock);
  keyFolderOverride = std::move(folder);
  keyFolderReadOnly = readOnly && !keyFolderOverride.empty();
  forgetKey();
}

bool ExportKey(const std::string& path, std::string& error) {
  std::lock_guard l(storeLock);
  if (!haveKey(true)) {
    error = "there is no key and none could be made in " + folderLocked();
    return false;
  }
#ifndef _WIN32
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Whatever the umask: the owner only.
  bool ok = ::fchmod(fd, 0600) == 0 &&
            ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
            ::fsync(fd) == 0;
  if (!ok) error = path + ": " + std::strerror(errno);
  ::close(fd);
  if (!ok) ::unlink(path.c_str());
  return ok;
#else
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    error = path + ": " + f.errorString().toStdString();
    return false;
  }
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const bool ok = f.write(reinterpret_cast<const char*>(key.data()), key.size()) ==
                  static_cast<qint64>(key.size());
  if (!ok) error = path + ": " + f.errorString().toStdString();
  f.close();
  if (!ok) f.remove();
  return ok;
#endif
}

std::string KeyFolder() {
  std::lock_guard l(storeLock);
  return folderLocked();
}

std::string Protect(std::string_view plain) {
  if (plain.empty()) return {};
  std::lock_guard l(storeLock);
  if (!haveKey(true)) {
    qCWarning(lcPorts) << "a password could not be protected and is not stored";
    return {};
  }
  const auto known = std::find_if(recent.begin(), recent.end(),
                                  [plain](const TRecentSecret& r) { return r.plain == plain; });
  if (known != recent.end()) {
    std::rotate(known, known + 1, recent.end());
    return recent.back().stored;
  }
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    plain.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key.data());
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_encoded_len(sealed.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), variant);
  text.resize(text.size() - 1);  // the encoder's terminating zero
  if (recent.size() >= MaxRecent) {
    wipe(recent.front().plain);
    recent.erase(recent.begin());
  }
  recent.push_back({std::string(plain), std::string(Prefix) + text});
  return recent.back().stored;
}

std::string Reveal(std::string_view stored, bool* ok) {
  if (ok) *ok = true;
  if (stored.substr(0, Prefix.size()) != Prefix) return std::string(stored);
  const std::string_view text = stored.substr(Prefix.size());
  std::lock_guard l(storeLock);
  auto fail = [ok](const char* why) {
    if (ok) *ok = false;
    // The caller says so in the user's language, where the user sees it.
    qCDebug(lcPorts) << "a stored password cannot be read:" << why;
    return std::string();
  };
  if (text.empty()) return fail("damaged value");
  if (!haveKey(false)) return fail("no secret key in this user's configuration");
  std::vector<unsigned char> sealed(text.size());
  size_t len = 0;
  if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return fail("damaged value");
  const size_t plainLen = len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  std::string plain(plainLen, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 sealed.data() + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, sealed.data(), key.data()) != 0)
    return fail("sealed with another key");
  return plain;
}

}  // namespace SecretStore
