#include "uSecretStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>

#include <string>

#include "uURLPort.h"

namespace {

class SecretStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    SecretStore::SetKeyFolder(folder("me"));
  }
  void TearDown() override { SecretStore::SetKeyFolder({}); }
  std::string folder(const char* user) {
    return home.path().toStdString() + "/" + user + "/telorin";
  }

  QTemporaryDir home;
};

TEST_F(SecretStoreTest, ProtectedFormOpensOnlyWithTheUsersKey) {
  const std::string secret = "pässwörd;#1F1;";
  const std::string stored = SecretStore::Protect(secret);
  EXPECT_EQ(stored.rfind("enc1:", 0), 0u);
  EXPECT_EQ(stored.find("pässwörd"), std::string::npos);

  // The key was made on first use, for the user alone.
  struct stat st {};
  ASSERT_EQ(stat((folder("me") + "/secret.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  bool ok = false;
  EXPECT_EQ(SecretStore::Reveal(stored, &ok), secret);
  EXPECT_TRUE(ok);

  // Someone else's configuration: no key at all, then a key of their own.
  SecretStore::SetKeyFolder(folder("other"));
  EXPECT_EQ(SecretStore::Reveal(stored, &ok), "");
  EXPECT_FALSE(ok);
  SecretStore::Protect("theirs");
  EXPECT_EQ(SecretStore::Reveal(stored, &ok), "");
  EXPECT_FALSE(ok);

  SecretStore::SetKeyFolder(folder("me"));
  EXPECT_EQ(SecretStore::Reveal(stored, &ok), secret);
}

// The service runs as a user of its own: it gets the key that sealed the window's passwords as
// a credential, exported by that user, and never makes a key where its credentials lie.
TEST_F(SecretStoreTest, AServiceOpensWithTheExportedKeyAndMakesNoneOfItsOwn) {
  const std::string stored = SecretStore::Protect("geheim");
  const std::string credentials = home.path().toStdString() + "/credentials";
  const std::string exported = credentials + "/secret.key";
  ASSERT_EQ(mkdir(credentials.c_str(), 0700), 0);
  std::string error;
  ASSERT_TRUE(SecretStore::ExportKey(exported, error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(exported.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing file is not replaced.
  EXPECT_FALSE(SecretStore::ExportKey(exported, error));
  EXPECT_NE(error.find("exists"), std::string::npos) << error;

  SecretStore::SetKeyFolder(credentials, true);
  bool ok = false;
  EXPECT_EQ(SecretStore::Reveal(stored, &ok), "geheim");
  EXPECT_TRUE(ok);

  const std::string empty = home.path().toStdString() + "/no-credentials";
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  SecretStore::SetKeyFolder(empty, true);
  EXPECT_EQ(SecretStore::Reveal(stored, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(SecretStore::Protect("neu"), "");
  EXPECT_NE(stat((empty + "/secret.key").c_str(), &st), 0);
}

// Saving an unchanged project twice must give the same text, or it would always look modified.
TEST_F(SecretStoreTest, SameSecretKeepsItsStoredFormWithinARun) {
  const std::string a = SecretStore::Protect("alpha");
  EXPECT_NE(SecretStore::Protect("beta"), a);
  for (int i = 0; i < 40; ++i) SecretStore::Protect(i % 2 ? "beta" : "alpha");
  EXPECT_EQ(SecretStore::Protect("alpha"), a);

  // Still fresh nonces underneath: the same secret under another key, and after many other
  // secrets have pushed it out of memory, gets a new sealed form that still opens.
  for (int i = 0; i < 64; ++i) SecretStore::Protect("other " + std::to_string(i));
  const std::string again = SecretStore::Protect("alpha");
  EXPECT_NE(again, a);
  EXPECT_EQ(SecretStore::Reveal(again), "alpha");
  EXPECT_EQ(SecretStore::Reveal(a), "alpha");
  SecretStore::SetKeyFolder(folder("other"));
  const std::string theirs = SecretStore::Protect("alpha");
  EXPECT_NE(theirs, again);
  EXPECT_EQ(SecretStore::Reveal(theirs), "alpha");

  TURLPort port;
  port.Password = "hunter2";
  EXPECT_EQ(port.StoredPassword(), port.StoredPassword());
}

TEST_F(SecretStoreTest, PlainEmptyAndDamagedValues) {
  struct Case {
    std::string stored, revealed;
    bool ok;
  } cases[] = {
      {"", "", true},           {"plain older value", "plain older value", true},
      {"enc1:", "", false},     {"enc1:not base64 !!", "", false},
      {"enc1:AAAA", "", false},
  };
  SecretStore::Protect("x");  // a key exists, so only the value can be at fault
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    bool ok = !c.ok;
    EXPECT_EQ(SecretStore::Reveal(c.stored, &ok), c.revealed);
    EXPECT_EQ(ok, c.ok);
  }
  EXPECT_EQ(SecretStore::Protect(""), "");
  // A tampered value does not open.
  std::string stored = SecretStore::Protect("secret");
  char& c = stored[stored.size() / 2];
  c = c == 'A' ? 'B' : 'A';
  bool ok = true;
  EXPECT_EQ(SecretStore::Reveal(stored, &ok), "");
  EXPECT_FALSE(ok);
}

TEST_F(SecretStoreTest, URLPortKeepsThePasswordProtected) {
  TURLPort port;
  port.Password = "hunter2";
  const std::string stored = port.StoredPassword();
  EXPECT_EQ(stored.find("hunter2"), std::string::npos);
  TURLPort loaded;
  loaded.SetStoredPassword(stored);
  EXPECT_EQ(loaded.Password, "hunter2");
  loaded.SetStoredPassword("old plain");
  EXPECT_EQ(loaded.Password, "old plain");
}

}  // namespace
