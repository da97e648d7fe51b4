// Certificate stores as folders: a user store under XDG_DATA_HOME keeps
// certificates and 0600 key files; ROOT is the system CA folder and anchors
// the system's own certificates.
#include "PkiFixture.h"

#include "netlib/base/StringBuffer.h"
#include "netlib/pki/CertStore.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/RsaKeyFormats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace pkitest;

TEST(CertStore, UserStoreKeepsCertificatesAndPrivateKeys)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    qbtest::TempDir home;
    const char *old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    CertStore my;
    ASSERT_TRUE(my.openUser("MY"));
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    if (!old)
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(my.folder(), home / "quenbrook/certs/MY");
    EXPECT_FALSE(CertStore().openUser("../MY"));

    const std::string cert = derOfFile(f.path("cert.pem"));
    const std::string key = derOfFile(f.path("key8.pem"));
    EXPECT_TRUE(my.certificates().empty());
    ASSERT_TRUE(my.addCertificate(cert));
    EXPECT_FALSE(my.addCertificate("not a certificate"));
    ASSERT_TRUE(my.addPrivateKey(cert, key));
    ASSERT_EQ(my.certificates().size(), 1u);
    EXPECT_EQ(my.certificates()[0], cert);
    EXPECT_EQ(my.findBySubjectCn("test.example").size(), 1u);
    EXPECT_TRUE(my.findBySubjectCn("other").empty());
    std::string back;
    ASSERT_TRUE(my.privateKey(cert, back));
    EXPECT_EQ(back, key);
    // The key file is the user's alone, whatever the umask.
    bool found = false;
    for (auto &e : std::filesystem::directory_iterator(my.folder()))
        if (e.path().extension() == ".key") {
            struct stat st {};
            ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST(CertStore, RootIsTheSystemCaFolderAndAnchorsItsCertificates)
{
    CertStore root;
    ASSERT_TRUE(root.openMachine("ROOT"));
    EXPECT_TRUE(root.readOnly());
    auto certs = root.certificates();
    ASSERT_GE(certs.size(), 20u) << "install ca-certificates";
    EXPECT_FALSE(root.addCertificate(certs[0]));
    ChainVerifier v;
    root.trustAll(v);
    // A system root verifies unless it has expired: judged by openssl.
    for (const std::string &path : caSample(5)) {
        SCOPED_TRACE(path);
        bool opensslOk = sh("openssl verify -CApath /etc/ssl/certs " + qbtest::shellQuote(path));
        EXPECT_EQ(v.verify(derOfFile(path)).empty(), opensslOk);
    }
}

TEST(CertStore, AFileChangedOnDiskIsReadAgain)
{
    // Listing keeps what it parsed per file; every kind of change must show.
    const std::vector<std::string> two = caSample(2);
    ASSERT_EQ(two.size(), 2u) << "install ca-certificates";
    const std::string pemA = qbtest::readFile(two[0]), pemB = qbtest::readFile(two[1]);
    const std::string derA = derOfFile(two[0]), derB = derOfFile(two[1]);
    qbtest::TempDir dir;
    const std::string file = dir / "one.pem";
    CertStore store;
    ASSERT_TRUE(store.openFolder(dir.path().string(), false));
    auto rewriteInPlace = [&](const std::string &bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    };
    using List = std::vector<std::string>;
    qbtest::writeFile(file, pemA);
    EXPECT_EQ(store.certificates(), List{derA});
    rewriteInPlace(pemB);
    EXPECT_EQ(store.certificates(), List{derB});
    rewriteInPlace(pemB + pemA);
    EXPECT_EQ(store.certificates(), (List{derB, derA}));
    // Replaced under the same name by a rename, as the store itself writes.
    qbtest::writeFile(dir / "new.tmp", pemA);
    std::filesystem::rename(dir / "new.tmp", file);
    EXPECT_EQ(store.certificates(), List{derA});
    // A second store over the same folder sees the same; a removed file is gone.
    CertStore again;
    ASSERT_TRUE(again.openFolder(dir.path().string(), true));
    EXPECT_EQ(again.certificates(), List{derA});
    std::filesystem::remove(file);
    EXPECT_TRUE(store.certificates().empty());
}
