// Chain verdicts judged by openssl verify on openssl-made chains, and the
// NIST PKITS signature, validity, basic-constraints and key-usage paths of
// python3-cryptography-vectors as a table.
#include "PkiTestUtil.h"

#include "netlib/pki/ChainVerifier.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

using namespace pkitest;

namespace {

// Builds small certificate chains with the openssl command line, then checks that ChainVerifier
// reaches the same verdict as openssl or as a fixed table. The tests share one lazily built folder
// through chainFiles, so each must check its ok flag before using the files. A chain test loads
// the anchors as trusted and the certificates in between as untrusted, then asks verify for a
// reason, where an empty string means the chain is valid. The last test takes the same files
// through the qbtool program and checks its exit code and printed text.
struct ChainFiles {
    qbtest::TempDir dir;
    bool ok = false;
    std::string path(const std::string &n) const { return dir / n; }
    std::string q(const std::string &n) const { return qbtest::shellQuote(path(n)); }
};

// Builds the files on the first call and hands out the same object afterwards, since making five
// RSA keys for each test would be slow. The folder lives in a static object, so it stays until the
// process ends, and files that one test adds are visible to later ones.
const ChainFiles &chainFiles()
{
    static ChainFiles f;
    static bool made = false;
    if (made)
        return f;
    // Set before the work starts: if an openssl step fails, ok stays false and later calls return
    // that failed result instead of running the commands again.
    made = true;
    // One file serves two uses: the root's req command reads it as its config, and x509 reads the
    // ca or leaf section as the extensions to add. The dn section can be empty because -subj gives
    // the name.
    qbtest::writeFile(f.path("ext.cnf"), "[req]\ndistinguished_name=dn\n[dn]\n[ca]\nbasicConstraints=critical,CA:TRUE\n"
                                         "keyUsage=critical,keyCertSign,cRLSign\n"
                                         "[leaf]\nbasicConstraints=critical,CA:FALSE\n"
                                         "keyUsage=critical,digitalSignature,keyEncipherment\n");
    auto key = [&](const std::string &n) {
        return sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + f.q(n + ".key"));
    };
    // name signed by issuer (its cert and key) with the extension section ext.
    auto issue = [&](const std::string &n, const std::string &issuer, const std::string &ext, int serial) {
        // Two steps: a request that carries the name and public key, then a certificate signed
        // with the issuer's key. The extensions come from ext.cnf at signing, not from the
        // request. The issuer's .pem and .key must already exist.
        return sh("openssl req -new -key " + f.q(n + ".key") + " -subj '/O=Quen Test/CN=" + n + "' -out " +
                  f.q(n + ".csr")) &&
               sh("openssl x509 -req -in " + f.q(n + ".csr") + " -CA " + f.q(issuer + ".pem") + " -CAkey " +
                  f.q(issuer + ".key") + " -set_serial " + std::to_string(serial) + " -days 30 -sha256 -extfile " +
                  f.q("ext.cnf") + " -extensions " + ext + " -out " + f.q(n + ".pem"));
    };
    // The order matters, as each issuer must be made before what it signs: root, inter, leaf,
    // leaf2. The && chain stops at the first failure. leaf2 is deliberately signed by leaf, which
    // has CA:FALSE, to give a chain with good signatures but an issuer that may not issue. self
    // stands outside the chain and is signed by its own key.
    f.ok = key("root") && key("inter") && key("leaf") && key("self") && key("leaf2") &&
           sh("openssl req -x509 -key " + f.q("root.key") + " -subj '/O=Quen Test/CN=root' -days 60 -sha256 " +
              "-extensions ca -config " + f.q("ext.cnf") + " -out " + f.q("root.pem")) &&
           issue("inter", "root", "ca", 2) && issue("leaf", "inter", "leaf", 3) && issue("leaf2", "leaf", "leaf", 4) &&
           sh("openssl req -x509 -key " + f.q("self.key") + " -subj '/O=Quen Test/CN=self' -days 30 -out " +
              f.q("self.pem"));
    if (f.ok) {
        // The leaf with one byte of its signature changed.
        sh("openssl x509 -in " + f.q("leaf.pem") + " -outform DER -out " + f.q("leaf.der"));
        std::string der = qbtest::readFile(f.path("leaf.der"));
        // A certificate ends with its signature value, 128 bytes for a 1024-bit RSA issuer, so the
        // fifth byte from the end lies inside it. Flipping one bit keeps all DER lengths intact:
        // the file still parses, and only the signature check can fail.
        der[der.size() - 5] ^= 0x01;
        qbtest::writeFile(f.path("badsig.der"), der);
        // Converted back to PEM because the verdict test passes its certificates to openssl verify
        // as PEM files. This also shows that openssl can still parse the changed certificate.
        f.ok = sh("openssl x509 -inform DER -in " + f.q("badsig.der") + " -out " + f.q("badsig.pem"));
    }
    return f;
}

// Returns the DER of the first certificate in the file, or an empty string if none is found.
std::string firstCert(const std::string &file)
{
    auto v = ChainVerifier::splitCertificates(qbtest::readFile(file));
    return v.empty() ? std::string() : v[0];
}

} // namespace

TEST(ChainJudge, VerdictsEqualOpensslVerify)
{
    const ChainFiles &f = chainFiles();
    ASSERT_TRUE(f.ok);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The longest lifetime above is the root's 60 days, so 400 days ahead is past the end of root,
    // inter and leaf alike.
    const int64_t later = now + 400LL * 86400; // every certificate expired
    // A null untrusted means that no intermediates are offered. reason is the exact text expected
    // from verify, and is empty for a valid chain.
    struct Case {
        const char *name, *cert, *untrusted;
        int64_t at;
        bool valid;
        const char *reason;
    } cases[] = {
        {"valid", "leaf.pem", "inter.pem", now, true, ""},
        {"expired", "leaf.pem", "inter.pem", later, false, "certificate has expired"},
        {"self-signed", "self.pem", "inter.pem", now, false, "self-signed certificate"},
        {"bad signature", "badsig.pem", "inter.pem", now, false, "certificate signature failure"},
        {"missing intermediate", "leaf.pem", nullptr, now, false, "unable to get local issuer certificate"},
        {"leaf as CA", "leaf2.pem", "inter+leaf.pem", now, false, "invalid CA certificate"},
        {"intermediate", "inter.pem", nullptr, now, true, ""},
    };
    // leaf2 needs both leaf and inter to reach the root. With both supplied, the chain is complete
    // and the refusal must come from leaf not being a CA, not from a missing issuer.
    qbtest::writeFile(f.path("inter+leaf.pem"),
                      qbtest::readFile(f.path("inter.pem")) + qbtest::readFile(f.path("leaf.pem")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // -attime makes openssl judge at the same second that verify receives below, so the
        // expired case needs neither a changed clock nor a second set of files.
        std::string cmd = "openssl verify -attime " + std::to_string(c.at) + " -CAfile " + f.q("root.pem");
        if (c.untrusted)
            cmd += " -untrusted " + f.q(c.untrusted);
        bool opensslOk = sh(cmd + " " + f.q(c.cert));
        // Checks the table itself against openssl first. A failure here points to the expectation
        // or the installed openssl, not to ChainVerifier.
        EXPECT_EQ(opensslOk, c.valid);

        ChainVerifier v;
        ASSERT_TRUE(v.addTrusted(firstCert(f.path("root.pem"))));
        if (c.untrusted) {
            // A file may hold several certificates, as inter+leaf.pem does, and each is added on
            // its own.
            for (auto &d : ChainVerifier::splitCertificates(qbtest::readFile(f.path(c.untrusted))))
                ASSERT_TRUE(v.addUntrusted(d));
        }
        std::string reason = v.verify(firstCert(f.path(c.cert)), c.at);
        EXPECT_EQ(reason.empty(), opensslOk) << reason;
        // Stricter than the line before: the wording must match too, so a chain refused for the
        // wrong reason also fails the test.
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(ChainJudge, UnreadableDateCountsAsExpired)
{
    const ChainFiles &f = chainFiles();
    ASSERT_TRUE(f.ok);
    std::string der = firstCert(f.path("self.pem"));
    // Turn the notAfter UTCTime's "Z" into a letter no parser accepts; the
    // signature breaks too, but the certificate is its own anchor here. The
    // times are found by their DER header (tag 0x17, 13 bytes): a random
    // serial number may hold a "Z" byte of its own.
    const std::string utcTime("\x17\x0d", 2);
    const size_t notBefore = der.find(utcTime);
    ASSERT_NE(notBefore, std::string::npos);
    // A UTCTime here takes 15 bytes, 2 of header and 13 of text, so the search resumes just after
    // notBefore. With notBefore at offset 100, notAfter is found at 115.
    const size_t notAfter = der.find(utcTime, notBefore + 15);
    ASSERT_NE(notAfter, std::string::npos);
    // Offset 14 is the last text byte: 2 header bytes plus 12 digits come before it. For a field
    // at 115 that is 129. The check guards against editing some other byte.
    ASSERT_EQ(der[notAfter + 14], 'Z');
    der[notAfter + 14] = 'Q';
    ChainVerifier v;
    ASSERT_TRUE(v.addTrusted(der));
    // Only some refusal is required, not a particular text. The altered certificate is both anchor
    // and subject, so being trusted must not excuse a date that cannot be read.
    EXPECT_NE(v.verify(der), "");
}

namespace {

// One row of the table: the test number, the chain below the common trust anchor, and whether it
// must be accepted.
struct PkitsCase {
    const char *test;
    std::vector<const char *> path; // from below the anchor down to the end entity
    bool valid;
};
} // namespace

TEST(ChainJudge, NistPkitsPaths)
{
    if (!std::filesystem::exists(kPkits + "TrustAnchorRootCertificate.crt"))
        GTEST_SKIP() << "python3-cryptography-vectors is not installed";
    const std::string pl6 = "pathLenConstraint6";
    // Without CRL checking the two cRLSign tests (4.7.4, 4.7.5) have valid paths.
    const PkitsCase cases[] = {
        {"4.1.1", {"GoodCACert", "ValidCertificatePathTest1EE"}, true},
        {"4.1.2", {"BadSignedCACert", "InvalidCASignatureTest2EE"}, false},
        {"4.1.3", {"GoodCACert", "InvalidEESignatureTest3EE"}, false},
        {"4.1.4", {"DSACACert", "ValidDSASignaturesTest4EE"}, true},
        {"4.1.5", {"DSACACert", "DSAParametersInheritedCACert", "ValidDSAParameterInheritanceTest5EE"}, true},
        {"4.1.6", {"DSACACert", "InvalidDSASignatureTest6EE"}, false},
        {"4.2.1", {"BadnotBeforeDateCACert", "InvalidCAnotBeforeDateTest1EE"}, false},
        {"4.2.2", {"GoodCACert", "InvalidEEnotBeforeDateTest2EE"}, false},
        {"4.2.3", {"GoodCACert", "Validpre2000UTCnotBeforeDateTest3EE"}, true},
        {"4.2.4", {"GoodCACert", "ValidGeneralizedTimenotBeforeDateTest4EE"}, true},
        {"4.2.5", {"BadnotAfterDateCACert", "InvalidCAnotAfterDateTest5EE"}, false},
        {"4.2.6", {"GoodCACert", "InvalidEEnotAfterDateTest6EE"}, false},
        {"4.2.7", {"GoodCACert", "Invalidpre2000UTCEEnotAfterDateTest7EE"}, false},
        {"4.2.8", {"GoodCACert", "ValidGeneralizedTimenotAfterDateTest8EE"}, true},
        {"4.6.1", {"MissingbasicConstraintsCACert", "InvalidMissingbasicConstraintsTest1EE"}, false},
        {"4.6.2", {"basicConstraintsCriticalcAFalseCACert", "InvalidcAFalseTest2EE"}, false},
        {"4.6.3", {"basicConstraintsNotCriticalcAFalseCACert", "InvalidcAFalseTest3EE"}, false},
        {"4.6.4", {"basicConstraintsNotCriticalCACert", "ValidbasicConstraintsNotCriticalTest4EE"}, true},
        {"4.6.5", {"pathLenConstraint0CACert", "pathLenConstraint0subCACert", "InvalidpathLenConstraintTest5EE"}, false},
        {"4.6.6", {"pathLenConstraint0CACert", "pathLenConstraint0subCACert", "InvalidpathLenConstraintTest6EE"}, false},
        {"4.6.7", {"pathLenConstraint0CACert", "ValidpathLenConstraintTest7EE"}, true},
        {"4.6.8", {"pathLenConstraint0CACert", "ValidpathLenConstraintTest8EE"}, true},
        {"4.6.9",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA0Cert", "pathLenConstraint6subsubCA00Cert",
          "InvalidpathLenConstraintTest9EE"},
         false},
        {"4.6.10",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA0Cert", "pathLenConstraint6subsubCA00Cert",
          "InvalidpathLenConstraintTest10EE"},
         false},
        {"4.6.11",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA1Cert", "pathLenConstraint6subsubCA11Cert",
          "pathLenConstraint6subsubsubCA11XCert", "InvalidpathLenConstraintTest11EE"},
         false},
        {"4.6.12",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA1Cert", "pathLenConstraint6subsubCA11Cert",
          "pathLenConstraint6subsubsubCA11XCert", "InvalidpathLenConstraintTest12EE"},
         false},
        {"4.6.13",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA4Cert", "pathLenConstraint6subsubCA41Cert",
          "pathLenConstraint6subsubsubCA41XCert", "ValidpathLenConstraintTest13EE"},
         true},
        {"4.6.14",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA4Cert", "pathLenConstraint6subsubCA41Cert",
          "pathLenConstraint6subsubsubCA41XCert", "ValidpathLenConstraintTest14EE"},
         true},
        {"4.6.15",
         {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert", "ValidSelfIssuedpathLenConstraintTest15EE"},
         true},
        {"4.6.16",
         {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert", "pathLenConstraint0subCA2Cert",
          "InvalidSelfIssuedpathLenConstraintTest16EE"},
         false},
        {"4.6.17",
         {"pathLenConstraint1CACert", "pathLenConstraint1SelfIssuedCACert", "pathLenConstraint1subCACert",
          "pathLenConstraint1SelfIssuedsubCACert", "ValidSelfIssuedpathLenConstraintTest17EE"},
         true},
        {"4.7.1", {"keyUsageCriticalkeyCertSignFalseCACert", "InvalidkeyUsageCriticalkeyCertSignFalseTest1EE"}, false},
        {"4.7.2",
         {"keyUsageNotCriticalkeyCertSignFalseCACert", "InvalidkeyUsageNotCriticalkeyCertSignFalseTest2EE"},
         false},
        {"4.7.3", {"keyUsageNotCriticalCACert", "ValidkeyUsageNotCriticalTest3EE"}, true},
        {"4.7.4", {"keyUsageCriticalcRLSignFalseCACert", "InvalidkeyUsageCriticalcRLSignFalseTest4EE"}, true},
        {"4.7.5", {"keyUsageNotCriticalcRLSignFalseCACert", "InvalidkeyUsageNotCriticalcRLSignFalseTest5EE"}, true},
    };
    auto der = [&](const std::string &n) { return qbtest::readFile(kPkits + n + ".crt"); };
    // A fixed time keeps the verdicts independent of the day the test runs.
    const int64_t at = 1609459200; // 2021-01-01, inside the suite's anchor validity
    // Some rows differ in a single rule. A CA with path length 0 may issue an end entity (4.6.7)
    // but not have another CA below it (4.6.5). In 4.6.15 the extra CA is self-issued, which does
    // not count towards the length, so that path is valid.
    for (const PkitsCase &c : cases) {
        SCOPED_TRACE(c.test);
        // A new verifier for each row, so that intermediates from one path cannot complete
        // another.
        ChainVerifier v;
        ASSERT_TRUE(v.addTrusted(der("TrustAnchorRootCertificate")));
        // Stops before the last name, which is the certificate being judged. For 4.6.9, with four
        // names, the first three are added as untrusted and the fourth goes to verify.
        for (size_t i = 0; i + 1 < c.path.size(); ++i)
            ASSERT_TRUE(v.addUntrusted(der(c.path[i])));
        std::string reason = v.verify(der(c.path.back()), at);
        // Only the verdict is compared, as the table holds no reasons; the text is printed if they
        // disagree.
        EXPECT_EQ(reason.empty(), c.valid) << reason;
    }
}

TEST(ChainJudge, QbtoolVerifyPrintsOkOrTheReason)
{
    const ChainFiles &f = chainFiles();
    ASSERT_TRUE(f.ok);
    const std::string tool = qbtest::shellQuote(qbtest::qbtool()) + " verify --ca " + f.q("root.pem");
    // The exit code tells three outcomes apart: 0 for a valid chain, 1 for a chain that was judged
    // and refused, and 2 when the input could not be read.
    auto r = qbtest::run(tool + " --untrusted " + f.q("inter.pem") + " " + f.q("leaf.pem"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "ok\n");
    // The same leaf without its intermediate: the tool must print the reason in the words the
    // library uses.
    r = qbtest::run(tool + " " + f.q("leaf.pem"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "unable to get local issuer certificate\n");
    r = qbtest::run(tool + " " + f.q("no such file") + " 2>&1");
    EXPECT_EQ(r.exitCode, 2);
    // rfind with position 0 tests for a prefix, so the rest of the message is left open. The 2>&1
    // above brings error output into r.out.
    EXPECT_EQ(r.out.rfind("qbtool verify: ", 0), 0u) << r.out;
}
